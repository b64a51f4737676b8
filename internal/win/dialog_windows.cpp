#include "internal/win/desktop_windows.h"

namespace win::detail {

int Win32Desktop::MessageBox(Handle owner, std::string_view title, std::string_view text,
                             std::uint32_t flags) {
  std::u16string t = Utf16(title), x = Utf16(text);
  // Boxes are often shown with no owner, or while another program has the
  // focus (a second start, a crash); they must not open behind it.
  return MessageBoxW(hwndOf(owner), wide(x), wide(t), flags | MB_SETFOREGROUND);
}

}  // namespace win::detail
