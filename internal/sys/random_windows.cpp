#include "internal/sys/random.h"

#include <windows.h>

#include <cstdio>

#include "internal/sys/system_dll_windows.h"

namespace sys {

namespace {

// advapi32 is in the import table, so its RtlGenRandom costs no load. Where
// it is missing, bcrypt.dll serves, loaded then and from the system folder
// only (a linker import of it would be searched for in the program's folder
// first).
using RtlGenRandomFn = BOOLEAN(WINAPI*)(void* buf, ULONG len);
using GenRandomFn = LONG(WINAPI*)(void* alg, unsigned char* buf, ULONG len, ULONG flags);
constexpr ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG

}  // namespace

Error RandomBytes(void* out, std::size_t n) {
  static const RtlGenRandomFn rtlGenRandom =
      SystemProc<RtlGenRandomFn>(L"advapi32.dll", "SystemFunction036");
  static const GenRandomFn genRandom =
      rtlGenRandom != nullptr ? nullptr : SystemProc<GenRandomFn>(L"bcrypt.dll", "BCryptGenRandom");
  if (genRandom == nullptr && rtlGenRandom == nullptr)
    return Failed(Op::Random, "", Cause::NotFound);
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // Both calls take a ULONG length.
    ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    if (rtlGenRandom != nullptr) {
      if (!rtlGenRandom(p, chunk)) return Failed(Op::Random, "", Cause::NotFound);
    } else {
      LONG st = genRandom(nullptr, p, chunk, kSystemPreferredRng);
      // An NTSTATUS, which the system words as it does its error numbers.
      if (st < 0) return Failed(Op::Random, "", static_cast<std::uint32_t>(st));
    }
    p += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace sys
