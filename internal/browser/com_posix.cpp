/*
 * Turns a result code into fixed text with its eight hex digits.
 */
#include <cstdio>

#include "internal/browser/com.h"

namespace browser {

std::string ResultText(HRESULT hr) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "системная ошибка 0x%08x", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace browser
