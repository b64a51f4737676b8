#include "internal/sys/random.h"

#include <windows.h>

#include <cstdio>

#include "internal/sys/system_dll_windows.h"

namespace sys {

namespace {

// bcrypt.dll is loaded from the system folder only (a linker import of it
// would be searched for in the program's folder first); without it,
// advapi32's RtlGenRandom serves.
using GenRandomFn = LONG(WINAPI*)(void* alg, unsigned char* buf, ULONG len, ULONG flags);
using RtlGenRandomFn = BOOLEAN(WINAPI*)(void* buf, ULONG len);
constexpr ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG

}  // namespace

std::string RandomBytes(void* out, std::size_t n) {
  static const GenRandomFn genRandom = SystemProc<GenRandomFn>(L"bcrypt.dll", "BCryptGenRandom");
  static const RtlGenRandomFn rtlGenRandom =
      SystemProc<RtlGenRandomFn>(L"advapi32.dll", "SystemFunction036");
  if (genRandom == nullptr && rtlGenRandom == nullptr)
    return "нет системного источника случайных чисел";
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // Both calls take a ULONG length.
    ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    if (genRandom != nullptr) {
      LONG st = genRandom(nullptr, p, chunk, kSystemPreferredRng);
      if (st < 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "BCryptGenRandom: 0x%08lx", static_cast<unsigned long>(st));
        return buf;
      }
    } else if (!rtlGenRandom(p, chunk)) {
      return "RtlGenRandom не выдал случайные байты";
    }
    p += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace sys
