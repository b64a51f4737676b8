/*
 * Copies strerror's text, trimmed, because a later call may overwrite it.
 */
#include <cstring>

#include "internal/sys/error.h"
#include "internal/text/text.h"

namespace sys {

std::string SystemMessage(std::uint32_t code) {
  return std::string(text::TrimSpace(std::strerror(static_cast<int>(code))));
}

}  // namespace sys
