// What the program asks of its own process and the operating system apart
// from windows and files: the executable's path, environment variables, the
// single-instance mutex, sleeping, clocks, the append-only log file, folder
// listings and stack traces. Texts are UTF-8; on Windows every call goes to
// the wide-character API, so any user or folder name works.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/sys/error.h"

namespace sys {

// Full path of the running executable, empty when the system cannot tell.
std::string ExecutablePath();
std::string CurrentDir();

// The variable's value; empty when it is undefined or empty.
std::string Getenv(std::string_view name);
// Sets the variable for this process and the processes it starts; an empty
// value defines it as empty.
bool Setenv(std::string_view name, std::string_view value);
bool Unsetenv(std::string_view name);

// A named mutex, not initially owned. On Windows the name is an object name
// ("Local\\..." keeps it to the logon session); elsewhere a lock file in the
// user's runtime folder stands in for it. The object owns its handle: Close,
// or its destruction, releases it exactly once.
class NamedMutex {
 public:
  NamedMutex() = default;
  explicit NamedMutex(std::uintptr_t handle) : handle_(handle) {}
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  NamedMutex(NamedMutex&& o) noexcept : handle_(o.handle_) { o.handle_ = 0; }
  NamedMutex& operator=(NamedMutex&& o) noexcept {
    if (this != &o) {
      Close();
      handle_ = o.handle_;
      o.handle_ = 0;
    }
    return *this;
  }
  ~NamedMutex() { Close(); }

  bool Held() const { return handle_ != 0; }
  void Close();

 private:
  std::uintptr_t handle_ = 0;
};

struct MutexResult {
  NamedMutex mutex;            // not held on failure
  bool alreadyExists = false;  // another process holds the name
  Error error;                 // failure other than "already exists"
};
MutexResult CreateNamedMutex(std::string_view name);

void SleepMs(std::uint32_t ms);

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime Now();
// Nanoseconds of a clock that never goes back; the origin is arbitrary.
std::int64_t MonotonicNanos();
// Nanoseconds since 1970-01-01 00:00 UTC.
std::int64_t UnixNanos();

// Names of the files (not folders) in a folder, in no particular order;
// empty when the folder cannot be read.
std::vector<std::string> FileNames(const std::string& dir);

// A file opened once for appending (created when missing, 0644 where kept,
// never truncated). Each Write goes to the end of the file as one system
// call, so entries of two processes never interleave within an entry.
class AppendOnlyFile {
 public:
  AppendOnlyFile() = default;
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;
  AppendOnlyFile(AppendOnlyFile&& o) noexcept : handle_(o.handle_) { o.handle_ = kNone; }
  AppendOnlyFile& operator=(AppendOnlyFile&& o) noexcept;
  ~AppendOnlyFile();

  Error Open(const std::string& path);
  bool IsOpen() const { return handle_ != kNone; }
  Error Write(std::string_view data);
  void Close();
  // The size of the open file itself, wherever it now lies; -1 when closed
  // or when it cannot be examined.
  long long Size() const;
  // Whether `path` still names the open file (the same file, not merely one
  // of the same name): false once the file was renamed or deleted and when
  // the path cannot be examined.
  bool NamedBy(const std::string& path) const;

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// Return addresses of the calling thread, innermost first, without this
// function and `skip` more of its callers.
std::vector<std::uintptr_t> CaptureStack(int skip = 0);
// The stack of a thread stopped by a hardware fault: walked from the
// register state that the system handed to the fault handler (a Windows
// CONTEXT), never leaving that thread's stack, [stackLow, stackHigh); both
// 0: the calling thread's. Empty where that is not supported.
std::vector<std::uintptr_t> CaptureStackFrom(const void* context, std::uintptr_t stackLow = 0,
                                             std::uintptr_t stackHigh = 0);
// One line per frame: the address, the module's file name and, where the
// module carries a symbol table, the demangled function name and offset.
std::string FormatStack(const std::vector<std::uintptr_t>& frames);
// FormatStack(CaptureStack()) for the caller.
std::string StackTrace();

}  // namespace sys
