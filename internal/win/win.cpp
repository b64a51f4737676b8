#include "internal/win/win.h"

#include "internal/text/text.h"

namespace win {

std::u16string Utf16(std::string_view s) {
  // Windows reads the text up to its first NUL anyway; cutting here keeps
  // what Windows sees and what the caller can inspect the same.
  if (auto nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
  return text::ToUTF16(s);
}

}  // namespace win
