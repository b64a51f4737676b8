#include "internal/sys/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace sys {

Error RandomBytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // Large requests may be served in parts; a signal may cut one short.
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(Op::Random, "", static_cast<std::uint32_t>(errno));
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace sys
