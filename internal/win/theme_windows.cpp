// The app theme and the title bar that follows it.
#include "internal/win/desktop_windows.h"

namespace win::detail {

bool Win32Desktop::AppsUseDarkTheme() {
  RegValue v = ReadRegistry(RegRoot::CurrentUser,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                            "AppsUseLightTheme");
  return v.ok && (v.type == REG_DWORD || v.type == REG_QWORD) && v.number == 0;
}

void Win32Desktop::SetDarkTitleBar(Handle hwnd, bool dark) {
  auto set = optionalProcs().DwmSetWindowAttribute;
  if (set == nullptr) return;
  BOOL value = dark ? TRUE : FALSE;
  // DWMWA_USE_IMMERSIVE_DARK_MODE is 20 since Windows 10 20H1; earlier
  // builds took the same switch as attribute 19.
  if (SUCCEEDED(set(hwndOf(hwnd), 20, &value, sizeof value))) return;
  set(hwndOf(hwnd), 19, &value, sizeof value);
}

}  // namespace win::detail
