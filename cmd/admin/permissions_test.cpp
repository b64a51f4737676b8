// The pages' requests for permissions: who is asked, who is refused without
// a question, and how long an answer holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/testing.h"
#include "internal/browser/host_fake.h"
#include "internal/win/desktop_fake.h"

namespace {

using browser::Permission;
using browser::PermissionRequest;

constexpr char kServer[] = "https://a.ru:8443";

// A running program on a panel page of the server.
class Permissions : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    start(kServer);
  }

  // The page at `source` asks for `kind`; the program's answer.
  bool ask(Permission kind, const std::string& source) {
    return host->FirePermissionRequested({kind, source, 0});
  }
  int boxes() const { return desktop.Count("box "); }
  bool logged(const std::string& line) {
    for (const std::string& l : log()) {
      if (l == line) return true;
    }
    return false;
  }
};

TEST_F(Permissions, TheServersPageGetsTheUsersAnswerKeptForTheRun) {
  struct {
    win::Answer answer;
    bool granted;
    const char* logLine;
  } cases[] = {
      {win::Answer::Yes, true,
       "разрешение «показывать уведомления» для https://a.ru:8443 дано пользователем"},
      {win::Answer::No, false,
       "разрешение «показывать уведомления» для https://a.ru:8443 не дано пользователем"},
  };
  for (const auto& c : cases) {
    SetUp();
    desktop.answers = {c.answer};
    EXPECT_EQ(ask(Permission::Notifications, std::string(kServer) + "/orders?id=7"), c.granted);
    ASSERT_EQ(boxes(), 1) << desktop.Calls();
    // The question names the site, not the page's path, and what it asks
    // for; No is what Enter chooses.
    EXPECT_TRUE(desktop.Saw(
        "box owner 1 warning yes-no, second default title Тарвена: Админка text Сайт "
        "https://a.ru:8443 запрашивает разрешение: показывать уведомления.\n\nРазрешить? Ответ "
        "действует до закрытия программы."))
        << desktop.Calls();
    EXPECT_TRUE(logged(c.logLine));
    // Another page of the same site asking the same: the answer holds,
    // without a question.
    desktop.answers = {win::Answer::Yes, win::Answer::Yes};
    EXPECT_EQ(ask(Permission::Notifications, std::string(kServer) + "/log"), c.granted);
    EXPECT_EQ(boxes(), 1);
  }
}

TEST_F(Permissions, EachKindIsAskedForItself) {
  desktop.answers = {win::Answer::Yes, win::Answer::No};
  EXPECT_TRUE(ask(Permission::Camera, kServer));
  EXPECT_FALSE(ask(Permission::Location, kServer));
  EXPECT_TRUE(ask(Permission::Camera, kServer));
  EXPECT_FALSE(ask(Permission::Location, kServer));
  EXPECT_EQ(boxes(), 2);
  EXPECT_NE(desktop.Calls().find("запрашивает разрешение: определять ваше местоположение."),
            std::string::npos)
      << desktop.Calls();
}

TEST_F(Permissions, APageThatIsNotTheServersIsRefusedWithoutAQuestion) {
  struct {
    const char* source;
    const char* site;  // as the log names it
  } cases[] = {
      {"https://b.ru:8443/ad", "https://b.ru:8443"},  // another host
      {"https://a.ru/ad", "https://a.ru"},            // another port
      {"http://a.ru:8443/ad", "http://a.ru:8443"},    // another scheme
      {"about:blank", "about:"},                      // a frame written by a script
      {"", "неизвестного сайта"},                     // the engine could not tell
  };
  for (const auto& c : cases) {
    SetUp();
    desktop.answers = {win::Answer::Yes};
    EXPECT_FALSE(ask(Permission::Microphone, c.source)) << c.source;
    EXPECT_EQ(boxes(), 0) << c.source;
    EXPECT_TRUE(logged(std::string("запрос разрешения «использовать микрофон» со страницы ") +
                       c.site + " отклонён: это не страница сервера"))
        << c.source;
  }
}

TEST_F(Permissions, NoBoxMeansNoLeaveAndNothingKept) {
  desktop.answers = {};  // the box cannot be shown
  EXPECT_FALSE(ask(Permission::Clipboard, kServer));
  EXPECT_TRUE(
      logged("разрешение «читать буфер обмена» для https://a.ru:8443 не дано: вопрос не "
             "показан"));
  desktop.answers = {win::Answer::Yes};
  EXPECT_TRUE(ask(Permission::Clipboard, kServer));
  EXPECT_EQ(boxes(), 2);
}

}  // namespace
