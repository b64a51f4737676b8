#include "internal/sys/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/sys/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include "internal/sys/process_posix.h"
#endif

namespace {

std::string scratch(const std::string& name) {
  std::string dir = sys::JoinPath(sys::Getenv("TARVENA_TEST_TMP"), "process");
  EXPECT_TRUE(sys::CreateDirs(dir).ok());
  std::string path = sys::JoinPath(dir, name);
  sys::RemoveFile(path);
  return path;
}

TEST(Process, ExecutablePathNamesThisTestBinary) {
  std::string exe = sys::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_NE(sys::BaseName(exe).find("sys_test"), std::string::npos) << exe;
  EXPECT_GE(sys::FileSize(exe), 1);
  EXPECT_FALSE(sys::CurrentDir().empty());
}

TEST(Process, EnvironmentVariablesRoundTripUnicodeAndReadEmptyWhenUnset) {
  ASSERT_TRUE(sys::Setenv("TARVENA_PROCESS_TEST", "C:\\Users\\Пётр Иванов\\AppData"));
  EXPECT_EQ(sys::Getenv("TARVENA_PROCESS_TEST"), "C:\\Users\\Пётр Иванов\\AppData");
  ASSERT_TRUE(sys::Setenv("TARVENA_PROCESS_TEST", ""));
  EXPECT_EQ(sys::Getenv("TARVENA_PROCESS_TEST"), "");
  ASSERT_TRUE(sys::Unsetenv("TARVENA_PROCESS_TEST"));
  EXPECT_EQ(sys::Getenv("TARVENA_PROCESS_TEST"), "");
}

TEST(Process, ASecondMutexOfTheSameNameReportsThatItExists) {
  auto first = sys::CreateNamedMutex("Local\\Tarvena.ProcessTest");
  ASSERT_TRUE(first.error.ok());
  ASSERT_TRUE(first.mutex.Held());
  EXPECT_FALSE(first.alreadyExists);
#ifdef _WIN32
  // Within one process the kernel object is shared; the flag is what counts.
  auto second = sys::CreateNamedMutex("Local\\Tarvena.ProcessTest");
  EXPECT_TRUE(second.alreadyExists);
  second.mutex.Close();
#endif
  first.mutex.Close();
  first.mutex.Close();  // a second close is harmless, whoever owns the handle
  auto again = sys::CreateNamedMutex("Local\\Tarvena.ProcessTest");
  EXPECT_FALSE(again.alreadyExists);
  EXPECT_TRUE(again.mutex.Held());
}

#ifndef _WIN32
// A private scratch folder of its own for each case, made with `mode`.
std::string folder(const std::string& name, mode_t mode) {
  std::string dir = sys::JoinPath(sys::DirName(scratch("x")), name);
  std::string rm = "rm -rf '" + dir + "'";
  EXPECT_EQ(std::system(rm.c_str()), 0);
  EXPECT_TRUE(sys::CreateDirs(dir).ok());
  EXPECT_EQ(chmod(dir.c_str(), mode), 0);
  return dir;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The lock and the instance socket live where no other user can create,
// replace or read a file first: the runtime folder only when it is truly
// private, else a 0700 folder of the user's own in the cache folder.
TEST(Process, TheLockFolderIsOnlyEverAFolderNobodyElseCanWrite) {
  const unsigned me = getuid();
  std::string priv = folder("run-private", 0700);
  std::string open = folder("run-open", 0777);
  std::string group = folder("run-group", 0750);
  std::string link = sys::JoinPath(sys::DirName(priv), "run-link");
  unlink(link.c_str());
  ASSERT_EQ(symlink(priv.c_str(), link.c_str()), 0);

  struct Case {
    const char* name;
    std::string runtime;
    unsigned uid;
    bool fallback;  // the cache folder's "Tarvena-runtime" instead
  };
  const Case cases[] = {
      {"private runtime folder", priv, me, false},
      {"writable by everyone", open, me, true},
      {"readable by the group", group, me, true},
      {"a link to a private folder", link, me, true},
      {"another user's folder", priv, me + 1, true},
      {"relative path", "run-private", me, true},
      {"missing", sys::JoinPath(priv, "none"), me, true},
      {"unset", "", me, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cache = folder("cache", 0755);
    sys::DirResult r = sys::PrivateRuntimeDir(c.runtime, cache, "/nonexistent", c.uid);
    if (!c.fallback) {
      EXPECT_TRUE(r.error.ok());
      EXPECT_EQ(r.dir, c.runtime);
      continue;
    }
    if (c.uid != me) {
      // The fallback made by this process is not that user's either.
      EXPECT_FALSE(r.error.ok());
      EXPECT_EQ(r.dir, "");
      continue;
    }
    EXPECT_TRUE(r.error.ok());
    EXPECT_EQ(r.dir, sys::JoinPath(cache, "Tarvena-runtime"));
    EXPECT_EQ(modeOf(r.dir), 0700u);
  }
}

TEST(Process, AFallbackFolderSomeoneElsePreparedIsRefusedNotRepaired) {
  const unsigned me = getuid();
  struct Case {
    const char* name;
    mode_t mode;  // of a folder already there; 0: a link to a private folder
    sys::Cause cause;
  };
  const Case cases[] = {{"open to everyone", 0777, sys::Cause::OpenToOthers},
                        {"readable by others", 0705, sys::Cause::OpenToOthers},
                        {"a link", 0, sys::Cause::NotAFolder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cache = folder("cache-taken", 0755);
    std::string taken = sys::JoinPath(cache, "Tarvena-runtime");
    if (c.mode == 0) {
      std::string target = folder("elsewhere", 0700);
      ASSERT_EQ(symlink(target.c_str(), taken.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
      ASSERT_EQ(chmod(taken.c_str(), c.mode), 0);
    }
    sys::DirResult r = sys::PrivateRuntimeDir("", cache, "", me);
    EXPECT_EQ(r.error, sys::Failed(sys::Op::Examine, taken, c.cause));
    EXPECT_EQ(r.dir, "");
    if (c.mode != 0) {
      EXPECT_EQ(modeOf(taken), c.mode);
    }
  }
}

TEST(Process, WithoutACacheFolderTheHomeFoldersCacheIsUsed) {
  std::string home = folder("home", 0700);
  sys::DirResult r = sys::PrivateRuntimeDir("", "relative/cache", home, getuid());
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.dir, sys::JoinPath(sys::JoinPath(home, ".cache"), "Tarvena-runtime"));
  EXPECT_FALSE(sys::PrivateRuntimeDir("", "", "", getuid()).error.ok());
}

TEST(Process, TheMutexLockFileLandsInThePrivateFolder) {
  std::string savedRuntime = sys::Getenv("XDG_RUNTIME_DIR");
  std::string savedCache = sys::Getenv("XDG_CACHE_HOME");
  std::string priv = folder("mutex-run", 0700);
  std::string cache = folder("mutex-cache", 0755);
  struct Case {
    const char* name;
    std::string runtime;
    std::string dir;
  };
  const Case cases[] = {
      {"private runtime folder", priv, priv},
      {"runtime folder open to all", folder("mutex-open", 0777),
       sys::JoinPath(cache, "Tarvena-runtime")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sys::Setenv("XDG_RUNTIME_DIR", c.runtime);
    sys::Setenv("XDG_CACHE_HOME", cache);
    auto m = sys::CreateNamedMutex("Local\\Tarvena.LockTest");
    EXPECT_TRUE(m.error.ok());
    EXPECT_TRUE(m.mutex.Held());
    EXPECT_GE(sys::FileSize(sys::JoinPath(c.dir, "Local.Tarvena.LockTest.lock")), 0);
    // Another open of the same lock, as a second process makes it.
    auto second = sys::CreateNamedMutex("Local\\Tarvena.LockTest");
    EXPECT_TRUE(second.alreadyExists);
  }
  savedRuntime.empty() ? sys::Unsetenv("XDG_RUNTIME_DIR")
                       : sys::Setenv("XDG_RUNTIME_DIR", savedRuntime);
  savedCache.empty() ? sys::Unsetenv("XDG_CACHE_HOME") : sys::Setenv("XDG_CACHE_HOME", savedCache);
}
#endif

TEST(Process, ClocksAndSleep) {
  auto t = sys::Now();
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59);
  EXPECT_GT(sys::UnixNanos(), 1700000000LL * 1000000000LL);
  auto a = sys::MonotonicNanos();
  sys::SleepMs(20);
  auto b = sys::MonotonicNanos();
  EXPECT_GE(b - a, 19000000);
}

TEST(Process, AppendOnlyFileAppendsAndNeverTruncates) {
  std::string path = scratch("append.log");
  ASSERT_TRUE(sys::WriteFileSync(path, "old\n").ok());
  {
    sys::AppendOnlyFile f;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Write("x").ok());
    ASSERT_TRUE(f.Open(path).ok());
    EXPECT_TRUE(f.Write("первая\n").ok());
    sys::AppendOnlyFile g;
    ASSERT_TRUE(g.Open(path).ok());  // a second writer shares the file
    EXPECT_TRUE(g.Write("вторая\n").ok());
    EXPECT_TRUE(f.Write("третья\n").ok());
  }
  EXPECT_EQ(sys::ReadFile(path).data, "old\nпервая\nвторая\nтретья\n");

  sys::AppendOnlyFile missing;
  EXPECT_FALSE(missing.Open(sys::JoinPath(scratch("no-such-dir"), "x.log")).ok());
  EXPECT_FALSE(missing.IsOpen());
}

TEST(Process, AppendOnlyFileKnowsItsSizeAndWhetherThePathStillNamesIt) {
  std::string path = scratch("named.log");
  std::string moved = scratch("named.log.old");
  sys::AppendOnlyFile f;
  EXPECT_EQ(f.Size(), -1);
  EXPECT_FALSE(f.NamedBy(path));
  ASSERT_TRUE(f.Open(path).ok());
  EXPECT_EQ(f.Size(), 0);
  EXPECT_TRUE(f.NamedBy(path));
  ASSERT_TRUE(f.Write("12345").ok());
  EXPECT_EQ(f.Size(), 5);

  // A file of the same content elsewhere is another file.
  ASSERT_TRUE(sys::WriteFileSync(moved, "12345").ok());
  EXPECT_FALSE(f.NamedBy(moved));
  sys::Error renamed = sys::RenameReplace(path, moved);
#ifdef _WIN32
  // Opened without sharing its deletion, the file cannot be moved away.
  EXPECT_FALSE(renamed.ok());
  EXPECT_TRUE(f.NamedBy(path));
#else
  ASSERT_TRUE(renamed.ok());
  EXPECT_FALSE(f.NamedBy(path));
  EXPECT_TRUE(f.NamedBy(moved));
  // A new file under the old name is not the open one either.
  ASSERT_TRUE(sys::WriteFileSync(path, "").ok());
  EXPECT_FALSE(f.NamedBy(path));
  ASSERT_TRUE(f.Write("678").ok());
  EXPECT_EQ(f.Size(), 8);
  EXPECT_EQ(sys::ReadFile(moved).data, "12345678");
#endif
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Size(), -1);
  EXPECT_FALSE(f.NamedBy(path));
}

TEST(Process, FileNamesListsFilesButNotFolders) {
  std::string dir = sys::DirName(scratch("list"));
  dir = sys::JoinPath(dir, "list");
  ASSERT_TRUE(sys::CreateDirs(sys::JoinPath(dir, "sub.old")).ok());
  ASSERT_TRUE(sys::WriteFileSync(sys::JoinPath(dir, "файл.txt"), "x").ok());
  auto names = sys::FileNames(dir);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "файл.txt");
  EXPECT_TRUE(sys::FileNames(sys::JoinPath(dir, "none")).empty());
}

__attribute__((noinline)) std::string tarvenaNamedFrame() {
  std::string s = sys::StackTrace();
  asm volatile("");  // keeps the call from becoming a tail call
  return s;
}

TEST(Process, StackTraceNamesTheCallingFunctions) {
  std::string trace = tarvenaNamedFrame();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  // Where a call through a null pointer went: no module at all.
  EXPECT_EQ(sys::FormatStack({0}), "  0x0000000000000000 ?\n");
#ifdef _WIN32
  // Symbols come from the image's own COFF table.
  EXPECT_NE(trace.find("tarvenaNamedFrame"), std::string::npos) << trace;
  EXPECT_NE(trace.find("sys_test.exe!"), std::string::npos) << trace;
#endif
}

#ifdef _WIN32
__attribute__((noinline)) void tarvenaCalledThroughNull() { asm volatile(""); }

// The register state of a fault is what the walk starts from; a call through
// a null pointer or a trashed stack must still give what can be read, and
// never make the walk itself fault.
TEST(Process, StackFromAFaultContextStaysOnTheThreadsStack) {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  // A stack as a call through a null pointer leaves it: the caller's return
  // address on top, then a frame that ends the walk.
  alignas(16) DWORD64 slots[64] = {};
  const auto fn = reinterpret_cast<DWORD64>(&tarvenaCalledThroughNull);
  slots[0] = fn;
  struct Case {
    const char* name;
    DWORD64 rip, rsp;
    std::vector<std::uintptr_t> want;
  };
  const Case cases[] = {
      {"call through null", 0, reinterpret_cast<DWORD64>(&slots[0]), {0, fn}},
      {"no code, stack pointer past the top", 0x10, high, {0x10}},
      {"no code, stack pointer below the stack", 0x10, 0x1000, {0x10}},
      {"no code, stack pointer off by one", 0x10, reinterpret_cast<DWORD64>(&slots[0]) + 1, {0x10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CONTEXT ctx{};
    ctx.Rip = c.rip;
    ctx.Rsp = c.rsp;
    EXPECT_EQ(sys::CaptureStackFrom(&ctx), c.want);
  }
}
#endif

}  // namespace
