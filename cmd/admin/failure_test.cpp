// When the browser fails, against recording fakes: creation retried as the
// runtime asks, the relaunch and its guard, the fatal box, and a renderer
// that keeps failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "cmd/admin/testing.h"
#include "internal/browser/host_fake.h"
#include "internal/sys/files.h"
#include "internal/win/desktop_fake.h"

namespace {

using sys::JoinPath;

// Each row fires one creation failure from inside the attach and checks the answer of
// onCreationFailed. Attempts 1 and 2 are retried after 500 ms and attempt 3 is given up, which
// pins kCreationAttempts at 3. A held profile is waited for only in a relaunched process, and only
// while exitWaits is 0.
TEST_F(App, FailedCreationsAreTriedAgainAsTheRuntimeAsks) {
  using browser::CreationError;
  struct Case {
    const char* name;
    CreationError error;
    int attempt, exitWaits;
    bool afterCrash;
    browser::CreationAnswer want;
  };
  const Case cases[] = {
      {"first failure", CreationError::Other, 1, 0, false, {true, 500, false}},
      {"second failure", CreationError::Other, 2, 0, false, {true, 500, false}},
      {"third failure", CreationError::Other, 3, 0, false, {}},
      {"window destroyed", CreationError::WindowGone, 1, 0, false, {}},
      {"window destroyed, relaunched", CreationError::WindowGone, 1, 0, true, {}},
      {"profile held, first start", CreationError::ProfileInUse, 1, 0, false, {}},
      {"profile held, relaunched", CreationError::ProfileInUse, 1, 0, true, {true, 2000, true}},
      {"profile still held after the wait", CreationError::ProfileInUse, 2, 1, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest runs SetUp once per test, not per row, so each row calls it again. The fake
    // desktop is replaced too, so that no earlier row's calls are left in it.
    SetUp();
    desktop = win::FakeDesktop();
    // The hook has to be in place before run, because the failure must arrive while the host is
    // still being attached.
    prepareHost = [&](browser::FakeBrowserHost& h) {
      h.whileAttaching = [&] {
        // onCreationFailed reads this option when it is called, so setting it just before the
        // event is enough.
        a.opt.afterCrash = c.afterCrash;
        browser::CreationAnswer got = h.FireCreationFailed({c.error, c.attempt, c.exitWaits});
        EXPECT_EQ(got.retry, c.want.retry);
        EXPECT_EQ(got.delayMs, c.want.delayMs);
        EXPECT_EQ(got.afterExit, c.want.afterExit);
      };
    };
    a.run();
    // Every retry leaves a line; a failure reported is the host's to tell.
    EXPECT_EQ(log().size(), c.want.retry ? 1u : 0u) << ::testing::PrintToString(log());
  }
}

// Both ways out of the wait lead to the same restart and exit code 0: the engine's report through
// the CloseBrowser callback, or the timer through onBrowserTimer. Only the timer's way adds a log
// line.
TEST_F(App, ARelaunchAfterABrowserExitWaitsBrieflyForItsEnd) {
  struct Case {
    const char* name;
    bool reported;  // the engine tells of the end; else the wait runs out
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"the end reported",
       true,
       {"процесс WebView2: сбой вида 0", "встроенный браузер закрывается перед перезапуском",
        "процесс WebView2: сбой вида 0", "перезапуск программы"}},
      {"no word of the end",
       false,
       {"процесс WebView2: сбой вида 0", "встроенный браузер закрывается перед перезапуском",
        "процесс WebView2: сбой вида 0",
        "процессы встроенного браузера не завершились за 2 с — перезапуск без ожидания",
        "перезапуск программы"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    // Without this the fake reports the end of the browser as soon as it is asked to close, and
    // there would be no waiting state to look at.
    prepareHost = [](browser::FakeBrowserHost& h) { h.holdExit = true; };
    onPanel();
    host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0);
    // The browsers are closed and the relaunch waits, with the window.
    EXPECT_EQ(host->calls, std::vector<std::string>{"close browser"});
    // The timer is kExitWaitTimer with the length of kExitWait. It is set on the window, so the
    // window must not be destroyed before the wait is over.
    EXPECT_TRUE(desktop.Saw("timer 4 2000 ms"));
    EXPECT_FALSE(desktop.Saw("destroy"));
    // The same failure told again changes nothing.
    host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0);
    // The repeated failure is logged and then dropped because restarts.awaitingExit is set. That
    // is why the expected logs hold "сбой вида 0" twice but the host sees one close.
    EXPECT_EQ(host->Count("close browser"), 1);
    EXPECT_EQ(exitCode([&] {
                if (c.reported) {
                  host->FireBrowserExited();
                } else {
                  // The timer handler is called directly, so the test does not spend the two
                  // seconds.
                  desktop.handlers.onTimer(kExitWaitTimer);
                }
              }),
              0);
    EXPECT_TRUE(desktop.Saw("run " + a.files.exePath + " args --after-crash dir " + a.files.exeDir))
        << desktop.Calls();
    EXPECT_EQ(log(), c.lines);
  }
}

// Ten seconds after a relaunch the guard still forbids another one. The close is then asked for
// with no callback, so nothing can start a restart, and the program ends with code 1 after the
// box.
TEST_F(App, ABrowserExitWithNoRelaunchClosesTheBrowserBeforeTheBox) {
  a.opt.afterCrash = true;
  onPanel();
  clock += 10 * kSecond;
  EXPECT_EQ(exitCode([&] { host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0); }),
            1);
  EXPECT_EQ(host->calls, std::vector<std::string>{"close browser"});
}

// The guard binds only a relaunched process and is strict: at exactly 60 s since `started` it
// still refuses, at 61 s it allows. A process that is not ready never relaunches on a fatal error,
// whatever the time.
TEST_F(App, TheRestartGuardCountsFromTheRunSequence) {
  struct Case {
    const char* name;
    bool afterCrash;
    std::int64_t after;  // since `started`
    bool ready;
    int wantExit;
    bool relaunched;
  };
  const Case cases[] = {
      {"normal start", false, 1 * kSecond, true, 0, true},
      {"after a crash, 60 s", true, 60 * kSecond, true, 1, false},
      {"after a crash, 61 s", true, 61 * kSecond, true, 0, true},
      {"normal start, before ready", false, 1 * kSecond, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    desktop.placement = {0, 0, 800, 600, false, true};
    a.opt.afterCrash = c.afterCrash;
    onPanel();
    // Overwritten after the panel is up, which stands for an error that comes before the browser
    // was attached.
    a.ready = c.ready;
    clock += c.after;
    EXPECT_EQ(exitCode([&] { host->FireError("сбой навигации"); }), c.wantExit);
    // fatal logs the error before it chooses between relaunch and box, so this line comes first in
    // every row.
    EXPECT_EQ(log().front(), "ошибка WebView2: сбой навигации");
    EXPECT_EQ(desktop.Saw("run " + a.files.exePath + " args --after-crash dir " + a.files.exeDir),
              c.relaunched)
        << desktop.Calls();
    if (c.relaunched) {
      // The order matters. The placement can be read only while the window exists, the handlers
      // are cleared so that destroying it triggers none of them, and the new process starts last
      // because it looks for the old window at once.
      EXPECT_EQ(desktop.calls,
                (std::vector<std::string>{
                    "get placement", "handlers cleared 1", "destroy",
                    "run " + a.files.exePath + " args --after-crash dir " + a.files.exeDir}));
      EXPECT_EQ(log().back(), "перезапуск программы");
      // The mutex leaves no entry among the desktop's calls, so its release is checked apart. Were
      // it still held, the new process would take this one for a running program.
      EXPECT_FALSE(a.mutex.Held());
    } else {
      EXPECT_EQ(
          desktop.calls.back(),
          std::string(kBox) +
              "1 error yes-no title Тарвена: Админка text Не удалось запустить встроенный браузер "
              "(Microsoft Edge WebView2):\nсбой навигации\n\nОткрыть «Тарвену» в браузере?");
    }
  }
}

// By the time the launch fails the window and the mutex are already given up, so the old process
// cannot carry on. It logs the reason and exits with 0, as after a relaunch that worked.
TEST_F(App, AFailedRelaunchIsLoggedAndTheOldProcessStillEnds) {
  onPanel();
  desktop.runError = win::SystemFailure("Файл не найден.");
  EXPECT_EQ(exitCode([&] { host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0); }),
            0);
  EXPECT_EQ(log(), (std::vector<std::string>{"процесс WebView2: сбой вида 0",
                                             "встроенный браузер закрывается перед перезапуском",
                                             "перезапуск программы",
                                             "перезапуск не удался: Файл не найден."}));
}

// No time passes after the relaunch, so the guard forces the box. Answering Yes opens the server's
// address, and the exit code stays 1.
TEST_F(App, TheFatalBoxOffersTheBrowserOnlyWithAServer) {
  a.opt.afterCrash = true;
  onPanel();
  desktop.answers = {win::Answer::Yes};
  EXPECT_EQ(exitCode([&] { host->FireError("x"); }), 1);
  EXPECT_EQ(desktop.calls.back(), "open https://a.ru/");
}

TEST_F(App, ProcessFailuresByKindAndPage) {
  const conf::NetError e = conf::NetworkError(browser::LoadFailure::CannotConnect);
  struct Case {
    const char* name;
    int kind;
    Page page;
    browser::TextResult source;
    std::vector<std::string> wantHost;
    Page wantPage;
    std::string wantLast;
  };
  const Case cases[] = {
      {"renderer on the panel",
       1,
       Page::Panel,
       {"https://a.ru/orders?id=1", ""},
       {"document source", "navigate https://a.ru/orders?id=1"},
       Page::Panel,
       "https://a.ru/orders?id=1"},
      {"renderer on another site",
       1,
       Page::Panel,
       {"https://b.ru/", ""},
       {"document source", "navigate https://a.ru/last"},
       Page::Panel,
       "https://a.ru/last"},
      {"renderer, source unreadable",
       1,
       Page::None,
       {"", "сбой"},
       {"document source", "navigate https://a.ru/last"},
       Page::Panel,
       "https://a.ru/last"},
      {"renderer on the setup page",
       1,
       Page::Setup,
       {},
       {setupPageFor(setupData("https://a.ru", "full", "", true))},
       Page::Setup,
       "https://a.ru/last"},
      {"renderer on the offline page",
       1,
       Page::Offline,
       {},
       {offlinePageFor("https://a.ru", e.reason, e.hint)},
       Page::Offline,
       "https://a.ru/last"},
      {"unresponsive page", 2, Page::Panel, {}, {}, Page::Panel, "https://a.ru/last"},
      {"GPU process", 4, Page::Panel, {}, {}, Page::Panel, "https://a.ru/last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    // The navigation state is written by hand, so a row can start on any page without the steps
    // that lead there. The offline texts set below must come back unchanged in the offline row.
    a.nav.page = c.page;
    a.nav.lastURL = "https://a.ru/last";
    a.nav.offText = e.reason;
    a.nav.offHint = e.hint;
    host->documentSource = c.source;
    // As the WebView2 host names the kinds it reads.
    const browser::ProcessFailure kinds[] = {browser::ProcessFailure::BrowserExited,
                                             browser::ProcessFailure::PageExited,
                                             browser::ProcessFailure::PageUnresponsive};
    // Kinds 0 to 2 index the table, and 4 falls to Other. The raw number is passed along as well,
    // since it is what the log line shows.
    host->FireProcessFailed(c.kind < 3 ? kinds[c.kind] : browser::ProcessFailure::Other, c.kind);
    EXPECT_EQ(log(),
              std::vector<std::string>{"процесс WebView2: сбой вида " + std::to_string(c.kind)});
    EXPECT_EQ(host->calls, c.wantHost) << host->Calls();
    EXPECT_EQ(a.nav.page, c.wantPage);
    EXPECT_EQ(a.nav.lastURL, c.wantLast);
  }
}

// A page that takes its renderer down as it loads would be loaded again and
// again; the third failure within a minute shows the offline page instead,
// whose countdown tries once more.
TEST_F(App, ARendererThatKeepsDyingStopsTheReloads) {
  // The words are written out again because the constants in failure.cpp are local to that file. A
  // change there must be made here too.
  const std::string keepsFailing =
      offlinePageFor("https://a.ru", "страница раз за разом завершается с ошибкой",
                     "Программа попробует открыть её ещё раз. Если не поможет, сообщите "
                     "администратору «Тарвены».");
  const std::string crashing = "https://a.ru/report?id=7";
  struct Case {
    const char* name;
    std::vector<int> secondsBetween;  // before each failure after the first
    bool offline;                     // after the last failure
  };
  // The span that counts runs from the oldest to the newest of the last three failures. Gaps of 10
  // and 10 give 20 s, so the offline page is shown; 30 and 31 give 61 s, just past the guard. With
  // 120, 1 and 1 the first failure has dropped out of the list and the span is 2 s, while gaps of
  // 40 always leave 80 s.
  const Case cases[] = {
      {"three within a minute", {10, 10}, true},
      {"three in one burst", {0, 0}, true},
      {"the third a minute and more after the first", {30, 31}, false},
      {"two only", {1}, false},
      {"four, the oldest long ago", {120, 1, 1}, true},
      {"slow and steady", {40, 40, 40, 40}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    host->documentSource = {crashing, ""};
    host->FireProcessFailed(browser::ProcessFailure::PageExited, 1);
    for (int s : c.secondsBetween) {
      clock += s * kSecond;
      host->calls.clear();
      host->FireProcessFailed(browser::ProcessFailure::PageExited, 1);
    }
    if (c.offline) {
      EXPECT_EQ(host->calls.back(), keepsFailing);
      EXPECT_EQ(a.nav.page, Page::Offline);
      // The address of the dying page is kept before the offline page replaces it, so that a retry
      // returns to that page.
      EXPECT_EQ(a.nav.lastURL, crashing);
      EXPECT_EQ(log().back(),
                "страница раз за разом завершается с ошибкой — повтор через страницу «Нет связи»");
    } else {
      EXPECT_EQ(host->calls.back(), "navigate " + crashing);
      EXPECT_EQ(a.nav.page, Page::Panel);
    }
  }
  // The offline page's retry loads the page once more; dying again at once
  // brings the offline page back, with no reload in between.
  SetUp();
  onPanel();
  host->documentSource = {crashing, ""};
  for (int i = 0; i < 3; ++i) host->FireProcessFailed(browser::ProcessFailure::PageExited, 1);
  host->calls.clear();
  // Three failures at time 0 and one at 16 s leave 0, 0 and 16 in the list. That is still within
  // 60 s, so a single new failure is enough.
  clock += 16 * kSecond;
  host->FireMessage(std::string(R"({"type":"retry","token":")") + kToken + R"("})", "about:blank");
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate " + crashing});
  host->calls.clear();
  host->FireProcessFailed(browser::ProcessFailure::PageExited, 1);
  EXPECT_EQ(host->calls.back(), keepsFailing);
  EXPECT_EQ(host->Count("navigate https"), 0);
}

// The same path as in the test of the closing browser, seen from the user's side: a plain box
// owned by the main window that names the engine and the log file, with no offer to open the panel
// elsewhere.
TEST_F(App, ASecondBrowserExitSoonAfterARelaunchEndsWithTheBox) {
  a.opt.afterCrash = true;
  onPanel();
  clock += 10 * kSecond;
  EXPECT_EQ(exitCode([&] { host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0); }),
            1);
  EXPECT_EQ(
      desktop.calls.back(),
      "box owner 1 error ok title Тарвена: Админка text Встроенный браузер снова завершился с "
      "ошибкой. Запустите программу ещё раз; если не поможет — переустановите Microsoft Edge "
      "WebView2.\n\nЖурнал: " +
          a.files.logPath);
}

// The Linux program names the engine that runs there, in the About box, the
// failure boxes and the log.
TEST_F(App, TheEngineIsNamedAsTheSystemNamesIt) {
  // The long name goes into the boxes and the short one into the log, so both are replaced before
  // the program runs.
  a.os.engineName = a.os.engineShortName = "WebKitGTK";
  a.opt.afterCrash = true;
  onPanel();
  clock += 10 * kSecond;
  a.about();
  EXPECT_NE(desktop.calls.back().find("\nWebKitGTK: 120.0.2210.91\n"), std::string::npos)
      << desktop.calls.back();
  EXPECT_EQ(desktop.calls.back().find("WebView2"), std::string::npos) << desktop.calls.back();
  // exitCode hands control back after the program's exit, so the same app can go on to the next
  // failure. Within the guard neither failure relaunches, and both reach their box.
  EXPECT_EQ(exitCode([&] { a.fatal("сбой навигации"); }), 1);
  EXPECT_NE(desktop.calls.back().find("встроенный браузер (WebKitGTK):\nсбой навигации"),
            std::string::npos)
      << desktop.calls.back();
  EXPECT_EQ(exitCode([&] { host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0); }),
            1);
  EXPECT_NE(desktop.calls.back().find("переустановите WebKitGTK.\n\nЖурнал: "), std::string::npos)
      << desktop.calls.back();
  // std::find needs both iterators from one vector, so the log is read once into a local.
  const std::vector<std::string> lines = log();
  for (const std::string& line : lines) EXPECT_EQ(line.find("WebView2"), std::string::npos) << line;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ошибка WebKitGTK: сбой навигации"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "процесс WebKitGTK: сбой вида 0"), lines.end());
}

}  // namespace
