// The run sequence against recording fakes: the window, its menu and
// placement, the browser and its bounded making, and the first page.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// Both call lists are compared whole, so an extra, missing or reordered call fails the test. The
// order matters: the handlers are set before the menu and the first show, and the timer starts
// before the browser attaches. No placement call appears, because with no saved window `run` goes
// straight to the maximised show.
TEST_F(App, AFirstRunOpensMaximisedWithTheMenuAndTheSetupPage) {
  a.run();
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
                               "menu key 4144 Ctrl+F5",
                               "menu key 4144 Shift+F5",
                               "menu key 4144 Ctrl+R",
                               "menu key 4144 Ctrl+Shift+R",
                               "menu key 4144 Reload",
                               "show maximized",
                               "update",
                               "timer 2 60000 ms",
                               "kill timer 2",
                               "caption Тарвена: Админка",
                               "message loop",
                           }))
      << desktop.Calls();
  // The profile folder shows up in the attach line, so it has to be set on the host before
  // `Attach`. The bridge script comes before the page, and the focus moves last.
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

// Each row sets the options and settings first and then makes a complete run, since `run` reads
// the theme, the placement and the server as it goes.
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
  // The expected rectangles hold edges, not sizes: 10, 20, 800, 600 becomes right 10 + 800 = 810
  // and bottom 20 + 600 = 620. The row with width 199 gives right 209; that placement is tried,
  // refused, and followed by the maximised show. In the last row the setup option wins over a
  // server that is already known.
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
    // GoogleTest calls `SetUp` once per test, not per row, so it is repeated here, and the desktop
    // is replaced so that no calls of an earlier row satisfy this one.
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
    // An assertion that ends the test, because the lines below index `size() - 2` and 1; with
    // fewer than two calls they would read outside the vector.
    ASSERT_GE(host->calls.size(), 2u);
    EXPECT_EQ(host->calls[host->calls.size() - 2], c.wantPage);
    // Index 0 is the attach call; tuning comes right after it, before the window is fitted and the
    // script added.
    EXPECT_EQ(host->calls[1], std::string("tune dev tools ") + (c.debug ? "on" : "off") + ", " +
                                  (c.dark ? "dark" : "light"));
    EXPECT_EQ(a.nav.page, c.setup ? Page::Setup : Page::Panel);
    if (!c.setup) {
      EXPECT_EQ(a.nav.lastURL, c.wantPage.substr(9));
    }
    // The flag must be down again after a refused placement as well as after an accepted one.
    EXPECT_FALSE(a.restoring);
  }
}

TEST_F(App, ThePlacementIsAppliedWhileRestoringIsSet) {
  a.cfg.Window = conf::Placement{10, 20, 800, 600, false};
  bool seen = false;
  // A DPI change that the placement causes arrives while it is applied.
  struct spy : win::FakeDesktop {
    app* a = nullptr;
    bool* seen = nullptr;
    // Samples the flag from inside the call, the one moment when it should be up, and raises the
    // DPI event there. The handlers are already in place, because `run` sets them before it
    // restores the placement.
    bool SetPlacement(win::Handle h, const win::Rect& r, bool m) override {
      *seen = a->restoring;
      handlers.onDpiChanged(win::Rect{0, 0, 300, 300});
      return FakeDesktop::SetPlacement(h, r, m);
    }
  } d;
  d.a = &a;
  d.seen = &seen;
  // From here the calls are recorded in `d`, not in the fixture's desktop, so the count below is
  // taken from `d`.
  a.os.desktop = &d;
  a.run();
  // Also proves that the override ran at all; without that, the zero count below would say
  // nothing.
  EXPECT_TRUE(seen);
  EXPECT_EQ(d.Count("move to"), 0) << d.Calls();
}

TEST_F(App, RunFailuresEndInTheFatalBox) {
  struct Case {
    const char* name;
    win::Failure registerError, createError;
    bool attach;
    std::string error;
    std::string owner;
  };
  // The owner is 0 in the first two rows because `hwnd` is assigned only after the window is
  // created; a browser that fails to attach already has window 1 to own the box.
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
    // `run` creates the host itself, so its result is set through this hook and not on an existing
    // object.
    prepareHost = [&](browser::FakeBrowserHost& h) { h.attachResult = c.attach; };
    EXPECT_EQ(exitCode([&] { a.run(); }), 1);
    EXPECT_EQ(log(), std::vector<std::string>{"ошибка WebView2: " + c.error});
    // The box has to be the last desktop call: a fatal failure must not go on to the message loop.
    EXPECT_EQ(desktop.calls.back(),
              kBox + c.owner +
                  " error ok title Тарвена: Админка text Не удалось запустить "
                  "встроенный браузер (Microsoft Edge WebView2):\n" +
                  c.error + "\n\nПодробности — в журнале:\n" + a.files.logPath);
  }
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
    prepareHost = [](browser::FakeBrowserHost& h) { h.holdScripts = true; };
    a.cfg.Server = c.server;
    a.run();
    // The bridge is asked for, but no page comes before it is in place.
    EXPECT_TRUE(host->Saw("add script " + bridgeScript("1.0.0", "windows")));
    // The setup page is not a navigate call, so for that row it is the page state checked next
    // that shows nothing was opened.
    EXPECT_EQ(host->Count("navigate"), 0) << host->Calls();
    EXPECT_EQ(a.nav.page, Page::None);
    // The timer must still be running here, or scripts that never finish would leave the window
    // without a page and without an error.
    EXPECT_NE(std::find(desktop.timers.begin(), desktop.timers.end(), kCreationTimer),
              desktop.timers.end());
    host->FinishScripts();
    EXPECT_EQ(host->calls.end()[-2], c.page);
    EXPECT_EQ(host->calls.back(), "move focus");
    EXPECT_TRUE(desktop.timers.empty()) << "the bound ends with the first page";
  }
}

TEST_F(App, AWindowClosedWhileTheScriptsAreAddedGetsNoPage) {
  prepareHost = [](browser::FakeBrowserHost& h) { h.holdScripts = true; };
  a.cfg.Server = "https://a.ru";
  a.run();
  // `run` has returned and `ready` is set, so this close destroys the window instead of just
  // hiding it.
  desktop.handlers.onClose();
  EXPECT_TRUE(desktop.Saw("destroy"));
  // The held callback comes due only now, with `firstPage` still false, so `showFirstPage` depends
  // on its `ShuttingDown` check to open nothing.
  host->FinishScripts();
  EXPECT_EQ(host->Count("navigate"), 0) << host->Calls();
}

TEST_F(App, TheMakingOfTheBrowserIsBoundedToAMinute) {
  // The bound runs out while the browser is made: the box, as for any
  // failure before the browser is there.
  prepareHost = [&](browser::FakeBrowserHost& h) {
    // Fires the timer from inside `Attach`, while `ready` is still false, which leads to the fatal
    // box and exit code 1.
    h.whileAttaching = [&] { desktop.handlers.onTimer(kCreationTimer); };
  };
  EXPECT_EQ(exitCode([&] { a.run(); }), 1);
  EXPECT_TRUE(desktop.Saw("timer 2 60000 ms"));
  EXPECT_EQ(log(),
            std::vector<std::string>{"ошибка WebView2: встроенный браузер не создан за 60 секунд"});
  // `rfind` with position 0 tests for a prefix: the result is 0 only if the call starts with the
  // box text and owner 1.
  EXPECT_EQ(desktop.calls.back().rfind(std::string(kBox) + "1 error ok", 0), 0u)
      << desktop.calls.back();

  // Or while its scripts are added: the browser is there, and a failure
  // then relaunches the program.
  SetUp();
  desktop = win::FakeDesktop();
  prepareHost = [](browser::FakeBrowserHost& h) { h.holdScripts = true; };
  a.run();
  // The same timer after `run` has set `ready` ends in exit code 0 and a second log line for the
  // relaunch.
  EXPECT_EQ(exitCode([&] { desktop.handlers.onTimer(kCreationTimer); }), 0);
  EXPECT_EQ(log(),
            (std::vector<std::string>{"ошибка WebView2: встроенный браузер не создан за 60 секунд",
                                      "перезапуск программы"}));

  // Once the first page is asked for, the timer means nothing.
  SetUp();
  desktop = win::FakeDesktop();
  start();
  // On Windows a timer message already queued can still arrive after `KillTimer`, so the handler
  // has to tolerate a late one.
  desktop.handlers.onTimer(kCreationTimer);
  EXPECT_TRUE(log().empty());
}

}  // namespace
