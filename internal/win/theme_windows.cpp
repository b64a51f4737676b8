#include <windows.h>

#include "internal/win/detail_windows.h"
#include "internal/win/win.h"

namespace win {

using detail::hwndOf;

bool AppsUseDarkTheme() {
  RegValue v = ReadRegistry(RegRoot::CurrentUser,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                            "AppsUseLightTheme");
  return v.ok && (v.type == REG_DWORD || v.type == REG_QWORD) && v.number == 0;
}

void SetDarkTitleBar(Handle hwnd, bool dark) {
  auto set = detail::optionalProcs().DwmSetWindowAttribute;
  if (set == nullptr) return;
  BOOL value = dark ? TRUE : FALSE;
  // DWMWA_USE_IMMERSIVE_DARK_MODE is 20 since Windows 10 20H1; earlier
  // builds took the same switch as attribute 19.
  if (SUCCEEDED(set(hwndOf(hwnd), 20, &value, sizeof value))) return;
  set(hwndOf(hwnd), 19, &value, sizeof value);
}

}  // namespace win
