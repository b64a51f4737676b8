// The window layer: everything the program asks of the desktop (the main
// window and its events, the system menu, message boxes, timers, placement,
// DPI, the theme, and handing addresses and programs to the system), as one
// interface with a Win32 backend, a GTK backend and a recording fake for unit
// tests. Texts are UTF-8; failures come back as error texts (empty on
// success), nothing is thrown. No platform header is needed to use it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace win {

// A window of the platform; 0 is none.
using Handle = std::uintptr_t;
// A colour as 0x00BBGGRR.
using COLORREF = std::uint32_t;

struct Point {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

struct Rect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

// How ShowWindow shows a window; the numbers are Win32's show commands.
enum class Show : int { Hide = 0, Normal = 1, Maximized = 3, Restore = 9 };

// Message box flags and answers, with Win32's numbers: the program's boxes
// are described by these numbers (16, 20, 51, 64, 308).
namespace box {
inline constexpr std::uint32_t OK = 0x0000;
inline constexpr std::uint32_t YesNoCancel = 0x0003;
inline constexpr std::uint32_t YesNo = 0x0004;
inline constexpr std::uint32_t IconError = 0x0010;
inline constexpr std::uint32_t IconWarning = 0x0030;
inline constexpr std::uint32_t IconInformation = 0x0040;
inline constexpr std::uint32_t DefaultButton2 = 0x0100;
inline constexpr int IdOK = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
}  // namespace box

// What the main window tells the program. A handler left empty gets the
// system's default handling. The backend calls them on the user-interface
// thread, guarded: an exception that escapes one ends in the crash handler.
// On Win32 the window procedure answers as noted.
struct Handlers {
  std::function<void()> onClose;  // WM_CLOSE; answered 0, the window stays
  std::function<void()> onMove;   // WM_MOVE, WM_MOVING; then default handling
  std::function<void()> onSize;   // WM_SIZE; then default handling
  std::function<void()> onFocus;  // WM_SETFOCUS; then default handling
  // WM_DPICHANGED with the rectangle the system suggests; answered 0, the
  // window moves only when the handler moves it.
  std::function<void(const Rect& suggested)> onDpiChanged;
  // WM_GETMINMAXINFO: the smallest outer size (X wide, Y high) at the
  // window's DPI; answered 0.
  std::function<Point(std::uint32_t dpi)> onMinTrackSize;
  std::function<void(std::uintptr_t id)> onTimer;  // WM_TIMER; answered 0
  // WM_SYSCOMMAND with its command parameter as it came (low four bits
  // included); true when the program ran it (answered 0), false for
  // default handling.
  std::function<bool(std::uintptr_t command)> onSystemCommand;
  std::function<void()> onDestroy;  // WM_DESTROY; answered 0
  // The user's session is about to end (sign-out, restart, shutdown): true
  // lets it end now; false holds it, with the reason the program gives
  // through HoldSessionEnd, until the program ends or lets it go.
  std::function<bool()> onSessionEndQuery;
  // The session ends whatever the program says: what must outlive the
  // process is saved now. On Linux the signals a session's end sends
  // (SIGTERM, SIGHUP) and an interrupt (SIGINT) arrive here.
  std::function<void()> onSessionEnd;
  // The computer woke from sleep, or the network came back.
  std::function<void()> onResume;
};

struct CreateResult {
  Handle hwnd = 0;
  std::string error;
};

struct PlacementResult {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool maximized = false;
  bool ok = false;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Registers the main window's class: the group icon `iconId` (large and
  // small), the arrow cursor and a solid background. The error is the
  // system's message for the failure.
  virtual std::string RegisterClass(std::string_view className, int iconId,
                                    COLORREF background) = 0;
  // A hidden top-level window of the class at the default position and size.
  // Its events reach nobody until SetHandlers.
  virtual CreateResult CreateWindow(std::string_view className, std::string_view title) = 0;
  // Connects the window's events to the handlers; Handlers{} disconnects
  // them again, so every event gets the default handling.
  virtual void SetHandlers(Handle hwnd, Handlers handlers) = 0;

  virtual void SetWindowText(Handle hwnd, std::string_view text) = 0;
  virtual void ShowWindow(Handle hwnd, Show how) = 0;
  virtual void UpdateWindow(Handle hwnd) = 0;
  virtual void DestroyWindow(Handle hwnd) = 0;

  // Runs the thread's message loop until PostQuitMessage (or a failure of
  // the loop itself).
  virtual void MessageLoop() = 0;
  virtual void PostQuitMessage(int code) = 0;

  // A modal box; the system's "set foreground" flag is always added. The
  // button code (box::IdYes ...), 0 when no box could be shown.
  virtual int MessageBox(Handle owner, std::string_view title, std::string_view text,
                         std::uint32_t flags) = 0;

  // Tells the system why the window holds the end of the session, shown
  // beside the program's name while the user decides; an empty reason lets
  // the session go again. Where the system shows no reason, nothing.
  virtual void HoldSessionEnd(Handle hwnd, std::string_view reason) = 0;

  // The first top-level window of the class, of any process of this user
  // session, whatever its title; or 0.
  virtual Handle FindWindow(std::string_view className) = 0;
  // Restores the window when it is minimised and brings it to the front.
  virtual void Activate(Handle hwnd) = 0;

  // Appends an item to the window's system menu; an empty text makes a
  // separator whatever the identifier and check flag.
  virtual void AddSystemMenuItem(Handle hwnd, std::uint32_t id, std::string_view text,
                                 bool checked) = 0;
  virtual void CheckSystemMenuItem(Handle hwnd, std::uint32_t id, bool checked) = 0;

  // Timer `id` of the window, arriving through Handlers::onTimer.
  virtual void SetTimer(Handle hwnd, std::uintptr_t id, std::uint32_t ms) = 0;
  virtual void KillTimer(Handle hwnd, std::uintptr_t id) = 0;

  // Hands the address to the user's default handler.
  virtual std::string OpenURL(std::string_view url) = 0;
  // Starts a program without waiting for it; empty args or dir are left out.
  virtual std::string Run(std::string_view program, std::string_view args,
                          std::string_view dir) = 0;

  // The normal rectangle in workspace coordinates, physical pixels; a
  // window minimised from the maximised state counts as maximised.
  virtual PlacementResult GetPlacement(Handle hwnd) = 0;
  // Applies (and so shows) a placement; false for a rectangle under
  // 200 x 150, one on no monitor, or one the system refuses.
  virtual bool SetPlacement(Handle hwnd, std::int32_t left, std::int32_t top, std::int32_t right,
                            std::int32_t bottom, bool maximized) = 0;
  // The window's DPI; 96 when the system cannot tell.
  virtual std::uint32_t DPI(Handle hwnd) = 0;
  virtual void MoveTo(Handle hwnd, const Rect& r) = 0;

  // Per-monitor DPI awareness for the process, where the system has it.
  virtual void SetDPIAware() = 0;
  virtual bool AppsUseDarkTheme() = 0;
  virtual void SetDarkTitleBar(Handle hwnd, bool dark) = 0;
};

// The running system's desktop; alive until the process ends.
Desktop& System();

// A NUL-terminated UTF-16 copy of s, cut before its first NUL character.
std::u16string Utf16(std::string_view s);

}  // namespace win
