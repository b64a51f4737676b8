// The main window's events and the menu's commands against recording fakes:
// what each event does, when commands run, the view toggle, reload and the
// About box.
#include <gtest/gtest.h>

#include <functional>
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

// Each row fires one handler on a fresh fixture and compares the complete, ordered call lists of
// both fakes, so an extra call fails a row just as a missing one does. Move, size and focus reach
// the browser only when it is ready, while a DPI change moves the window either way.
TEST_F(App, TheWindowsEventsFollowTheirTable) {
  struct Case {
    const char* name;
    bool ready;
    std::function<void(app&, win::Handlers&)> fire;
    std::vector<std::string> wantHost, wantDesktop;
  };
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
         // While this flag is set, the DPI event that moves the window in the rows above must
         // leave it alone, so both lists stay empty.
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
         // Without this flag the same tick records nothing, as the row before shows. With it,
         // timer 1 finishes the close: the timer is killed, the placement is read while the window
         // still exists, then the window is destroyed and the program quits with 0.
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
    // GoogleTest runs SetUp once per test, not per row, so the loop calls it again to keep one
    // row's flags and page out of the next.
    SetUp();
    desktop = win::FakeDesktop();
    desktop.placement = {0, 0, 800, 600, false, true};
    start();
    // Set after start(), so that the row's value is in force when the event fires. It decides how
    // a close goes: when ready, the window is destroyed; when not, it is hidden and timer 3 is set
    // for 5000 ms.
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
  // The size is 640 by 420 at 96 DPI, scaled by dpi / 96 and rounded down. At 120 DPI that gives
  // 800 by 525; at 100 DPI, 666.67 and 437.5 become 666 and 437.
  for (const Case& c : {Case{96, 640, 420}, Case{120, 800, 525}, Case{144, 960, 630},
                        Case{192, 1280, 840}, Case{100, 666, 437}}) {
    win::Point p = desktop.handlers.onMinTrackSize(c.dpi);
    EXPECT_EQ(p.X, c.w) << c.dpi;
    EXPECT_EQ(p.Y, c.h) << c.dpi;
  }
}

TEST_F(App, MenuCommandsRunOnlyWhenReady) {
  struct Case {
    win::Command command;
    bool ready;
    // What onCommand returns: false both for a known command that comes before the browser is
    // ready and for commands the handler does not take.
    bool handled;
    std::string wantHost;  // the first browser call, if any
  };
  const Case cases[] = {
      // On the panel, both ask the page first.
      {0x1010, true, true, "execute script " + std::string(unsavedScript())},
      {0x1030, true, true, "execute script " + std::string(unsavedScript())},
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
      // ASSERT rather than EXPECT, because the next line reads calls[0], which an empty list does
      // not have.
      ASSERT_FALSE(host->calls.empty());
      // Compares only as many characters as the row gives, so the recorded script may go on after
      // the expected text.
      EXPECT_EQ(host->calls[0].substr(0, c.wantHost.size()), c.wantHost);
    }
  }
}

// A toggle has four effects, checked in turn: the view in memory, the view in the saved file, the
// menu's check mark and the browser's next page. An empty view toggles to compact, just as full
// does.
TEST_F(App, ToggleViewSavesChecksAndOpensTheNewHome) {
  struct Case {
    const char* name;
    std::string server, view;
    Page page;
    std::string wantView;
    std::string wantHost;
  };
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
    a.cfg.View = conf::ParseView(c.view);
    a.nav.page = c.page;
    a.toggleView();
    EXPECT_EQ(conf::ViewName(a.cfg.View), c.wantView);
    // Reads the configuration back from disk, which proves the new view was saved and not just
    // changed in memory.
    EXPECT_EQ(conf::ViewName(conf::Load(a.files.cfgPath).cfg.View), c.wantView);
    EXPECT_TRUE(desktop.Saw(std::string("check 4128 ") + (c.wantView == "compact" ? "on" : "off")));
    if (c.wantHost.empty()) {
      EXPECT_TRUE(host->calls.empty()) << host->Calls();
    } else {
      EXPECT_EQ(host->calls, std::vector<std::string>{c.wantHost});
    }
    // The setup page is not opened with a "navigate" call, and without a server wantHost is empty,
    // where substr(9) would throw.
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
    // Differs from the home address, so the offline row proves that a reload returns to the last
    // page and not to the home page. Rows without a server get it too and still expect the setup
    // page: the server decides, not this address.
    a.nav.lastURL = "https://a.ru/x";
    // Called directly, a reload on the panel runs location.reload() at once; the question about
    // unsaved work comes before it on the menu and key paths.
    a.reload();
    EXPECT_EQ(host->calls, std::vector<std::string>{c.wantHost});
    // A reload must leave the remembered address as it was, whichever page it started from.
    EXPECT_EQ(a.nav.lastURL, "https://a.ru/x");
  }
}

TEST_F(App, AboutNamesVersionServerViewRuntimeAndFolders) {
  for (bool configured : {false, true}) {
    SetUp();
    desktop = win::FakeDesktop();
    // Server and view change together, so two passes cover both wordings of each line in the box.
    start(configured ? "https://a.ru" : "", configured ? conf::View::Compact : conf::View::Full);
    a.about();
    // The list must hold this one box and nothing else. The paths come from a.files, so the
    // expected text follows the fixture's folders.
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

TEST_F(App, WakingUpRetriesAtOnceOnlyFromTheOfflinePage) {
  onPanel();
  desktop.handlers.onResume();
  EXPECT_TRUE(host->calls.empty()) << host->Calls();

  // The document's address at the moment of failure; the retry after waking must go back to it.
  host->documentSource = {"https://a.ru/orders", ""};
  host->FireNavigation({false, browser::LoadFailure::CannotConnect, std::nullopt});
  ASSERT_EQ(a.nav.page, Page::Offline);
  // Drops what the failure itself recorded, so the comparison below sees the retry alone.
  host->calls.clear();
  desktop.handlers.onResume();
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/orders"});
  // The page counts as the panel as soon as the retry starts; no finished navigation has been
  // fired yet.
  EXPECT_EQ(a.nav.page, Page::Panel);
  EXPECT_EQ(log().back(), "компьютер проснулся или сеть вернулась — повтор сразу");

  // The setup page waits for the user.
  SetUp();
  start();
  desktop.handlers.onResume();
  EXPECT_TRUE(host->calls.empty()) << host->Calls();
  EXPECT_EQ(a.nav.page, Page::Setup);
}

// The reload keys of the Windows engine are the program's: each runs the
// reload, which asks the panel first; every other key stays the engine's.
TEST_F(App, TheReloadKeysAreTakenFromTheEngine) {
  constexpr std::uint32_t F5 = 0x74, R = 0x52, P = 0x50, F12 = 0x7B, BrowserRefresh = 0xA8;
  struct Case {
    const char* name;
    // The key code, then Ctrl, Shift and Alt, as the row names show. F5 is taken alone or with
    // either Ctrl or Shift but not both, R needs Ctrl and may add Shift, and Alt leaves the key to
    // the engine.
    browser::KeyPress key;
    bool taken;
  };
  const Case cases[] = {
      {"F5", {F5, false, false, false}, true},
      {"Ctrl+F5", {F5, true, false, false}, true},
      {"Shift+F5", {F5, false, true, false}, true},
      {"Ctrl+R", {R, true, false, false}, true},
      {"Ctrl+Shift+R", {R, true, true, false}, true},
      {"the keyboard's reload key", {BrowserRefresh, false, false, false}, true},
      {"Alt+F5", {F5, false, false, true}, false},
      {"Ctrl+Alt+R", {R, true, false, true}, false},
      {"Ctrl+Shift+F5", {F5, true, true, false}, false},
      {"R", {R, false, false, false}, false},
      {"Shift+R", {R, false, true, false}, false},
      {"Ctrl+P", {P, true, false, false}, false},
      {"F12", {F12, false, false, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    onPanel();
    EXPECT_EQ(host->FireAcceleratorKey(c.key), c.taken);
    if (c.taken) {
      // The question is the only call so far: location.reload() must not run before the page has
      // answered.
      EXPECT_EQ(host->calls,
                std::vector<std::string>{"execute script " + std::string(unsavedScript())});
      // The same flag that lets timer 1 finish a close in the events table, so a pending reload
      // and a pending close share this state.
      EXPECT_TRUE(a.closing.asked);
    } else {
      EXPECT_TRUE(host->calls.empty()) << host->Calls();
      // A key left to the engine must have no side effect on either fake.
      EXPECT_TRUE(desktop.calls.empty()) << desktop.Calls();
    }
  }
}

TEST_F(App, AReloadKeyOnABuiltInPageReloadsItAndBeforeTheBrowserIsReadyIsLeftAlone) {
  const browser::KeyPress f5{0x74, false, false, false};
  start();
  ASSERT_EQ(a.nav.page, Page::Setup);
  EXPECT_TRUE(host->FireAcceleratorKey(f5));
  EXPECT_EQ(host->calls, std::vector<std::string>{setupPageFor(setupData("", "full", "", false))});
  // A built-in page is reloaded without a question, so nothing is left pending.
  EXPECT_FALSE(a.closing.asked);

  SetUp();
  // Has to be set before start(), which attaches the browser. The key then arrives in the middle
  // of attaching, and the handler must return false.
  prepareHost = [&](browser::FakeBrowserHost& h) {
    h.whileAttaching = [&] { EXPECT_FALSE(h.FireAcceleratorKey(f5)); };
  };
  start();
  // The early key must not bring up a message box either.
  EXPECT_EQ(desktop.Count("box"), 0);
}

}  // namespace
