// The system's cryptographic random source.
#pragma once

#include <cstddef>

#include "internal/sys/error.h"

namespace sys {

// Fills out[0..n) with cryptographically secure random bytes; on failure the
// buffer's content is unspecified.
Error RandomBytes(void* out, std::size_t n);

}  // namespace sys
