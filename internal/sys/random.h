// The system's cryptographic random source.
#pragma once

#include <cstddef>
#include <string>

namespace sys {

// Fills out[0..n) with cryptographically secure random bytes. Gives an error
// text, empty on success; on failure the buffer's content is unspecified.
std::string RandomBytes(void* out, std::size_t n);

}  // namespace sys
