// Which page is shown, against recording fakes: the outcome of a
// navigation, outages and downloads, and what goes on in the window or is
// handed to the system when a page, a frame or a pop-up asks for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "cmd/admin/testing.h"
#include "internal/browser/host_fake.h"
#include "internal/sys/files.h"
#include "internal/win/desktop_fake.h"

namespace {

using sys::JoinPath;

TEST_F(App, TheNavigationOutcomeMovesThePageState) {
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
    host->documentSource = c.source;
    host->FireNavigation(c.nav);
    EXPECT_EQ(a.nav.page, c.wantPage);
    EXPECT_EQ(a.nav.lastURL, c.wantLast);
    EXPECT_EQ(log(), c.wantLog);
    EXPECT_EQ(host->calls, c.wantHost) << host->Calls();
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
  host->FireNavigation({false, browser::LoadFailure::Cancelled, std::nullopt});
  EXPECT_EQ(a.nav.page, Page::Panel);
  EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(App, AnOutageRetriesTheFailedAddress) {
  onPanel();
  host->documentSource = {"https://a.ru/orders", ""};
  host->FireNavigation({false, browser::LoadFailure::CannotConnect, std::nullopt});
  ASSERT_EQ(a.nav.page, Page::Offline);
  host->calls.clear();
  host->FireMessage(R"({"type":"retry","token":")" + std::string(kToken) + R"("})", "about:blank");
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/orders"});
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
  struct Step {
    Kind kind;
    std::uint64_t id = 0;
    browser::Navigation n{};
  };
  const browser::Navigation aborted{false, LoadFailure::ConnectionAborted, std::nullopt};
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
    EXPECT_EQ(host->Count("execute script"), c.wantScripts) << host->Calls();
  }
}

// A link that downloads a file ends its navigation aborted, with no answer
// of the server's, and the engine tells of the download only afterwards;
// a refused connection can end the same way. The panel waits a moment for
// the download before it calls it an outage.
TEST_F(App, AnAbortedNavigationThatBecomesADownloadIsNoOutage) {
  using browser::LoadFailure;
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
      r.url = to;
      r.redirect = true;
      ASSERT_TRUE(host->FireNavigationStarting(r));
    }
    host->calls.clear();
    host->FireNavigation({false, LoadFailure::ConnectionAborted, 0});
    EXPECT_EQ(a.nav.page, Page::Panel) << "shown at once";
    EXPECT_TRUE(desktop.Saw("timer " + std::to_string(kDownloadTimer) + " " +
                            std::to_string(kDownloadWait) + " ms"))
        << desktop.Calls();
    if (c.timerFirst) desktop.handlers.onTimer(kDownloadTimer);
    if (c.download != nullptr) host->FireDownloadStarting(c.download);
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
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "the program's" : "the user's");
    SetUp();
    onPanel();
    host->FireNavigation({false, LoadFailure::ConnectionAborted, std::nullopt});
    if (own) {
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
    desktop.handlers.onTimer(kDownloadTimer);
    EXPECT_EQ(a.nav.page, Page::Panel);
    EXPECT_EQ(log(), std::vector<std::string>{});
  }
  // Refused: the offline page at once.
  SetUp();
  onPanel();
  host->documentSource = {"https://a.ru/", ""};
  host->FireNavigation({false, LoadFailure::CannotConnect, std::nullopt});
  EXPECT_EQ(a.nav.page, Page::Offline);
}

TEST_F(App, AWakeUpAndTheOfflinePagesOwnRetryStartOneNavigation) {
  const std::string retry = R"({"type":"retry","token":")" + std::string(kToken) + R"("})";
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
      EXPECT_EQ(desktop.calls, std::vector<std::string>{"caption " + s.wantCaption});
    }
  }
  // The offline page and the setup page have the program's caption and
  // forget the foreign page; the panel's title then comes as it is.
  arrive("https://sso.b.ru/", true);
  arrive("https://sso.b.ru/", false);
  EXPECT_EQ(desktop.calls.back(), "caption Тарвена: Админка");
  EXPECT_FALSE(a.nav.foreign);
  // The offline page's retry goes to the server, where the user was.
  host->calls.clear();
  host->FireMessage(R"({"type":"retry","token":")" + std::string(kToken) + R"("})", "about:blank");
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/"});
  host->FireMessage(R"({"type":"title","title":"Заказы"})", "https://a.ru/");
  EXPECT_EQ(desktop.calls.back(), "caption Заказы");
}

// --- what pages ask for ---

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
  auto nav = [](std::string url, std::string source, bool user, bool redirect = false) {
    NavigationRequest r;
    r.url = std::move(url);
    r.source = std::move(source);
    r.userInitiated = user;
    r.redirect = redirect;
    return r;
  };
  auto form = [&](std::string url, std::string source) {
    NavigationRequest r = nav(std::move(url), std::move(source), true);
    r.form = true;
    return r;
  };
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
  auto inPopup = [&](std::string url, std::string source, bool user, bool redirect = false) {
    NavigationRequest r = nav(std::move(url), std::move(source), user, redirect);
    r.popup = true;
    return r;
  };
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
  const std::string ann = R"({"type":"form","url":")" + sso + R"("})";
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
    prepareHost = [&](browser::FakeBrowserHost& h) { h.tellsForms = c.tellsForms; };
    onPanel();
    for (const Step& st : c.steps) {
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
  browser::NavigationRequest r;
  r.url = "https://c.ru/";
  r.source = "about:blank";
  r.userInitiated = true;
  onPanel();
  a.showSetup("", "");
  host->calls.clear();
  EXPECT_FALSE(host->FireNavigationStarting(r));
  EXPECT_EQ(log().back(), "ссылка со страницы about: отдана Windows: https://c.ru");
  a.openApp("https://a.ru/");
  host->FireMessage(R"({"type":"press"})", "https://a.ru/");
  EXPECT_FALSE(host->FireNavigationStarting(r));
  EXPECT_EQ(log().back(), "ссылка со страницы about: отдана Windows: https://c.ru");
  EXPECT_EQ(desktop.Count("open https://c.ru/"), 2);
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
    std::optional<std::string> frame;
    std::optional<double> pressedSecondsAgo;  // a press in the panel's top document
    std::string pressFrom = "https://a.ru/orders";
    bool user = false;
    bool popup = false;
    bool allowed = false;
    std::vector<std::string> wantDesktop{};
    std::string wantLog{};
  };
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
      clock += static_cast<std::int64_t>(*c.pressedSecondsAgo * kSecond);
    }
    NavigationRequest r;
    r.newWindow = true;
    r.url = c.url;
    r.source = c.popup ? "https://a.ru/print" : panel;
    r.frame = c.frame;
    r.userInitiated = c.user;
    r.popup = c.popup;
    r.window = c.popup ? 3 : 0;
    // Only what the request itself writes: a claimed press from a foreign
    // document is refused, and logged, before it.
    const auto before = static_cast<std::ptrdiff_t>(log().size());
    EXPECT_EQ(host->FireNavigationStarting(r), c.allowed);
    EXPECT_EQ(desktop.calls, c.wantDesktop) << desktop.Calls();
    std::vector<std::string> lines = log();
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
  EXPECT_FALSE(attempt("https://d.ru/2", 5, "https://a.ru/print"));
  EXPECT_EQ(log().size(), 3u);
  EXPECT_EQ(log().back(),
            "ссылка из всплывающего окна не отдана Windows без нажатия пользователя: https://d.ru");
  // The panel's own links go as before, and spend no press.
  for (int i = 0; i < 3; ++i) {
    host->FireMessage(R"({"type":"open","url":"https://b.ru/)" + std::to_string(i) + R"("})",
                      panel);
  }
  EXPECT_EQ(desktop.Count("open https://b.ru/"), 3);
  // A new press: one more hand-over, from whichever document.
  desktop.calls.clear();
  clock += 5 * kSecond;
  host->FireMessage(R"({"type":"press"})", panel);
  EXPECT_FALSE(attempt("https://d.ru/3", 5, "https://a.ru/print"));
  EXPECT_FALSE(attempt("https://c.ru/again", 0, "https://ad.example/f"));
  EXPECT_EQ(desktop.calls, std::vector<std::string>{"open https://d.ru/3"});
  // A foreign page's press counts for nothing.
  host->FireMessage(R"({"type":"press"})", "https://ad.example/f");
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
    EXPECT_EQ(host->FirePopupDocument({7, c.uri, c.cancelled}), c.keep);
    std::vector<std::string> lines = log();
    if (c.wantLog.empty()) {
      EXPECT_EQ(lines, std::vector<std::string>());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.wantLog});
    }
  }
}

// The setup page tells how the window menu is reached in the words of the
// system the program runs on; with none, the page keeps its own.
TEST_F(App, TheSetupPageSaysHowTheMenuIsReachedOnThisSystem) {
  for (const std::string menu : {"", "нажмите кнопку «Меню»"}) {
    SCOPED_TRACE(menu);
    SetUp();
    desktop = win::FakeDesktop();
    a.os.menuPlace = menu;
    a.run();
    pageData first = setupData("", "full", "", false);
    first.Menu = menu;
    EXPECT_TRUE(host->Saw(setupPageFor(first))) << host->Calls();

    // And when the user asks for it from the panel.
    a.cfg.Server = "https://a.ru";
    host->calls.clear();
    EXPECT_TRUE(desktop.handlers.onCommand(kCmdServer));
    pageData asked = setupData("https://a.ru", "full", "", true);
    asked.Menu = menu;
    EXPECT_EQ(host->calls, std::vector<std::string>{setupPageFor(asked)});
  }
}

}  // namespace
