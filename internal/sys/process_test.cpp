#include "internal/sys/process.h"

#include <gtest/gtest.h>

#include "internal/sys/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string scratch(const std::string& name) {
  std::string dir = sys::JoinPath(sys::Getenv("TARVENA_TEST_TMP"), "process");
  EXPECT_EQ(sys::CreateDirs(dir), "");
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
  ASSERT_EQ(first.error, "");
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
  ASSERT_EQ(sys::WriteFileSync(path, "old\n"), "");
  {
    sys::AppendOnlyFile f;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_NE(f.Write("x"), "");
    ASSERT_EQ(f.Open(path), "");
    EXPECT_EQ(f.Write("первая\n"), "");
    sys::AppendOnlyFile g;
    ASSERT_EQ(g.Open(path), "");  // a second writer shares the file
    EXPECT_EQ(g.Write("вторая\n"), "");
    EXPECT_EQ(f.Write("третья\n"), "");
  }
  EXPECT_EQ(sys::ReadFile(path).data, "old\nпервая\nвторая\nтретья\n");

  sys::AppendOnlyFile missing;
  EXPECT_NE(missing.Open(sys::JoinPath(scratch("no-such-dir"), "x.log")), "");
  EXPECT_FALSE(missing.IsOpen());
}

TEST(Process, FileNamesListsFilesButNotFolders) {
  std::string dir = sys::DirName(scratch("list"));
  dir = sys::JoinPath(dir, "list");
  ASSERT_EQ(sys::CreateDirs(sys::JoinPath(dir, "sub.old")), "");
  ASSERT_EQ(sys::WriteFileSync(sys::JoinPath(dir, "файл.txt"), "x"), "");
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
