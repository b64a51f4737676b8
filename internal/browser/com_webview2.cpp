/*
 * Converts strings between the program's UTF-8 and the UTF-16 of COM calls. CoTaskCopy builds on
 * Wide and Utf8 on Narrow, so the cut at the first NUL and the null check each live in one place.
 */
#include "internal/browser/com_webview2.h"

#include <cstring>

#include "internal/text/text.h"

namespace browser {

static_assert(sizeof(WCHAR) == sizeof(char16_t), "WebView2 strings are UTF-16");

std::string CoTaskString::Utf8() const { return Narrow(p_); }

std::u16string Wide(std::string_view utf8) {
  std::u16string w = text::ToUTF16(utf8);
  // Windows takes the text only up to its first NUL anyway.
  if (std::size_t nul = w.find(u'\0'); nul != std::u16string::npos) w.resize(nul);
  return w;
}

std::string Narrow(LPCWSTR s) {
  if (s == nullptr) return {};
  return text::FromUTF16(reinterpret_cast<const char16_t*>(s));
}

LPWSTR CoTaskCopy(std::string_view utf8) {
  std::u16string w = Wide(utf8);
  // Counts the NUL too: "ab" takes 6 bytes.
  std::size_t bytes = (w.size() + 1) * sizeof(char16_t);
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (p != nullptr) std::memcpy(p, w.c_str(), bytes);
  return p;
}

}  // namespace browser
