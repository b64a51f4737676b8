// Helpers of the program's unit tests: the log as its messages, the
// scratch folders, and the application on recording fakes that the tests of
// each of its parts (run, wndproc, messages, navigation, closing, failure)
// start from, with the built-in pages as it shows them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/fakes.h"
#include "cmd/admin/pages.h"
#include "internal/browser/host_fake.h"
#include "internal/sys/files.h"
#include "internal/sys/process.h"
#include "internal/win/desktop_fake.h"

// Pages print by name in the messages of failed expectations.
inline void PrintTo(Page p, std::ostream* os) { *os << pageName(p); }

namespace testing_log {

// The log's messages without their date and time.
inline std::vector<std::string> messages(const std::string& path) {
  std::vector<std::string> out;
  std::string data = sys::ReadFile(path).data;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    std::string line = data.substr(pos, nl - pos);
    out.push_back(line.size() > 20 ? line.substr(20) : line);
    pos = nl == std::string::npos ? data.size() : nl + 1;
  }
  return out;
}

}  // namespace testing_log

// A folder below the test run's scratch space (TARVENA_TEST_TMP), by the
// area of the tests that use it and a name of the case's; not made here.
inline std::string scratchFolder(const std::string& area, const std::string& name) {
  return sys::JoinPath(sys::JoinPath(sys::Getenv("TARVENA_TEST_TMP"), area), name);
}

inline std::vector<std::string> logMessages(const std::string& path) {
  return testing_log::messages(path);
}

inline constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
inline constexpr char kBox[] = "box owner ";
inline constexpr std::int64_t kSecond = 1'000'000'000;

// The application on a fake desktop and browser, with folders of its own
// for each case, a clock the test moves and an exit that comes back to the
// test.
class App : public ::testing::Test {
 protected:
  // What a fake exit throws, to get back to the test.
  struct exited {
    int code;
  };

  void SetUp() override {
    // A new record closes the log of the run before (Windows keeps an open
    // file), and every run gets folders of its own.
    a = app();
    host = nullptr;
    prepareHost = nullptr;
    clock = 1000 * kSecond;
    static int runs = 0;
    std::string root = scratchFolder(
        "app", std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                   std::to_string(++runs));
    sys::CreateDirs(root);
    a.files.cfgPath = sys::JoinPath(sys::JoinPath(root, "cfg"), "config.json");
    a.files.dataDir = sys::JoinPath(root, "data");
    a.files.logPath = sys::JoinPath(a.files.dataDir, "admin.log");
    a.files.exeDir = sys::JoinPath(root, "exe");
    a.files.exePath = sys::JoinPath(a.files.exeDir, "TarvenaAdmin.exe");
    sys::RemoveFile(a.files.cfgPath);
    sys::RemoveFile(a.files.logPath);
    a.openLog();
    useFakes(a, desktop, &host, [this](browser::FakeBrowserHost& h) {
      if (prepareHost) prepareHost(h);
    });
    a.os.now = [this] { return clock; };
    a.os.exit = [](int code) { throw exited{code}; };
    a.os.edgePath = [] { return std::string(); };
    a.token = kToken;
    a.runtime = "120.0.2210.91";
    a.cfg.View = conf::View::Full;
  }

  // The program as run() leaves it inside its message loop.
  void start(const std::string& server = "", conf::View view = conf::View::Full) {
    a.cfg.Server = server;
    a.cfg.View = view;
    a.run();
    desktop.calls.clear();
    host->calls.clear();
  }
  // A running program on a panel page of https://a.ru.
  void onPanel() { start("https://a.ru"); }

  // Runs `f`, which must end the process; the exit code.
  template <class F>
  int exitCode(F&& f) {
    try {
      f();
    } catch (const exited& e) {
      return e.code;
    }
    ADD_FAILURE() << "the process did not end";
    return -1;
  }

  std::vector<std::string> log() { return logMessages(a.files.logPath); }
  std::string saved() { return sys::ReadFile(a.files.cfgPath).data; }

  app a;
  win::FakeDesktop desktop;
  browser::FakeBrowserHost* host = nullptr;
  std::function<void(browser::FakeBrowserHost&)> prepareHost;
  std::int64_t clock = 1000 * kSecond;
};

// The built-in pages as the fixture's program shows them: the page data
// given, and the navigation call that shows it.
inline std::string setupPageFor(const pageData& d) {
  return "navigate to string " + renderPage(setupPage(), d);
}

inline pageData setupData(const std::string& server, const std::string& view,
                          const std::string& error, bool canCancel) {
  pageData d;
  d.Token = kToken;
  d.Version = "1.0.0";
  d.Server = server;
  d.View = view;
  d.Error = error;
  d.CanCancel = canCancel;
  return d;
}

inline std::string offlinePageFor(const std::string& server, const std::string& reason,
                                  const std::string& hint) {
  pageData d;
  d.Token = kToken;
  d.Version = "1.0.0";
  d.Server = server;
  d.Error = reason;
  d.Hint = hint;
  d.Retry = 15;
  return "navigate to string " + renderPage(offlinePage(), d);
}
