// The window layer: everything the program asks of the desktop (the main
// window and its events, the system menu, message boxes, timers, placement,
// DPI, the theme, and handing addresses and programs to the system), as one
// interface with a Win32 backend, a GTK backend and a recording fake for unit
// tests. Texts are UTF-8; failures come back as values (Failure, which the
// program words; a box that could not be shown answers NoBox), nothing is
// thrown. No platform header is needed to use it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace win {

// A window of the platform; 0 is none.
using Handle = std::uintptr_t;
// A colour: red in the low byte, then green, then blue.
using Colour = std::uint32_t;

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

// How a window is shown: hidden, in its normal state, maximised, or brought
// back from minimised or maximised to normal.
enum class Show { Hide, Normal, Maximized, Restore };

// A message box: its icon, its buttons and which of them Enter presses.
enum class BoxIcon { Plain, Error, Warning, Information };
enum class BoxButtons { OK, YesNo, YesNoCancel };
struct Box {
  BoxIcon icon = BoxIcon::Plain;
  BoxButtons buttons = BoxButtons::OK;
  bool secondIsDefault = false;  // else the first button is
};
// The button the user chose; NoBox when no box could be shown.
enum class Answer { NoBox, OK, Cancel, Yes, No };

// A command of the window menu: an identifier the program chooses, a
// multiple of 16 below 0xF000.
using Command = std::uint32_t;

// What the main window tells the program. A handler left empty gets the
// system's default handling. The backend calls them on the user-interface
// thread, guarded: an exception that escapes one ends in the crash handler.
struct Handlers {
  // The user asks to close the window; it stays until the program destroys
  // it.
  std::function<void()> onClose;
  std::function<void()> onMove;   // the window moved or is being moved
  std::function<void()> onSize;   // its size or state changed
  std::function<void()> onFocus;  // it got the keyboard focus
  // The window's DPI changed, with the rectangle the system suggests; the
  // window moves only when the handler moves it.
  std::function<void(const Rect& suggested)> onDpiChanged;
  // The smallest outer size (X wide, Y high) at the window's DPI.
  std::function<Point(std::uint32_t dpi)> onMinTrackSize;
  std::function<void(std::uintptr_t id)> onTimer;
  // A command of the window menu that the program added; true when the
  // program ran it, false for the system's handling.
  std::function<bool(Command command)> onCommand;
  std::function<void()> onDestroy;  // the window is being destroyed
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

// Why the window layer could not do something; the program words it.
enum class Fault {
  None,          // nothing failed
  System,        // the system refused: its error number, or its own words
  NoDisplay,     // no connection to the graphical display
  ClassTaken,    // a window class of that name is registered already
  ClassUnknown,  // no window class of that name is registered
  Unknown,       // the system refused without saying why
};
struct Failure {
  Fault fault = Fault::None;
  std::uint32_t code = 0;  // the system's error number (GetLastError), with System
  std::string text;        // the system's own words where it gives words instead
  bool ok() const { return fault == Fault::None; }
  bool operator==(const Failure&) const = default;
};
inline Failure Failed(Fault fault) { return {fault, 0, {}}; }
inline Failure SystemFailure(std::uint32_t code) { return {Fault::System, code, {}}; }
inline Failure SystemFailure(std::string text) { return {Fault::System, 0, std::move(text)}; }

// What the window layer shows in words of its own where the system has
// none: the buttons of a box and the window menu's button on Linux. Windows
// shows the system's.
struct Words {
  std::string ok = "OK";
  std::string yes = "Yes";
  std::string no = "No";
  std::string cancel = "Cancel";
  std::string menu = "Menu";
};

struct CreateResult {
  Handle hwnd = 0;
  Failure error;
};

struct PlacementResult {
  Rect rect;
  bool maximized = false;
  bool ok = false;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Registers the main window's class: the group icon `iconId` (large and
  // small), the arrow cursor and a solid background.
  virtual Failure RegisterClass(std::string_view className, int iconId, Colour background) = 0;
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

  // The words of the window layer's own, for everything shown from now on.
  virtual void SetWords(Words words) = 0;

  // A modal box over `owner` (0: none), brought to the front whoever has
  // the focus.
  virtual Answer MessageBox(Handle owner, std::string_view title, std::string_view text,
                            Box box) = 0;

  // Tells the system why the window holds the end of the session, shown
  // beside the program's name while the user decides; an empty reason lets
  // the session go again. Where the system shows no reason, nothing.
  virtual void HoldSessionEnd(Handle hwnd, std::string_view reason) = 0;

  // Brings the main window of the class that another start of the program
  // in this user session shows to the front, restored when minimised; false
  // when there is none (yet).
  virtual bool ActivateOtherInstance(std::string_view className) = 0;

  // Appends an item to the window menu (the system menu on Windows); an
  // empty text makes a separator whatever the command and check flag.
  virtual void AddSystemMenuItem(Handle hwnd, Command command, std::string_view text,
                                 bool checked) = 0;
  virtual void CheckSystemMenuItem(Handle hwnd, Command command, bool checked) = 0;
  // Greys an item out (insensitive on Linux), so that it cannot be chosen,
  // or lets it be chosen again.
  virtual void EnableSystemMenuItem(Handle hwnd, Command command, bool enabled) = 0;
  // Another key for an item of the window menu, not shown beside it, named
  // as the item's text names its key ("Ctrl+R"). Windows' system menu takes
  // no keys (there the browser runtime reports them): nothing.
  virtual void AddMenuKey(Handle /*hwnd*/, Command /*command*/, std::string_view /*key*/) {}

  // Timer `id` of the window, arriving through Handlers::onTimer.
  virtual void SetTimer(Handle hwnd, std::uintptr_t id, std::uint32_t ms) = 0;
  virtual void KillTimer(Handle hwnd, std::uintptr_t id) = 0;

  // Hands the address to the user's default handler.
  virtual Failure OpenURL(std::string_view url) = 0;
  // Starts a program without waiting for it; empty args or dir are left out.
  virtual Failure Run(std::string_view program, std::string_view args, std::string_view dir) = 0;

  // The normal rectangle in workspace coordinates, physical pixels; a
  // window minimised from the maximised state counts as maximised.
  virtual PlacementResult GetPlacement(Handle hwnd) = 0;
  // Applies (and so shows) a placement; false for a rectangle under
  // 200 x 150, one on no monitor, or one the system refuses.
  virtual bool SetPlacement(Handle hwnd, const Rect& r, bool maximized) = 0;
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
