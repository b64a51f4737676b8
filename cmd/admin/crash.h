// The crash handler: every failure of the program's own code that escapes on
// the user-interface thread (a C++ exception, an access violation, a stack
// overflow) is logged with its stack trace, shown in a box, and ends the
// process with exit code 2.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

// From here on failures end in the crash path. `logPath` is named in the box;
// `mutex` is closed first once it holds a handle.
void installCrashHandler(const std::string& logPath, const std::uintptr_t* mutex);

// The crash path itself; never returns.
[[noreturn]] void crash(const std::string& description, const std::vector<std::uintptr_t>& frames);
// For a catch block: the crash path for the exception being handled, with the
// stack of the place that threw it where known.
[[noreturn]] void crashOnCurrentException();

// Runs a callback that Windows (or the browser) calls into. A C++ exception
// must never unwind through system frames, so it ends here, in the crash
// path.
template <typename F>
auto guarded(F&& f) noexcept -> decltype(f()) {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    crashOnCurrentException();
  }
}

// The crash box's text.
std::string crashMessage(const std::string& description, const std::string& logPath);
