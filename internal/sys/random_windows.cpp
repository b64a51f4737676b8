#include "internal/sys/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

namespace sys {

std::string RandomBytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // BCryptGenRandom takes a ULONG length.
    ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    NTSTATUS st = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st < 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "BCryptGenRandom: 0x%08lx", static_cast<unsigned long>(st));
      return buf;
    }
    p += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace sys
