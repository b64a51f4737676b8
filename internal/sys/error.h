// The system's own text for an error code (GetLastError's on Windows,
// errno's elsewhere), for log lines and messages.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

// The text without trailing white space; empty when the system has none.
std::string SystemMessage(std::uint32_t code);

// SystemMessage, or "системная ошибка <code>" when the system has no text.
std::string SystemError(std::uint32_t code);

}  // namespace sys
