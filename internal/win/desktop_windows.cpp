// The Win32 desktop: the window class, the window, the message loop, the
// system menu, the running instance and the shell. Each method converts its
// texts to UTF-16 and makes the one or few Win32 calls it stands for; Win32
// failures are swallowed unless the interface reports them.
#include "internal/win/desktop_windows.h"

#include "internal/sys/error.h"
#include "internal/sys/system_dll_windows.h"

namespace win {

using detail::hwndOf;
using detail::wide;

Desktop& System() {
  // Never destroyed: a window may still get a message while the process
  // runs its exit handlers.
  static Desktop* const desktop = new detail::Win32Desktop();
  return *desktop;
}

HINSTANCE Instance() {
  HMODULE m = nullptr;
  GetModuleHandleExW(0, nullptr, &m);
  return m;
}

int ShowCommand(Show how) {
  switch (how) {
    case Show::Hide: return SW_HIDE;
    case Show::Normal: return SW_SHOWNORMAL;
    case Show::Maximized: return SW_SHOWMAXIMIZED;
    case Show::Restore: return SW_RESTORE;
  }
  return SW_SHOWNORMAL;
}

namespace detail {

ShellExecuteFn& ShellExecuteSlot() {
  static ShellExecuteFn execute = sys::SystemProc<ShellExecuteFn>(L"shell32.dll", "ShellExecuteW");
  return execute;
}

namespace {

Failure shellExecute(std::string_view file, std::string_view args, std::string_view dir) {
  ShellExecuteFn execute = ShellExecuteSlot();
  if (execute == nullptr) return SystemFailure(ERROR_PROC_NOT_FOUND);
  std::u16string f = Utf16(file), a = Utf16(args), d = Utf16(dir);
  // ShellExecuteW does not always set the last error when it fails; a code
  // left over from an earlier call must not be reported as its reason.
  SetLastError(0);
  auto r =
      reinterpret_cast<INT_PTR>(execute(nullptr, L"open", wide(f), args.empty() ? nullptr : wide(a),
                                        dir.empty() ? nullptr : wide(d), SW_SHOWNORMAL));
  DWORD err = GetLastError();
  if (r > 32) return {};
  return SystemFailure(err != 0 ? err : ERROR_INVALID_PARAMETER);
}

}  // namespace

Failure Win32Desktop::RegisterClass(std::string_view className, int iconId, Colour background) {
  HINSTANCE inst = Instance();
  HANDLE big =
      LoadImageW(inst, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
  int small = GetSystemMetrics(SM_CXSMICON);
  if (small == 0) small = 16;
  HANDLE sm = LoadImageW(inst, MAKEINTRESOURCEW(iconId), IMAGE_ICON, small, small, LR_SHARED);
  HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
  // The brush lives as long as the process.
  HBRUSH brush = CreateSolidBrush(background);

  std::u16string name = Utf16(className);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = 0;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = inst;
  wc.hIcon = static_cast<HICON>(big);
  wc.hCursor = cursor;
  wc.hbrBackground = brush;
  wc.lpszClassName = wide(name);
  wc.hIconSm = static_cast<HICON>(sm);
  if (RegisterClassExW(&wc) == 0) return SystemFailure(GetLastError());
  return {};
}

CreateResult Win32Desktop::CreateWindow(std::string_view className, std::string_view title) {
  std::u16string cls = Utf16(className), t = Utf16(title);
  HWND h = CreateWindowExW(0, wide(cls), wide(t), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                           nullptr, Instance(), nullptr);
  if (h == nullptr) return {0, SystemFailure(GetLastError())};
  return {handleOf(h), {}};
}

void Win32Desktop::SetWindowText(Handle hwnd, std::string_view text) {
  std::u16string t = Utf16(text);
  SetWindowTextW(hwndOf(hwnd), wide(t));
}

void Win32Desktop::ShowWindow(Handle hwnd, Show how) {
  ::ShowWindow(hwndOf(hwnd), ShowCommand(how));
}
void Win32Desktop::UpdateWindow(Handle hwnd) { ::UpdateWindow(hwndOf(hwnd)); }
void Win32Desktop::DestroyWindow(Handle hwnd) { ::DestroyWindow(hwndOf(hwnd)); }

void Win32Desktop::MessageLoop() {
  MSG msg;
  for (;;) {
    // GetMessageW's BOOL is -1 on failure: not a truth value.
    auto r = static_cast<std::int32_t>(GetMessageW(&msg, nullptr, 0, 0));
    if (r <= 0) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Desktop::PostQuitMessage(int code) { ::PostQuitMessage(code); }

void Win32Desktop::HoldSessionEnd(Handle hwnd, std::string_view reason) {
  // A second create replaces the reason; a failure only leaves the system's
  // own words beside the program.
  if (reason.empty()) {
    ShutdownBlockReasonDestroy(hwndOf(hwnd));
  } else {
    ShutdownBlockReasonCreate(hwndOf(hwnd), reinterpret_cast<LPCWSTR>(Utf16(reason).c_str()));
  }
}

bool Win32Desktop::ActivateOtherInstance(std::string_view className) {
  // Any top-level window of the class, whatever its title.
  std::u16string cls = Utf16(className);
  HWND other = FindWindowW(wide(cls), nullptr);
  if (other == nullptr) return false;
  if (IsIconic(other)) ::ShowWindow(other, SW_RESTORE);
  SetForegroundWindow(other);
  return true;
}

void Win32Desktop::AddSystemMenuItem(Handle hwnd, Command id, std::string_view text, bool checked) {
  HMENU menu = GetSystemMenu(hwndOf(hwnd), FALSE);
  if (menu == nullptr) return;
  if (text.empty()) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    return;
  }
  std::u16string t = Utf16(text);
  AppendMenuW(menu, checked ? MF_CHECKED : MF_STRING, id, wide(t));
}

void Win32Desktop::CheckSystemMenuItem(Handle hwnd, Command id, bool checked) {
  HMENU menu = GetSystemMenu(hwndOf(hwnd), FALSE);
  if (menu == nullptr) return;
  CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void Win32Desktop::EnableSystemMenuItem(Handle hwnd, Command id, bool enabled) {
  HMENU menu = GetSystemMenu(hwndOf(hwnd), FALSE);
  if (menu == nullptr) return;
  EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void Win32Desktop::SetTimer(Handle hwnd, std::uintptr_t id, std::uint32_t ms) {
  ::SetTimer(hwndOf(hwnd), id, ms, nullptr);
}
void Win32Desktop::KillTimer(Handle hwnd, std::uintptr_t id) { ::KillTimer(hwndOf(hwnd), id); }

// The system's boxes and menus carry the system's own words.
void Win32Desktop::SetWords(Words) {}

Failure Win32Desktop::OpenURL(std::string_view url) { return shellExecute(url, {}, {}); }

Failure Win32Desktop::Run(std::string_view program, std::string_view args, std::string_view dir) {
  return shellExecute(program, args, dir);
}

}  // namespace detail

}  // namespace win
