#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "internal/sys/files.h"
#include "internal/sys/guard.h"
#include "internal/sys/process.h"
#include "internal/sys/process_posix.h"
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

// Runs in the child of a death test: the handler, the log, then the failure;
// the box runs `whileBoxShown`.
void failWith(const std::string& logPath, void (*failure)(),
              std::function<void(const std::string&)> whileBoxShown = nullptr) {
  static win::FakeDesktop desktop;
  static app a;
  desktop.whileBoxShown = std::move(whileBoxShown);
  a.files.dataDir = sys::DirName(logPath);
  a.files.logPath = logPath;
  a.openLog();
  installCrashHandler(logPath, a.os.log, &a.mutex, &desktop);
  failure();
}

void accessViolation() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

volatile bool g_deeper = true;

__attribute__((noinline)) int deeper(int n) {
  volatile char frame[512];
  frame[0] = static_cast<char>(n);
  if (!g_deeper) return frame[0];
  return deeper(n + 1) + frame[0];
}

void stackOverflow() { deeper(0); }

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
      {"access violation", accessViolation, "нарушение доступа по адресу 0x0 (сигнал 11, SIGSEGV)"},
      // The report then runs on a stack of its own.
      {"stack overflow", stackOverflow, "нарушение доступа по адресу 0x"},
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

TEST(CrashHandler, ABoxThatNeverReturnsStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string log = scratchLog("hung-box");
  // A toolkit broken by the failure: the box never comes back. The bound set
  // over it is cut to a second here, so the test need not wait it out.
  auto hang = [](const std::string&) {
    if (alarm(0) == 0) _exit(3);  // no bound at all
    alarm(1);
    for (;;) pause();
  };
  EXPECT_EXIT(failWith(log, accessViolation, hang), testing::ExitedWithCode(2), "");
  EXPECT_NE(sys::ReadFile(log).data.find("сбой: нарушение доступа"), std::string::npos);
}

TEST(CrashHandler, WhileTheBoxIsShownANewStartRunsAsTheFirstInstance) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (sys::Getenv("DISPLAY").empty()) GTEST_SKIP() << "no display for a window";
  static constexpr char kClass[] = "TarvenaCrashTestWindow";
  static constexpr char kMutex[] = "Local\\Tarvena.CrashTest";
  sys::DirResult dir = sys::PrivateRuntimeDir();
  ASSERT_TRUE(dir.error.ok());
  static std::string socket;
  socket = JoinPath(dir.dir, std::string(kClass) + ".window");
  std::string log = scratchLog("new-start");

  // The child holds the mutex and a window that answers on its socket, as
  // the running program does, then fails. Exit codes other than 2 say what
  // it found wrong.
  auto child = [&] {
    static win::FakeDesktop box;
    static app a;
    a.files.dataDir = sys::DirName(log);
    a.files.logPath = log;
    a.openLog();
    a.mutex = sys::CreateNamedMutex(kMutex).mutex;
    if (!a.mutex.Held()) _exit(3);
    win::Desktop& gtk = win::System();
    if (!gtk.RegisterClass(kClass, 1, 0).ok() || gtk.CreateWindow(kClass, "x").hwnd == 0) {
      _exit(4);
    }
    if (access(socket.c_str(), F_OK) != 0) _exit(5);
    box.whileBoxShown = [](const std::string&) {
      if (access(socket.c_str(), F_OK) == 0) _exit(6);
      if (sys::CreateNamedMutex(kMutex).alreadyExists) _exit(7);
    };
    installCrashHandler(log, a.os.log, &a.mutex, &box);
    accessViolation();
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(2), "");
  EXPECT_NE(access(socket.c_str(), F_OK), 0);
}

}  // namespace
