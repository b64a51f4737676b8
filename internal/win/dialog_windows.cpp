#include <windows.h>

#include "internal/win/detail_windows.h"
#include "internal/win/win.h"

namespace win {

using detail::hwndOf;
using detail::wide;

int MessageBox(Handle owner, std::string_view title, std::string_view text, std::uint32_t flags) {
  std::u16string t = Utf16(title), x = Utf16(text);
  return MessageBoxW(hwndOf(owner), wide(x), wide(t), flags | MB_SETFOREGROUND);
}

}  // namespace win
