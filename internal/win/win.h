// The window layer: thin free functions over the Win32 window API, with the
// handles, message numbers and record layouts the program uses declared here
// under Microsoft's names and values, so portable code never needs
// <windows.h>. Text arguments are UTF-8; failures come back as error texts
// (empty on success), nothing is thrown.
//
// A file that needs <windows.h> as well includes it before this header: the
// Unicode macros of <windows.h> (MessageBox, CreateWindow ...) are removed
// here so that the names below stay usable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
#undef RegisterClass
#undef CreateWindow
#undef SetWindowText
#undef MessageBox
#undef FindWindow
#undef DefWindowProc
#undef WM_DESTROY
#undef WM_MOVE
#undef WM_SIZE
#undef WM_SETFOCUS
#undef WM_CLOSE
#undef WM_QUIT
#undef WM_GETMINMAXINFO
#undef WM_SYSCOMMAND
#undef WM_TIMER
#undef WM_MOVING
#undef WM_DPICHANGED
#undef WM_USER
#undef SW_HIDE
#undef SW_SHOWNORMAL
#undef SW_SHOWMINIMIZED
#undef SW_SHOWMAXIMIZED
#undef SW_SHOW
#undef SW_MINIMIZE
#undef SW_RESTORE
#undef MB_OK
#undef MB_YESNOCANCEL
#undef MB_YESNO
#undef MB_ICONERROR
#undef MB_ICONWARNING
#undef MB_ICONINFORMATION
#undef MB_DEFBUTTON2
#undef MB_SETFOREGROUND
#undef IDOK
#undef IDCANCEL
#undef IDYES
#undef IDNO
#undef MF_STRING
#undef MF_UNCHECKED
#undef MF_CHECKED
#undef MF_SEPARATOR
#undef WPF_RESTORETOMAXIMIZED
#undef WS_OVERLAPPEDWINDOW
#undef WS_CLIPCHILDREN
#undef CW_USEDEFAULT
#undef REG_SZ
#undef REG_EXPAND_SZ
#undef REG_DWORD
#undef REG_QWORD
#undef KEY_WOW64_32KEY
#endif

namespace win {

// Module, window, menu, icon, cursor, brush and kernel handles; 0 is none.
using Handle = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = std::uint32_t;  // 0x00BBGGRR

#if defined(_WIN32) && !defined(_WIN64)
#define TARVENA_WINAPI __stdcall
#else
#define TARVENA_WINAPI
#endif

using WndProc = LRESULT(TARVENA_WINAPI*)(Handle hwnd, std::uint32_t msg, WPARAM wp, LPARAM lp);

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

// WNDCLASSEXW
struct WndClassEx {
  std::uint32_t Size = 0;
  std::uint32_t Style = 0;
  win::WndProc WndProc = nullptr;
  std::int32_t ClsExtra = 0;
  std::int32_t WndExtra = 0;
  Handle Instance = 0;
  Handle Icon = 0;
  Handle Cursor = 0;
  Handle Background = 0;
  const char16_t* MenuName = nullptr;
  const char16_t* ClassName = nullptr;
  Handle IconSm = 0;
};

// MSG
struct Msg {
  Handle Hwnd = 0;
  std::uint32_t Message = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  std::uint32_t Time = 0;
  Point Pt;
};

// WINDOWPLACEMENT
struct WindowPlacement {
  std::uint32_t Length = 0;
  std::uint32_t Flags = 0;
  std::uint32_t ShowCmd = 0;
  Point MinPos;
  Point MaxPos;
  Rect NormalRect;
};

// MINMAXINFO, which WM_GETMINMAXINFO points to.
struct MinMaxInfo {
  Point Reserved;
  Point MaxSize;
  Point MaxPosition;
  Point MinTrackSize;
  Point MaxTrackSize;
};

// Messages.
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_MOVE = 0x0003;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_SETFOCUS = 0x0007;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_GETMINMAXINFO = 0x0024;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_MOVING = 0x0216;
inline constexpr std::uint32_t WM_DPICHANGED = 0x02E0;
inline constexpr std::uint32_t WM_USER = 0x0400;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Message box flags and answers.
inline constexpr std::uint32_t MB_OK = 0x0000;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x0003;
inline constexpr std::uint32_t MB_YESNO = 0x0004;
inline constexpr std::uint32_t MB_ICONERROR = 0x0010;
inline constexpr std::uint32_t MB_ICONWARNING = 0x0030;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x0040;
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x0100;
inline constexpr std::uint32_t MB_SETFOREGROUND = 0x00010000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Menu flags.
inline constexpr std::uint32_t MF_STRING = 0x0000;
inline constexpr std::uint32_t MF_UNCHECKED = 0x0000;
inline constexpr std::uint32_t MF_CHECKED = 0x0008;
inline constexpr std::uint32_t MF_SEPARATOR = 0x0800;

// Window placement.
inline constexpr std::uint32_t WPF_RESTORETOMAXIMIZED = 0x0002;
inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t CW_USEDEFAULT = 0x80000000;

// Primitives.

// A NUL-terminated UTF-16 copy of s, cut before its first NUL character.
std::u16string Utf16(std::string_view s);

// The module handle of the program's own executable.
Handle Instance();

// Registers a window class of the executable with the group icon `iconId`
// (large and small), the arrow cursor and a solid background. The error is
// the system's message for RegisterClassExW's failure code.
std::string RegisterClass(std::string_view className, WndProc proc, int iconId,
                          COLORREF background);

struct CreateResult {
  Handle hwnd = 0;
  std::string error;
};
// A hidden top-level WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN window at the
// default position and size.
CreateResult CreateWindow(std::string_view className, std::string_view title);

void SetWindowText(Handle hwnd, std::string_view text);

// Runs the thread's message loop until WM_QUIT or a GetMessageW failure.
void MessageLoop();

// MessageBoxW with MB_SETFOREGROUND added; the button code, 0 when no box
// could be shown.
int MessageBox(Handle owner, std::string_view title, std::string_view text, std::uint32_t flags);

// The first top-level window of the class, whatever its title, or 0.
Handle FindWindow(std::string_view className);

// Restores the window when it is minimised and brings it to the foreground.
void Activate(Handle hwnd);

// Appends an item to the window's system menu; an empty text makes a
// separator whatever the identifier and check flag.
void AddSystemMenuItem(Handle hwnd, std::uint32_t id, std::string_view text, bool checked);
void CheckSystemMenuItem(Handle hwnd, std::uint32_t id, bool checked);

// Hands the address to its default handler.
std::string OpenURL(std::string_view url);

// Starts a program without waiting for it; empty args or dir go as NULL.
std::string Run(std::string_view program, std::string_view args, std::string_view dir);

// Forwarders.
void ShowWindow(Handle hwnd, int cmd);
void UpdateWindow(Handle hwnd);
void DestroyWindow(Handle hwnd);
void PostQuitMessage(int code);
void SetTimer(Handle hwnd, std::uintptr_t id, std::uint32_t ms);
void KillTimer(Handle hwnd, std::uintptr_t id);
LRESULT DefWindowProc(Handle hwnd, std::uint32_t msg, WPARAM wp, LPARAM lp);

// Placement, DPI and theme.

struct PlacementResult {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool maximized = false;
  bool ok = false;
};
// The normal rectangle in workspace coordinates, physical pixels; a window
// minimised from the maximised state counts as maximised.
PlacementResult GetPlacement(Handle hwnd);

// Applies (and so shows) a placement; false for a rectangle under 200 x 150,
// one on no monitor, or one Windows refuses.
bool SetPlacement(Handle hwnd, std::int32_t left, std::int32_t top, std::int32_t right,
                  std::int32_t bottom, bool maximized);

// The window's DPI; 96 when the system cannot tell.
std::uint32_t DPI(Handle hwnd);

void MoveTo(Handle hwnd, const Rect& r);

// Per-monitor (v2) DPI awareness for the process, where the system has it.
void SetDPIAware();

bool AppsUseDarkTheme();
void SetDarkTitleBar(Handle hwnd, bool dark);

// Registry reads (the theme, Microsoft Edge's App Paths entry, the WebView2
// runtime).

enum class RegRoot { CurrentUser, LocalMachine };
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_QWORD = 11;
inline constexpr std::uint32_t KEY_WOW64_32KEY = 0x0200;

struct RegValue {
  std::uint32_t type = 0;
  std::string text;       // REG_SZ and REG_EXPAND_SZ, as stored (not expanded)
  std::uint64_t number = 0;  // REG_DWORD and REG_QWORD
  bool ok = false;        // the key opened and the value was read
};
// Reads one value (empty name: the key's default value). `view` adds
// KEY_WOW64_32KEY or nothing to KEY_QUERY_VALUE.
RegValue ReadRegistry(RegRoot root, std::string_view key, std::string_view name,
                      std::uint32_t view = 0);

}  // namespace win
