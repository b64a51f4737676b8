// Messages from pages against recording fakes: which source and key each
// message needs, what the built-in pages' commands do, and the bounds on a
// document's messages and on what they put in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "cmd/admin/testing.h"
#include "internal/browser/host_fake.h"
#include "internal/sys/files.h"
#include "internal/win/desktop_fake.h"

namespace {

using sys::JoinPath;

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
    a.nav.page = c.shown;
    host->FireMessage(c.text, c.source);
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
  EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Server, "https://b.ru");
  EXPECT_EQ(a.nav.page, Page::Panel);
  EXPECT_EQ(a.nav.lastURL, "https://b.ru/");
  host->FireMessage(R"({"type":"connect","token":"x","server":"https://c.ru"})", "about:blank");
  EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Server, "https://b.ru");
  EXPECT_EQ(sys::ReadFile(a.files.logPath).data.find(kToken), std::string::npos);
}

TEST_F(App, CancelWithoutAServerStaysOnTheSetupPage) {
  start();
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
         a.toggleView();
         EXPECT_EQ(a.cfg.View, conf::View::Compact);
         EXPECT_TRUE(desktop.Saw("check 4128 on"));
         // And back again, from what is in force rather than from the file.
         a.toggleView();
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
    const std::string blocker = JoinPath(sys::DirName(a.files.logPath), "blocker");
    ASSERT_TRUE(sys::WriteFileSync(blocker, "").ok());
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
      EXPECT_EQ(a.nav.lastURL, "https://a.ru/");
    }
  }
}

TEST_F(App, ALinkThatWindowsCannotOpenIsLogged) {
  onPanel();
  desktop.openError = win::SystemFailure("Нет приложения.");
  host->FireMessage(R"({"type":"open","url":"tel:+7000"})", "https://a.ru/");
  EXPECT_EQ(log().back(), "ссылка tel: не открылась: Нет приложения.");
}

TEST_F(App, TheLinuxProgramNamesItsOwnSystem) {
  a.os.systemName = "системе";
  onPanel();
  host->FireMessage(R"({"type":"open","url":"https://b.ru/x"})", "https://a.ru/");
  EXPECT_EQ(log().back(), "внешняя ссылка отдана системе: https://b.ru");
}

// --- hardening ---

// A page shown from a string is known by the key of its load, never by its
// address, whatever the program shows.
TEST_F(App, PagesShownFromAStringAreNeverTrustedByTheirAddress) {
  for (Page page : {Page::Setup, Page::Offline, Page::Panel, Page::None}) {
    SCOPED_TRACE(pageName(page));
    SetUp();
    onPanel();
    a.nav.page = page;
    for (const char* source : {"about:blank", "data:text/html,x", "ABOUT:blank"}) {
      EXPECT_FALSE(a.trusted(source)) << source;
    }
    // The configured server's pages keep their trust whatever is shown.
    EXPECT_TRUE(a.trusted("https://a.ru/x"));
    EXPECT_FALSE(a.trusted("https://b.ru/"));
    EXPECT_FALSE(a.trusted(""));
  }
}

// A built-in page's commands count only with the key of the load the
// program made: not with an earlier page's, and nothing counts by the
// address alone.
TEST_F(App, TheBuiltInPagesAreKnownByTheirLoad) {
  int made = 0;
  a.os.newKey = [&made] { return "key" + std::to_string(++made) + std::string(29, '0'); };
  onPanel();
  a.showOffline("сервер не отвечает", "");
  const std::string first = "key1" + std::string(29, '0');
  a.showSetup("", "");
  const std::string second = "key2" + std::string(29, '0');
  EXPECT_EQ(a.token, second);
  EXPECT_NE(host->calls.back().find(second), std::string::npos);
  EXPECT_EQ(host->calls.back().find(first), std::string::npos);
  host->calls.clear();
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
  host->FireMessage(R"({"type":"cancel","token":")" + second + R"("})", "about:blank");
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/"});
}

// A document's messages are bounded in any one second, by count and by
// size; past the bound they are dropped unread, and the drop is logged once
// per document load.
TEST_F(App, ADocumentsMessagesAreBoundedInRate) {
  const std::string dropped =
      "страница https://a.ru шлёт больше 50 сообщений или 1 МБ в секунду — лишние пропускаются";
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
      std::size_t before = desktop.calls.size();
      host->FireMessage(msg, "https://a.ru/");
      if (desktop.calls.size() > before) ++taken;
      clock += c.step;
    }
    EXPECT_EQ(taken, c.wantTaken);
    std::vector<std::string> lines = log();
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
      host->FireMessagesDropped(foreign);
    }
    EXPECT_TRUE(desktop.calls.empty()) << desktop.Calls();
    // Its end changes nothing; the next load, its own script's, starts
    // afresh. A pop-up's load is another window's.
    host->FireNavigation({true, browser::LoadFailure::Unknown, std::nullopt});
    browser::NavigationRequest popup;
    popup.url = "https://a.ru/print";
    popup.popup = true;
    EXPECT_TRUE(host->FireNavigationStarting(popup));
    host->FireMessagesDropped(foreign);
    browser::NavigationRequest next;
    next.url = foreign;
    next.source = foreign;
    EXPECT_TRUE(host->FireNavigationStarting(next));
  }
  std::vector<std::string> want;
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
    EXPECT_EQ(host->policy.bytesPerSecond, 1048576u);
  }
  // A new server is heard from then on.
  SetUp();
  start();
  host->FireMessage(R"({"type":"connect","token":")" + std::string(kToken) +
                        R"(","server":"b.ru","view":"full"})",
                    "about:blank");
  EXPECT_EQ(host->policy.origins, (std::vector<std::string>{"about:blank", "https://b.ru"}));
}

// The host drops a longer text before converting it, and hears nothing
// until it is told: its cap is the one the program reads by.
TEST_F(App, TheHostIsToldTheMessageSizeCap) {
  start();
  EXPECT_EQ(host->policy.maxBytes, kMaxMessage);
}

TEST_F(App, APageCannotFillTheDiskThroughTheLog) {
  onPanel();
  const std::string longType(70000, 'x');
  host->FireMessage(R"({"type":")" + std::string(60000, 'x') + R"("})", "https://a.ru/");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0], "команда \"" + std::string(200, 'x') + "…\" без ключа отклонена");
  // A page posting in a loop, as fast as the bound lets it: the log is
  // rotated during the run.
  const std::string msg = R"({"type":")" + std::string(150, 'y') + R"("})";
  for (int i = 0; i < 9000; ++i) {
    clock += kSecond / kMessagesPerSecond;
    host->FireMessage(msg, "https://a.ru/");
  }
  EXPECT_LE(sys::FileSize(a.files.logPath), kLogLimit + kLogSlack + 1000);
  EXPECT_GT(sys::FileSize(a.files.logPath + ".old"), kLogLimit);
}

}  // namespace
