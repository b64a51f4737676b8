#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "internal/sys/files.h"
#include "internal/sys/guard.h"
#include "internal/sys/process.h"
#include "internal/win/desktop_fake.h"

namespace {

using sys::JoinPath;

std::string scratchLog(const std::string& name) {
  std::string dir = JoinPath(JoinPath(sys::Getenv("TARVENA_TEST_TMP"), "crash"), name);
  sys::CreateDirs(dir);
  std::string log = JoinPath(dir, "admin.log");
  sys::RemoveFile(log);
  return log;
}

__attribute__((noinline)) int outOfRange(const std::vector<int>& v, std::size_t i) {
  return v.at(i);
}

// Runs in the child of a death test: the handler, the log, then the failure.
void failWith(const std::string& logPath, void (*failure)()) {
  static win::FakeDesktop desktop;
  static app a;
  a.dataDir = sys::DirName(logPath);
  a.logPath = logPath;
  a.openLog();
  installCrashHandler(logPath, &a.mutex, &desktop);
  failure();
}

TEST(CrashHandler, EveryFailureIsLoggedAndEndsWithExitCodeTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*failure)();
    std::string description;  // the start of what the log says
  };
  const Case cases[] = {
      {"exception through a guarded callback",
       [] { sys::Guarded([] {
              outOfRange({1, 2, 3}, 5);
            }); }, "std::out_of_range: vector::"},
      {"access violation",
       [] {
         volatile int* volatile p = nullptr;
         *p = 1;
       },
       "нарушение доступа по адресу 0x0 (сигнал 11, SIGSEGV)"},
      {"std::terminate", [] { std::terminate(); },
       "аварийное завершение программы (std::terminate)"},
      {"abort", [] { std::abort(); }, "аварийное завершение программы (сигнал 6"},
  };
  // The child of each death test runs this loop again up to its own case, so
  // every case keeps a log of its own and nothing here stops the loop early.
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = scratchLog("case" + std::to_string(i++));
    EXPECT_EXIT(failWith(log, c.failure), testing::ExitedWithCode(2), "");
    std::string data = sys::ReadFile(log).data;
    EXPECT_GT(data.size(), 20u);
    std::string want = "сбой: " + c.description;
    EXPECT_EQ(data.substr(std::min<std::size_t>(20, data.size()), want.size()), want) << data;
    // A readable stack follows on the next lines.
    EXPECT_NE(data.find("\n  0x"), std::string::npos) << data;
  }
}

}  // namespace
