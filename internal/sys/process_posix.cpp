/*
 * Implements the process helpers for POSIX systems, with /proc and flock where plain POSIX has no
 * equivalent. The single-instance mutex is a locked file: PrivateRuntimeDir picks a folder that
 * CheckPrivateDir accepts, and CreateNamedMutex opens and locks a file there. Log files and
 * mutexes each own a descriptor, kept as an integer with a reserved value for "none". Stack traces
 * are captured as bare addresses first and turned into names by FormatStack.
 */
#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <dirent.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "internal/sys/files.h"
#include "internal/sys/process.h"
#include "internal/sys/process_posix.h"

namespace sys {

namespace {

Error failure(Op op, const std::string& path, int err) {
  return Failed(op, path, static_cast<std::uint32_t>(err));
}

}  // namespace

std::string ExecutablePath() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink adds no NUL and cuts long paths silently, so a result that fills the buffer may be
  // incomplete and is dropped.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::string CurrentDir() {
  std::string buf(4096, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return {};
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string Getenv(std::string_view name) {
  // A string_view need not end in a NUL, so the name is copied before it reaches the C call.
  const char* v = std::getenv(std::string(name).c_str());
  return v != nullptr ? std::string(v) : std::string();
}

bool Setenv(std::string_view name, std::string_view value) {
  return setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

bool Unsetenv(std::string_view name) { return unsetenv(std::string(name).c_str()) == 0; }

Error CheckPrivateDir(const std::string& path, unsigned uid) {
  struct stat st {};
  // lstat: a link planted by someone else must not lead us elsewhere.
  if (lstat(path.c_str(), &st) != 0) return failure(Op::Examine, path, errno);
  if (!S_ISDIR(st.st_mode)) return Failed(Op::Examine, path, Cause::NotAFolder);
  if (st.st_uid != uid) return Failed(Op::Examine, path, Cause::OthersFolder);
  // Masks the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0 and passes.
  if ((st.st_mode & 077) != 0) return Failed(Op::Examine, path, Cause::OpenToOthers);
  return {};
}

DirResult PrivateRuntimeDir(std::string_view runtimeDir, std::string_view cacheHome,
                            std::string_view home, unsigned uid) {
  DirResult r;
  // A runtime folder that is relative or fails the check is passed over without an error; only
  // failures of the fallback below are reported.
  if (!runtimeDir.empty() && runtimeDir.front() == '/') {
    std::string dir(runtimeDir);
    if (CheckPrivateDir(dir, uid).ok()) {
      r.dir = dir;
      return r;
    }
  }
  std::string base;
  if (!cacheHome.empty() && cacheHome.front() == '/') {
    base = cacheHome;
  } else if (!home.empty() && home.front() == '/') {
    base = JoinPath(std::string(home), ".cache");
  } else {
    r.error = Failed(Op::FindHome, "", Cause::NotFound);
    return r;
  }
  if (Error err = CreateDirs(base); !err.ok()) {
    r.error = err;
    return r;
  }
  std::string dir = JoinPath(base, "Tarvena-runtime");
  // mkdir, not CreateDirs: the mode is set at creation, and a folder that is
  // already there is checked rather than trusted.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    r.error = failure(Op::CreateFolder, dir, errno);
    return r;
  }
  // Runs for a new folder and an existing one alike. Wrong permissions are reported, not repaired.
  if (Error err = CheckPrivateDir(dir, uid); !err.ok()) {
    r.error = err;
    return r;
  }
  r.dir = dir;
  return r;
}

DirResult PrivateRuntimeDir() {
  std::string home = Getenv("HOME");
  if (home.empty()) {
    // The user database supplies the home folder when HOME is unset or empty. The text is copied
    // at once, since getpwuid may reuse its storage.
    if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  return PrivateRuntimeDir(Getenv("XDG_RUNTIME_DIR"), Getenv("XDG_CACHE_HOME"), home, getuid());
}

MutexResult CreateNamedMutex(std::string_view name) {
  // A lock file held for the life of the process stands in for the named
  // kernel object; the lock goes with the process however it ends.
  MutexResult r;
  DirResult dir = PrivateRuntimeDir();
  if (!dir.error.ok()) {
    r.error = dir.error;
    return r;
  }
  std::string file(name);
  for (char& c : file) {
    // Separators would point into subfolders: "Local\Tarvena.LockTest" becomes
    // "Local.Tarvena.LockTest", and ".lock" is added below.
    if (c == '\\' || c == '/') c = '.';
  }
  std::string path = JoinPath(dir.dir, file + ".lock");
  // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise hold the
  // lock after this process ends. O_NOFOLLOW refuses a link in place of the lock file.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    r.error = failure(Op::CreateMutex, path, errno);
    return r;
  }
  // LOCK_NB answers at once instead of waiting. The lock belongs to this particular open, so a
  // second call within the same process also finds it taken.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      r.alreadyExists = true;
      // The descriptor is handed over without the lock, so Held() is true here as well. Callers
      // must look at alreadyExists to know whether they are the first.
      r.mutex = NamedMutex(static_cast<std::uintptr_t>(fd) + 1);
      return r;
    }
    r.error = failure(Op::CreateMutex, path, errno);
    close(fd);
    return r;
  }
  r.mutex = NamedMutex(static_cast<std::uintptr_t>(fd) + 1);  // 0 stays "none"
  return r;
}

void NamedMutex::Close() {
  if (handle_ == 0) return;
  // Undoes the +1 from CreateNamedMutex. Closing the descriptor gives up the lock, while the lock
  // file itself stays on disk.
  close(static_cast<int>(handle_ - 1));
  handle_ = 0;
}

void SleepMs(std::uint32_t ms) {
  // Splits into seconds and nanoseconds: 2500 ms gives 2 s and 500000000 ns.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep stores the remaining time in ts, so the loop
  // sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

LocalTime Now() {
  time_t t = time(nullptr);
  tm lt{};
  localtime_r(&t, &lt);
  // The C library counts years from 1900 and months from 0: 125 and 0 mean January 2025.
  return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
}

std::int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

std::int64_t UnixNanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    struct stat st {};
    std::string full = JoinPath(dir, e->d_name);
    // stat follows links, so a link to a folder is left out, as is a link whose target is gone.
    // "." and ".." drop out as folders.
    if (stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

AppendOnlyFile& AppendOnlyFile::operator=(AppendOnlyFile&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far must be closed before it is overwritten, or it would leak.
    if (handle_ != kNone) close(static_cast<int>(handle_));
    handle_ = o.handle_;
    o.handle_ = kNone;
  }
  return *this;
}

AppendOnlyFile::~AppendOnlyFile() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
}

Error AppendOnlyFile::Open(const std::string& path) {
  if (handle_ != kNone) close(static_cast<int>(handle_));
  // Set before the attempt, so a failed open leaves the object closed rather than holding a stale
  // descriptor.
  handle_ = kNone;
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return failure(Op::Open, path, errno);
  handle_ = fd;
  return {};
}

Error AppendOnlyFile::Write(std::string_view data) {
  if (handle_ == kNone) return Failed(Op::Write, "", Cause::NotOpen);
  while (!data.empty()) {
    ssize_t n = write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      // Interrupted before anything was written, so the same data is tried again.
      if (errno == EINTR) continue;
      return failure(Op::Write, "", errno);
    }
    // A write may take only part of the data; the loop then sends the remainder.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void AppendOnlyFile::Close() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
  handle_ = kNone;
}

long long AppendOnlyFile::Size() const {
  struct stat st {};
  if (handle_ == kNone || fstat(static_cast<int>(handle_), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool AppendOnlyFile::NamedBy(const std::string& path) const {
  struct stat open {
  }, named{};
  if (handle_ == kNone || fstat(static_cast<int>(handle_), &open) != 0) return false;
  if (stat(path.c_str(), &named) != 0) return false;
  // An inode number is unique only within one file system, so the device must match too.
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::vector<std::uintptr_t> CaptureStack(int skip) {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::vector<std::uintptr_t> out;
  // Index 0 is this function itself. With skip 1 the result starts at index 2; a skip beyond the
  // captured frames gives an empty list.
  for (int i = skip + 1; i < n; ++i) out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  return out;
}

std::vector<std::uintptr_t> CaptureStackFrom(const void*, std::uintptr_t, std::uintptr_t) {
  return {};
}

std::string FormatStack(const std::vector<std::uintptr_t>& frames) {
  std::string out;
  for (std::uintptr_t addr : frames) {
    char line[64];
    std::snprintf(line, sizeof line, "  0x%016llx ", static_cast<unsigned long long>(addr));
    out += line;
    Dl_info info{};
    // A return address points behind its call, which may already be the next function when the
    // call comes last. One byte less stays inside the caller; the printed address and offset still
    // use the full value.
    if (dladdr(reinterpret_cast<void*>(addr - 1), &info) == 0) {
      out += "?\n";
      continue;
    }
    out += info.dli_fname != nullptr ? BaseName(info.dli_fname) : "?";
    if (info.dli_sname != nullptr) {
      int status = 0;
      // The demangled name is allocated with malloc, hence std::free. For names that are not C++
      // symbols demangling fails and the raw name is printed.
      std::unique_ptr<char, void (*)(void*)> d(
          abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
      out += "!";
      out += status == 0 && d ? d.get() : info.dli_sname;
      std::snprintf(
          line, sizeof line, "+0x%llx",
          static_cast<unsigned long long>(addr - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
      out += line;
    }
    out += "\n";
  }
  return out;
}

// Skips one frame, StackTrace itself, so the trace begins with its caller.
std::string StackTrace() { return FormatStack(CaptureStack(1)); }

}  // namespace sys
