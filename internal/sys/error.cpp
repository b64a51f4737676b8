/*
 * Gives an error number a text even when SystemMessage has none.
 */
#include "internal/sys/error.h"

namespace sys {

std::string SystemError(std::uint32_t code) {
  std::string msg = SystemMessage(code);
  if (msg.empty()) msg = "системная ошибка " + std::to_string(code);
  return msg;
}

}  // namespace sys
