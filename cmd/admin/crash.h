// The crash handler: every failure of the program's own code that escapes on
// the user-interface thread (a C++ exception, an access violation or other
// fault, a stack overflow, std::terminate) is logged with its stack trace,
// shown in a box, and ends the process with exit code 2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/sys/process.h"
#include "internal/win/win.h"

class logFile;

// From here on failures end in the crash path, which is also the edge guard's
// (sys::Guarded). The entry goes to `log`, whose `logPath` is named in the
// box; `mutex` is closed first; the box is shown on `desktop` (none: the
// entry only goes to the log).
void installCrashHandler(const std::string& logPath, std::shared_ptr<logFile> log,
                         sys::NamedMutex* mutex, win::Desktop* desktop);
// The crash's entry in `log` (none, or not open: nowhere).
void logCrash(logFile* log, const std::string& description,
              const std::vector<std::uintptr_t>& frames);

// The crash path itself; never returns.
[[noreturn]] void crash(const std::string& description, const std::vector<std::uintptr_t>& frames);
// For a catch block: the crash path for the exception being handled, with the
// stack of the place that threw it where known. Installed as the edge
// guard's crash path, which sys::CrashOnCurrentException calls.
[[noreturn]] void reportCurrentExceptionAndExit();

// The crash box's text.
std::string crashMessage(const std::string& description, const std::string& logPath);
// What the exception being handled says of itself: its type and what().
std::string describeCurrentException();
