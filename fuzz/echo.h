// What the fuzz targets allow a page to see of the token: its own text
// coming back. The program lower-cases server names and decodes escapes in
// addresses, so a page that sends the token in another case or escaped sees
// its own text come back, which is not the program giving the token away.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/text/text.h"

namespace fuzzing {

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `s` may turn into `token` on its way to the log or the desktop.
inline bool mayEcho(std::string_view s, std::string_view token) {
  std::string decoded;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '%' && k + 2 < s.size() && hexValue(s[k + 1]) >= 0 && hexValue(s[k + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(s[k + 1]) * 16 + hexValue(s[k + 2]));
      k += 2;
    } else {
      decoded += s[k];
    }
  }
  return text::ToLower(s).find(token) != std::string::npos ||
         text::ToLower(decoded).find(token) != std::string::npos;
}

}  // namespace fuzzing
