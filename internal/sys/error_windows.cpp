/*
 * Has Windows allocate the text for an error number, converts it from UTF-16, trims it and frees
 * the buffer.
 */
#include <windows.h>

#include "internal/sys/error.h"
#include "internal/text/text.h"

namespace sys {

std::string SystemMessage(std::uint32_t code) {
  wchar_t* buf = nullptr;
  // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string msg;
  if (n != 0 && buf != nullptr) {
    msg = std::string(text::TrimSpace(
        text::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n))));
  }
  if (buf != nullptr) LocalFree(buf);
  return msg;
}

}  // namespace sys
