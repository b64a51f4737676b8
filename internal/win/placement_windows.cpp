// Placement, DPI and the procedures that older Windows versions lack.
#include "internal/sys/system_dll_windows.h"
#include "internal/win/desktop_windows.h"

namespace win {

OptionalProcs& optionalProcs() {
  static OptionalProcs procs = [] {
    OptionalProcs p;
    // user32 is in the import table, so this finds the copy from the system
    // directory.
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      p.GetDpiForWindow = reinterpret_cast<decltype(p.GetDpiForWindow)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
      p.SetProcessDpiAwarenessContext = reinterpret_cast<decltype(p.SetProcessDpiAwarenessContext)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    }
    p.DwmSetWindowAttribute =
        sys::SystemProc<decltype(p.DwmSetWindowAttribute)>(L"dwmapi.dll", "DwmSetWindowAttribute");
    return p;
  }();
  return procs;
}

namespace detail {

PlacementResult Win32Desktop::GetPlacement(Handle hwnd) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!GetWindowPlacement(hwndOf(hwnd), &wp)) return {};
  PlacementResult r;
  r.rect = Rect{wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                wp.rcNormalPosition.bottom};
  r.maximized = wp.showCmd == SW_SHOWMAXIMIZED ||
                (wp.showCmd == SW_SHOWMINIMIZED && (wp.flags & WPF_RESTORETOMAXIMIZED) != 0);
  r.ok = true;
  return r;
}

bool Win32Desktop::SetPlacement(Handle hwnd, const Rect& r, bool maximized) {
  // 64-bit differences: a stored rectangle may hold any 32-bit values.
  if (std::int64_t{r.Right} - r.Left < 200 || std::int64_t{r.Bottom} - r.Top < 150) return false;
  RECT rc{r.Left, r.Top, r.Right, r.Bottom};
  if (MonitorFromRect(&rc, MONITOR_DEFAULTTONULL) == nullptr) return false;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  wp.flags = 0;
  wp.showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  wp.rcNormalPosition = rc;
  return SetWindowPlacement(hwndOf(hwnd), &wp) != 0;
}

std::uint32_t Win32Desktop::DPI(Handle hwnd) {
  if (auto get = optionalProcs().GetDpiForWindow) {
    if (UINT dpi = get(hwndOf(hwnd)); dpi != 0) return dpi;
  }
  return 96;
}

void Win32Desktop::MoveTo(Handle hwnd, const Rect& r) {
  SetWindowPos(hwndOf(hwnd), nullptr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Desktop::SetDPIAware() {
  if (auto set = optionalProcs().SetProcessDpiAwarenessContext) {
    // Fails harmlessly when the manifest has already set the awareness.
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
}

}  // namespace detail

}  // namespace win
