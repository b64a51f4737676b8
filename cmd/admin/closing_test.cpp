// Closing against recording fakes: the panel page asked for unsaved work,
// the one question, a close before the browser is there, and the end of the
// session.
#include <gtest/gtest.h>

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

TEST_F(App, ClosingAsksThePanelAndListsWhatIsUnsaved) {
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
    desktop.placement = {1, 2, 801, 602, true, true};
    onPanel();
    desktop.answers = {win::Answer::Yes};
    desktop.handlers.onClose();
    EXPECT_EQ(host->calls,
              std::vector<std::string>{"execute script " + std::string(unsavedScript())});
    EXPECT_TRUE(desktop.Saw("timer 1 1500 ms"));
    EXPECT_TRUE(a.closing.asked);
    a.onUnsaved(items(c.count));
    if (!c.lines.empty()) {
      EXPECT_TRUE(
          desktop.Saw("box owner 1 warning yes-no, second default title Тарвена: Админка text Не "
                      "записаны изменения:" +
                      c.lines + "\n\nЗакрыть программу без сохранения?"))
          << desktop.Calls();
    }
    EXPECT_TRUE(desktop.destroyed);
    EXPECT_TRUE(desktop.timers.empty());
    EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Window, (conf::Placement{1, 2, 800, 600, true}));
  }
}

TEST_F(App, NoKeepsTheWindowAndASecondCloseAsksAgain) {
  onPanel();
  desktop.answers = {win::Answer::No};
  desktop.handlers.onClose();
  desktop.handlers.onClose();  // while waiting: ignored
  EXPECT_EQ(host->Count("execute script"), 1);
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  EXPECT_FALSE(desktop.destroyed);
  EXPECT_FALSE(a.closing.asked);
  EXPECT_TRUE(desktop.timers.empty());
  EXPECT_EQ(sys::FileSize(a.files.cfgPath), -1);
  desktop.handlers.onClose();
  EXPECT_EQ(host->Count("execute script"), 2);
}

TEST_F(App, ACloseWhileTheQuestionIsShownIsIgnored) {
  onPanel();
  desktop.answers = {win::Answer::No};
  desktop.whileBoxShown = [&](const std::string&) { desktop.handlers.onClose(); };
  desktop.handlers.onClose();
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  EXPECT_EQ(host->Count("execute script"), 1);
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
    desktop.answers = {c.answer, win::Answer::Yes, win::Answer::Yes};
    int nested = 0;
    desktop.whileBoxShown = [&](const std::string&) {
      // A page answering in a loop, and every other way to ask again.
      for (int i = 0; i < 50; ++i) host->FireMessage(unsaved, "https://a.ru/");
      desktop.handlers.onClose();
      (void)desktop.handlers.onSessionEndQuery();
      ++nested;
    };
    if (c.sessionAsks) {
      EXPECT_FALSE(desktop.handlers.onSessionEndQuery());
    } else {
      desktop.handlers.onClose();
    }
    host->FireMessage(unsaved, "https://a.ru/");
    EXPECT_EQ(desktop.Count("box"), 1) << desktop.Calls();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(host->Count("execute script"), 1);
    EXPECT_EQ(desktop.destroyed, c.wantDestroyed);
    EXPECT_FALSE(a.closing.onShow);
    if (c.wantDestroyed) continue;
    // The user stayed: nothing is pending, a late answer asks nothing, and
    // the next close asks the page again.
    EXPECT_FALSE(a.closing.asked);
    EXPECT_FALSE(a.closing.sessionEnding);
    desktop.whileBoxShown = nullptr;
    host->FireMessage(unsaved, "https://a.ru/");
    EXPECT_EQ(desktop.Count("box"), 1);
    desktop.handlers.onClose();
    EXPECT_EQ(host->Count("execute script"), 2);
  }
}

TEST_F(App, TheTimerClosesAPageThatDoesNotAnswer) {
  onPanel();
  desktop.handlers.onClose();
  desktop.handlers.onTimer(kCloseTimer);
  EXPECT_TRUE(desktop.destroyed);
  EXPECT_TRUE(host->ShuttingDown());
  // The answer that comes too late, and a script after the end, do nothing.
  host->ExecuteScript("x");
  EXPECT_EQ(host->calls.back(), "execute script dropped");
}

TEST_F(App, AnUnsavedAnswerWithNoCloseAskedChangesNothing) {
  onPanel();
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  EXPECT_TRUE(desktop.calls.empty()) << desktop.Calls();
  EXPECT_FALSE(desktop.destroyed);
}

TEST_F(App, AnUnreadablePlacementIsNotSaved) {
  onPanel();
  desktop.placement.ok = false;
  a.cfg.Window = conf::Placement{1, 1, 300, 300, false};
  a.finish();
  EXPECT_EQ(sys::FileSize(a.files.cfgPath), -1);
  EXPECT_TRUE(desktop.destroyed);
}

// --- before the browser is there ---

TEST_F(App, ACloseWhileTheBrowserIsMadeHidesTheWindowAndEndsWithoutAPage) {
  desktop.placement = {5, 6, 705, 506, false, true};
  prepareHost = [&](browser::FakeBrowserHost& h) {
    h.whileAttaching = [&] {
      ASSERT_FALSE(a.ready);
      desktop.handlers.onClose();
      // Other events leave the unready browser alone.
      desktop.handlers.onSize();
      desktop.handlers.onMove();
      desktop.handlers.onFocus();
      EXPECT_FALSE(desktop.handlers.onCommand(kCmdReload));
      desktop.placement = {0, 0, 900, 900, true, true};
    };
  };
  a.run();
  EXPECT_EQ(host->calls,
            (std::vector<std::string>{"attach 1 profile " + JoinPath(a.files.dataDir, "WebView2"),
                                      "shutting down"}))
      << host->Calls();
  // The placement of the moment of the close is the one kept.
  EXPECT_EQ(desktop.Count("get placement"), 1);
  EXPECT_TRUE(desktop.Saw("show hide"));
  EXPECT_TRUE(desktop.Saw("destroy"));
  EXPECT_TRUE(desktop.Saw("quit 0"));
  EXPECT_EQ(a.cfg.Window, (conf::Placement{5, 6, 700, 500, false}));
  EXPECT_EQ(saved(), conf::EncodeConfig(a.cfg));
  EXPECT_EQ(a.nav.page, Page::None);
}

TEST_F(App, AWindowClosedBeforeTheBrowserIsMadeEndsTheProgramAfterFiveSeconds) {
  desktop.placement = {5, 6, 705, 506, false, true};
  prepareHost = [&](browser::FakeBrowserHost& h) {
    h.whileAttaching = [&] {
      desktop.handlers.onClose();
      // A second close does not start the five seconds again.
      desktop.handlers.onClose();
      EXPECT_EQ(desktop.Count("timer 3 5000 ms"), 1);
      desktop.handlers.onTimer(kEarlyCloseTimer);
    };
  };
  EXPECT_EQ(exitCode([&] { a.run(); }), 0);
  EXPECT_EQ(log(), std::vector<std::string>{
                       "окно закрыто, а встроенный браузер всё ещё не создан — программа "
                       "завершается"});
  EXPECT_EQ(a.cfg.Window, (conf::Placement{5, 6, 700, 500, false}));
  EXPECT_EQ(saved(), conf::EncodeConfig(a.cfg));
  EXPECT_EQ(host->Count("navigate"), 0);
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
      for (const auto& i : c.unsaved) items += (items.empty() ? "\"" : ",\"") + i + "\"";
      host->FireMessage(R"({"type":"unsaved","items":[)" + items + "]}", "https://a.ru/");
      EXPECT_EQ(desktop.Count("box"), c.unsaved.empty() ? 0 : 1);
    }
    std::vector<std::string> holds;
    for (const auto& call : desktop.calls) {
      if (call.rfind("session end", 0) == 0) holds.push_back(call);
    }
    EXPECT_EQ(holds, c.wantHolds);
    EXPECT_EQ(desktop.destroyed, c.wantDestroyed);
    if (c.wantDestroyed) {
      EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Window, (conf::Placement{1, 2, 800, 600, false}));
    }
    EXPECT_FALSE(a.closing.sessionEnding && !c.wantDestroyed);
  }
}

TEST_F(App, TheEndOfTheSessionWaitsNoLongerThanAClose) {
  onPanel();
  EXPECT_FALSE(desktop.handlers.onSessionEndQuery());
  // Asked again while the panel is silent: still held, asked once.
  EXPECT_FALSE(desktop.handlers.onSessionEndQuery());
  EXPECT_EQ(host->Count("execute script"), 1);
  desktop.handlers.onTimer(kCloseTimer);
  EXPECT_TRUE(desktop.destroyed);
  EXPECT_TRUE(host->ShuttingDown());
}

TEST_F(App, AnEndOfTheSessionDuringTheQuestionNamesWhatIsUnsaved) {
  onPanel();
  desktop.answers = {win::Answer::No};
  bool held = true;
  desktop.whileBoxShown = [&](const std::string&) { held = !desktop.handlers.onSessionEndQuery(); };
  desktop.handlers.onClose();
  host->FireMessage(R"({"type":"unsaved","items":["Заказ 7"]})", "https://a.ru/");
  EXPECT_TRUE(held);
  EXPECT_TRUE(desktop.Saw("session end held: Не записаны изменения в панели «Тарвены»: Заказ 7"))
      << desktop.Calls();
  EXPECT_EQ(desktop.Count("box"), 1);
  EXPECT_EQ(host->Count("execute script"), 1);
  // The user stayed: the session is let go and the next close asks again.
  EXPECT_EQ(desktop.sessionHold, "");
  EXPECT_FALSE(desktop.destroyed);
}

TEST_F(App, TheSessionsCertainEndSavesThePlacementWithoutAsking) {
  desktop.placement = {1, 2, 801, 602, true, true};
  onPanel();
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
    h.whileAttaching = [&] { desktop.handlers.onSessionEnd(); };
  };
  a.run();
  EXPECT_TRUE(desktop.Saw("show hide"));
  EXPECT_TRUE(desktop.Saw("quit 0"));
  EXPECT_EQ(a.cfg.Window, (conf::Placement{5, 6, 700, 500, false}));
  EXPECT_EQ(saved(), conf::EncodeConfig(a.cfg));
}

// --- commands that leave the panel's page ---

// The reload, the view toggle and the server address ask the panel as a
// close does, and go on only when nothing is unsaved, the user says Yes, or
// the page has not answered in time; No leaves everything as it was.
TEST_F(App, CommandsThatLeaveThePanelAskItFirst) {
  const std::string ask = "execute script " + std::string(unsavedScript());
  struct Command {
    const char* name;
    win::Command id;
    std::string question;
    std::string wantRun;  // the browser call of the command itself
  };
  const Command commands[] = {
      {"reload", kCmdReload, "Обновить страницу без сохранения?",
       "execute script location.reload()"},
      {"view", kCmdView, "Перейти к компактному виду без сохранения?", "navigate https://a.ru/m"},
      {"server", kCmdServer, "Перейти к выбору сервера без сохранения?",
       setupPageFor(setupData("https://a.ru", "full", "", true))},
  };
  enum class Outcome { NothingUnsaved, Yes, No, NoAnswer };
  for (const auto& c : commands) {
    for (Outcome o : {Outcome::NothingUnsaved, Outcome::Yes, Outcome::No, Outcome::NoAnswer}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(o)));
      SetUp();
      desktop = win::FakeDesktop();
      onPanel();
      EXPECT_TRUE(desktop.handlers.onCommand(c.id));
      EXPECT_EQ(host->calls, std::vector<std::string>{ask});
      EXPECT_EQ(desktop.calls, std::vector<std::string>{"timer 1 1500 ms"});
      switch (o) {
        case Outcome::NothingUnsaved:
          host->FireMessage(R"({"type":"unsaved","items":[]})", "https://a.ru/");
          break;
        case Outcome::Yes:
        case Outcome::No:
          desktop.answers = {o == Outcome::Yes ? win::Answer::Yes : win::Answer::No};
          host->FireMessage(R"({"type":"unsaved","items":["Заказ 7"]})", "https://a.ru/");
          EXPECT_TRUE(desktop.Saw(
              "box owner 1 warning yes-no, second default title Тарвена: Админка text Не "
              "записаны изменения:\n• Заказ 7\n\n" +
              c.question))
              << desktop.Calls();
          break;
        case Outcome::NoAnswer: desktop.handlers.onTimer(kCloseTimer); break;
      }
      const bool ran = o != Outcome::No;
      EXPECT_EQ(host->calls.size(), ran ? 2U : 1U) << host->Calls();
      if (ran) {
        EXPECT_EQ(host->calls.back(), c.wantRun);
      }
      EXPECT_EQ(a.cfg.View, c.id == kCmdView && ran ? conf::View::Compact : conf::View::Full);
      // The window stays, nothing waits, and the next command asks again.
      EXPECT_FALSE(desktop.destroyed);
      EXPECT_TRUE(desktop.timers.empty());
      EXPECT_FALSE(a.closing.asked);
      if (a.nav.page != Page::Panel) continue;
      host->calls.clear();
      desktop.handlers.onCommand(c.id);
      EXPECT_EQ(host->calls, std::vector<std::string>{ask});
    }
  }
}

TEST_F(App, TheViewQuestionNamesTheViewItGoesTo) {
  onPanel();
  a.cfg.View = conf::View::Compact;
  desktop.answers = {win::Answer::No};
  desktop.handlers.onCommand(kCmdView);
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  EXPECT_TRUE(desktop.calls.back().ends_with("\n\nПерейти к полной версии без сохранения?"))
      << desktop.Calls();
  EXPECT_EQ(a.cfg.View, conf::View::Compact);
}

TEST_F(App, TheBuiltInPagesLetCommandsGoOnWithoutAsking) {
  for (bool offline : {false, true}) {
    for (win::Command id : {kCmdReload, kCmdView, kCmdServer}) {
      SCOPED_TRACE(std::string(offline ? "offline " : "setup ") + std::to_string(id));
      SetUp();
      start(offline ? "https://a.ru" : "");
      if (offline) {
        host->FireNavigation({false, browser::LoadFailure::CannotConnect, std::nullopt});
        ASSERT_EQ(a.nav.page, Page::Offline);
        host->calls.clear();
        desktop.calls.clear();
      }
      EXPECT_TRUE(desktop.handlers.onCommand(id));
      EXPECT_EQ(host->Count("execute script"), 0) << host->Calls();
      EXPECT_FALSE(host->calls.empty());
      EXPECT_FALSE(desktop.Saw("timer 1 1500 ms"));
      EXPECT_FALSE(a.closing.asked);
    }
  }
}

// One question at a time, whatever asks: while a command's question waits
// for the page or is on show, a close, another command, a reload key and
// the timer leave it alone; the user's answer goes to the command that
// asked.
TEST_F(App, WhileACommandAsksNothingElseDoes) {
  onPanel();
  auto askAgain = [&] {
    desktop.handlers.onClose();
    EXPECT_TRUE(desktop.handlers.onCommand(kCmdServer));
    EXPECT_TRUE(desktop.handlers.onCommand(kCmdView));
    EXPECT_TRUE(host->FireAcceleratorKey({0x74, false, false, false}));
  };
  desktop.handlers.onCommand(kCmdReload);
  askAgain();
  EXPECT_EQ(host->Count("execute script"), 1);
  desktop.answers = {win::Answer::Yes};
  desktop.whileBoxShown = [&](const std::string&) {
    askAgain();
    desktop.handlers.onTimer(kCloseTimer);
  };
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  EXPECT_EQ(desktop.Count("box"), 1);
  EXPECT_EQ(host->calls.back(), "execute script location.reload()") << host->Calls();
  EXPECT_EQ(host->Count("execute script"), 2);
  EXPECT_FALSE(desktop.destroyed);
  EXPECT_EQ(a.cfg.View, conf::View::Full);
  EXPECT_EQ(a.nav.page, Page::Panel);
  // The close asks afresh, with its own question.
  desktop.whileBoxShown = nullptr;
  desktop.answers = {win::Answer::No};
  desktop.handlers.onClose();
  host->FireMessage(R"({"type":"unsaved","items":["a"]})", "https://a.ru/");
  EXPECT_TRUE(desktop.calls.back().ends_with("\n\nЗакрыть программу без сохранения?"));
  EXPECT_FALSE(desktop.destroyed);
}

// A session's end while a command asks turns the command into the close:
// the session waits for nothing else, and a reload would only hold it.
TEST_F(App, TheEndOfTheSessionTurnsACommandThatAsksIntoTheClose) {
  const std::string checking =
      "session end held: Проверяем, нет ли в панели «Тарвены» несохранённых изменений";
  enum class When { PageSilent, PageAnswersNothing, DuringTheQuestion };
  struct Case {
    const char* name;
    When when;
    win::Answer answer;
    bool wantDestroyed;
    std::string wantHold;  // the last hold
  };
  const Case cases[] = {
      {"the page never answers", When::PageSilent, win::Answer::NoBox, true, checking},
      {"nothing unsaved", When::PageAnswersNothing, win::Answer::NoBox, true, checking},
      {"during the question, yes", When::DuringTheQuestion, win::Answer::Yes, true,
       "session end held: Не записаны изменения в панели «Тарвены»: Заказ 7"},
      {"during the question, no", When::DuringTheQuestion, win::Answer::No, false,
       "session end let go"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    desktop = win::FakeDesktop();
    desktop.placement = {1, 2, 801, 602, false, true};
    onPanel();
    desktop.handlers.onCommand(kCmdReload);
    bool held = false;
    switch (c.when) {
      case When::PageSilent:
        held = !desktop.handlers.onSessionEndQuery();
        desktop.handlers.onTimer(kCloseTimer);
        break;
      case When::PageAnswersNothing:
        held = !desktop.handlers.onSessionEndQuery();
        host->FireMessage(R"({"type":"unsaved","items":[]})", "https://a.ru/");
        break;
      case When::DuringTheQuestion:
        desktop.answers = {c.answer};
        desktop.whileBoxShown = [&](const std::string&) {
          held = !desktop.handlers.onSessionEndQuery();
        };
        host->FireMessage(R"({"type":"unsaved","items":["Заказ 7"]})", "https://a.ru/");
        EXPECT_EQ(desktop.Count("box"), 1);
        break;
    }
    EXPECT_TRUE(held);
    EXPECT_EQ(host->Count("execute script"), 1) << host->Calls();
    EXPECT_EQ(host->Count("execute script location.reload()"), 0);
    EXPECT_EQ(desktop.destroyed, c.wantDestroyed);
    std::vector<std::string> holds;
    for (const auto& call : desktop.calls) {
      if (call.rfind("session end", 0) == 0) holds.push_back(call);
    }
    ASSERT_FALSE(holds.empty());
    EXPECT_EQ(holds.back(), c.wantHold);
    if (c.wantDestroyed) {
      EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Window, (conf::Placement{1, 2, 800, 600, false}));
      continue;
    }
    // The user stayed: the session is let go, and the reload is forgotten.
    EXPECT_FALSE(a.closing.asked);
    EXPECT_FALSE(a.closing.sessionEnding);
    desktop.handlers.onClose();
    EXPECT_EQ(host->Count("execute script"), 2);
  }
}

// The page goes away before it answers (it navigated, or the server
// failed): the wait ends and the command acts on what is on show then.
TEST_F(App, ACommandWhosePageWentAwayGoesOnAfterTheWait) {
  onPanel();
  host->documentSource = {"https://a.ru/orders", ""};
  desktop.handlers.onCommand(kCmdReload);
  host->FireNavigation({false, browser::LoadFailure::CannotConnect, std::nullopt});
  ASSERT_EQ(a.nav.page, Page::Offline);
  host->calls.clear();
  desktop.handlers.onTimer(kCloseTimer);
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://a.ru/orders"});
  EXPECT_FALSE(desktop.destroyed);
  EXPECT_FALSE(a.closing.asked);
  EXPECT_TRUE(desktop.timers.empty());
}

}  // namespace
