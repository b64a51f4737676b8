// The GTK desktop in a real window: the events of the whole session reach
// the main window's handlers from the loop.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "internal/win/desktop_gtk.h"
#include "internal/win/testing_gtk.h"
#include "internal/win/win.h"

namespace {

using gtktest::spinUntil;

// Lets whatever is already due run.
void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class SessionEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    static int classes = 0;
    std::string cls = "TarvenaDesktopTest" + std::to_string(++classes);
    ASSERT_EQ(win::System().RegisterClass(cls, 1, 0xFFFFFF), "");
    win::CreateResult r = win::System().CreateWindow(cls, "test");
    ASSERT_EQ(r.error, "");
    hwnd = r.hwnd;
    win::Handlers h;
    h.onSessionEnd = [this] { ++ends; };
    h.onResume = [this] { ++resumes; };
    h.onDestroy = [] {};
    win::System().SetHandlers(hwnd, h);
  }
  void TearDown() override {
    win::System().SetHandlers(hwnd, win::Handlers{});
    win::System().DestroyWindow(hwnd);
    drain();
  }

  win::Handle hwnd = 0;
  int ends = 0;
  int resumes = 0;
};

TEST_F(SessionEvents, TheSignalsOfASessionsEndReachTheMainWindow) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    int before = ends;
    // Without the program's own handling the signal would end this test.
    ASSERT_EQ(raise(sig), 0);
    EXPECT_TRUE(spinUntil([&] { return ends == before + 1; }));
    drain();
    EXPECT_EQ(ends, before + 1);
  }
  EXPECT_EQ(resumes, 0);
}

TEST_F(SessionEvents, TheNetworkComingBackReachesTheMainWindow) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  g_signal_emit_by_name(monitor, "network-changed", FALSE);
  drain();
  EXPECT_EQ(resumes, 0);
  g_signal_emit_by_name(monitor, "network-changed", TRUE);
  drain();
  EXPECT_EQ(resumes, 1);
  EXPECT_EQ(ends, 0);
}

TEST_F(SessionEvents, AWindowWithoutHandlersHearsNothing) {
  win::System().SetHandlers(hwnd, win::Handlers{});
  ASSERT_EQ(raise(SIGTERM), 0);
  g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
  // The signal's source needs a turn or two of the loop.
  spinUntil([] { return false; }, 200);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(resumes, 0);
}

TEST_F(SessionEvents, AQuestionWhoseWindowGoesEndsWithNoAnswer) {
  // The session's end destroys the window while a Yes/No question is up:
  // the box goes with it, and the question comes back unanswered.
  g_timeout_add(
      300,
      [](gpointer h) -> gboolean {
        win::System().DestroyWindow(*static_cast<win::Handle*>(h));
        return G_SOURCE_REMOVE;
      },
      &hwnd);
  EXPECT_EQ(win::System().MessageBox(hwnd, "Тарвена: Админка", "Закрыть?",
                                     {win::BoxIcon::Warning, win::BoxButtons::YesNo, true}),
            win::Answer::NoBox);
  hwnd = 0;
}

TEST(WindowIcon, TheThemesIconElseThePictureElseNone) {
  const std::string mark = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                           R"(<rect width="16" height="16" fill="#2a6"/></svg>)";
  struct Case {
    const char* name;
    std::string icon, image;
    const char* wantName;  // the theme's icon the window names; null: none
    bool wantPicture;
  };
  const Case cases[] = {
      {"installed", "open-menu-symbolic", mark, "open-menu-symbolic", false},
      {"not installed", "tarvena-admin-not-installed", mark, nullptr, true},
      {"a picture nobody can read", "tarvena-admin-not-installed", "not a picture", nullptr, false},
      {"nothing", "", "", nullptr, false},
  };
  static int classes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    win::detail::SetWindowIcon(c.icon, c.image);
    std::string cls = "TarvenaIconTest" + std::to_string(++classes);
    ASSERT_EQ(win::System().RegisterClass(cls, 1, 0xFFFFFF), "");
    win::CreateResult r = win::System().CreateWindow(cls, "icon");
    ASSERT_EQ(r.error, "");
    auto* window = reinterpret_cast<GtkWindow*>(r.hwnd);
    const char* name = gtk_window_get_icon_name(window);
    if (c.wantName == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      EXPECT_STREQ(name, c.wantName);
    }
    EXPECT_EQ(gtk_window_get_icon(window) != nullptr, c.wantPicture);
    win::System().DestroyWindow(r.hwnd);
    drain();
  }
  win::detail::SetWindowIcon("", "");
}

}  // namespace
