// A result code in words, for the errors the WebView2 host reports.
#include <cstdio>

#include "internal/browser/com_webview2.h"
#include "internal/browser/host.h"
#include "internal/sys/error.h"
#include "internal/text/text.h"

namespace browser {

std::string ResultText(HRESULT hr) {
  // FormatMessage's texts for Win32 codes are filed under their own number,
  // so an HRESULT that wraps one is looked up that way first.
  DWORD code = static_cast<DWORD>(hr);
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) code = HRESULT_CODE(hr);
  std::string msg;
  for (DWORD c : {code, static_cast<DWORD>(hr)}) {
    msg = sys::SystemMessage(c);
    if (!msg.empty()) return msg;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, " 0x%08x", static_cast<unsigned>(hr));
  return CurrentWords().systemError + hex;
}

}  // namespace browser
