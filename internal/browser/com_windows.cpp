#include <cstdio>

#include "internal/browser/com.h"
#include "internal/text/text.h"

namespace browser {

std::string ResultText(HRESULT hr) {
  // FormatMessage's texts for Win32 codes are filed under their own number,
  // so an HRESULT that wraps one is looked up that way first.
  DWORD code = static_cast<DWORD>(hr);
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) code = HRESULT_CODE(hr);
  std::string msg;
  for (DWORD c : {code, static_cast<DWORD>(hr)}) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, c, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n != 0 && buf != nullptr) {
      msg = text::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n));
      msg = std::string(text::TrimSpace(msg));
    }
    if (buf != nullptr) LocalFree(buf);
    if (!msg.empty()) return msg;
  }
  char fallback[64];
  std::snprintf(fallback, sizeof fallback, "системная ошибка 0x%08x", static_cast<unsigned>(hr));
  return fallback;
}

}  // namespace browser
