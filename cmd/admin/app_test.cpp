// The application against recording fakes of the desktop and the browser:
// the run sequence, the window's events and menu commands, page messages,
// the navigation outcome, closing, and failure and restart.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/fakes.h"
#include "cmd/admin/pages.h"
#include "cmd/admin/testing.h"
#include "internal/browser/host_fake.h"
#include "internal/sys/files.h"
#include "internal/win/desktop_fake.h"

namespace {

using sys::JoinPath;

// What a fake exit throws, to get back to the test.
struct exited {
  // The status the app passed to its exit hook. Throwing it ends the app's code at the call, as a
  // real exit would, so nothing after the call runs and the test can compare the number.
  int code;
};

// The page key that SetUp puts into the app. The expected-page helpers below render with the same
// value, so the pages the app shows can be compared as whole strings, and test messages carry it
// as their token.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
// The start of the record the fake desktop writes for a message box. The owner's handle follows
// it: 0 while there is no main window yet, 1 once the window has been created.
constexpr char kBox[] = "box owner ";
// The app's clock counts in nanoseconds, so each time step in these tests is a multiple of this.
constexpr std::int64_t kSecond = 1'000'000'000;

// Keeps the folders of these tests together under one name, apart from those of other test
// programs that use scratchFolder.
std::string scratch(const std::string& name) { return scratchFolder("app", name); }

// The fixture behind every test here. The table tests call SetUp again for each case, so SetUp has
// to rebuild the app completely. It leaves `desktop` alone: a test that needs a desktop without
// old calls, timers or answers assigns a new FakeDesktop after SetUp. The assignment keeps the
// object's address, so the app, which was given that object, sees the new state.
class App : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new record closes the log of the run before (Windows keeps an open
    // file), and every run gets folders of its own.
    a = app();
    // Cleared so that a case which fails to make its browser can't go on with the host of the case
    // before.
    host = nullptr;
    // Dropped on each set-up because the lambdas stored here capture locals of a test case by
    // reference. One left from an earlier case would run with a reference to something that is
    // gone.
    prepareHost = nullptr;
    clock = 1000 * kSecond;
    // Counts the set-ups in this process, so the second set-up of one test gets a folder with
    // another number. The count begins again with each start of the test program, so folder names
    // can repeat between starts.
    static int runs = 0;
    std::string root =
        scratch(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(++runs));
    sys::CreateDirs(root);
    // The settings get a folder of their own that isn't created here. Tests rely on that absence:
    // a file size of -1 at this path proves that nothing has been saved.
    a.files.cfgPath = JoinPath(JoinPath(root, "cfg"), "config.json");
    a.files.dataDir = JoinPath(root, "data");
    a.files.logPath = JoinPath(a.files.dataDir, "admin.log");
    a.files.exeDir = JoinPath(root, "exe");
    a.files.exePath = JoinPath(a.files.exeDir, "TarvenaAdmin.exe");
    // Folder names repeat from one start of the test program to the next, so the settings and the
    // log of an earlier start have to go before this run reads or appends to them.
    sys::RemoveFile(a.files.cfgPath);
    sys::RemoveFile(a.files.logPath);
    // Comes after the paths are set and the old log is removed. In the other order the log would
    // open at the wrong place or keep old lines, and the exact log comparisons would fail.
    a.openLog();
    // The hook reads prepareHost when the browser is made, not now, so a test can set prepareHost
    // at any time between SetUp and run(). `host` is handed over by address because the fake host
    // doesn't exist yet.
    useFakes(a, desktop, &host, [this](browser::FakeBrowserHost& h) {
      if (prepareHost) prepareHost(h);
    });
    // Reads the member at each call, so `clock += ...` in a test moves the app's time at once.
    // Nothing here waits for real time.
    a.os.now = [this] { return clock; };
    // The app counts on this call not returning. A fake that simply came back would let it run on
    // after its own end, so the exception unwinds through run() or through the event handler to
    // exitCode.
    a.os.exit = [](int code) { throw exited{code}; };
    a.os.edgePath = [] { return std::string(); };
    a.token = kToken;
    a.runtime = "120.0.2210.91";
    a.cfg.View = conf::View::Full;
  }

  // The program as run() leaves it inside its message loop.
  void start(const std::string& server = "", conf::View view = conf::View::Full) {
    // The settings go in before run(), since run() chooses the first page and the menu's tick from
    // them.
    a.cfg.Server = server;
    a.cfg.View = view;
    // The fake message loop records its call and returns, so run() comes back with the window and
    // the browser still in place. The tests then call the handlers themselves, as the loop would.
    a.run();
    // Drops what the start recorded, so that a test can compare the complete list of calls its own
    // action made. Timers, answers and handlers of the desktop stay as they are.
    desktop.calls.clear();
    host->calls.clear();
  }
  // A running program on a panel page of https://a.ru.
  void onPanel() { start("https://a.ru"); }

  // Runs `f`, which must end the process; the exit code.
  template <class F>
  int exitCode(F&& f) {
    // Only `exited` is caught. Any other exception goes on to the test framework and fails the
    // test there.
    try {
      f();
    } catch (const exited& e) {
      return e.code;
    }
    // Reached when `f` came back normally. The -1 differs from the codes 0 and 1 that the tests
    // expect, so the caller's comparison fails as well and names the case.
    ADD_FAILURE() << "the process did not end";
    return -1;
  }

  // Reads the log file again on each call, so the result holds the lines written up to this moment
  // by the app of the latest SetUp.
  std::vector<std::string> log() { return logMessages(a.files.logPath); }
  // The raw text of the settings file, to be compared byte for byte with what EncodeConfig makes
  // of the settings in memory.
  std::string saved() { return sys::ReadFile(a.files.cfgPath).data; }

  app a;
  win::FakeDesktop desktop;
  // Null until run() makes the browser, so a test may use it only after run() has started. From
  // inside the attach step it is reached through the reference that prepareHost receives.
  browser::FakeBrowserHost* host = nullptr;
  // Runs on the new fake host before the app attaches it. That is the one moment at which a test
  // can choose a failed attach, held scripts or events that arrive during the attach.
  std::function<void(browser::FakeBrowserHost&)> prepareHost;
  // Time for a.os.now, in nanoseconds. SetUp puts it back to 1000 seconds, so the waits of one
  // case don't reach into the next.
  std::int64_t clock = 1000 * kSecond;
};

// Renders the page through the same renderPage as the app. These tests therefore check which data
// the page is given and don't depend on the wording of its template.
std::string setupPageFor(const pageData& d) {
  return "navigate to string " + renderPage(setupPage(), d);
}

pageData setupData(const std::string& server, const std::string& view, const std::string& error,
                   bool canCancel) {
  pageData d;
  d.Token = kToken;
  d.Version = "1.0.0";
  d.Server = server;
  d.View = view;
  d.Error = error;
  d.CanCancel = canCancel;
  return d;
}

// The offline page as the app is expected to fill it. `server` is the address shown to the user,
// which for a failed page of another site is that page's address without query or fragment.
std::string offlinePageFor(const std::string& server, const std::string& reason,
                           const std::string& hint) {
  pageData d;
  d.Token = kToken;
  d.Version = "1.0.0";
  d.Server = server;
  d.Error = reason;
  d.Hint = hint;
  // Has to equal the delay the app passes to the page. Because whole pages are compared, a change
  // of the delay in the app breaks each test that uses this helper.
  d.Retry = 15;
  return "navigate to string " + renderPage(offlinePage(), d);
}

// --- the run sequence ---

TEST_F(App, AFirstRunOpensMaximisedWithTheMenuAndTheSetupPage) {
  // Nothing is configured here, so this is the bare start. Both lists below are compared whole,
  // which pins the order as well as the content.
  a.run();
  // The window is shown and painted before the timer starts and the browser is made, so a slow
  // browser doesn't leave the user without a window. Timer 2 bounds that work and is killed when
  // the first page is asked for. The menu ids are written in decimal: 4112 is 0x1010 and 4144 is
  // 0x1030, the form used in the command tests below.
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{
                               "register class TarvenaAdminWindow icon 1 background 0xF1F5F2",
                               "create window TarvenaAdminWindow \"Тарвена: Админка\"",
                               "handlers set 1",
                               "light title bar",
                               "menu separator",
                               "menu item 4112 Адрес сервера…",
                               "menu item 4128 Компактный вид (как в телефоне)",
                               "menu item 4144 Обновить страницу\tF5",
                               "menu item 4160 О программе",
                               "show maximized",
                               "update",
                               "timer 2 60000 ms",
                               "kill timer 2",
                               "caption Тарвена: Админка",
                               "message loop",
                           }))
      << desktop.Calls();
  // The bridge script is registered before the page is loaded, because a document script takes
  // effect only in documents that load after it. Focus moves last, once there is a page to receive
  // it.
  EXPECT_EQ(host->calls, (std::vector<std::string>{
                             "attach 1 profile " + JoinPath(a.files.dataDir, "WebView2"),
                             "tune dev tools off, light",
                             "fit to window",
                             "add script " + bridgeScript("1.0.0", "windows"),
                             setupPageFor(setupData("", "full", "", false)),
                             "move focus",
                         }))
      << host->Calls();
  EXPECT_EQ(a.nav.page, Page::Setup);
  EXPECT_TRUE(a.ready);
}

// Each case sets the options, the settings and the desktop's colour mode, runs the start once and
// looks for the calls that depend on them. The full order is covered by the test above, so here
// presence and absence are enough.
TEST_F(App, TheFirstPageAndThePlacementFollowTheSettings) {
  struct Case {
    const char* name;
    std::string server, view;
    bool setup, dark, debug;
    std::optional<conf::Placement> window;
    std::vector<std::string> wantDesktop;  // calls that must be there
    std::vector<std::string> absent;       // calls that must not
    std::string wantPage;                  // the last browser call but the focus
  };
  // A saved placement holds position and size while the desktop takes edges: {10, 20, 800, 600}
  // becomes 10 20 810 620. A width of 199 is too small to be used as it is; its placement is still
  // set, with the right edge at 209, and the window is then shown maximised. The view picks the
  // home address: /m for compact, / for full. When setup is asked for, the setup page comes first
  // even though a server is configured.
  const Case cases[] = {
      {"compact server",
       "https://a.ru",
       "compact",
       false,
       false,
       false,
       std::nullopt,
       {"menu item 4128 Компактный вид (как в телефоне) checked", "show maximized"},
       {},
       "navigate https://a.ru/m"},
      {"full server, saved placement, dark",
       "https://a.ru",
       "full",
       false,
       true,
       true,
       conf::Placement{10, 20, 800, 600, true},
       {"register class TarvenaAdminWindow icon 1 background 0x12140F", "dark title bar",
        "set placement 10 20 810 620 maximized"},
       {"show maximized"},
       "navigate https://a.ru/"},
      {"placement too small",
       "https://a.ru",
       "full",
       false,
       false,
       false,
       conf::Placement{10, 20, 199, 600, false},
       {"set placement 10 20 209 620", "show maximized"},
       {},
       "navigate https://a.ru/"},
      {"setup asked for",
       "https://a.ru",
       "compact",
       true,
       false,
       false,
       std::nullopt,
       {},
       {},
       setupPageFor(setupData("https://a.ru", "compact", "", true))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp comes first and the new desktop second. SetUp doesn't reset the desktop, and calls
    // left from the case before would satisfy or break the Saw checks.
    SetUp();
    desktop = win::FakeDesktop();
    desktop.dark = c.dark;
    a.opt.setup = c.setup;
    a.opt.debug = c.debug;
    a.cfg.Server = c.server;
    a.cfg.View = conf::ParseView(c.view);
    a.cfg.Window = c.window;
    a.run();
    for (const auto& w : c.wantDesktop) EXPECT_TRUE(desktop.Saw(w)) << w << "\n" << desktop.Calls();
    for (const auto& w : c.absent) EXPECT_FALSE(desktop.Saw(w)) << w << "\n" << desktop.Calls();
    // The next lines index from the end and at position 1. With fewer than two calls they would
    // read outside the vector, so the test stops here instead.
    ASSERT_GE(host->calls.size(), 2u);
    // The last call moves the focus, so the page is the one before it.
    EXPECT_EQ(host->calls[host->calls.size() - 2], c.wantPage);
    EXPECT_EQ(host->calls[1], std::string("tune dev tools ") + (c.debug ? "on" : "off") + ", " +
                                  (c.dark ? "dark" : "light"));
    EXPECT_EQ(a.nav.page, c.setup ? Page::Setup : Page::Panel);
    if (!c.setup) {
      // "navigate " has nine characters, so this leaves the bare address. The setup case is
      // excluded because its expected call is a rendered page and holds no address.
      EXPECT_EQ(a.nav.lastURL, c.wantPage.substr(9));
    }
    // The flag may be set only while the placement is being applied. If it stayed on, later DPI
    // changes would be ignored and the window would keep the wrong size.
    EXPECT_FALSE(a.restoring);
  }
}

// Moving a window to a monitor with another scale makes Windows send a DPI change with a suggested
// rectangle. If the app obeyed it during the restore, the saved size would be overwritten by that
// rectangle. The app sets `restoring` around the call and ignores the event meanwhile.
TEST_F(App, ThePlacementIsAppliedWhileRestoringIsSet) {
  a.cfg.Window = conf::Placement{10, 20, 800, 600, false};
  bool seen = false;
  // A DPI change that the placement causes arrives while it is applied.
  struct spy : win::FakeDesktop {
    // Hides nothing of the base class; the spy needs the app to read its flag, and gets it after
    // construction because the struct stays an aggregate of plain pointers.
    app* a = nullptr;
    bool* seen = nullptr;
    bool SetPlacement(win::Handle h, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b,
                      bool m) override {
      *seen = a->restoring;
      // Fired from inside the call, as the system does, with a rectangle quite unlike the saved
      // one. Had the app followed it, a "move to" would be recorded.
      handlers.onDpiChanged(win::Rect{0, 0, 300, 300});
      return FakeDesktop::SetPlacement(h, l, t, r, b, m);
    }
  } d;
  d.a = &a;
  d.seen = &seen;
  // Replaces the fixture's desktop for this test. It has to happen after SetUp, which installed
  // the other one, and before run(), which registers the handlers on whichever desktop is set.
  a.os.desktop = &d;
  a.run();
  EXPECT_TRUE(seen);
  EXPECT_EQ(d.Count("move to"), 0) << d.Calls();
}

// One case for each step that can fail before there is a page: the window class, the window, the
// browser. The program was never ready, so it doesn't relaunch itself; it shows one box and exits
// with 1.
TEST_F(App, RunFailuresEndInTheFatalBox) {
  struct Case {
    const char* name;
    win::Failure registerError, createError;
    bool attach;
    std::string error;
    std::string owner;
  };
  // The box's owner follows how far the start got. Without a window the owner is 0; when the
  // browser fails the window already exists, and its handle 1 keeps the box in front of it.
  const Case cases[] = {
      {"class",
       win::SystemFailure("Класс уже есть."),
       {},
       true,
       "класс окна: Класс уже есть.",
       "0"},
      {"window", {}, win::SystemFailure("Мало памяти."), true, "окно: Мало памяти.", "0"},
      {"browser", {}, {}, false, "встроенный браузер не запустился", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    desktop.registerError = c.registerError;
    desktop.createError = c.createError;
    // Set through the hook because the host is created inside run(). A false result makes the app
    // report its own text, as the attach gives no reason.
    prepareHost = [&](browser::FakeBrowserHost& h) { h.attachResult = c.attach; };
    EXPECT_EQ(exitCode([&] { a.run(); }), 1);
    // Compared as the whole log, so a failure leaves exactly one line. The same text without its
    // prefix then goes into the box.
    EXPECT_EQ(log(), std::vector<std::string>{"ошибка WebView2: " + c.error});
    EXPECT_EQ(desktop.calls.back(),
              kBox + c.owner +
                  " error ok title Тарвена: Админка text Не удалось запустить "
                  "встроенный браузер (Microsoft Edge WebView2):\n" +
                  c.error + "\n\nПодробности — в журнале:\n" + a.files.logPath);
  }
}

TEST_F(App, ACloseWhileTheBrowserIsMadeHidesTheWindowAndEndsWithoutAPage) {
  // The fake's placement holds the four edges, then whether the window is maximised, then whether
  // it could be read. Edges 5, 6, 705, 506 are saved as position 5, 6 and size 700 by 500.
  desktop.placement = {5, 6, 705, 506, false, true};
  prepareHost = [&](browser::FakeBrowserHost& h) {
    // Runs inside the attach call. A real attach pumps window messages while it waits, so the user
    // can close or move the window before the app is ready.
    h.whileAttaching = [&] {
      ASSERT_FALSE(a.ready);
      // The window can't be destroyed while the browser is being attached to it. The app saves the
      // placement, hides the window and remembers the close until the attach returns.
      desktop.handlers.onClose();
      // Other events leave the unready browser alone.
      desktop.handlers.onSize();
      desktop.handlers.onMove();
      desktop.handlers.onFocus();
      // False tells the window that the command was not handled. A reload sent to a browser that
      // isn't ready would have no page to act on.
      EXPECT_FALSE(desktop.handlers.onCommand(kCmdReload));
      // Changes what the desktop would report from now on. The app must not read it again: a
      // hidden window's later placement isn't what the user left.
      desktop.placement = {0, 0, 900, 900, true, true};
    };
  };
  a.run();
  // After the attach the app goes straight to the shutdown, with no tuning, no script and no page
  // between.
  EXPECT_EQ(host->calls,
            (std::vector<std::string>{"attach 1 profile " + JoinPath(a.files.dataDir, "WebView2"),
                                      "shutting down"}))
      << host->Calls();
  // The placement of the moment of the close is the one kept.
  EXPECT_EQ(desktop.Count("get placement"), 1);
  EXPECT_TRUE(desktop.Saw("show hide"));
  EXPECT_TRUE(desktop.Saw("destroy"));
  EXPECT_TRUE(desktop.Saw("quit 0"));
  // The size is the difference of the edges, 705 - 5 = 700 and 506 - 6 = 500. The 900 by 900
  // window reported after the close has left no trace.
  EXPECT_EQ(a.cfg.Window, (conf::Placement{5, 6, 700, 500, false}));
  EXPECT_EQ(saved(), conf::EncodeConfig(a.cfg));
  EXPECT_EQ(a.nav.page, Page::None);
}

TEST_F(App, TheFirstPageWaitsUntilTheDocumentScriptsAreInPlace) {
  struct Case {
    const char* name;
    std::string server;
    std::string page;  // the first page's call
  };
  const Case cases[] = {
      {"setup page", "", setupPageFor(setupData("", "full", "", false))},
      {"panel", "https://a.ru", "navigate https://a.ru/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    // The fake keeps back the completion of the script registration until FinishScripts is called,
    // as an engine that registers scripts asynchronously does.
    prepareHost = [](browser::FakeBrowserHost& h) { h.holdScripts = true; };
    a.cfg.Server = c.server;
    a.run();
    // The bridge is asked for, but no page comes before it is in place.
    EXPECT_TRUE(host->Saw("add script " + bridgeScript("1.0.0", "windows")));
    // Counts both kinds of page call, the address and the string, since both begin with this word.
    EXPECT_EQ(host->Count("navigate"), 0) << host->Calls();
    EXPECT_EQ(a.nav.page, Page::None);
    // The time limit has to cover the registration too. Were the timer killed right after the
    // attach, a registration that never completes would leave an empty window for good.
    EXPECT_NE(std::find(desktop.timers.begin(), desktop.timers.end(), kCreationTimer),
              desktop.timers.end());
    host->FinishScripts();
    EXPECT_EQ(host->calls.end()[-2], c.page);
    EXPECT_EQ(host->calls.back(), "move focus");
    // The vector holds the timers still running. An empty one shows that the creation timer was
    // stopped and that no other was left behind.
    EXPECT_TRUE(desktop.timers.empty()) << "the bound ends with the first page";
  }
}

// The window is destroyed at once because the attach has already finished. The registration then
// completes late, and its callback has to notice the close; navigating at that point would use a
// browser that is shutting down.
TEST_F(App, AWindowClosedWhileTheScriptsAreAddedGetsNoPage) {
  prepareHost = [](browser::FakeBrowserHost& h) { h.holdScripts = true; };
  a.cfg.Server = "https://a.ru";
  a.run();
  desktop.handlers.onClose();
  EXPECT_TRUE(desktop.Saw("destroy"));
  host->FinishScripts();
  EXPECT_EQ(host->Count("navigate"), 0) << host->Calls();
}

TEST_F(App, TheMakingOfTheBrowserIsBoundedToAMinute) {
  // The bound runs out while the browser is made: the box, as for any
  // failure before the browser is there.
  prepareHost = [&](browser::FakeBrowserHost& h) {
    // Fires the timer during the attach, before the app is ready. The exit hook throws from there,
    // through the attach and run(), to exitCode.
    h.whileAttaching = [&] { desktop.handlers.onTimer(kCreationTimer); };
  };
  EXPECT_EQ(exitCode([&] { a.run(); }), 1);
  EXPECT_TRUE(desktop.Saw("timer 2 60000 ms"));
  EXPECT_EQ(log(),
            std::vector<std::string>{"ошибка WebView2: встроенный браузер не создан за 60 секунд"});
  // rfind with position 0 is a test for the beginning of the string. The rest of the box is
  // checked by the failure tests above.
  EXPECT_EQ(desktop.calls.back().rfind(std::string(kBox) + "1 error ok", 0), 0u)
      << desktop.calls.back();

  // Or while its scripts are added: the browser is there, and a failure
  // then relaunches the program.
  SetUp();
  desktop = win::FakeDesktop();
  prepareHost = [](browser::FakeBrowserHost& h) { h.holdScripts = true; };
  a.run();
  // Exit code 0 here against 1 above: with the browser attached the app starts itself again and
  // treats that as an orderly end, so no box is shown.
  EXPECT_EQ(exitCode([&] { desktop.handlers.onTimer(kCreationTimer); }), 0);
  EXPECT_EQ(log(),
            (std::vector<std::string>{"ошибка WebView2: встроенный браузер не создан за 60 секунд",
                                      "перезапуск программы"}));

  // Once the first page is asked for, the timer means nothing.
  SetUp();
  desktop = win::FakeDesktop();
  start();
  // A timer message can already be waiting in the queue when its timer is killed. The handler
  // therefore has to check the state and not count on the kill alone.
  desktop.handlers.onTimer(kCreationTimer);
  EXPECT_TRUE(log().empty());
}

TEST_F(App, AWindowClosedBeforeTheBrowserIsMadeEndsTheProgramAfterFiveSeconds) {
  desktop.placement = {5, 6, 705, 506, false, true};
  // Both closes and the timer arrive inside the attach, which in this test never gets to return.
  // That is the situation the five-second limit exists for: a hidden window with nothing left to
  // end the program.
  prepareHost = [&](browser::FakeBrowserHost& h) {
    h.whileAttaching = [&] {
      desktop.handlers.onClose();
      // A second close does not start the five seconds again.
      desktop.handlers.onClose();
      // Timers are recorded by id and length. A second record would mean that an impatient user,
      // by closing repeatedly, could put off the end each time.
      EXPECT_EQ(desktop.Count("timer 3 5000 ms"), 1);
      desktop.handlers.onTimer(kEarlyCloseTimer);
    };
  };
  // The end comes from the timer handler, so run() doesn't finish normally. The code is 0 because
  // the user asked for it; the log line tells that the browser never came.
  EXPECT_EQ(exitCode([&] { a.run(); }), 0);
  EXPECT_EQ(log(), std::vector<std::string>{
                       "окно закрыто, а встроенный браузер всё ещё не создан — программа "
                       "завершается"});
  EXPECT_EQ(a.cfg.Window, (conf::Placement{5, 6, 700, 500, false}));
  // The settings were written at the close, not at the end. If saving waited for the normal
  // shutdown, this way out would lose the placement.
  EXPECT_EQ(saved(), conf::EncodeConfig(a.cfg));
  EXPECT_EQ(host->Count("navigate"), 0);
}

TEST_F(App, FailedCreationsAreTriedAgainAsTheRuntimeAsks) {
  using browser::CreationError;
  struct Case {
    const char* name;
    CreationError error;
    // `attempt` counts from 1 and includes the failure now reported. `exitWaits` is how often the
    // host has already waited for an earlier browser to end.
    int attempt, exitWaits;
    bool afterCrash;
    browser::CreationAnswer want;
  };
  // An ordinary error is tried again after 500 ms, twice, and the third one is final. A destroyed
  // window is never retried, since nothing is left to attach to. A held profile is retried only in
  // a relaunched program, where the browser of the process before may still be ending: one wait of
  // up to 2000 ms for that end. The empty answer `{}` means no retry.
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
    SetUp();
    desktop = win::FakeDesktop();
    prepareHost = [&](browser::FakeBrowserHost& h) {
      h.whileAttaching = [&] {
        // Set just before the failure is fired, so the app reads the option when it answers and
        // not earlier in the start.
        a.opt.afterCrash = c.afterCrash;
        browser::CreationAnswer got = h.FireCreationFailed({c.error, c.attempt, c.exitWaits});
        EXPECT_EQ(got.retry, c.want.retry);
        EXPECT_EQ(got.delayMs, c.want.delayMs);
        EXPECT_EQ(got.afterExit, c.want.afterExit);
      };
    };
    // The fake's attach succeeds after the callback, so the start goes on and no box follows. This
    // keeps the log free of lines from other parts of the app.
    a.run();
    // Every retry leaves a line; a failure reported is the host's to tell.
    EXPECT_EQ(log().size(), c.want.retry ? 1u : 0u) << ::testing::PrintToString(log());
  }
}

// The engine's processes outlive the first report of their failure and still hold the profile. A
// new program started at once would find the profile in use, so the app closes the browser and
// waits for its end, two seconds at most.
TEST_F(App, ARelaunchAfterABrowserExitWaitsBrieflyForItsEnd) {
  struct Case {
    const char* name;
    bool reported;  // the engine tells of the end; else the wait runs out
    std::vector<std::string> lines;
  };
  // The failure is fired twice, so its log line appears twice, but the closing line once. The two
  // cases differ in a single line, which tells that the wait ran out before the relaunch.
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
    // Without this the fake would report the end of the browser immediately and the app would
    // relaunch inside the first FireProcessFailed, leaving no wait to look at.
    prepareHost = [](browser::FakeBrowserHost& h) { h.holdExit = true; };
    onPanel();
    host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0);
    // The browsers are closed and the relaunch waits, with the window.
    EXPECT_EQ(host->calls, std::vector<std::string>{"close browser"});
    // Timer 4 is the limit for the wait. The window stays until the relaunch itself, as the next
    // check shows.
    EXPECT_TRUE(desktop.Saw("timer 4 2000 ms"));
    EXPECT_FALSE(desktop.Saw("destroy"));
    // The same failure told again changes nothing.
    host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0);
    EXPECT_EQ(host->Count("close browser"), 1);
    // Either event ends the wait and leads to the same relaunch, so one check of the code covers
    // both.
    EXPECT_EQ(exitCode([&] {
                if (c.reported) {
                  host->FireBrowserExited();
                } else {
                  desktop.handlers.onTimer(kExitWaitTimer);
                }
              }),
              0);
    // --after-crash tells the new process that it follows a failure. It then refuses to relaunch
    // again too soon, which stops an endless chain of restarts.
    EXPECT_TRUE(desktop.Saw("run " + a.files.exePath + " args --after-crash dir " + a.files.exeDir))
        << desktop.Calls();
    EXPECT_EQ(log(), c.lines);
  }
}

TEST_F(App, ABrowserExitWithNoRelaunchClosesTheBrowserBeforeTheBox) {
  // Marks this process as a relaunched one. The option has to be set before run(), and the exit
  // ten seconds later falls inside the time in which no second relaunch is made.
  a.opt.afterCrash = true;
  onPanel();
  clock += 10 * kSecond;
  EXPECT_EQ(exitCode([&] { host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0); }),
            1);
  // The box stays until the user answers it. Closing the browser first keeps a broken engine from
  // running behind it for that long.
  EXPECT_EQ(host->calls, std::vector<std::string>{"close browser"});
}

// --- the window's events and the menu ---

TEST_F(App, TheWindowsEventsFollowTheirTable) {
  // `fire` receives the app as well as the handlers, so a case can put the app into a state before
  // the event. The two lists are the complete expected calls; an empty list means that nothing may
  // happen.
  struct Case {
    const char* name;
    bool ready;
    std::function<void(app&, win::Handlers&)> fire;
    std::vector<std::string> wantHost, wantDesktop;
  };
  // Events for the browser need a ready app, but a DPI change moves the window in either state.
  // Timer 1 acts only while a close is pending, and timer 2 means nothing after the start. In a
  // close the placement is read before the window is destroyed, because it can't be read
  // afterwards. A close before the app is ready only hides the window and starts the five-second
  // timer.
  const Case cases[] = {
      {"move, ready", true, [](app&, win::Handlers& h) { h.onMove(); }, {"notify moved"}, {}},
      {"move, not ready", false, [](app&, win::Handlers& h) { h.onMove(); }, {}, {}},
      {"size, ready", true, [](app&, win::Handlers& h) { h.onSize(); }, {"fit to window"}, {}},
      {"size, not ready", false, [](app&, win::Handlers& h) { h.onSize(); }, {}, {}},
      {"focus, ready", true, [](app&, win::Handlers& h) { h.onFocus(); }, {"move focus"}, {}},
      {"focus, not ready", false, [](app&, win::Handlers& h) { h.onFocus(); }, {}, {}},
      {"DPI change",
       true,
       [](app&, win::Handlers& h) {
         h.onDpiChanged({1, 2, 3, 4});
       },
       {},
       {"move to 1 2 3 4"}},
      {"DPI change, not ready",
       false,
       [](app&, win::Handlers& h) {
         h.onDpiChanged({1, 2, 3, 4});
       },
       {},
       {"move to 1 2 3 4"}},
      {"DPI change while restoring",
       true,
       [](app& a, win::Handlers& h) {
         a.restoring = true;
         h.onDpiChanged({1, 2, 3, 4});
         a.restoring = false;
       },
       {},
       {}},
      {"timer 2", true, [](app&, win::Handlers& h) { h.onTimer(2); }, {}, {}},
      {"timer 1, no close asked", true, [](app&, win::Handlers& h) { h.onTimer(1); }, {}, {}},
      {"timer 1, close asked",
       true,
       [](app& a, win::Handlers& h) {
         a.closing.asked = true;
         h.onTimer(1);
       },
       {"shutting down"},
       {"kill timer 1", "get placement", "destroy", "quit 0"}},
      {"destroy", true, [](app&, win::Handlers& h) { h.onDestroy(); }, {}, {"quit 0"}},
      {"close on the setup page",
       true,
       [](app&, win::Handlers& h) { h.onClose(); },
       {"shutting down"},
       {"kill timer 1", "get placement", "destroy", "quit 0"}},
      // The offline page holds nothing to lose either: no question.
      {"close on the offline page",
       true,
       [](app& a, win::Handlers& h) {
         a.nav.page = Page::Offline;
         h.onClose();
       },
       {"shutting down"},
       {"kill timer 1", "get placement", "destroy", "quit 0"}},
      {"close, not ready",
       false,
       [](app&, win::Handlers& h) { h.onClose(); },
       {},
       {"get placement", "show hide", "timer 3 5000 ms"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    // The last value says that the placement can be read. The cases that close the window need it
    // in order to save the placement.
    desktop.placement = {0, 0, 800, 600, false, true};
    start();
    // Set after a complete start, so the cases that aren't ready still have a host to record into.
    // An event that wrongly passed on to the browser would show up in its list.
    a.ready = c.ready;
    c.fire(a, desktop.handlers);
    EXPECT_EQ(host->calls, c.wantHost) << host->Calls();
    EXPECT_EQ(desktop.calls, c.wantDesktop) << desktop.Calls();
  }
}

TEST_F(App, TheMinimumSizeGrowsWithTheDPI) {
  start();
  struct Case {
    std::uint32_t dpi;
    std::int32_t w, h;
  };
  // The base is 640 by 420 at 96 dots per inch, scaled in integers and cut, not rounded. At 100
  // dots that is 640 * 100 / 96 = 666.67, giving 666, and 420 * 100 / 96 = 437.5, giving 437.
  for (const Case& c : {Case{96, 640, 420}, Case{120, 800, 525}, Case{144, 960, 630},
                        Case{192, 1280, 840}, Case{100, 666, 437}}) {
    // The DPI comes with the call because the window may be on its way to another monitor; a value
    // remembered from the start would give the wrong limit there.
    win::Point p = desktop.handlers.onMinTrackSize(c.dpi);
    EXPECT_EQ(p.X, c.w) << c.dpi;
    EXPECT_EQ(p.Y, c.h) << c.dpi;
  }
}

TEST_F(App, MenuCommandsRunOnlyWhenReady) {
  struct Case {
    win::Command command;
    bool ready;
    bool handled;
    std::string wantHost;  // the first browser call, if any
  };
  // The result tells the window whether the command was the app's. The last two ids aren't in the
  // app's menu and have to stay unhandled even when it is ready, or the system's own commands
  // would stop working. The app's own 0x1030 is refused too while the app isn't ready.
  const Case cases[] = {
      {0x1010, true, true, "navigate to string"},
      {0x1030, true, true, "execute script location.reload()"},
      {0x1030, false, false, ""},
      {0xF060, true, false, ""},
      {0x1050, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    SetUp();
    onPanel();
    a.ready = c.ready;
    EXPECT_EQ(desktop.handlers.onCommand(c.command), c.handled);
    if (c.wantHost.empty()) {
      EXPECT_TRUE(host->calls.empty()) << host->Calls();
    } else {
      ASSERT_FALSE(host->calls.empty());
      // Compares only the beginning, since the setup command records a whole rendered page.
      EXPECT_EQ(host->calls[0].substr(0, c.wantHost.size()), c.wantHost);
    }
  }
}

TEST_F(App, ToggleViewSavesChecksAndOpensTheNewHome) {
  struct Case {
    const char* name;
    std::string server, view;
    Page page;
    std::string wantView;
    std::string wantHost;
  };
  // The tick in the menu and the saved view change in each case; what the browser does depends on
  // the page. On the panel and the offline page the new home address is opened, /m or /. On the
  // setup page the form is drawn again with the new view and not left. Without a server there is
  // no address to open. An empty view name counts as full, so its first toggle gives compact.
  const Case cases[] = {
      {"panel, full", "https://a.ru", "full", Page::Panel, "compact", "navigate https://a.ru/m"},
      {"panel, compact", "https://a.ru", "compact", Page::Panel, "full", "navigate https://a.ru/"},
      {"empty view", "https://a.ru", "", Page::Panel, "compact", "navigate https://a.ru/m"},
      {"offline page", "https://a.ru", "full", Page::Offline, "compact", "navigate https://a.ru/m"},
      {"setup page with a server", "https://a.ru", "full", Page::Setup, "compact",
       setupPageFor(setupData("https://a.ru", "compact", "", true))},
      {"no server", "", "full", Page::Panel, "compact", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start(c.server);
    // Written after start(), so that the toggle begins from this view and from the page set on the
    // next line, whatever the start has shown.
    a.cfg.View = conf::ParseView(c.view);
    a.nav.page = c.page;
    desktop.handlers.onCommand(kCmdView);
    EXPECT_EQ(conf::ViewName(a.cfg.View), c.wantView);
    // Read back from disk, which shows that the choice was saved at the toggle itself and not left
    // for the close.
    EXPECT_EQ(conf::ViewName(conf::Load(a.files.cfgPath).cfg.View), c.wantView);
    EXPECT_TRUE(desktop.Saw(std::string("check 4128 ") + (c.wantView == "compact" ? "on" : "off")));
    if (c.wantHost.empty()) {
      EXPECT_TRUE(host->calls.empty()) << host->Calls();
    } else {
      EXPECT_EQ(host->calls, std::vector<std::string>{c.wantHost});
    }
    // On the setup page and without a server no navigation takes place, so lastURL isn't compared
    // with an address there.
    if (c.page != Page::Setup && !c.server.empty()) {
      EXPECT_EQ(a.nav.lastURL, c.wantHost.substr(9));
    }
  }
}

TEST_F(App, ReloadDependsOnThePage) {
  struct Case {
    const char* name;
    std::string server;
    Page page;
    std::string wantHost;
  };
  // A page that is loaded is reloaded by script, which keeps the address the user is at. On the
  // offline page there is no such document, so the app navigates to the remembered address. The
  // setup page is rendered anew. Where no server is configured, each of the listed states leads to
  // the setup page.
  const Case cases[] = {
      {"panel", "https://a.ru", Page::Panel, "execute script location.reload()"},
      {"offline with a server", "https://a.ru", Page::Offline, "navigate https://a.ru/x"},
      {"offline without a server", "", Page::Offline,
       setupPageFor(setupData("", "full", "", false))},
      {"setup", "https://a.ru", Page::Setup,
       setupPageFor(setupData("https://a.ru", "full", "", true))},
      {"no page yet", "", Page::None, setupPageFor(setupData("", "full", "", false))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start(c.server);
    a.nav.page = c.page;
    a.nav.lastURL = "https://a.ru/x";
    a.reload();
    EXPECT_EQ(host->calls, std::vector<std::string>{c.wantHost});
    EXPECT_EQ(a.nav.lastURL, "https://a.ru/x");
  }
}

TEST_F(App, AboutNamesVersionServerViewRuntimeAndFolders) {
  // Runs once without and once with a server. The first shows the text used in place of a missing
  // address, the second the compact view's name.
  for (bool configured : {false, true}) {
    SetUp();
    desktop = win::FakeDesktop();
    start(configured ? "https://a.ru" : "", configured ? conf::View::Compact : conf::View::Full);
    // The box is the only desktop call and is compared whole, so each line of its text and their
    // order are fixed here.
    a.about();
    EXPECT_EQ(
        desktop.calls,
        std::vector<std::string>{
            "box owner 1 information ok title О программе text Тарвена: Админка, версия 1.0.0\n\n"
            "Сервер: " +
            std::string(configured ? "https://a.ru" : "не указан") +
            "\nВид: " + (configured ? "компактный (как в телефоне)" : "полная версия") +
            "\nMicrosoft Edge WebView2: 120.0.2210.91\n\nНастройки: " + a.files.cfgPath +
            "\nДанные и вход: " + a.files.dataDir + "\nЖурнал: " + a.files.logPath});
  }
}

// --- page messages ---

TEST_F(App, MessagesAreGuardedBySourceOrToken) {
  const std::string panel = "https://a.ru/page";
  const std::string foreign = "https://evil.example/";
  const std::string t = kToken;
  struct Case {
    const char* name;
    std::string text, source;
    std::vector<std::string> wantLog, wantDesktop, wantHost;
    Page shown = Page::Panel;  // what the program shows when the message comes
  };
  // A document the program does not hear: refused before its text is read.
  auto refused = [](const std::string& site) {
    // The log names the sender's scheme and host, never the full address, whose query could hold
    // something private. A document without a host is named by its scheme, "about:" or "data:",
    // and one without an address by "?".
    return std::vector<std::string>{"сообщения со страницы " + site +
                                    " пропускаются: это не страница «Тарвены»"};
  };
  const Case cases[] = {
      {"open from the panel",
       R"({"type":"open","url":"https://b.ru/x?y=1"})",
       panel,
       {"внешняя ссылка отдана Windows: https://b.ru"},
       {"open https://b.ru/x?y=1"},
       {}},
      {"open from a page shown from a string while the panel is shown",
       R"({"type":"open","url":"mailto:a@b.ru"})",
       "about:blank",
       refused("about:"),
       {},
       {}},
      {"title from a page shown from a string while the panel is shown",
       R"({"type":"title","title":"x"})",
       "data:text/html,x",
       refused("data:"),
       {},
       {}},
      {"open from another site",
       R"({"type":"open","url":"https://b.ru/"})",
       foreign,
       refused("https://evil.example"),
       {},
       {}},
      {"open without a source",
       R"({"type":"open","url":"https://b.ru/"})",
       "",
       refused("?"),
       {},
       {}},
      {"open of a file address", R"({"type":"open","url":"file:///C:/x.exe"})", panel, {}, {}, {}},
      {"title on the panel",
       R"({"type":"title","title":"  Заказы  "})",
       panel,
       {},
       {"caption Заказы"},
       {}},
      {"empty title",
       R"({"type":"title","title":""})",
       panel,
       {},
       {"caption Тарвена: Админка"},
       {}},
      {"title from another site",
       R"({"type":"title","title":"x"})",
       foreign,
       refused("https://evil.example"),
       {},
       {}},
      {"Open is a command",
       R"({"type":"Open","url":"https://b.ru/"})",
       panel,
       {"команда \"Open\" без ключа отклонена"},
       {},
       {}},
      {"invalid message", R"({"type":1})", panel, {}, {}, {}},
      {"not JSON", "open", panel, {}, {}, {}},
      {"setup with the token",
       R"({"type":"setup","token":")" + t + R"("})",
       "about:blank",
       {},
       {"caption Тарвена: Админка"},
       {setupPageFor(setupData("https://a.ru", "full", "", true))},
       Page::Offline},
      {"setup with the token from another site",
       R"({"type":"setup","token":")" + t + R"("})",
       foreign,
       refused("https://evil.example"),
       {},
       {}},
      {"setup without the token",
       R"({"type":"setup"})",
       "about:blank",
       {"команда \"setup\" без ключа отклонена"},
       {},
       {},
       Page::Setup},
      {"setup with the token in upper case",
       R"({"type":"setup","token":"0123456789ABCDEF0123456789ABCDEF"})",
       "about:blank",
       {"команда \"setup\" без ключа отклонена"},
       {},
       {},
       Page::Setup},
      {"cancel with the token",
       R"({"type":"cancel","token":")" + t + R"("})",
       "about:blank",
       {},
       {},
       {"navigate https://a.ru/"},
       Page::Setup},
      {"retry with the offline page gone (a wake-up retried already)",
       R"({"type":"retry","token":")" + t + R"("})",
       "about:blank",
       {},
       {},
       {},
       Page::Setup},
      {"unknown command with the token",
       R"({"type":"other","token":")" + t + R"("})",
       "about:blank",
       {},
       {},
       {},
       Page::Setup},
      {"connect",
       R"({"type":"connect","token":")" + t + R"(","server":"B.ru:8080","view":"m"})",
       "about:blank",
       {"сервер https://b.ru:8080, вид compact"},
       {"check 4128 on"},
       {"navigate https://b.ru:8080/m"},
       Page::Setup},
      {"connect rejected",
       R"({"type":"connect","token":")" + t + R"(","server":"http://","view":"m"})",
       "about:blank",
       {},
       {"caption Тарвена: Админка"},
       {setupPageFor(
           setupData("http://", "full", conf::NormalizeServer("http://").error + ".", true))},
       Page::Setup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    a.nav.lastURL = "https://a.ru/last";
    // Set by hand after the panel was opened, so that a case can send its message while a built-in
    // page counts as shown.
    a.nav.page = c.shown;
    host->FireMessage(c.text, c.source);
    // All three lists are compared completely. A refused message must leave the desktop and the
    // browser untouched, besides writing its one line.
    EXPECT_EQ(log(), c.wantLog);
    EXPECT_EQ(desktop.calls, c.wantDesktop) << desktop.Calls();
    EXPECT_EQ(host->calls, c.wantHost) << host->Calls();
  }
}

TEST_F(App, AConnectStoresTheServerAndViewAndNoTokenReachesTheLog) {
  start();
  host->FireMessage(R"({"type":"connect","token":")" + std::string(kToken) +
                        R"(","server":"https://b.ru","view":"full"})",
                    "about:blank");
  // The settings are loaded from disk again, as the next start would do it, so the server has been
  // stored by the time the message is handled.
  EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Server, "https://b.ru");
  EXPECT_EQ(a.nav.page, Page::Panel);
  EXPECT_EQ(a.nav.lastURL, "https://b.ru/");
  host->FireMessage(R"({"type":"connect","token":"x","server":"https://c.ru"})", "about:blank");
  EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Server, "https://b.ru");
  // Searches the raw file and not just the messages. Both an accepted command with the token and a
  // refused one have gone through the log by now.
  EXPECT_EQ(sys::ReadFile(a.files.logPath).data.find(kToken), std::string::npos);
}

TEST_F(App, CancelWithoutAServerStaysOnTheSetupPage) {
  start();
  // There is nothing to go back to, so even a command with the right token changes nothing.
  // Navigating to an empty address would leave the user without the form.
  host->FireMessage(R"({"type":"cancel","token":")" + std::string(kToken) + R"("})", "about:blank");
  EXPECT_TRUE(host->calls.empty()) << host->Calls();
  EXPECT_EQ(a.nav.page, Page::Setup);
}

// Settings that cannot be written never stop the program: what the user
// chose holds for this run, the log says why it is not kept, and closing
// still closes.
TEST_F(App, WhenTheSettingsCannotBeWrittenTheChoiceStillHolds) {
  struct Case {
    const char* name;
    std::string server;
    std::function<void()> act;
    Page wantPage;
    std::string wantHost;  // the last browser call; empty: none
  };
  // Each action stores something: the server and view, the view twice, the placement. In each the
  // result is checked in memory, on the page and in the log, as the file can't tell.
  const Case cases[] = {
      {"connect", "",
       [this] {
         host->FireMessage(R"({"type":"connect","token":")" + std::string(kToken) +
                               R"(","server":"https://b.ru","view":"full"})",
                           "about:blank");
         EXPECT_EQ(a.cfg.Server, "https://b.ru");
       },
       Page::Panel, "navigate https://b.ru/"},
      {"the view toggled", "https://a.ru",
       [this] {
         desktop.handlers.onCommand(kCmdView);
         EXPECT_EQ(a.cfg.View, conf::View::Compact);
         EXPECT_TRUE(desktop.Saw("check 4128 on"));
         // And back again, from what is in force rather than from the file.
         desktop.handlers.onCommand(kCmdView);
         EXPECT_EQ(a.cfg.View, conf::View::Full);
       },
       Page::Panel, "navigate https://a.ru/"},
      {"closing on the setup page", "",
       [this] {
         desktop.handlers.onClose();
         EXPECT_TRUE(desktop.destroyed);
       },
       Page::Setup, "shutting down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    desktop.placement = {0, 0, 800, 600, false, true};
    start(c.server);
    // An ordinary file is put where a folder would have to be. Creating "blocker/Admin" then fails
    // on any system, without depending on the rights of the user who runs the tests.
    const std::string blocker = JoinPath(sys::DirName(a.files.logPath), "blocker");
    ASSERT_TRUE(sys::WriteFileSync(blocker, "").ok());
    // Changed after the start, so the start itself is normal and only the saving inside act()
    // fails.
    a.files.cfgPath = JoinPath(JoinPath(blocker, "Admin"), "config.json");
    c.act();
    EXPECT_EQ(a.nav.page, c.wantPage);
    if (c.wantHost.empty()) {
      EXPECT_TRUE(host->calls.empty()) << host->Calls();
    } else {
      ASSERT_FALSE(host->calls.empty());
      EXPECT_EQ(host->calls.back(), c.wantHost);
    }
    std::vector<std::string> lines = log();
    // Asks for at least one such line and not for an exact list, since toggling the view twice
    // tries to save twice. The reason after the colon comes from the system and differs between
    // systems.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("настройки не сохранены: ", 0) == 0;
    })) << ::testing::PrintToString(lines);
  }
}

TEST_F(App, RetryWithoutAServerOrWithAForeignLastAddress) {
  for (auto [server, last, want] :
       {std::tuple<std::string, std::string, std::string>{"", "", "setup"},
        {"https://a.ru", "https://b.ru/x", "navigate https://a.ru/"},
        {"https://a.ru", "", "navigate https://a.ru/"}}) {
    SetUp();
    start(server);
    a.nav.lastURL = last;
    a.nav.page = Page::Offline;
    host->FireMessage(R"({"type":"retry","token":")" + std::string(kToken) + R"("})",
                      "about:blank");
    ASSERT_EQ(host->calls.size(), 1u);
    if (want == "setup") {
      EXPECT_EQ(a.nav.page, Page::Setup);
    } else {
      EXPECT_EQ(host->calls[0], want);
      // The address that was really opened replaces the unusable one, so a further failure would
      // retry the right place.
      EXPECT_EQ(a.nav.lastURL, "https://a.ru/");
    }
  }
}

TEST_F(App, ALinkThatWindowsCannotOpenIsLogged) {
  onPanel();
  // Makes the fake refuse the hand-over. The log line names the scheme "tel:" and the reason but
  // leaves out the number, which is the user's business.
  desktop.openError = win::SystemFailure("Нет приложения.");
  host->FireMessage(R"({"type":"open","url":"tel:+7000"})", "https://a.ru/");
  EXPECT_EQ(log().back(), "ссылка tel: не открылась: Нет приложения.");
}

// --- the navigation outcome ---

TEST_F(App, TheNavigationOutcomeMovesThePageState) {
  // The reason, the hint and the code 12 in the expected lines belong to this failure. Taking the
  // texts from NetworkError keeps the table independent of their wording.
  const conf::NetError e12 = conf::NetworkError(browser::LoadFailure::CannotConnect);
  struct Case {
    const char* name;
    Page page;
    browser::Navigation nav;
    browser::TextResult source;
    Page wantPage;
    std::string wantLast;
    std::vector<std::string> wantLog, wantHost;
  };
  // A navigation holds success, the kind of failure and the HTTP status. A success runs the bridge
  // again; the document's source is read only on the panel. Cancelled and unknown failures show
  // nothing. A status such as 502 proves that the server can be reached, so it is only logged,
  // while a status of 0 counts as no answer. An outage remembers the failed address if it is the
  // server's own. A foreign address is shown without its query, logged by its site alone and not
  // remembered.
  const Case cases[] = {
      {"success runs the bridge again",
       Page::Panel,
       {true, browser::LoadFailure::Unknown, std::nullopt},
       {},
       Page::Panel,
       "https://a.ru/",
       {},
       {"execute script " + bridgeScript("1.0.0", "windows"), "document source"}},
      {"success on the setup page",
       Page::Setup,
       {true, browser::LoadFailure::Unknown, std::nullopt},
       {},
       Page::Setup,
       "https://a.ru/",
       {},
       {"execute script " + bridgeScript("1.0.0", "windows")}},
      {"failure on a built-in page",
       Page::Offline,
       {false, browser::LoadFailure::CannotConnect, std::nullopt},
       {},
       Page::Offline,
       "https://a.ru/",
       {},
       {}},
      {"cancelled",
       Page::Panel,
       {false, browser::LoadFailure::Cancelled, std::nullopt},
       {},
       Page::Panel,
       "https://a.ru/",
       {},
       {}},
      {"unknown status",
       Page::Panel,
       {false, browser::LoadFailure::Unknown, std::nullopt},
       {},
       Page::Panel,
       "https://a.ru/",
       {},
       {}},
      {"server answered",
       Page::Panel,
       {false, browser::LoadFailure::CannotConnect, 502},
       {},
       Page::Panel,
       "https://a.ru/",
       {"переход не завершён (код 12, ответ 502) — связь есть"},
       {}},
      {"HTTP status 0 counts as none",
       Page::Panel,
       {false, browser::LoadFailure::CannotConnect, 0},
       {"https://a.ru/orders", ""},
       Page::Offline,
       "https://a.ru/orders",
       {"нет связи с https://a.ru/orders: " + e12.reason + " (код 12)"},
       {"document source", offlinePageFor("https://a.ru", e12.reason, e12.hint)}},
      {"failed page of another site",
       Page::Panel,
       {false, browser::LoadFailure::CannotConnect, std::nullopt},
       {"https://b.ru/", ""},
       Page::Offline,
       "https://a.ru/",
       {"нет связи с https://b.ru: " + e12.reason + " (код 12)"},
       {"document source", offlinePageFor("https://b.ru/", e12.reason, e12.hint)}},
      {"failed sign-in page, named without its query",
       Page::Panel,
       {false, browser::LoadFailure::CannotConnect, std::nullopt},
       {"https://sso.b.ru:8443/login?state=secret#x", ""},
       Page::Offline,
       "https://a.ru/",
       {"нет связи с https://sso.b.ru:8443: " + e12.reason + " (код 12)"},
       {"document source", offlinePageFor("https://sso.b.ru:8443/login", e12.reason, e12.hint)}},
      {"failed document shown from a string",
       Page::Panel,
       {false, browser::LoadFailure::CannotConnect, std::nullopt},
       {"about:blank", ""},
       Page::Offline,
       "https://a.ru/",
       {"нет связи с https://a.ru/: " + e12.reason + " (код 12)"},
       {"document source", offlinePageFor("https://a.ru", e12.reason, e12.hint)}},
      {"source unreadable",
       Page::Panel,
       {false, browser::LoadFailure::CannotConnect, std::nullopt},
       {"", "сбой"},
       Page::Offline,
       "https://a.ru/",
       {"нет связи с https://a.ru/: " + e12.reason + " (код 12)"},
       {"document source", offlinePageFor("https://a.ru", e12.reason, e12.hint)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    a.nav.page = c.page;
    // What the fake returns when the app asks for the document's address. The second field is an
    // error text; when it is set, the app falls back to the address it opened itself.
    host->documentSource = c.source;
    host->FireNavigation(c.nav);
    EXPECT_EQ(a.nav.page, c.wantPage);
    EXPECT_EQ(a.nav.lastURL, c.wantLast);
    EXPECT_EQ(log(), c.wantLog);
    EXPECT_EQ(host->calls, c.wantHost) << host->Calls();
    // Leaves out the case that was on the offline page already. There the failure is ignored, so
    // the stored reason and hint aren't set by this navigation.
    if (c.wantPage == Page::Offline && c.page == Page::Panel) {
      EXPECT_EQ(a.nav.offText, e12.reason);
      EXPECT_EQ(a.nav.offHint, e12.hint);
      EXPECT_TRUE(desktop.Saw("caption Тарвена: Админка"));
    }
  }
}

// The engine refused the first page outright (a redirect to a port that
// browsers never use): the user reads why instead of a blank window; the
// program's own cancellation and a download's end show nothing.
TEST_F(App, AFirstPageTheEngineRefusesShowsTheOfflinePage) {
  const conf::NetError e = conf::NetworkError(browser::LoadFailure::Refused);
  // Makes sure that this kind of failure has a text of its own. Without it the comparisons below
  // would compare an empty reason with an empty reason and prove nothing.
  ASSERT_TRUE(e.ok);
  onPanel();
  host->documentSource = {"", ""};
  host->FireNavigation({false, browser::LoadFailure::Refused, std::nullopt});
  EXPECT_EQ(a.nav.page, Page::Offline);
  EXPECT_EQ(a.nav.offText, e.reason);
  EXPECT_EQ(log(),
            std::vector<std::string>{"нет связи с https://a.ru/: " + e.reason + " (код 17)"});

  SetUp();
  onPanel();
  // The same first navigation, but cancelled. The page state stays as it is and the log stays
  // empty, since a cancellation is no sign of a lost connection.
  host->FireNavigation({false, browser::LoadFailure::Cancelled, std::nullopt});
  EXPECT_EQ(a.nav.page, Page::Panel);
  EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(App, AnOutageRetriesTheFailedAddress) {
  onPanel();
  // The user had moved on to /orders when the connection failed. The retry has to return there and
  // not to the home page that the program opened.
  host->documentSource = {"https://a.ru/orders", ""};
  host->FireNavigation({false, browser::LoadFailure::CannotConnect, std::nullopt});
  ASSERT_EQ(a.nav.page, Page::Offline);
  host->calls.clear();
  host->FireMessage(R"({"type":"retry","token":")" + std::string(kToken) + R"("})", "about:blank");
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/orders"});
  // The state changes to the panel when the navigation begins, not when it succeeds. If it fails
  // again, the outcome is then judged as a panel page's and brings the offline page back.
  EXPECT_EQ(a.nav.page, Page::Panel);
}

TEST_F(App, OnlyTheLatestNavigationsCompletionCounts) {
  using browser::LoadFailure;
  const conf::NetError e12 = conf::NetworkError(LoadFailure::CannotConnect);
  const std::string outage = "нет связи с https://a.ru/: " + e12.reason + " (код 12)";
  // One step of the engine's or the program's: a start of the user's (a
  // click on a panel link, or on a foreign one, which the program hands
  // over), a redirect of the latest, a completion by identity (0: of the
  // latest), or the program's own navigation.
  enum Kind { Start, StartForeign, InFrame, Redirect, Complete, Own, Reported };
  // The navigation `n` is used by Complete alone. The id ties a completion to the start that it
  // belongs to; steps that don't concern one leave it at 0.
  struct Step {
    Kind kind;
    std::uint64_t id = 0;
    browser::Navigation n{};
  };
  const browser::Navigation aborted{false, LoadFailure::ConnectionAborted, std::nullopt};
  // The kind of failure that leads to the offline page at once. Used with an outdated id it shows
  // most clearly whether the app has compared the ids.
  const browser::Navigation refused{false, LoadFailure::CannotConnect, std::nullopt};
  const browser::Navigation answered{false, LoadFailure::CannotConnect, 502};
  const browser::Navigation done{true, LoadFailure::Unknown, std::nullopt};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Page wantPage;
    std::vector<std::string> wantLog;
    int wantScripts;  // the bridge run again after a success
  };
  // The app keeps the identity of the latest navigation of the main window and ignores any other
  // completion, and a second one of the same. With starts 11 and 12, the failure of 11 is dropped
  // and 12 decides. A refused click or a nested frame doesn't become the latest, while the
  // program's own navigation does at once, before the engine has given it an id. That is why 11 is
  // dropped between Own and Reported.
  const Case cases[] = {
      {"a replaced navigation completes aborted, then the latest fails",
       {{Start, 11}, {Start, 12}, {Complete, 11, aborted}, {Complete, 12, refused}},
       Page::Offline,
       {outage},
       0},
      {"a replaced navigation completes refused, the latest succeeds",
       {{Start, 11}, {Start, 12}, {Complete, 11, refused}, {Complete, 12, done}},
       Page::Panel,
       {},
       1},
      {"a completion of a navigation never started",
       {{Start, 11}, {Complete, 99, refused}},
       Page::Panel,
       {},
       0},
      {"a second completion of one navigation",
       {{Start, 11}, {Complete, 11, done}, {Complete, 11, refused}, {Complete, 11, done}},
       Page::Panel,
       {},
       1},
      {"the server's answer is logged once",
       {{Start, 11}, {Complete, 11, answered}, {Complete, 11, answered}},
       Page::Panel,
       {"переход не завершён (код 12, ответ 502) — связь есть"},
       0},
      {"a redirect keeps its navigation",
       {{Start, 11}, {Redirect, 11}, {Complete, 11, refused}},
       Page::Offline,
       {outage},
       0},
      {"a click handed over replaces nothing",
       {{Start, 11}, {StartForeign, 12}, {Complete, 11, refused}},
       Page::Offline,
       {"внешняя ссылка отдана Windows: https://b.ru", outage},
       0},
      {"a nested frame's navigation goes on in its frame and replaces nothing",
       {{Start, 11}, {InFrame}, {Complete, 11, refused}},
       Page::Offline,
       {outage},
       0},
      {"the program's own page replaces the user's before its start is reported",
       {{Start, 11}, {Own}, {Complete, 11, refused}, {Reported}, {Complete, 0, refused}},
       Page::Offline,
       {outage},
       0},
      {"the program's own page, reported, then a late completion of the user's",
       {{Start, 11}, {Own}, {Reported}, {Complete, 11, refused}},
       Page::Panel,
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    // Holds back the fake's report of the program's own starts until ReportStarts. A real engine
    // reports them later too, and completions of older navigations can come in between.
    host->deferStarts = true;
    host->documentSource = {"https://a.ru/", ""};
    for (const Step& step : c.steps) {
      browser::NavigationRequest r;
      r.url = "https://a.ru/orders";
      r.userInitiated = true;
      r.source = "https://a.ru/";
      r.id = step.id;
      switch (step.kind) {
        case Start: EXPECT_TRUE(host->FireNavigationStarting(r)); break;
        case StartForeign:
          r.url = "https://b.ru/";
          // A refused start is the engine's word that this navigation won't take place. The app
          // must not wait for its completion, or the failure of 11 would go unnoticed.
          EXPECT_FALSE(host->FireNavigationStarting(r));
          break;
        case InFrame:
          // A click on a foreign link inside a frame of another site.
          r.url = "https://b.ru/next";
          r.source = "https://b.ru/";
          r.nestedFrame = true;
          EXPECT_TRUE(host->FireNavigationStarting(r));
          break;
        case Redirect:
          // A redirect is reported as another start with the same id. It belongs to the running
          // navigation and is allowed, so the completion of 11 still counts.
          r.redirect = true;
          r.url = "https://a.ru/sign-in";
          EXPECT_TRUE(host->FireNavigationStarting(r));
          break;
        case Complete: {
          browser::Navigation n = step.n;
          n.id = step.id;
          host->FireNavigation(n);
          break;
        }
        case Own: a.openApp("https://a.ru/"); break;
        case Reported: host->ReportStarts(); break;
      }
    }
    EXPECT_EQ(a.nav.page, c.wantPage);
    EXPECT_EQ(log(), c.wantLog);
    // The bridge runs once for each success that counts. A repeated or outdated success would
    // raise the number.
    EXPECT_EQ(host->Count("execute script"), c.wantScripts) << host->Calls();
  }
}

// A link that downloads a file ends its navigation aborted, with no answer
// of the server's, and the engine tells of the download only afterwards;
// a refused connection can end the same way. The panel waits a moment for
// the download before it calls it an outage.
TEST_F(App, AnAbortedNavigationThatBecomesADownloadIsNoOutage) {
  using browser::LoadFailure;
  // The code is taken from the result and not written out, as the log line has to match whatever
  // number the engine's list gives this failure.
  const conf::NetError e9 = conf::NetworkError(LoadFailure::ConnectionAborted);
  const std::string outage =
      "нет связи с https://a.ru/: " + e9.reason + " (код " + std::to_string(e9.code) + ")";
  struct Case {
    const char* name;
    std::vector<std::string> redirects;  // after the link's own address
    const char* download;                // nothing: no download comes
    bool timerFirst;                     // the wait runs out before it
    Page wantPage;
    std::vector<std::string> wantLog;
  };
  // A download excuses the aborted navigation only if its address is the link's own or one that a
  // redirect led to, and only if it comes before the wait is over. Another file's download, no
  // download or a late one leaves the outage standing. The outage is logged once, when the timer
  // fires.
  const Case cases[] = {
      {"the link's file", {}, "https://a.ru/export.csv", false, Page::Panel, {}},
      {"a file a redirect led to",
       {"https://files.a.ru/x.csv"},
       "https://files.a.ru/x.csv",
       false,
       Page::Panel,
       {}},
      {"another address's download", {}, "https://a.ru/other.csv", false, Page::Offline, {outage}},
      {"no download", {}, nullptr, false, Page::Offline, {outage}},
      {"the download after the wait", {}, "https://a.ru/export.csv", true, Page::Offline, {outage}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    host->documentSource = {"https://a.ru/", ""};
    browser::NavigationRequest r;
    r.url = "https://a.ru/export.csv";
    r.userInitiated = true;
    r.source = "https://a.ru/";
    ASSERT_TRUE(host->FireNavigationStarting(r));
    for (const std::string& to : c.redirects) {
      // The same request is sent again with a new address and the redirect mark, so the app adds
      // the address to the navigation it already follows.
      r.url = to;
      r.redirect = true;
      ASSERT_TRUE(host->FireNavigationStarting(r));
    }
    host->calls.clear();
    // Status 0 counts as no answer. With a real status the server would be known to be reachable
    // and no wait would begin.
    host->FireNavigation({false, LoadFailure::ConnectionAborted, 0});
    // Showing the offline page now would replace the panel although the download is about to
    // start, so nothing may change yet.
    EXPECT_EQ(a.nav.page, Page::Panel) << "shown at once";
    EXPECT_TRUE(desktop.Saw("timer " + std::to_string(kDownloadTimer) + " " +
                            std::to_string(kDownloadWait) + " ms"))
        << desktop.Calls();
    if (c.timerFirst) desktop.handlers.onTimer(kDownloadTimer);
    if (c.download != nullptr) host->FireDownloadStarting(c.download);
    // Fires even after a matching download, to show that a timer message which is already under
    // way no longer does anything.
    if (!c.timerFirst) desktop.handlers.onTimer(kDownloadTimer);
    EXPECT_EQ(a.nav.page, c.wantPage);
    EXPECT_EQ(log(), c.wantLog);
    EXPECT_EQ(host->Count("navigate to string"), c.wantPage == Page::Offline ? 1 : 0);
  }
}

// The wait ends without an outage when a newer navigation, the user's or
// the program's, has begun meanwhile; and a refused connection that the
// engine reports so is no download.
TEST_F(App, TheWaitForADownloadGivesWayToANewerNavigation) {
  using browser::LoadFailure;
  // False means a click of the user, true a navigation that the page's own script makes after the
  // app's reload command.
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "the program's" : "the user's");
    SetUp();
    onPanel();
    host->FireNavigation({false, LoadFailure::ConnectionAborted, std::nullopt});
    if (own) {
      // The app only runs a script here and starts no navigation itself, so the engine's report
      // that follows is what makes the new navigation known.
      a.reload();  // a script's reload: a navigation of the page's own
      browser::NavigationRequest r;
      r.url = "https://a.ru/";
      ASSERT_TRUE(host->FireNavigationStarting(r));
    } else {
      browser::NavigationRequest r;
      r.url = "https://a.ru/orders";
      r.userInitiated = true;
      r.source = "https://a.ru/";
      ASSERT_TRUE(host->FireNavigationStarting(r));
    }
    // The wait belonged to the aborted navigation. Once a newer one has begun, the old failure
    // says nothing about the page that is loading now.
    desktop.handlers.onTimer(kDownloadTimer);
    EXPECT_EQ(a.nav.page, Page::Panel);
    EXPECT_EQ(log(), std::vector<std::string>{});
  }
  // Refused: the offline page at once.
  SetUp();
  onPanel();
  host->documentSource = {"https://a.ru/", ""};
  // A refused connection can't turn into a download, so there is no timer to wait for and the page
  // changes within this call.
  host->FireNavigation({false, LoadFailure::CannotConnect, std::nullopt});
  EXPECT_EQ(a.nav.page, Page::Offline);
}

TEST_F(App, AWakeUpAndTheOfflinePagesOwnRetryStartOneNavigation) {
  const std::string retry = R"({"type":"retry","token":")" + std::string(kToken) + R"("})";
  // Both orders have to give one navigation. The first of the two moves the state from the offline
  // page to the panel, and the second finds no offline page any more and does nothing.
  for (bool wakeFirst : {true, false}) {
    SCOPED_TRACE(wakeFirst ? "the wake-up first" : "the page's retry first");
    SetUp();
    onPanel();
    host->documentSource = {"https://a.ru/orders", ""};
    host->FireNavigation({false, browser::LoadFailure::CannotConnect, std::nullopt});
    ASSERT_EQ(a.nav.page, Page::Offline);
    host->calls.clear();
    if (wakeFirst) {
      desktop.handlers.onResume();
      host->FireMessage(retry, "about:blank");
    } else {
      host->FireMessage(retry, "about:blank");
      desktop.handlers.onResume();
    }
    // A second "navigate" would restart a load that is already running and throw away what has
    // arrived.
    EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/orders"});
  }
}

// A page of another site in the main window is named in the caption, and the
// panel's own title returns with the panel.
TEST_F(App, TheCaptionNamesAnotherSitesPage) {
  struct Step {
    const char* what;
    std::string document;     // a finished navigation to it; empty: a title message
    std::string title;        // the panel's title message, from the server
    std::string wantCaption;  // empty: the caption is not set
  };
  // The caption follows the document. While a foreign page is shown, the panel's title is
  // remembered but not displayed: "Старый" arrives late, causes no call, and appears when the
  // panel is back. A panel page after a panel page sets nothing, because the caption is right
  // already. A foreign page is named by scheme, host and port, without the query.
  const Step steps[] = {
      {"the panel's title", "", "Заказы", "Заказы"},
      {"a panel page", "https://a.ru/orders", "", ""},
      {"the sign-in page reached by a redirect", "https://sso.b.ru:8443/login?state=1", "",
       "Другой сайт — https://sso.b.ru:8443"},
      {"a late title of the panel's last page", "", "Старый", ""},
      {"a page shown from a string", "about:blank", "", "Другой сайт — about:"},
      {"back to the panel", "https://a.ru/orders", "", "Старый"},
      {"the panel's next title", "", "Клиенты", "Клиенты"},
  };
  // Each document comes by a navigation of its own (a redirect's, a
  // script's): only the latest one's completion counts.
  auto arrive = [&](const std::string& document, bool success) {
    browser::NavigationRequest r;
    r.url = document;
    // The document that is left is the source of the request, as the engine would give it. It has
    // to be read before the next line but one replaces it.
    r.source = host->documentSource.value;
    ASSERT_TRUE(host->FireNavigationStarting(r));
    host->documentSource = {document, ""};
    host->FireNavigation(
        {success, success ? browser::LoadFailure::Unknown : browser::LoadFailure::CannotConnect,
         std::nullopt});
  };
  onPanel();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    desktop.calls.clear();
    if (s.document.empty()) {
      host->FireMessage(R"({"type":"title","title":")" + s.title + R"("})", "https://a.ru/orders");
    } else {
      arrive(s.document, true);
    }
    if (s.wantCaption.empty()) {
      EXPECT_EQ(desktop.Count("caption"), 0) << desktop.Calls();
    } else {
      // Compares the whole list, so the caption is set exactly once and nothing else happens to
      // the window.
      EXPECT_EQ(desktop.calls, std::vector<std::string>{"caption " + s.wantCaption});
    }
  }
  // The offline page and the setup page have the program's caption and
  // forget the foreign page; the panel's title then comes as it is.
  arrive("https://sso.b.ru/", true);
  // The foreign page fails to load this time, which brings up the offline page. The flag `foreign`
  // has to go with it, or the panel's next title would be held back.
  arrive("https://sso.b.ru/", false);
  EXPECT_EQ(desktop.calls.back(), "caption Тарвена: Админка");
  EXPECT_FALSE(a.nav.foreign);
  // The offline page's retry goes to the server, where the user was.
  host->calls.clear();
  host->FireMessage(R"({"type":"retry","token":")" + std::string(kToken) + R"("})", "about:blank");
  // Neither the visit to the foreign site nor the finished visit to /orders has changed the
  // address for the retry, so it is still the one the program opened.
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/"});
  host->FireMessage(R"({"type":"title","title":"Заказы"})", "https://a.ru/");
  EXPECT_EQ(desktop.calls.back(), "caption Заказы");
}

// --- closing ---

TEST_F(App, ClosingAsksThePanelAndListsWhatIsUnsaved) {
  // Makes the names п1 to пn, and `list` below makes the bullet lines that the question shows for
  // them. Both count from 1, so the n-th name is the n-th line.
  auto items = [](int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("п" + std::to_string(i));
    return v;
  };
  auto list = [](int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "\n• п" + std::to_string(i);
    return s;
  };
  struct Case {
    int count;
    std::string lines;  // empty: no question
  };
  // Up to eight names are listed and the rest are counted: 9 gives eight lines and "и ещё 1", 20
  // gives eight and "и ещё 12". This keeps the box from growing past the screen. With nothing
  // unsaved the window closes without a question.
  const Case cases[] = {
      {0, ""},
      {1, list(1)},
      {8, list(8)},
      {9, list(8) + "\n• и ещё 1"},
      {20, list(8) + "\n• и ещё 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    SetUp();
    desktop = win::FakeDesktop();
    // Edges again: 801 - 1 = 800 and 602 - 2 = 600, with the window maximised. The last check in
    // the loop expects exactly these values in the saved file.
    desktop.placement = {1, 2, 801, 602, true, true};
    onPanel();
    // Answers are used up in order, one for each box. In the first case none is shown and the
    // answer stays unused.
    desktop.answers = {win::Answer::Yes};
    desktop.handlers.onClose();
    EXPECT_EQ(host->calls,
              std::vector<std::string>{"execute script " + std::string(unsavedScript())});
    // The page gets a second and a half to answer. A page that hangs could otherwise keep the
    // window open for good.
    EXPECT_TRUE(desktop.Saw("timer 1 1500 ms"));
    EXPECT_TRUE(a.closing.asked);
    // Calls the handler directly instead of sending a message, so this test covers the list and
    // the question, and the parsing is left to the tests with a real message.
    a.onUnsaved(items(c.count));
    if (!c.lines.empty()) {
      EXPECT_TRUE(
          desktop.Saw("box owner 1 warning yes-no, second default title Тарвена: Админка text Не "
                      "записаны изменения:" +
                      c.lines + "\n\nЗакрыть программу без сохранения?"))
          << desktop.Calls();
    }
    EXPECT_TRUE(desktop.destroyed);
    // The close timer has to be gone once the page has answered. Fired later, it would end the
    // window a second time.
    EXPECT_TRUE(desktop.timers.empty());
    EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Window, (conf::Placement{1, 2, 800, 600, true}));
  }
}

TEST_F(App, NoKeepsTheWindowAndASecondCloseAsksAgain) {
  onPanel();
  desktop.answers = {win::Answer::No};
  desktop.handlers.onClose();
  // The first close is still waiting for the page, so this one neither runs the script again nor
  // starts the timer again.
  desktop.handlers.onClose();  // while waiting: ignored
  EXPECT_EQ(host->Count("execute script"), 1);
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  EXPECT_FALSE(desktop.destroyed);
  EXPECT_FALSE(a.closing.asked);
  EXPECT_TRUE(desktop.timers.empty());
  // A size of -1 means that there is no file. The placement is saved only when the window really
  // closes, and a refused close writes nothing.
  EXPECT_EQ(sys::FileSize(a.files.cfgPath), -1);
  // The answer "no" has to clear the pending state completely. If `asked` stayed set, this close
  // would be taken for a repeated one and the window couldn't be closed any more.
  desktop.handlers.onClose();
  EXPECT_EQ(host->Count("execute script"), 2);
}

TEST_F(App, ACloseWhileTheQuestionIsShownIsIgnored) {
  onPanel();
  desktop.answers = {win::Answer::No};
  // A message box handles window messages while it is open, so the close button and the system can
  // reach the app from inside the call that shows the box.
  desktop.whileBoxShown = [&](const std::string&) { desktop.handlers.onClose(); };
  desktop.handlers.onClose();
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  EXPECT_EQ(host->Count("execute script"), 1);
  // A second box would also have been recorded from within the first. One is all that may appear,
  // and the answer to it decides.
  EXPECT_EQ(desktop.Count("box"), 1);
}

// One question at a time: whatever asks again while it is on show, and
// whatever the page answers meanwhile, the user sees one box, and the
// answer goes to the close or the session's end that asked.
TEST_F(App, OneQuestionAtATimeWhoeverAsks) {
  const std::string unsaved = R"({"type":"unsaved","items":["a"]})";
  struct Case {
    const char* name;
    bool sessionAsks;  // the end of the session asks, not a close
    win::Answer answer;
    bool wantDestroyed;
  };
  const Case cases[] = {
      {"a close, answered yes", false, win::Answer::Yes, true},
      {"a close, answered no", false, win::Answer::No, false},
      {"the session's end, answered yes", true, win::Answer::Yes, true},
      {"the session's end, answered no", true, win::Answer::No, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    onPanel();
    // Two more answers than needed. If the app showed a second box by mistake, it would be
    // answered "yes" and the wrong outcome would show, instead of the test failing for lack of an
    // answer.
    desktop.answers = {c.answer, win::Answer::Yes, win::Answer::Yes};
    int nested = 0;
    // Everything that can ask again happens while the first box is open: fifty answers from the
    // page, a close and the system's question.
    desktop.whileBoxShown = [&](const std::string&) {
      // A page answering in a loop, and every other way to ask again.
      for (int i = 0; i < 50; ++i) host->FireMessage(unsaved, "https://a.ru/");
      desktop.handlers.onClose();
      (void)desktop.handlers.onSessionEndQuery();
      ++nested;
    };
    if (c.sessionAsks) {
      // False asks the system to wait. The session may end only after the page has answered and
      // the user has decided.
      EXPECT_FALSE(desktop.handlers.onSessionEndQuery());
    } else {
      desktop.handlers.onClose();
    }
    host->FireMessage(unsaved, "https://a.ru/");
    EXPECT_EQ(desktop.Count("box"), 1) << desktop.Calls();
    // The hook runs once for each box shown, so a nested box would have raised this count.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(host->Count("execute script"), 1);
    EXPECT_EQ(desktop.destroyed, c.wantDestroyed);
    // The mark that a question is on show must be cleared after either answer. If it were left
    // set, no later close could ask anything.
    EXPECT_FALSE(a.closing.onShow);
    if (c.wantDestroyed) continue;
    // The user stayed: nothing is pending, a late answer asks nothing, and
    // the next close asks the page again.
    EXPECT_FALSE(a.closing.asked);
    EXPECT_FALSE(a.closing.sessionEnding);
    desktop.whileBoxShown = nullptr;
    // Comes with no close pending, so it is ignored. Without that check a page could bring up the
    // question whenever it liked.
    host->FireMessage(unsaved, "https://a.ru/");
    EXPECT_EQ(desktop.Count("box"), 1);
    desktop.handlers.onClose();
    EXPECT_EQ(host->Count("execute script"), 2);
  }
}

TEST_F(App, TheTimerClosesAPageThatDoesNotAnswer) {
  onPanel();
  desktop.handlers.onClose();
  // The limit runs out without an answer. The app then closes without a question, since it doesn't
  // know of anything unsaved.
  desktop.handlers.onTimer(kCloseTimer);
  EXPECT_TRUE(desktop.destroyed);
  EXPECT_TRUE(host->ShuttingDown());
  // The answer that comes too late, and a script after the end, do nothing.
  host->ExecuteScript("x");
  // The fake drops scripts once it is shutting down and records that it did. This shows that a
  // late call reaches no page.
  EXPECT_EQ(host->calls.back(), "execute script dropped");
}

TEST_F(App, AnUnsavedAnswerWithNoCloseAskedChangesNothing) {
  onPanel();
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  // No box, no caption and no timer. The answer means something only to a close or to the end of
  // the session that asked for it.
  EXPECT_TRUE(desktop.calls.empty()) << desktop.Calls();
  EXPECT_FALSE(desktop.destroyed);
}

// --- the end of the session ---

TEST_F(App, TheEndOfTheSessionAsksThePanelAsACloseDoes) {
  const std::string checking = "Проверяем, нет ли в панели «Тарвены» несохранённых изменений";
  struct Case {
    const char* name;
    std::string server;  // empty: the setup page
    bool offline;
    std::vector<std::string> unsaved;  // the panel's answer
    win::Answer answer;                // to the question, when there is one
    bool wantEndsNow, wantDestroyed;
    std::vector<std::string> wantHolds;
  };
  // wantEndsNow is what the app tells the system at once. The setup and offline pages hold nothing
  // to lose, so the session may end. On the panel the app answers no and gives the system a reason
  // to show, first that it is checking, then what is unsaved. If the user stays, the hold has to
  // be let go, or the system would go on naming the program as the obstacle.
  const Case cases[] = {
      {"setup page", "", false, {}, win::Answer::NoBox, true, false, {}},
      {"offline page", "https://a.ru", true, {}, win::Answer::NoBox, true, false, {}},
      {"panel with nothing unsaved",
       "https://a.ru",
       false,
       {},
       win::Answer::NoBox,
       false,
       true,
       {"session end held: " + checking}},
      {"unsaved, the user leaves",
       "https://a.ru",
       false,
       {"Заказ 7", "Склад"},
       win::Answer::Yes,
       false,
       true,
       {"session end held: " + checking,
        "session end held: Не записаны изменения в панели «Тарвены»: Заказ 7, Склад"}},
      {"unsaved, the user stays",
       "https://a.ru",
       false,
       {"Заказ 7"},
       win::Answer::No,
       false,
       false,
       {"session end held: " + checking,
        "session end held: Не записаны изменения в панели «Тарвены»: Заказ 7",
        "session end let go"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    desktop.placement = {1, 2, 801, 602, false, true};
    start(c.server);
    if (c.offline) {
      // Reaches the offline page through a real failure and not by setting the state, so that the
      // rest of the app's state fits it.
      host->FireNavigation({false, browser::LoadFailure::CannotConnect, std::nullopt});
      ASSERT_EQ(a.nav.page, Page::Offline);
    }
    host->calls.clear();
    desktop.answers = {c.answer};
    EXPECT_EQ(desktop.handlers.onSessionEndQuery(), c.wantEndsNow);
    if (c.wantEndsNow) {
      // Nothing to ask: the placement is kept at once, and the program ends
      // with the session.
      EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Window, (conf::Placement{1, 2, 800, 600, false}));
      EXPECT_TRUE(host->calls.empty()) << host->Calls();
    } else {
      EXPECT_EQ(host->calls,
                std::vector<std::string>{"execute script " + std::string(unsavedScript())});
      std::string items;
      // Builds the JSON list, with a comma before each name but the first. For no names it stays
      // empty and the message holds `[]`.
      for (const auto& i : c.unsaved) items += (items.empty() ? "\"" : ",\"") + i + "\"";
      host->FireMessage(R"({"type":"unsaved","items":[)" + items + "]}", "https://a.ru/");
      EXPECT_EQ(desktop.Count("box"), c.unsaved.empty() ? 0 : 1);
    }
    std::vector<std::string> holds;
    for (const auto& call : desktop.calls) {
      // Picks out the calls about the session. The others, such as timers and the box, are covered
      // by the tests of the ordinary close.
      if (call.rfind("session end", 0) == 0) holds.push_back(call);
    }
    EXPECT_EQ(holds, c.wantHolds);
    EXPECT_EQ(desktop.destroyed, c.wantDestroyed);
    if (c.wantDestroyed) {
      EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Window, (conf::Placement{1, 2, 800, 600, false}));
    }
    // Once the user has stayed, a remembered end of the session would influence the next ordinary
    // close. After the window is destroyed the flag no longer matters, so that case is left out.
    EXPECT_FALSE(a.closing.sessionEnding && !c.wantDestroyed);
  }
}

TEST_F(App, TheEndOfTheSessionWaitsNoLongerThanAClose) {
  onPanel();
  EXPECT_FALSE(desktop.handlers.onSessionEndQuery());
  // Asked again while the panel is silent: still held, asked once.
  EXPECT_FALSE(desktop.handlers.onSessionEndQuery());
  EXPECT_EQ(host->Count("execute script"), 1);
  // The same timer as for a close ends the wait. The system's own patience is limited too, and a
  // silent page must not use it up.
  desktop.handlers.onTimer(kCloseTimer);
  EXPECT_TRUE(desktop.destroyed);
  EXPECT_TRUE(host->ShuttingDown());
}

TEST_F(App, AnEndOfTheSessionDuringTheQuestionNamesWhatIsUnsaved) {
  onPanel();
  desktop.answers = {win::Answer::No};
  bool held = true;
  // The system asks while the box of an ordinary close is open. The page has answered already, so
  // the reason can name the unsaved items at once and no second script is needed.
  desktop.whileBoxShown = [&](const std::string&) { held = !desktop.handlers.onSessionEndQuery(); };
  desktop.handlers.onClose();
  host->FireMessage(R"({"type":"unsaved","items":["Заказ 7"]})", "https://a.ru/");
  EXPECT_TRUE(held);
  EXPECT_TRUE(desktop.Saw("session end held: Не записаны изменения в панели «Тарвены»: Заказ 7"))
      << desktop.Calls();
  // The end of the session joins the question that is already on show. Its one answer settles both
  // the close and the session.
  EXPECT_EQ(desktop.Count("box"), 1);
  EXPECT_EQ(host->Count("execute script"), 1);
  // The user stayed: the session is let go and the next close asks again.
  EXPECT_EQ(desktop.sessionHold, "");
  EXPECT_FALSE(desktop.destroyed);
}

TEST_F(App, TheSessionsCertainEndSavesThePlacementWithoutAsking) {
  desktop.placement = {1, 2, 801, 602, true, true};
  onPanel();
  // This event tells that the session is ending for certain, with no time for a question. Even on
  // the panel the app saves the placement and closes without asking the page.
  desktop.handlers.onSessionEnd();
  EXPECT_TRUE(host->calls == std::vector<std::string>{"shutting down"}) << host->Calls();
  EXPECT_TRUE(desktop.destroyed);
  EXPECT_TRUE(desktop.Saw("quit 0"));
  EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Window, (conf::Placement{1, 2, 800, 600, true}));
  EXPECT_EQ(log().back(), "сеанс завершается — программа закрывается");

  // While the browser is still being made, as a close then does.
  SetUp();
  desktop = win::FakeDesktop();
  desktop.placement = {5, 6, 705, 506, false, true};
  prepareHost = [&](browser::FakeBrowserHost& h) {
    // The browser isn't ready, so the end takes the way of an early close: the window is hidden
    // first and destroyed after the attach has returned.
    h.whileAttaching = [&] { desktop.handlers.onSessionEnd(); };
  };
  a.run();
  EXPECT_TRUE(desktop.Saw("show hide"));
  EXPECT_TRUE(desktop.Saw("quit 0"));
  EXPECT_EQ(a.cfg.Window, (conf::Placement{5, 6, 700, 500, false}));
  EXPECT_EQ(saved(), conf::EncodeConfig(a.cfg));
}

TEST_F(App, WakingUpRetriesAtOnceOnlyFromTheOfflinePage) {
  onPanel();
  // A page that works isn't reloaded on waking, which would lose what the user has typed.
  desktop.handlers.onResume();
  EXPECT_TRUE(host->calls.empty()) << host->Calls();

  host->documentSource = {"https://a.ru/orders", ""};
  host->FireNavigation({false, browser::LoadFailure::CannotConnect, std::nullopt});
  ASSERT_EQ(a.nav.page, Page::Offline);
  host->calls.clear();
  // Doesn't wait for the countdown of the offline page. The failed address /orders is used, and
  // the state is the panel's from here on.
  desktop.handlers.onResume();
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/orders"});
  EXPECT_EQ(a.nav.page, Page::Panel);
  EXPECT_EQ(log().back(), "компьютер проснулся или сеть вернулась — повтор сразу");

  // The setup page waits for the user.
  SetUp();
  start();
  // The setup page waits for an address, not for the network, so waking up must not touch the
  // form.
  desktop.handlers.onResume();
  EXPECT_TRUE(host->calls.empty()) << host->Calls();
  EXPECT_EQ(a.nav.page, Page::Setup);
}

TEST_F(App, AnUnreadablePlacementIsNotSaved) {
  onPanel();
  desktop.placement.ok = false;
  // Settings that are still valid from an earlier run. Since nothing is written at all, a failed
  // reading can't replace them with zeros.
  a.cfg.Window = conf::Placement{1, 1, 300, 300, false};
  // Called directly, so the close needs no answer from a page. The window is destroyed even though
  // its placement couldn't be read.
  a.finish();
  EXPECT_EQ(sys::FileSize(a.files.cfgPath), -1);
  EXPECT_TRUE(desktop.destroyed);
}

// --- failure and restart ---

TEST_F(App, TheRestartGuardCountsFromTheRunSequence) {
  struct Case {
    const char* name;
    bool afterCrash;
    std::int64_t after;  // since `started`
    bool ready;
    int wantExit;
    bool relaunched;
  };
  // A process that follows a crash may relaunch only when more than 60 seconds have passed since
  // the run began: 60 is too soon, 61 is enough. A normal start has no such limit, but it has to
  // have become ready; an error before that would probably come back each time and leads to the
  // box with exit code 1.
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
    // Set before onPanel(), because run() takes the starting time from the clock. The time is then
    // moved on, so `after` counts exactly from that moment.
    a.opt.afterCrash = c.afterCrash;
    onPanel();
    a.ready = c.ready;
    clock += c.after;
    EXPECT_EQ(exitCode([&] { host->FireError("сбой навигации"); }), c.wantExit);
    EXPECT_EQ(log().front(), "ошибка WebView2: сбой навигации");
    EXPECT_EQ(desktop.Saw("run " + a.files.exePath + " args --after-crash dir " + a.files.exeDir),
              c.relaunched)
        << desktop.Calls();
    if (c.relaunched) {
      // The handlers are cleared before the window is destroyed. Otherwise the destruction would
      // come back to the app as an event and record a "quit 0" in the middle of the relaunch. The
      // placement is read first, while there still is a window.
      EXPECT_EQ(desktop.calls,
                (std::vector<std::string>{
                    "get placement", "handlers cleared 1", "destroy",
                    "run " + a.files.exePath + " args --after-crash dir " + a.files.exeDir}));
      EXPECT_EQ(log().back(), "перезапуск программы");
      // The old process has given up the mutex by the time it ends here, so it doesn't stand in
      // the way of the new one.
      EXPECT_FALSE(a.mutex.Held());
    } else {
      // The error box asks whether to open the panel in the browser because a server is
      // configured. No answer is queued here, and no address is opened after it.
      EXPECT_EQ(
          desktop.calls.back(),
          std::string(kBox) +
              "1 error yes-no title Тарвена: Админка text Не удалось запустить встроенный браузер "
              "(Microsoft Edge WebView2):\nсбой навигации\n\nОткрыть «Тарвену» в браузере?");
    }
  }
}

TEST_F(App, AFailedRelaunchIsLoggedAndTheOldProcessStillEnds) {
  onPanel();
  // The start of the new process fails when the old window is already gone. Nothing is left to go
  // back to, so the process ends with 0 and only the log keeps the reason.
  desktop.runError = win::SystemFailure("Файл не найден.");
  EXPECT_EQ(exitCode([&] { host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0); }),
            0);
  EXPECT_EQ(log(), (std::vector<std::string>{"процесс WebView2: сбой вида 0",
                                             "встроенный браузер закрывается перед перезапуском",
                                             "перезапуск программы",
                                             "перезапуск не удался: Файл не найден."}));
}

TEST_F(App, TheFatalBoxOffersTheBrowserOnlyWithAServer) {
  a.opt.afterCrash = true;
  onPanel();
  // With "yes" the app hands the home address to the system, as its own browser can't show it. The
  // exit code stays 1, because the program itself has failed.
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
  // When the process behind a page ends, the page is loaded again: at its own address if that is
  // the server's, else at the remembered one. The built-in pages have no address and are rendered
  // again, the offline page with the stored reason and hint. An unresponsive page and a failed GPU
  // process are only logged, since the engine may recover from these by itself.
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
    a.nav.page = c.page;
    a.nav.lastURL = "https://a.ru/last";
    // Stored by hand, as the offline page of this test wasn't reached through a failure. Rendering
    // it again depends on these two fields.
    a.nav.offText = e.reason;
    a.nav.offHint = e.hint;
    host->documentSource = c.source;
    // As the WebView2 host names the kinds it reads.
    const browser::ProcessFailure kinds[] = {browser::ProcessFailure::BrowserExited,
                                             browser::ProcessFailure::PageExited,
                                             browser::ProcessFailure::PageUnresponsive};
    // Kinds 0 to 2 are looked up in the array and higher ones become Other. The raw number is
    // passed along as well, because the log names it in each case.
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
  const std::string keepsFailing =
      offlinePageFor("https://a.ru", "страница раз за разом завершается с ошибкой",
                     "Программа попробует открыть её ещё раз. Если не поможет, сообщите "
                     "администратору «Тарвены».");
  const std::string crashing = "https://a.ru/report?id=7";
  struct Case {
    const char* name;
    // The first failure comes before the list, so two entries mean three failures. After {30, 31}
    // they stand at 0, 30 and 61 seconds.
    std::vector<int> secondsBetween;  // before each failure after the first
    bool offline;                     // after the last failure
  };
  // What counts is the distance between the third-last failure and the last. With {10, 10} it is
  // 20 seconds and the reloads stop; with {30, 31} it is 61 and the page is loaded again. In {120,
  // 1, 1} the oldest failure no longer matters and the last three lie within 2 seconds. At
  // 40-second steps three failures span 80 seconds, so that can go on.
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
      // Cleared before each failure, so the last call seen afterwards belongs to the last failure.
      host->calls.clear();
      host->FireProcessFailed(browser::ProcessFailure::PageExited, 1);
    }
    if (c.offline) {
      EXPECT_EQ(host->calls.back(), keepsFailing);
      EXPECT_EQ(a.nav.page, Page::Offline);
      // The address of the failing page is remembered, so the retry of the offline page tries this
      // page again and not the home page.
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
  // Time enough for the page's countdown, yet well within a minute of the three failures. They
  // still count, and one more failure brings the offline page back at once.
  clock += 16 * kSecond;
  host->FireMessage(std::string(R"({"type":"retry","token":")") + kToken + R"("})", "about:blank");
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate " + crashing});
  host->calls.clear();
  host->FireProcessFailed(browser::ProcessFailure::PageExited, 1);
  EXPECT_EQ(host->calls.back(), keepsFailing);
  // Only real addresses begin this way. The offline page is recorded as a "navigate to string", so
  // a silent reload would show here.
  EXPECT_EQ(host->Count("navigate https"), 0);
}

TEST_F(App, ASecondBrowserExitSoonAfterARelaunchEndsWithTheBox) {
  a.opt.afterCrash = true;
  onPanel();
  clock += 10 * kSecond;
  EXPECT_EQ(exitCode([&] { host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0); }),
            1);
  // Another box than the one for an error in the app: it has only an OK button and doesn't offer
  // the browser. It advises installing the engine again, since a relaunch has already been tried.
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
  // Both the long and the short name are replaced. The box texts use the long one and the log the
  // short one, so a text with a fixed name would show up below.
  a.os.engineName = a.os.engineShortName = "WebKitGTK";
  a.opt.afterCrash = true;
  onPanel();
  clock += 10 * kSecond;
  a.about();
  EXPECT_NE(desktop.calls.back().find("\nWebKitGTK: 120.0.2210.91\n"), std::string::npos)
      << desktop.calls.back();
  EXPECT_EQ(desktop.calls.back().find("WebView2"), std::string::npos) << desktop.calls.back();
  // The exit hook throws, so the app object survives its own "end" and can be used for the next
  // failure in the same test.
  EXPECT_EQ(exitCode([&] { a.fatal("сбой навигации"); }), 1);
  EXPECT_NE(desktop.calls.back().find("встроенный браузер (WebKitGTK):\nсбой навигации"),
            std::string::npos)
      << desktop.calls.back();
  EXPECT_EQ(exitCode([&] { host->FireProcessFailed(browser::ProcessFailure::BrowserExited, 0); }),
            1);
  EXPECT_NE(desktop.calls.back().find("переустановите WebKitGTK.\n\nЖурнал: "), std::string::npos)
      << desktop.calls.back();
  const std::vector<std::string> lines = log();
  // Goes through every line written so far, which covers the error, the process failure and
  // whatever the app logs around them.
  for (const std::string& line : lines) EXPECT_EQ(line.find("WebView2"), std::string::npos) << line;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ошибка WebKitGTK: сбой навигации"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "процесс WebKitGTK: сбой вида 0"), lines.end());
}

}  // namespace

namespace {

// --- hardening ---

// A page shown from a string is known by the key of its load, never by its
// address, whatever the program shows.
TEST_F(App, PagesShownFromAStringAreNeverTrustedByTheirAddress) {
  for (Page page : {Page::Setup, Page::Offline, Page::Panel, Page::None}) {
    SCOPED_TRACE(pageName(page));
    SetUp();
    onPanel();
    a.nav.page = page;
    // The scheme is also given in upper case, because schemes don't depend on case. Comparing the
    // text as it stands would miss this form.
    for (const char* source : {"about:blank", "data:text/html,x", "ABOUT:blank"}) {
      EXPECT_FALSE(a.trusted(source)) << source;
    }
    // The configured server's pages keep their trust whatever is shown.
    EXPECT_TRUE(a.trusted("https://a.ru/x"));
    // Another site and a document without an address are refused in the same loop, so the result
    // depends on the address alone and not on the page that is shown.
    EXPECT_FALSE(a.trusted("https://b.ru/"));
    EXPECT_FALSE(a.trusted(""));
  }
}

// Every navigation and every window a page asks for, as the engines report
// them: what goes on, what is handed to the system, and what the log says.
TEST_F(App, NavigationsAndWindowsThatPagesAskFor) {
  using browser::NavigationRequest;
  struct Case {
    const char* name;
    NavigationRequest r;
    bool allowed;
    std::vector<std::string> wantDesktop;
    std::string wantLog;  // the last log line, when one is written
  };
  const std::string panel = "https://a.ru/orders";
  const std::string sso = "https://sso.b.ru/login";
  // The plain navigation of the main window. The other helpers start from this one and add a
  // single mark each, so a case reads as what the page did.
  auto nav = [](std::string url, std::string source, bool user, bool redirect = false) {
    NavigationRequest r;
    r.url = std::move(url);
    r.source = std::move(source);
    r.userInitiated = user;
    r.redirect = redirect;
    return r;
  };
  // Forms are the user's action here. A form can't be handed to the system, which takes just an
  // address: what was filled in would be lost. So it either goes on in the window or is stopped.
  // The panel's forms may go to any site; a foreign page's form only within its own site or to the
  // panel.
  auto form = [&](std::string url, std::string source) {
    NavigationRequest r = nav(std::move(url), std::move(source), true);
    r.form = true;
    return r;
  };
  // A request for a new window, with `popup` telling that it came from inside a pop-up. The
  // address may be empty, as for a window that a script opens first and then fills.
  auto window = [&](std::string url, std::string source, bool user, bool popup = false) {
    NavigationRequest r = nav(std::move(url), std::move(source), user);
    r.newWindow = true;
    r.popup = popup;
    return r;
  };
  // A window asked for by the top document, as an engine that names the
  // frame tells it.
  auto topWindow = [&](std::string url, std::string source, bool user) {
    NavigationRequest r = window(std::move(url), source, user);
    r.frame = source;
    return r;
  };
  // A navigation inside a pop-up. Pop-ups keep to the server's pages, so even a redirect to
  // another site is stopped there, while the main window allows it for the sake of signing in.
  auto inPopup = [&](std::string url, std::string source, bool user, bool redirect = false) {
    NavigationRequest r = nav(std::move(url), std::move(source), user, redirect);
    r.popup = true;
    return r;
  };
  // In the main window a click to another site goes to the system, while redirects and scripts go
  // on, because a sign-in needs them. The port belongs to the site, so a.ru:8443 is another one.
  // An address with a backslash or a bare % isn't handed over, since programs read it differently.
  // From a foreign page or a pop-up a window for another site needs the user's click. Empty
  // windows are for the panel alone, and data:, blob:, javascript: and file: windows aren't
  // opened.
  const Case cases[] = {
      // The main window.
      {"a link within the panel", nav("https://a.ru/x", panel, true), true, {}, ""},
      {"a link to another site",
       nav("https://b.ru/x", panel, true),
       false,
       {"open https://b.ru/x"},
       "внешняя ссылка отдана Windows: https://b.ru"},
      {"another port of the same host",
       nav("https://a.ru:8443/", panel, true),
       false,
       {"open https://a.ru:8443/"},
       ""},
      {"a mail link", nav("mailto:a@b.ru", panel, true), false, {"open mailto:a@b.ru"}, ""},
      {"a backslash, which a browser reads as a slash",
       nav("https://evil.example\\@a.ru/", panel, true),
       false,
       {},
       ""},
      {"a bare % in a foreign address", nav("https://b.ru/100%", panel, true), false, {}, ""},
      {"a bare % in the panel's own", nav("https://a.ru/100%", panel, true), true, {}, ""},
      {"a redirect to a sign-in site", nav(sso, panel, true, true), true, {}, ""},
      {"a script's navigation", nav(sso, panel, false), true, {}, ""},
      {"back to the panel from the sign-in site", nav("https://a.ru/", sso, true), true, {}, ""},
      {"a link within the sign-in site", nav(sso + "/help", sso, true), true, {}, ""},
      {"a click on the sign-in site to a third one",
       nav("https://c.ru/", sso, true),
       false,
       {"open https://c.ru/"},
       "ссылка со страницы https://sso.b.ru отдана Windows: https://c.ru"},
      {"a click in a document whose address is unknown",
       nav("https://c.ru/", "", true),
       false,
       {"open https://c.ru/"},
       "ссылка со страницы ? отдана Windows: https://c.ru"},
      {"a click on a foreign page to a file address",
       nav("file:///etc/passwd", sso, true),
       true,
       {},
       ""},
      {"a file address is the engine's", nav("file:///etc/passwd", panel, true), true, {}, ""},
      // Forms keep what they carry.
      {"the panel's form to the identity provider", form(sso, panel), true, {}, ""},
      {"a form on the sign-in site back to the panel", form("https://a.ru/sso", sso), true, {}, ""},
      {"a form within the sign-in site", form(sso + "/2fa", sso), true, {}, ""},
      {"a foreign page's form to a third site",
       form("https://c.ru/steal", sso),
       false,
       {},
       "форма со страницы https://sso.b.ru на https://c.ru не отправлена"},
      {"a form from a page shown from a string",
       form("https://c.ru/", "about:blank"),
       false,
       {},
       "форма со страницы about: на https://c.ru не отправлена"},
      // New windows.
      {"a window for another site",
       topWindow("https://b.ru/x", panel, false),
       false,
       {"open https://b.ru/x"},
       "внешняя ссылка отдана Windows: https://b.ru"},
      {"a window for a mail address",
       window("mailto:a@b.ru", panel, true),
       false,
       {"open mailto:a@b.ru"},
       ""},
      {"a window within the panel", window("https://a.ru/print", panel, false), true, {}, ""},
      {"a window for the panel from the sign-in site",
       window("https://a.ru/", sso, true),
       true,
       {},
       ""},
      {"an empty window the panel opens to print", topWindow("", panel, false), true, {}, ""},
      {"an about:blank window the panel opens",
       topWindow("about:blank", panel, false),
       true,
       {},
       ""},
      {"an empty window from a foreign page",
       window("", sso, true),
       false,
       {},
       "пустое окно со страницы https://sso.b.ru не открыто"},
      {"an empty window from a document shown from a string",
       window("about:blank", "about:blank", true),
       false,
       {},
       "пустое окно со страницы about: не открыто"},
      {"an empty window from an unknown document",
       window("", "", false),
       false,
       {},
       "пустое окно со страницы ? не открыто"},
      {"a foreign page's click opening a window for a third site",
       window("https://c.ru/", sso, true),
       false,
       {"open https://c.ru/"},
       "ссылка со страницы https://sso.b.ru отдана Windows: https://c.ru"},
      {"a foreign page's script opening a window for a third site",
       window("https://c.ru/", sso, false),
       false,
       {},
       "ссылка со страницы https://sso.b.ru не отдана Windows без нажатия пользователя: "
       "https://c.ru"},
      {"a data: window",
       window("data:text/html,<b>x</b>", panel, true),
       false,
       {},
       "окно для data: не открыто"},
      {"a blob: window",
       window("blob:https://a.ru/1-2", panel, true),
       false,
       {},
       "окно для blob: не открыто"},
      {"a javascript: window",
       window("javascript:alert(1)", panel, true),
       false,
       {},
       "окно для javascript: не открыто"},
      {"a file: window",
       window("file:///etc/passwd", panel, true),
       false,
       {},
       "окно для file: не открыто"},
      // Inside a pop-up of the program.
      {"a pop-up's own page",
       inPopup("https://a.ru/print/2", "https://a.ru/print", true),
       true,
       {},
       ""},
      {"a pop-up filled by its opener", inPopup("about:blank", "", false), true, {}, ""},
      {"a server's redirect in a pop-up within the server",
       inPopup("https://a.ru/print/3", "https://a.ru/print", false, true),
       true,
       {},
       ""},
      {"a redirect in a pop-up to another site",
       inPopup(sso, "https://a.ru/print", false, true),
       false,
       {},
       "переадресация во всплывающем окне на https://sso.b.ru отменена"},
      {"a user's link in a pop-up redirected to another site",
       inPopup(sso, "https://a.ru/print", true, true),
       false,
       {},
       "переадресация во всплывающем окне на https://sso.b.ru отменена"},
      {"a user's link in a pop-up to another site",
       inPopup("https://b.ru/", "https://a.ru/print", true),
       false,
       {"open https://b.ru/"},
       "ссылка из всплывающего окна отдана Windows: https://b.ru"},
      {"the opener sending an empty pop-up to another site",
       inPopup("https://evil.example/", "about:blank", false),
       false,
       {},
       "ссылка из всплывающего окна не отдана Windows без нажатия пользователя: "
       "https://evil.example"},
      {"a pop-up sent to a data: address",
       inPopup("data:text/html,x", "about:blank", false),
       false,
       {},
       "переход во всплывающем окне к data: отменён"},
      {"a pop-up's window for the panel",
       window("https://a.ru/x", "https://a.ru/print", true, true),
       true,
       {},
       ""},
      {"a pop-up's window for another site",
       window("https://b.ru/", "https://a.ru/print", false, true),
       false,
       {},
       "ссылка из всплывающего окна не отдана Windows без нажатия пользователя: https://b.ru"},
      {"a user's click in a pop-up opening a window for another site",
       window("https://b.ru/", "https://a.ru/print", true, true),
       false,
       {"open https://b.ru/"},
       "ссылка из всплывающего окна отдана Windows: https://b.ru"},
      {"an empty pop-up's empty window",
       window("", "about:blank", false, true),
       false,
       {},
       "пустое окно со страницы about: не открыто"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    EXPECT_EQ(host->FireNavigationStarting(c.r), c.allowed);
    EXPECT_EQ(desktop.calls, c.wantDesktop) << desktop.Calls();
    std::vector<std::string> lines = log();
    if (c.wantLog.empty()) {
      // Some cases expect a hand-over but name no log line, to keep the table short. The log is
      // checked for being empty only when nothing was handed over either.
      if (c.wantDesktop.empty()) {
        EXPECT_EQ(lines, std::vector<std::string>());
      }
    } else {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), c.wantLog);
    }
  }
}

// Where the engine cannot tell a form from a link, the panel page's bridge
// announces its form to another site before the submission, the program
// answers, and exactly the one navigation that follows goes on in the
// window; everything else to another site is handed over as a link is.
TEST_F(App, AnAnnouncedFormOfThePanelGoesOnWhereTheEngineCannotTellForms) {
  const std::string sso = "https://sso.b.ru/login";
  const std::string panel = "https://a.ru/orders";
  struct Step {
    std::string announceFrom;  // a "form" message for sso from there; empty: none
    std::string url;           // the user's navigation that follows, from the panel
    bool wantAllowed;
  };
  struct Case {
    const char* name;
    bool tellsForms;
    Page shown;
    std::vector<Step> steps;
  };
  // The message names the address the form will be sent to. It carries no token, so the app judges
  // it by the page that sent it.
  const std::string ann = R"({"type":"form","url":")" + sso + R"("})";
  // The announcement covers one navigation and is used up by the next one, even if that goes
  // elsewhere: after c.ru the form's own address is no longer let through. The query is left out
  // of the comparison, because a GET form writes its fields there, but the path has to agree.
  // Foreign and built-in pages can't announce anything. An engine that recognises forms itself
  // makes the announcement pointless, and it is ignored.
  const Case cases[] = {
      {"the announced form goes on", false, Page::Panel, {{panel, sso, true}}},
      {"a GET form writes its own query",
       false,
       Page::Panel,
       {{panel, sso + "?user=x&next=%2F", true}}},
      {"exactly one navigation", false, Page::Panel, {{panel, sso, true}, {"", sso, false}}},
      {"no word, no form: a frame's click to the top looks the same",
       false,
       Page::Panel,
       {{"", sso, false}}},
      {"the word is for the next navigation only",
       false,
       Page::Panel,
       {{panel, "https://c.ru/", false}, {"", sso, false}}},
      {"another address on the same site",
       false,
       Page::Panel,
       {{panel, "https://sso.b.ru/x", false}}},
      {"a foreign page cannot announce", false, Page::Panel, {{"https://sso.b.ru/", sso, false}}},
      {"a built-in page cannot announce", false, Page::Offline, {{"about:blank", sso, false}}},
      {"an engine that tells forms needs no word", true, Page::Panel, {{panel, sso, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Tells the app which kind of engine it has. The hook has to be set again after each SetUp,
    // which clears it.
    prepareHost = [&](browser::FakeBrowserHost& h) { h.tellsForms = c.tellsForms; };
    onPanel();
    for (const Step& st : c.steps) {
      // The page that is shown counts for the announcement. It is set back to the panel before the
      // navigation, so both kinds of case are judged alike from there.
      a.nav.page = c.shown;
      host->calls.clear();
      desktop.calls.clear();
      if (!st.announceFrom.empty()) {
        host->FireMessage(ann, st.announceFrom);
        // The held submission goes on whatever the answer, when the program
        // hears the page at all.
        if (a.trusted(st.announceFrom)) {
          EXPECT_EQ(host->calls,
                    std::vector<std::string>{"execute script " + std::string(formAnswerScript())});
        }
      }
      a.nav.page = Page::Panel;
      browser::NavigationRequest r;
      r.url = st.url;
      r.source = panel;
      r.userInitiated = true;
      EXPECT_EQ(host->FireNavigationStarting(r), st.wantAllowed) << st.url;
      // What does not go on is handed over as a link of the panel's.
      EXPECT_EQ(desktop.Saw("open " + st.url), !st.wantAllowed) << desktop.Calls();
    }
  }
}

// A document at "about:blank" is a foreign page's, even while a built-in
// page is on show (which has no links): a foreign page can empty the main
// document and click from there.
TEST_F(App, ABlankDocumentIsNeverTheProgramsOwn) {
  // A click of the user to another site from a blank document. The same request is sent twice
  // below, first with the setup page on show and then with the panel.
  browser::NavigationRequest r;
  r.url = "https://c.ru/";
  r.source = "about:blank";
  r.userInitiated = true;
  onPanel();
  // The setup page has "about:blank" as its address too. By the address the two can't be told
  // apart, so the app treats the request as coming from a foreign page.
  a.showSetup("", "");
  host->calls.clear();
  EXPECT_FALSE(host->FireNavigationStarting(r));
  EXPECT_EQ(log().back(), "ссылка со страницы about: отдана Windows: https://c.ru");
  a.openApp("https://a.ru/");
  // One press allows one hand-over from a page that isn't the panel's. The first click has used up
  // its own, so without a new press the second would be refused for another reason than the one
  // tested.
  host->FireMessage(R"({"type":"press"})", "https://a.ru/");
  EXPECT_FALSE(host->FireNavigationStarting(r));
  EXPECT_EQ(log().back(), "ссылка со страницы about: отдана Windows: https://c.ru");
  EXPECT_EQ(desktop.Count("open https://c.ru/"), 2);
}

TEST_F(App, TheLinuxProgramNamesItsOwnSystem) {
  // The word stands after "отдана" in the log line, so it is kept in the form that the sentence
  // needs.
  a.os.systemName = "системе";
  onPanel();
  host->FireMessage(R"({"type":"open","url":"https://b.ru/x"})", "https://a.ru/");
  EXPECT_EQ(log().back(), "внешняя ссылка отдана системе: https://b.ru");
}

// A document's messages are bounded in any one second, by count and by
// size; past the bound they are dropped unread, and the drop is logged once
// per document load.
TEST_F(App, ADocumentsMessagesAreBoundedInRate) {
  const std::string dropped =
      "страница https://a.ru шлёт больше 50 сообщений или 1 МБ в секунду — лишние пропускаются";
  // Makes a title message of exactly `size` bytes. The beginning is t.size() bytes and the end
  // two, so the filler is what remains; `size` must be at least their sum, or the subtraction
  // would wrap round to a huge number.
  auto title = [](std::size_t size) {
    std::string t = R"({"type":"title","title":")";
    return t + std::string(size - t.size() - 2, 'x') + R"("})";
  };
  struct Case {
    const char* name;
    int count;
    std::size_t size;   // bytes of each
    std::int64_t step;  // nanoseconds between them
    int wantTaken;
  };
  // The bounds are 50 messages and 1,048,576 bytes in a second. 16 * 65,536 is exactly the limit,
  // so the 17th is dropped. Of 64,000 bytes 16 fit, making 1,024,000, and one more would be too
  // much. At 20 such messages a second 16 are taken, so 200 of them, ten seconds' worth, give 160.
  // At a hundred a second, 200 last two seconds and give 2 * 50 = 100.
  const Case cases[] = {
      {"fifty at once", 50, 40, 0, 50},
      {"the fifty-first at once", 51, 40, 0, 50},
      {"a flood of small ones", 1000, 40, 0, 50},
      {"fifty a second, for a minute", 3000, 40, kSecond / 50, 3000},
      {"a hundred a second", 200, 40, kSecond / 100, 100},
      {"a MiB at once", 16, 65536, 0, 16},
      {"past a MiB at once", 17, 65536, 0, 16},
      {"64,000 characters in a loop", 1000, 64000, 0, 16},
      {"64,000 characters every 50 ms", 200, 64000, kSecond / 20, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    const std::string msg = title(c.size);
    ASSERT_EQ(msg.size(), c.size);
    int taken = 0;
    for (int i = 0; i < c.count; ++i) {
      // A title that is taken sets the caption and so adds a desktop call. Comparing the number of
      // calls before and after tells whether this message was read.
      std::size_t before = desktop.calls.size();
      host->FireMessage(msg, "https://a.ru/");
      if (desktop.calls.size() > before) ++taken;
      // The time moves on after the message, so the first is sent at the starting time and a step
      // of 0 puts all of them into one instant.
      clock += c.step;
    }
    EXPECT_EQ(taken, c.wantTaken);
    std::vector<std::string> lines = log();
    // One line for any number of dropped messages. A line for each would let a page fill the log
    // with the very flood that the limit stops.
    EXPECT_EQ(lines, c.wantTaken < c.count ? std::vector<std::string>{dropped}
                                           : std::vector<std::string>{});
  }
}

// A document the program does not hear, and a flood, are each logged once
// per document load, whichever side dropped them; the next load logs afresh.
TEST_F(App, ARefusedOrDroppedDocumentIsLoggedOncePerLoad) {
  const std::string foreign = "https://sso.b.ru/login?state=secret";
  const std::string refusedLine =
      "сообщения со страницы https://sso.b.ru пропускаются: это не страница «Тарвены»";
  const std::string droppedLine =
      "страница https://sso.b.ru шлёт больше 50 сообщений или 1 МБ в секунду — лишние пропускаются";
  onPanel();
  for (int load = 0; load < 3; ++load) {
    SCOPED_TRACE(load);
    for (int i = 0; i < 500; ++i) {
      host->FireMessage(R"({"type":"open","url":"https://c.ru/"})", foreign);
      // An engine can count and drop messages on its own side and report just that it did. This
      // way has to share the one log line with the app's own limit.
      host->FireMessagesDropped(foreign);
    }
    EXPECT_TRUE(desktop.calls.empty()) << desktop.Calls();
    // Its end changes nothing; the next load, its own script's, starts
    // afresh. A pop-up's load is another window's.
    host->FireNavigation({true, browser::LoadFailure::Unknown, std::nullopt});
    // A navigation in a pop-up is allowed but isn't a load of the main window. It must not reset
    // the marks that say what has been logged.
    browser::NavigationRequest popup;
    popup.url = "https://a.ru/print";
    popup.popup = true;
    EXPECT_TRUE(host->FireNavigationStarting(popup));
    // Sent after the completion and after the pop-up's load. Both leave the marks as they were, so
    // this adds no line.
    host->FireMessagesDropped(foreign);
    browser::NavigationRequest next;
    next.url = foreign;
    next.source = foreign;
    // With no click this counts as the page's own navigation, which may go on. Its start, not its
    // end, opens the next load and lets both lines be written again.
    EXPECT_TRUE(host->FireNavigationStarting(next));
  }
  std::vector<std::string> want;
  // Three loads with two lines each, in the order in which they first came up: first the refusal,
  // then the flood.
  for (int load = 0; load < 3; ++load) {
    want.push_back(refusedLine);
    want.push_back(droppedLine);
  }
  EXPECT_EQ(log(), want);
}

// The host is told which documents may post, and how much: the server's,
// in the form a browser writes, and the built-in pages'.
TEST_F(App, TheHostIsToldTheMessagePolicy) {
  struct Case {
    std::string server;
    std::vector<std::string> wantOrigins;
  };
  // The built-in pages are loaded from strings and post from about:blank, so that origin is in
  // each list. A server name outside ASCII is listed in both forms, as typed and in the encoded
  // form that a browser writes; with only the typed form its pages would not be heard.
  const Case cases[] = {
      {"", {"about:blank"}},
      {"https://a.ru", {"about:blank", "https://a.ru"}},
      {"http://127.0.0.1:8080", {"about:blank", "http://127.0.0.1:8080"}},
      {"https://[::1]:8443", {"about:blank", "https://[::1]:8443"}},
      {"https://пример.рф", {"about:blank", "https://пример.рф", "https://xn--e1afmkfd.xn--p1ai"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    SetUp();
    start(c.server);
    EXPECT_EQ(host->policy.origins, c.wantOrigins);
    EXPECT_EQ(host->policy.perSecond, 50);
    // The host and the app use the same numbers, 50 messages and 1 MiB a second, so neither side
    // drops what the other would accept.
    EXPECT_EQ(host->policy.bytesPerSecond, 1048576u);
  }
  // A new server is heard from then on.
  SetUp();
  start();
  // The policy is given to the host again when the server changes. With the old list the new
  // server's page couldn't send anything until the next start.
  host->FireMessage(R"({"type":"connect","token":")" + std::string(kToken) +
                        R"(","server":"b.ru","view":"full"})",
                    "about:blank");
  EXPECT_EQ(host->policy.origins, (std::vector<std::string>{"about:blank", "https://b.ru"}));
}

TEST_F(App, APageCannotFillTheDiskThroughTheLog) {
  onPanel();
  const std::string longType(70000, 'x');
  host->FireMessage(R"({"type":")" + std::string(60000, 'x') + R"("})", "https://a.ru/");
  ASSERT_EQ(log().size(), 1u);
  // The type comes from the page and can be of any length. It is cut to 200 characters with a mark
  // for the rest, so one message of 60,000 gives one short line.
  EXPECT_EQ(log()[0], "команда \"" + std::string(200, 'x') + "…\" без ключа отклонена");
  // A page posting in a loop, as fast as the bound lets it: the log is
  // rotated during the run.
  const std::string msg = R"({"type":")" + std::string(150, 'y') + R"("})";
  for (int i = 0; i < 9000; ++i) {
    // At 50 messages a second this is a step of 20 ms, just slow enough for none to be dropped.
    // Each message is refused and leaves a line, which is the fastest a page can make the log
    // grow.
    clock += kSecond / kMessagesPerSecond;
    host->FireMessage(msg, "https://a.ru/");
  }
  // The log may pass its limit by the slack, and by a little more for the lines of the moment,
  // before it is moved aside.
  EXPECT_LE(sys::FileSize(a.files.logPath), kLogLimit + kLogSlack + 1000);
  // The full log was kept under another name and not thrown away. Its size above the limit shows
  // that the move came from reaching the limit.
  EXPECT_GT(sys::FileSize(a.files.logPath + ".old"), kLogLimit);
}

TEST_F(App, SettingsThatCouldNotBeReadAreKeptBesideTheNewOnes) {
  // The server is readable, but the window's x is a string where a number is expected. The
  // settings are taken as a whole or not at all, so the server comes out empty as well.
  const std::string broken = R"({"server":"https://a.ru","window":{"x":"1"}})";
  ASSERT_TRUE(sys::CreateDirs(sys::DirName(a.files.cfgPath)).ok());
  ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath, broken).ok());
  // A kept file from an earlier time. It has to give way to the newer one, as the check after the
  // first save shows.
  ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath + ".bad", "older").ok());
  a.loadConfig();
  EXPECT_EQ(a.cfg.Server, "");
  EXPECT_EQ(log().back().rfind("настройки не прочитаны (", 0), 0u);
  // Untouched until something is saved; then kept as .bad.
  EXPECT_EQ(sys::ReadFile(a.files.cfgPath).data, broken);
  // The first save puts the unreadable file aside before it writes. Saving straight over it would
  // destroy the one copy of what the user had configured.
  a.saveConfig();
  EXPECT_EQ(sys::ReadFile(a.files.cfgPath + ".bad").data, broken);
  EXPECT_EQ(saved(), conf::EncodeConfig(a.cfg));
  // By now the settings file is a good one. A second save that moved it aside again would replace
  // the kept original with it.
  a.saveConfig();
  EXPECT_EQ(sys::ReadFile(a.files.cfgPath + ".bad").data, broken);
}

// --- frames, pop-ups and hand-overs ---

// A new window is judged by the document that asked for it. Where the engine
// names the frame with a page of its own, that frame decides; where it
// cannot tell, the top document asked only right after the user pressed
// something in it.
TEST_F(App, TheFrameThatAsksDecides) {
  using browser::NavigationRequest;
  const std::string panel = "https://a.ru/orders";
  const std::string ad = "https://ad.example/frame?id=7";
  struct Case {
    const char* name;
    std::string url;
    // Nothing here means that the engine doesn't say which frame asked. An empty or "about:"
    // address means that it does, but that the frame has no page of its own to judge by. In both
    // situations a recent press decides.
    std::optional<std::string> frame;
    std::optional<double> pressedSecondsAgo;  // a press in the panel's top document
    // The document that reports the press. A report from another site or from a built-in page
    // doesn't count for the panel.
    std::string pressFrom = "https://a.ru/orders";
    bool user = false;
    bool popup = false;
    bool allowed = false;
    std::vector<std::string> wantDesktop{};
    std::string wantLog{};
  };
  // A frame with an address decides by that address: the panel's may open an empty window, an
  // advertising one may not, even right after a press. Where the frame isn't known, a press in the
  // panel up to about a second before counts: 0.3 seconds is recent enough, 1.2 is not. The
  // engine's own word that the user acted doesn't replace the press there. A pop-up gains nothing
  // from a press in the main window. For another site the same rule decides whether the panel
  // asked or a foreign frame.
  const Case cases[] = {
      {"the panel's print pop-up, the frame named", "", panel, {}, panel, false, false, true},
      {"the panel's print pop-up where the engine names no frame, just after a click",
       "",
       {},
       0.3,
       panel,
       false,
       false,
       true},
      {"the same a second and more after the click",
       "",
       {},
       1.2,
       panel,
       false,
       false,
       false,
       {},
       "пустое окно со страницы https://a.ru не открыто"},
      {"the same with no press at all",
       "",
       {},
       {},
       panel,
       true,
       false,
       false,
       {},
       "пустое окно со страницы https://a.ru не открыто"},
      {"an empty frame, just after a click", "about:blank", "about:blank", 0.1, panel, false, false,
       true},
      {"an empty frame, no click",
       "",
       "about:blank",
       {},
       panel,
       true,
       false,
       false,
       {},
       "пустое окно со страницы about: не открыто"},
      {"a srcdoc frame, no click",
       "",
       "about:srcdoc",
       {},
       panel,
       false,
       false,
       false,
       {},
       "пустое окно со страницы about: не открыто"},
      {"a frame the engine could not read, just after a click", "", "", 0.0, panel, false, false,
       true},
      {"an advertising frame, just after a click in the top document",
       "",
       ad,
       0.1,
       panel,
       true,
       false,
       false,
       {},
       "пустое окно со страницы https://ad.example не открыто"},
      {"a foreign top document claiming a press",
       "",
       {},
       0.1,
       "https://sso.b.ru/",
       true,
       false,
       false,
       {},
       "пустое окно со страницы https://a.ru не открыто"},
      {"a press claimed from a page shown from a string",
       "",
       {},
       0.1,
       "about:blank",
       true,
       false,
       false,
       {},
       "пустое окно со страницы https://a.ru не открыто"},
      {"a pop-up asking, just after a click in the main window",
       "",
       {},
       0.1,
       panel,
       true,
       true,
       false,
       {},
       "пустое окно со страницы https://a.ru не открыто"},
      {"an advertising frame's window for the panel's page",
       "https://a.ru/x",
       ad,
       {},
       panel,
       false,
       false,
       true},
      {"an advertising frame's click for its own site",
       "https://ad.example/land",
       ad,
       {},
       panel,
       true,
       false,
       false,
       {"open https://ad.example/land"},
       "ссылка со страницы https://ad.example отдана Windows: https://ad.example"},
      {"an advertising frame's script for its own site",
       "https://ad.example/land",
       ad,
       0.1,
       panel,
       false,
       false,
       false,
       {},
       "ссылка со страницы https://ad.example не отдана Windows без нажатия пользователя: "
       "https://ad.example"},
      {"the panel's script for another site, no frame named, just after a click",
       "https://b.ru/",
       {},
       0.2,
       panel,
       false,
       false,
       false,
       {"open https://b.ru/"},
       "внешняя ссылка отдана Windows: https://b.ru"},
      {"the same with no click",
       "https://b.ru/",
       {},
       {},
       panel,
       false,
       false,
       false,
       {},
       "ссылка со страницы https://a.ru не отдана Windows без нажатия пользователя: https://b.ru"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    if (c.pressedSecondsAgo) {
      host->FireMessage(R"({"type":"press"})", c.pressFrom);
      // The cast turns seconds with a fraction into whole nanoseconds: 1.2 becomes 1,200,000,000.
      // The press is stamped with the time before this step.
      clock += static_cast<std::int64_t>(*c.pressedSecondsAgo * kSecond);
    }
    NavigationRequest r;
    r.newWindow = true;
    r.url = c.url;
    // The source is the top document even when a frame asks, which is why it can't decide alone.
    r.source = c.popup ? "https://a.ru/print" : panel;
    r.frame = c.frame;
    r.userInitiated = c.user;
    r.popup = c.popup;
    // 0 is the main window and any other number a pop-up. The number tells pop-ups apart where the
    // app keeps account per window.
    r.window = c.popup ? 3 : 0;
    // Only what the request itself writes: a claimed press from a foreign
    // document is refused, and logged, before it.
    const auto before = static_cast<std::ptrdiff_t>(log().size());
    EXPECT_EQ(host->FireNavigationStarting(r), c.allowed);
    EXPECT_EQ(desktop.calls, c.wantDesktop) << desktop.Calls();
    std::vector<std::string> lines = log();
    // Drops the lines written before the request, so that the refusal of a foreign page's press
    // isn't taken for the outcome of the request.
    lines.erase(lines.begin(), lines.begin() + before);
    if (c.wantLog.empty()) {
      EXPECT_EQ(lines, std::vector<std::string>());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.wantLog});
    }
  }
}

// An advertising frame that loops after one click: one hand-over and one
// log line; each further press of the user's gives one more. The panel's
// own links are not counted.
TEST_F(App, OnePressGivesAtMostOneHandOver) {
  const std::string panel = "https://a.ru/orders";
  onPanel();
  // One try to reach another site. With window 0 a frame in the panel asks for a new window; any
  // other number is a link inside that pop-up. Each returns false, since the address never opens
  // in the program itself, so the tests tell a hand-over by the desktop's calls.
  auto attempt = [&](const std::string& url, std::uint64_t window, const std::string& frame) {
    browser::NavigationRequest r;
    r.url = url;
    r.userInitiated = true;  // the engine keeps calling them the user's
    r.window = window;
    if (window == 0) {
      r.newWindow = true;
      r.source = panel;
      r.frame = frame;
    } else {
      r.popup = true;
      r.source = frame;
    }
    return host->FireNavigationStarting(r);
  };
  host->FireMessage(R"({"type":"press"})", panel);
  for (int i = 0; i < 40; ++i) {
    // Even numbers give a web address and odd ones a mail address. The first is handed over and
    // uses up the press, the second is refused and logged, and the other 38 are refused in silence
    // whatever their kind.
    EXPECT_FALSE(attempt(
        i % 2 ? "mailto:x" + std::to_string(i) + "@c.ru" : "https://c.ru/" + std::to_string(i), 0,
        "https://ad.example/f"));
  }
  EXPECT_EQ(desktop.calls, std::vector<std::string>{"open https://c.ru/0"});
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "ссылка со страницы https://ad.example отдана Windows: https://c.ru",
                       "ссылка со страницы https://ad.example не отдана Windows без нажатия "
                       "пользователя: mailto:"}));
  // A pop-up is a document of its own: one line of its own, no hand-over
  // without a new press.
  EXPECT_FALSE(attempt("https://d.ru/", 5, "https://a.ru/print"));
  // A second try from the same pop-up. The refusal has been logged for this document already, so
  // the number of lines stays at three.
  EXPECT_FALSE(attempt("https://d.ru/2", 5, "https://a.ru/print"));
  EXPECT_EQ(log().size(), 3u);
  EXPECT_EQ(log().back(),
            "ссылка из всплывающего окна не отдана Windows без нажатия пользователя: https://d.ru");
  // The panel's own links go as before, and spend no press.
  for (int i = 0; i < 3; ++i) {
    // An "open" message from the panel is heard because of where it comes from. It needs no press,
    // so three in a row all go through.
    host->FireMessage(R"({"type":"open","url":"https://b.ru/)" + std::to_string(i) + R"("})",
                      panel);
  }
  EXPECT_EQ(desktop.Count("open https://b.ru/"), 3);
  // A new press: one more hand-over, from whichever document.
  desktop.calls.clear();
  clock += 5 * kSecond;
  host->FireMessage(R"({"type":"press"})", panel);
  // The pop-up comes first and takes the press, so the frame's try right after it gets nothing. A
  // press belongs to the user and not to a document, and whichever asks first uses it.
  EXPECT_FALSE(attempt("https://d.ru/3", 5, "https://a.ru/print"));
  EXPECT_FALSE(attempt("https://c.ru/again", 0, "https://ad.example/f"));
  EXPECT_EQ(desktop.calls, std::vector<std::string>{"open https://d.ru/3"});
  // A foreign page's press counts for nothing.
  host->FireMessage(R"({"type":"press"})", "https://ad.example/f");
  // The press before this came from the frame's own page and is refused. If it counted, a page
  // could announce presses by itself and open addresses without end.
  EXPECT_FALSE(attempt("https://c.ru/more", 0, "https://ad.example/f"));
  EXPECT_EQ(desktop.calls.size(), 1u);
}

// A pop-up shows the server's pages, or the empty page a panel page opened,
// and nothing else: whatever its engine reports it shows, the program says
// whether it stays.
TEST_F(App, APopupKeepsToTheServer) {
  struct Case {
    const char* name;
    std::string uri;
    bool cancelled;
    bool keep;
    std::string wantLog;
  };
  const Case cases[] = {
      {"a page of the server", "https://a.ru/print?id=1", false, true, ""},
      {"the server's address written otherwise", "HTTPS://A.RU:443/print", false, true, ""},
      {"the empty page it was opened with", "about:blank", false, true, ""},
      {"an address the engine could not read", "", false, true, ""},
      {"a page of the server after a cancelled navigation", "https://a.ru/print", true, true, ""},
      {"the empty page after a cancelled navigation", "about:blank", true, false, ""},
      {"another site, after a commit or a redirect", "https://ad.example/win?session=secret", false,
       false, "всплывающее окно со страницей https://ad.example закрыто"},
      {"a document written by a foreign opener, which took its address", "https://ad.example/frame",
       false, false, "всплывающее окно со страницей https://ad.example закрыто"},
      {"another port of the server's host", "https://a.ru:8443/", false, false,
       "всплывающее окно со страницей https://a.ru:8443 закрыто"},
      {"plain http to an https server", "http://a.ru/print", false, false,
       "всплывающее окно со страницей http://a.ru закрыто"},
      {"a data: document", "data:text/html,<form>", false, false,
       "всплывающее окно со страницей data: закрыто"},
      {"another site after a cancelled navigation", "https://ad.example/", true, false,
       "всплывающее окно со страницей https://ad.example закрыто"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    // The values are the pop-up's number, the address it shows and whether a navigation was
    // cancelled. The host closes the pop-up when the answer is false.
    EXPECT_EQ(host->FirePopupDocument({7, c.uri, c.cancelled}), c.keep);
    std::vector<std::string> lines = log();
    if (c.wantLog.empty()) {
      EXPECT_EQ(lines, std::vector<std::string>());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.wantLog});
    }
  }
}

// A built-in page's commands count only with the key of the load the
// program made: not with an earlier page's, and nothing counts by the
// address alone.
TEST_F(App, TheBuiltInPagesAreKnownByTheirLoad) {
  int made = 0;
  // Numbered keys make each load's key predictable. The first built-in page below gets key1
  // although the panel was opened before it, so opening the panel takes no key.
  a.os.newKey = [&made] { return "key" + std::to_string(++made) + std::string(29, '0'); };
  onPanel();
  a.showOffline("сервер не отвечает", "");
  const std::string first = "key1" + std::string(29, '0');
  a.showSetup("", "");
  const std::string second = "key2" + std::string(29, '0');
  EXPECT_EQ(a.token, second);
  EXPECT_NE(host->calls.back().find(second), std::string::npos);
  // The page is rendered with the new key alone. An old one in its text would let the page send
  // commands that are then refused.
  EXPECT_EQ(host->calls.back().find(first), std::string::npos);
  host->calls.clear();
  // A command that was still under way from the page before. Its key was right for that load, but
  // the setup page has replaced it, so no navigation may follow.
  host->FireMessage(R"({"type":"retry","token":")" + first + R"("})", "about:blank");
  EXPECT_EQ(log().back(), "команда \"retry\" без ключа отклонена");
  EXPECT_EQ(host->calls, std::vector<std::string>());
  // An empty pop-up, say, shares the built-in page's address.
  host->FireMessage(R"({"type":"open","url":"https://evil.example/"})", "about:blank");
  EXPECT_EQ(log().back(), "сообщение \"open\" не со страницы «Тарвены» — пропущено");
  EXPECT_EQ(desktop.Count("open"), 0);
  // The page's own title is no concern of anybody's, and no log's.
  std::size_t lines = log().size();
  host->FireMessage(R"({"type":"title","title":"Тарвена: Админка"})", "about:blank");
  EXPECT_EQ(log().size(), lines);
  // The key of the load that is on show works, which proves that the refusals above came from the
  // outdated key and not from the address about:blank.
  host->FireMessage(R"({"type":"cancel","token":")" + second + R"("})", "about:blank");
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/"});
}

}  // namespace
