// The edge between the system and the program's callbacks. A C++ exception
// must never unwind through frames of the system or the browser engine, so
// every callback they call into (a window procedure, a browser event, a
// signal) runs through Guarded, which hands an escaping exception to the
// program's crash path.
#pragma once

#include <utility>

namespace sys {

// The crash path, called inside a catch block; it never returns. Set once at
// start-up; until then an escaping exception ends in std::terminate.
using CrashPath = void (*)();
void SetCrashPath(CrashPath path);
[[noreturn]] void CrashOnCurrentException();

template <typename F>
auto Guarded(F&& f) noexcept -> decltype(f()) {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    CrashOnCurrentException();
  }
}

}  // namespace sys
