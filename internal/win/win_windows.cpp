/*
 * Implements the window layer as free functions over Win32: texts arrive as UTF-8 and become
 * UTF-16 before they reach Windows, and handles travel as plain integers. RegisterClass has to
 * come first, CreateWindow then makes a hidden window of that class, and MessageLoop hands
 * messages to the class's procedure until a quit message arrives. Operations whose failure is
 * worth telling return the system's message, empty on success. The DPI functions share one table
 * of procedures looked up at run time, and ReadRegistry decodes the stored bytes itself.
 */
#include <windows.h>
#include <shellapi.h>

#include <cstddef>

#include "internal/sys/error.h"
#include "internal/text/text.h"
#include "internal/win/detail_windows.h"
#include "internal/win/win.h"

namespace win {

// Our records must be bit-for-bit the Win32 ones: they are handed to Windows
// by pointer.
static_assert(sizeof(WndClassEx) == sizeof(WNDCLASSEXW) && sizeof(WndClassEx) == 80);
// The 80 bytes are 24 for size, style, procedure and two counts, then seven 8-byte handles and
// pointers, so a 32-bit build stops here. Equal sizes would not notice two fields of the same
// width changing places, hence the offsets.
static_assert(offsetof(WndClassEx, WndProc) == offsetof(WNDCLASSEXW, lpfnWndProc));
static_assert(offsetof(WndClassEx, Instance) == offsetof(WNDCLASSEXW, hInstance));
static_assert(offsetof(WndClassEx, ClassName) == offsetof(WNDCLASSEXW, lpszClassName));
static_assert(offsetof(WndClassEx, IconSm) == offsetof(WNDCLASSEXW, hIconSm));
static_assert(sizeof(Msg) == sizeof(MSG));
static_assert(offsetof(Msg, Time) == offsetof(MSG, time));
static_assert(offsetof(Msg, Pt) == offsetof(MSG, pt));
// 44 is three 4-byte numbers (12), two points (16) and a rectangle (16).
static_assert(sizeof(WindowPlacement) == sizeof(WINDOWPLACEMENT) && sizeof(WindowPlacement) == 44);
static_assert(offsetof(WindowPlacement, NormalRect) == offsetof(WINDOWPLACEMENT, rcNormalPosition));
static_assert(sizeof(MinMaxInfo) == sizeof(MINMAXINFO));
static_assert(offsetof(MinMaxInfo, MinTrackSize) == offsetof(MINMAXINFO, ptMinTrackSize));
static_assert(sizeof(Rect) == sizeof(RECT) && sizeof(Point) == sizeof(POINT));
// Handles are cast from pointer to integer and back; a narrower Handle would lose the upper bits.
static_assert(sizeof(Handle) == sizeof(HWND) && sizeof(LPARAM) == sizeof(::LPARAM));

namespace detail {

// The lookup runs once, on the first call. The caller gets a reference to the one shared table, so
// an entry replaced through it is what DPI and SetDPIAware use from then on.
OptionalProcs& optionalProcs() {
  static OptionalProcs procs = [] {
    OptionalProcs p;
    // user32 is in the import table, so this finds the copy from the system
    // directory; dwmapi is not a known DLL and must not be searched for in
    // the program's folder.
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      p.GetDpiForWindow = reinterpret_cast<decltype(p.GetDpiForWindow)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
      p.SetProcessDpiAwarenessContext = reinterpret_cast<decltype(p.SetProcessDpiAwarenessContext)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    }
    // The library is not freed again, because the stored pointer must stay callable while the
    // process runs.
    if (HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      p.DwmSetWindowAttribute = reinterpret_cast<decltype(p.DwmSetWindowAttribute)>(
          reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    }
    return p;
  }();
  return procs;
}

std::string systemMessage(DWORD code) { return sys::SystemError(code); }

}  // namespace detail

namespace {

using detail::systemMessage;

using detail::hwndOf;
using detail::wide;

// A failure may leave no error code. Describing code 0 would read like success, so
// ERROR_INVALID_PARAMETER takes its place.
std::string shellError(DWORD lastError) {
  return systemMessage(lastError != 0 ? lastError : ERROR_INVALID_PARAMETER);
}

std::string shellExecute(std::string_view file, std::string_view args, std::string_view dir) {
  std::u16string f = Utf16(file), a = Utf16(args), d = Utf16(dir);
  // Clears what an earlier call left behind, so that a stale code is not reported as this call's.
  // The new code is fetched right after the call, before anything else can overwrite it.
  SetLastError(0);
  auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide(f),
                                                   args.empty() ? nullptr : wide(a),
                                                   dir.empty() ? nullptr : wide(d), SW_SHOWNORMAL));
  DWORD err = GetLastError();
  // The returned handle is really a number: 33 and above mean success, 32 and below failure.
  if (r <= 32) return shellError(err);
  return {};
}

}  // namespace

Handle Instance() {
  HMODULE m = nullptr;
  GetModuleHandleExW(0, nullptr, &m);
  return reinterpret_cast<Handle>(m);
}

std::string RegisterClass(std::string_view className, WndProc proc, int iconId,
                          COLORREF background) {
  HINSTANCE inst = reinterpret_cast<HINSTANCE>(Instance());
  // Size 0 with LR_DEFAULTSIZE leaves the large size to the system. LR_SHARED keeps both icons in
  // the system's ownership, so they must not be destroyed here.
  HANDLE big = LoadImageW(inst, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0,
                          LR_DEFAULTSIZE | LR_SHARED);
  int small = GetSystemMetrics(SM_CXSMICON);
  if (small == 0) small = 16;
  HANDLE sm = LoadImageW(inst, MAKEINTRESOURCEW(iconId), IMAGE_ICON, small, small, LR_SHARED);
  HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
  // The brush lives as long as the process.
  HBRUSH brush = CreateSolidBrush(background);

  std::u16string name = Utf16(className);
  WndClassEx wc;
  wc.Size = sizeof(WndClassEx);
  wc.Style = 0;
  wc.WndProc = proc;
  wc.Instance = reinterpret_cast<Handle>(inst);
  wc.Icon = reinterpret_cast<Handle>(big);
  wc.Cursor = reinterpret_cast<Handle>(cursor);
  wc.Background = reinterpret_cast<Handle>(brush);
  wc.ClassName = name.c_str();
  wc.IconSm = reinterpret_cast<Handle>(sm);
  // The cast relies on the layout checks at the top. A name this module has already registered
  // fails here.
  if (RegisterClassExW(reinterpret_cast<const WNDCLASSEXW*>(&wc)) == 0) {
    return systemMessage(GetLastError());
  }
  return {};
}

CreateResult CreateWindow(std::string_view className, std::string_view title) {
  std::u16string cls = Utf16(className), t = Utf16(title);
  // Without WS_VISIBLE the window starts hidden, so its placement can be set before it is first
  // seen.
  HWND h = CreateWindowExW(0, wide(cls), wide(t), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                           nullptr, reinterpret_cast<HINSTANCE>(Instance()), nullptr);
  if (h == nullptr) return {0, systemMessage(GetLastError())};
  return {reinterpret_cast<Handle>(h), {}};
}

void SetWindowText(Handle hwnd, std::string_view text) {
  std::u16string t = Utf16(text);
  SetWindowTextW(hwndOf(hwnd), wide(t));
}

void MessageLoop() {
  MSG msg;
  for (;;) {
    // Despite its BOOL type, GetMessageW has three answers: positive for a message, 0 for WM_QUIT
    // and -1 for failure. Testing for 0 alone would dispatch after a failure and might never end.
    auto r = static_cast<int32_t>(GetMessageW(&msg, nullptr, 0, 0));
    if (r <= 0) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

Handle FindWindow(std::string_view className) {
  std::u16string cls = Utf16(className);
  return reinterpret_cast<Handle>(FindWindowW(wide(cls), nullptr));
}

void Activate(Handle hwnd) {
  // Only a minimised window is restored, since SW_RESTORE would also shrink a maximised one to its
  // normal size.
  if (IsIconic(hwndOf(hwnd))) ::ShowWindow(hwndOf(hwnd), SW_RESTORE);
  SetForegroundWindow(hwndOf(hwnd));
}

void AddSystemMenuItem(Handle hwnd, std::uint32_t id, std::string_view text, bool checked) {
  // FALSE asks for the window's own copy of the menu, which may be changed; TRUE would reset it to
  // the default.
  HMENU menu = GetSystemMenu(hwndOf(hwnd), FALSE);
  if (menu == nullptr) return;
  if (text.empty()) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    return;
  }
  std::u16string t = Utf16(text);
  // MF_STRING is 0, so MF_CHECKED alone still makes a text item.
  AppendMenuW(menu, checked ? MF_CHECKED : MF_STRING, id, wide(t));
}

void CheckSystemMenuItem(Handle hwnd, std::uint32_t id, bool checked) {
  HMENU menu = GetSystemMenu(hwndOf(hwnd), FALSE);
  if (menu == nullptr) return;
  CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

std::string OpenURL(std::string_view url) { return shellExecute(url, {}, {}); }

std::string Run(std::string_view program, std::string_view args, std::string_view dir) {
  return shellExecute(program, args, dir);
}

void ShowWindow(Handle hwnd, int cmd) { ::ShowWindow(hwndOf(hwnd), cmd); }
void UpdateWindow(Handle hwnd) { ::UpdateWindow(hwndOf(hwnd)); }
void DestroyWindow(Handle hwnd) { ::DestroyWindow(hwndOf(hwnd)); }
// The leading :: is vital here: without it the function would call itself.
void PostQuitMessage(int code) { ::PostQuitMessage(code); }
void SetTimer(Handle hwnd, std::uintptr_t id, std::uint32_t ms) {
  ::SetTimer(hwndOf(hwnd), id, ms, nullptr);
}
void KillTimer(Handle hwnd, std::uintptr_t id) { ::KillTimer(hwndOf(hwnd), id); }
LRESULT DefWindowProc(Handle hwnd, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(hwndOf(hwnd), msg, wp, lp);
}

PlacementResult GetPlacement(Handle hwnd) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!GetWindowPlacement(hwndOf(hwnd), &wp)) return {};
  PlacementResult r;
  r.left = wp.rcNormalPosition.left;
  r.top = wp.rcNormalPosition.top;
  r.right = wp.rcNormalPosition.right;
  r.bottom = wp.rcNormalPosition.bottom;
  // A minimised window's showCmd does not tell what it returns to; the WPF_RESTORETOMAXIMIZED flag
  // does.
  r.maximized = wp.showCmd == SW_SHOWMAXIMIZED ||
                (wp.showCmd == SW_SHOWMINIMIZED && (wp.flags & WPF_RESTORETOMAXIMIZED) != 0);
  r.ok = true;
  return r;
}

bool SetPlacement(Handle hwnd, std::int32_t left, std::int32_t top, std::int32_t right,
                  std::int32_t bottom, bool maximized) {
  // 64-bit differences: a stored rectangle may hold any 32-bit values.
  if (std::int64_t{right} - left < 200 || std::int64_t{bottom} - top < 150) return false;
  RECT rc{left, top, right, bottom};
  // Touching one monitor is enough. This keeps a rectangle saved on a monitor that is now gone
  // from putting the window out of reach.
  if (MonitorFromRect(&rc, MONITOR_DEFAULTTONULL) == nullptr) return false;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  wp.flags = 0;
  wp.showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  wp.rcNormalPosition = rc;
  return SetWindowPlacement(hwndOf(hwnd), &wp) != 0;
}

std::uint32_t DPI(Handle hwnd) {
  if (auto get = detail::optionalProcs().GetDpiForWindow) {
    if (UINT dpi = get(hwndOf(hwnd)); dpi != 0) return dpi;
  }
  return 96;
}

void MoveTo(Handle hwnd, const Rect& r) {
  // SetWindowPos wants a size, not a corner: 120 to 920 becomes a width of 800. SWP_NOZORDER makes
  // it ignore the null second argument.
  SetWindowPos(hwndOf(hwnd), nullptr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetDPIAware() {
  if (auto set = detail::optionalProcs().SetProcessDpiAwarenessContext) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; fails harmlessly when the
    // manifest has already set the awareness.
    set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
  }
}

RegValue ReadRegistry(RegRoot root, std::string_view key, std::string_view name,
                      std::uint32_t view) {
  RegValue out;
  HKEY rootKey = root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  std::u16string k = Utf16(key), n = Utf16(name);
  HKEY h = nullptr;
  if (RegOpenKeyExW(rootKey, wide(k), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return out;
  DWORD type = 0, size = 0;
  const wchar_t* valueName = name.empty() ? nullptr : wide(n);
  LSTATUS st = RegQueryValueExW(h, valueName, nullptr, &type, nullptr, &size);
  std::string buf;
  // The value may grow between the two calls; ask again with the new size.
  for (int tries = 0; st == ERROR_SUCCESS && tries < 4; ++tries) {
    buf.assign(size, '\0');
    // The count goes in as the room available and comes out as the bytes stored, to which the
    // buffer is then cut.
    DWORD got = size;
    st = RegQueryValueExW(h, valueName, nullptr, &type,
                          reinterpret_cast<BYTE*>(buf.data()), &got);
    if (st == ERROR_SUCCESS) {
      buf.resize(got);
      break;
    }
    if (st == ERROR_MORE_DATA) {
      size = got;
      st = ERROR_SUCCESS;
    }
  }
  RegCloseKey(h);
  if (st != ERROR_SUCCESS) return out;
  out.type = type;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // Halving drops an odd last byte, so 5 bytes give 2 units. Each unit is put together low
      // byte first.
      std::u16string w(buf.size() / 2, u'\0');
      for (std::size_t i = 0; i < w.size(); ++i) {
        w[i] = static_cast<char16_t>(static_cast<unsigned char>(buf[2 * i]) |
                                     static_cast<unsigned char>(buf[2 * i + 1]) << 8);
      }
      // Stored strings usually, but not always, carry their terminator.
      if (auto nul = w.find(u'\0'); nul != std::u16string::npos) w.resize(nul);
      out.text = text::FromUTF16(w);
      out.ok = true;
      break;
    }
    case REG_DWORD:
    case REG_QWORD: {
      std::size_t want = type == REG_DWORD ? 4 : 8;
      // A number of the wrong size leaves ok false, although type is already filled in.
      if (buf.size() != want) return out;
      // Goes from the highest byte down: 2C 01 00 00 gives 0, 0, 1 and then 1 << 8 | 0x2C = 300.
      for (std::size_t i = want; i-- > 0;) {
        out.number = out.number << 8 | static_cast<unsigned char>(buf[i]);
      }
      out.ok = true;
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace win
