// The GTK desktop in real windows on the display: the events of the whole
// session, message boxes, placement, the window menu, timers and another
// start's request to come forward.
#include <dlfcn.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/win/desktop_gtk.h"
#include "internal/win/testing_gtk.h"
#include "internal/win/win.h"

// Last: Xlib's macros (None, Bool, Status) would reach into the headers above.
#include <gdk/gdkx.h>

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
    ASSERT_TRUE(win::System().RegisterClass(cls, 1, 0xFFFFFF).ok());
    win::CreateResult r = win::System().CreateWindow(cls, "test");
    ASSERT_TRUE(r.error.ok());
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
  // A PNG, as the program carries its mark: read without an SVG renderer.
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  gdk_pixbuf_fill(square, 0x22aa66ff);
  gchar* png = nullptr;
  gsize pngSize = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(square, &png, &pngSize, "png", nullptr, nullptr));
  const std::string mark(png, pngSize);
  g_free(png);
  g_object_unref(square);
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
    ASSERT_TRUE(win::System().RegisterClass(cls, 1, 0xFFFFFF).ok());
    win::CreateResult r = win::System().CreateWindow(cls, "icon");
    ASSERT_TRUE(r.error.ok());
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

using win::Answer;
using win::BoxButtons;
using namespace std::string_view_literals;

// Registers a class of this process alone. Each main window listens for
// another start on a socket named after its class in the user's runtime
// folder, which every test run of this user shares.
std::string uniqueClass(const char* prefix) {
  static int n = 0;
  std::string cls = std::string(prefix) + std::to_string(getpid()) + "n" + std::to_string(++n);
  EXPECT_TRUE(win::System().RegisterClass(cls, 1, 0xFFFFFF).ok());
  return cls;
}

// A main window of a class of its own, gone with the test.
struct TestWindow {
  TestWindow() : cls(uniqueClass("TarvenaGtkTest")) {
    win::CreateResult r = win::System().CreateWindow(cls, "Тарвена: Админка");
    EXPECT_TRUE(r.error.ok());
    hwnd = r.hwnd;
  }
  ~TestWindow() {
    if (win::detail::windowOf(hwnd) != nullptr) {
      win::System().SetHandlers(hwnd, win::Handlers{});
      win::System().DestroyWindow(hwnd);
    }
    drain();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  GtkWidget* widget() const { return reinterpret_cast<GtkWidget*>(hwnd); }
  win::detail::Window& record() const { return *win::detail::windowOf(hwnd); }
  // Shown at a place of its own, and on the screen.
  void show(std::int32_t left = 100, std::int32_t top = 80) const {
    ASSERT_TRUE(win::System().SetPlacement(hwnd, {left, top, left + 640, top + 480}, false));
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(widget()) != 0; }));
  }

  std::string cls;
  win::Handle hwnd = 0;
};

// Every widget under `w`, the window's own parts (title bar, action area)
// included, depth first.
void forEachWidget(GtkWidget* w, const std::function<void(GtkWidget*)>& f) {
  f(w);
  if (!GTK_IS_CONTAINER(w)) return;
  struct Walk {
    const std::function<void(GtkWidget*)>* f;
  } walk{&f};
  gtk_container_forall(
      GTK_CONTAINER(w),
      [](GtkWidget* child, gpointer data) { forEachWidget(child, *static_cast<Walk*>(data)->f); },
      &walk);
}

// Presses and lets go a key in the window, handed to GTK as the display's
// keyboard delivers it (synthetic X events go unheard by GDK's input
// extension handling).
bool pressKey(GtkWidget* window, guint key,
              GdkModifierType mods = static_cast<GdkModifierType>(0)) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr) return false;
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &keys, &n)) {
    return false;
  }
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(gdk));
    e->key.send_event = FALSE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = mods;
    e->key.keyval = key;
    e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    e->key.group = static_cast<guint8>(keys[0].group);
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  g_free(keys);
  return true;
}

// ---- Message boxes ----

// What a test saw of a box and what it did to it.
struct SeenBox {
  bool seen = false;
  std::vector<std::string> labels;  // the answering buttons, in their order
  int hasDefault = -1;              // the button that is the box's default
  int focused = -1;                 // the button with the keyboard focus
  std::string title, text;
  GtkWindow* owner = nullptr;
  bool keptAbove = false;
};

// The buttons that answer the box, in their order on the screen.
std::vector<GtkWidget*> answerButtons(GtkWidget* dialog) {
  std::vector<GtkWidget*> out;
  forEachWidget(dialog, [&](GtkWidget* w) {
    if (GTK_IS_BUTTON(w) &&
        gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), w) != GTK_RESPONSE_NONE) {
      out.push_back(w);
    }
  });
  return out;
}

SeenBox look(GtkWidget* dialog) {
  SeenBox s;
  s.seen = true;
  std::vector<GtkWidget*> buttons = answerButtons(dialog);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    s.labels.emplace_back(gtk_button_get_label(GTK_BUTTON(buttons[i])));
    if (gtk_widget_has_default(buttons[i])) s.hasDefault = static_cast<int>(i);
    if (gtk_window_get_focus(GTK_WINDOW(dialog)) == buttons[i]) s.focused = static_cast<int>(i);
  }
  s.title = gtk_window_get_title(GTK_WINDOW(dialog));
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  s.text = text != nullptr ? text : "";
  g_free(text);
  s.owner = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  GdkWindow* gdk = gtk_widget_get_window(dialog);
  s.keptAbove = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE) != 0;
  return s;
}

GtkWidget* boxOnScreen() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    auto* w = static_cast<GtkWidget*>(l->data);
    if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_mapped(w)) found = w;
  }
  g_list_free(all);
  return found;
}

// Shows a box and, as soon as it is on the screen, hands it to `act` from
// inside the box's own loop, as a user meets it; MessageBox's answer.
Answer withBox(win::Handle owner, std::string_view title, std::string_view text, win::Box box,
               const std::function<void(GtkWidget*)>& act) {
  struct Watch {
    const std::function<void(GtkWidget*)>* act;
    bool acted = false;
    guint source = 0;
  } watch{&act};
  // The box's "map" signal: the test acts from the loop that follows, not
  // inside GTK's mapping.
  guint mapSignal = g_signal_lookup("map", GTK_TYPE_WIDGET);
  gulong hook = g_signal_add_emission_hook(
      mapSignal, 0,
      [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        if (GTK_IS_MESSAGE_DIALOG(g_value_get_object(&params[0])) && w->source == 0) {
          w->source = g_idle_add(
              [](gpointer data) -> gboolean {
                auto* w = static_cast<Watch*>(data);
                w->source = 0;
                if (GtkWidget* box = boxOnScreen(); box != nullptr && !w->acted) {
                  w->acted = true;
                  (*w->act)(box);
                }
                return G_SOURCE_REMOVE;
              },
              w);
        }
        return TRUE;
      },
      &watch, nullptr);
  // A box the test leaves unanswered would hold the test for good.
  guint stuck = g_timeout_add_seconds(
      30,
      [](gpointer) -> gboolean {
        if (GtkWidget* left = boxOnScreen()) {
          ADD_FAILURE() << "the box stayed up";
          gtk_widget_destroy(left);
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  Answer answer = win::System().MessageBox(owner, title, text, box);
  g_source_remove(stuck);
  g_signal_remove_emission_hook(mapSignal, hook);
  if (watch.source != 0) g_source_remove(watch.source);
  EXPECT_TRUE(watch.acted) << "no box came up";
  return answer;
}

// Waits until the box has given a response of any kind: a key or a close
// has then been handled.
void waitForResponse(GtkWidget* dialog, const std::function<void()>& what) {
  int responses = 0;
  gulong id = g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog*, int, gpointer n) { ++*static_cast<int*>(n); }),
      &responses);
  what();
  EXPECT_TRUE(spinUntil([&] { return responses > 0; }));
  if (g_signal_handler_is_connected(dialog, id)) g_signal_handler_disconnect(dialog, id);
}

// What each kind of box shows and answers. Closing it (Escape, the title
// bar's close) answers as Escape does on Windows: Cancel where there is a
// Cancel, OK on a box with OK alone; a Yes/No box must be answered.
struct BoxCase {
  const char* name;
  win::Box box;
  std::vector<std::string> labels;
  std::vector<Answer> answers;
  int defaultButton;
  Answer onClose;  // NoBox: the box stays up
};

// The words the boxes' buttons carry, as the program gives them.
const win::Words kWords{"Хорошо", "Ага", "Неа", "Отставить", "Меню"};

const std::vector<BoxCase>& boxCases() {
  static const std::vector<BoxCase> cases = {
      {"OK",
       {win::BoxIcon::Information, BoxButtons::OK, false},
       {"Хорошо"},
       {Answer::OK},
       0,
       Answer::OK},
      {"OK, second asked as default",
       {win::BoxIcon::Error, BoxButtons::OK, true},
       {"Хорошо"},
       {Answer::OK},
       0,
       Answer::OK},
      {"Yes/No",
       {win::BoxIcon::Warning, BoxButtons::YesNo, false},
       {"Ага", "Неа"},
       {Answer::Yes, Answer::No},
       0,
       Answer::NoBox},
      {"Yes/No, No by default",
       {win::BoxIcon::Warning, BoxButtons::YesNo, true},
       {"Ага", "Неа"},
       {Answer::Yes, Answer::No},
       1,
       Answer::NoBox},
      {"Yes/No/Cancel",
       {win::BoxIcon::Plain, BoxButtons::YesNoCancel, false},
       {"Ага", "Неа", "Отставить"},
       {Answer::Yes, Answer::No, Answer::Cancel},
       0,
       Answer::Cancel},
      {"Yes/No/Cancel, No by default",
       {win::BoxIcon::Warning, BoxButtons::YesNoCancel, true},
       {"Ага", "Неа", "Отставить"},
       {Answer::Yes, Answer::No, Answer::Cancel},
       1,
       Answer::Cancel},
  };
  return cases;
}

constexpr std::string_view kTitle = "Тарвена: Админка";

TEST(MessageBox, ShowsTheButtonsOfItsKindAndEnterPressesTheDefault) {
  win::System().SetWords(kWords);
  TestWindow owner;
  owner.show();
  for (const BoxCase& c : boxCases()) {
    SCOPED_TRACE(c.name);
    SeenBox seen;
    // The text is the program's, shown as it is (no markup), up to a NUL.
    Answer got =
        withBox(owner.hwnd, "Тарвена: Админка\0хвост"sv,
                "Первая строка\n<b>вторая</b> & 100%\0хвост"sv, c.box, [&](GtkWidget* dialog) {
                  seen = look(dialog);
                  waitForResponse(dialog, [&] { EXPECT_TRUE(pressKey(dialog, GDK_KEY_Return)); });
                });
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.labels, c.labels);
    EXPECT_EQ(seen.hasDefault, c.defaultButton);
    EXPECT_EQ(seen.focused, c.defaultButton);
    EXPECT_EQ(got, c.answers[static_cast<std::size_t>(c.defaultButton)]);
    EXPECT_EQ(seen.title, kTitle);
    EXPECT_EQ(seen.text, "Первая строка\n<b>вторая</b> & 100%");
    EXPECT_EQ(seen.owner, GTK_WINDOW(owner.widget()));
    EXPECT_TRUE(seen.keptAbove);
  }
}

TEST(MessageBox, EachButtonGivesItsAnswerWithOrWithoutAnOwner) {
  win::System().SetWords(kWords);
  TestWindow owner;
  owner.show();
  for (const BoxCase& c : boxCases()) {
    for (win::Handle parent : {owner.hwnd, win::Handle{0}}) {
      for (std::size_t i = 0; i < c.answers.size(); ++i) {
        SCOPED_TRACE(std::string(c.name) + ", button " + std::to_string(i) +
                     (parent != 0 ? ", owned" : ", no owner"));
        GtkWindow* shownOwner = nullptr;
        Answer got = withBox(parent, kTitle, "Вопрос", c.box, [&](GtkWidget* dialog) {
          shownOwner = gtk_window_get_transient_for(GTK_WINDOW(dialog));
          std::vector<GtkWidget*> buttons = answerButtons(dialog);
          ASSERT_EQ(buttons.size(), c.answers.size());
          gtk_button_clicked(GTK_BUTTON(buttons[i]));
        });
        EXPECT_EQ(got, c.answers[i]);
        EXPECT_EQ(shownOwner, parent != 0 ? GTK_WINDOW(owner.widget()) : nullptr);
      }
    }
  }
}

TEST(MessageBox, EscapeOrClosingAnswersLikeEscapeOnWindows) {
  win::System().SetWords(kWords);
  TestWindow owner;
  owner.show();
  struct Way {
    const char* name;
    std::function<void(GtkWidget*)> close;
  };
  const Way ways[] = {
      {"Escape", [](GtkWidget* dialog) { EXPECT_TRUE(pressKey(dialog, GDK_KEY_Escape)); }},
      // What the window manager's close button asks.
      {"closed", [](GtkWidget* dialog) { gtk_window_close(GTK_WINDOW(dialog)); }},
  };
  for (const BoxCase& c : boxCases()) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      // A box the close leaves up is answered from the box's next turn of
      // its loop, after MessageBox has seen the close.
      struct Later {
        guint source = 0;
        bool stayed = false;
      } later;
      Answer got = withBox(owner.hwnd, kTitle, "Вопрос", c.box, [&](GtkWidget* dialog) {
        waitForResponse(dialog, [&] { way.close(dialog); });
        if (c.onClose != Answer::NoBox) return;
        later.source = g_idle_add(
            [](gpointer data) -> gboolean {
              auto* l = static_cast<Later*>(data);
              l->source = 0;
              if (GtkWidget* box = boxOnScreen()) {
                l->stayed = true;
                gtk_button_clicked(GTK_BUTTON(answerButtons(box).front()));
              }
              return G_SOURCE_REMOVE;
            },
            &later);
      });
      if (later.source != 0) g_source_remove(later.source);
      if (c.onClose == Answer::NoBox) {
        EXPECT_TRUE(later.stayed);
        EXPECT_EQ(got, c.answers.front());
      } else {
        EXPECT_EQ(got, c.onClose);
      }
    }
  }
}

TEST(MessageBox, ABoxWhoseOwnerGoesGivesNoAnswerWhateverItsKind) {
  win::System().SetWords(kWords);
  // The Yes/No question is the session-end case above; a box that closing
  // would answer must not answer either.
  for (const BoxCase& c : boxCases()) {
    if (c.onClose == Answer::NoBox) continue;
    SCOPED_TRACE(c.name);
    auto owner = std::make_unique<TestWindow>();
    owner->show();
    Answer got = withBox(owner->hwnd, kTitle, "Вопрос", c.box,
                         [&](GtkWidget*) { win::System().DestroyWindow(owner->hwnd); });
    EXPECT_EQ(got, Answer::NoBox);
    EXPECT_EQ(boxOnScreen(), nullptr);
  }
}

// ---- The window menu ----

constexpr win::Command kServer = 0x1010, kView = 0x1020, kReload = 0x1030, kAbout = 0x1040;

GtkWidget* menuButton(GtkWidget* window) {
  GtkWidget* found = nullptr;
  forEachWidget(gtk_window_get_titlebar(GTK_WINDOW(window)), [&](GtkWidget* w) {
    if (GTK_IS_MENU_BUTTON(w)) found = w;
  });
  return found;
}

struct ShownItem {
  std::string label;  // empty: a separator
  bool checked = false;
  bool operator==(const ShownItem& o) const { return label == o.label && checked == o.checked; }
};

std::ostream& operator<<(std::ostream& os, const ShownItem& i) {
  return os << (i.label.empty() ? "---" : i.label) << (i.checked ? " [x]" : "");
}

std::vector<GtkWidget*> menuItems(GtkWidget* window) {
  std::vector<GtkWidget*> out;
  GtkWidget* button = menuButton(window);
  if (button == nullptr) return out;
  GList* children =
      gtk_container_get_children(GTK_CONTAINER(gtk_menu_button_get_popup(GTK_MENU_BUTTON(button))));
  for (GList* l = children; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return out;
}

std::vector<ShownItem> shownMenu(GtkWidget* window) {
  std::vector<ShownItem> out;
  for (GtkWidget* item : menuItems(window)) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out.push_back({});
      continue;
    }
    out.push_back({gtk_menu_item_get_label(GTK_MENU_ITEM(item)),
                   GTK_IS_CHECK_MENU_ITEM(item) &&
                       gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))});
  }
  return out;
}

// The program's menu as run.cpp builds it, with a program that flips the
// view's mark when the view command arrives and leaves the others alone.
class WindowMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    button = menuButton(w.widget());
    ASSERT_NE(button, nullptr);
    // No items, no button.
    EXPECT_FALSE(gtk_widget_get_visible(button));
    win::Handlers h;
    h.onCommand = [this](win::Command c) {
      commands.push_back(c);
      if (c == kView) {
        compact = !compact;
        win::System().CheckSystemMenuItem(w.hwnd, kView, compact);
      }
      return true;
    };
    win::System().SetHandlers(w.hwnd, h);
    win::Desktop& d = win::System();
    d.AddSystemMenuItem(w.hwnd, 0, "", true);  // at the top: separates nothing
    d.AddSystemMenuItem(w.hwnd, kServer, "Адрес сервера…", false);
    d.AddSystemMenuItem(w.hwnd, kView, "Компактный вид (как в телефоне)", compact);
    d.AddSystemMenuItem(w.hwnd, kReload, "Обновить страницу\tF5", false);
    for (const char* key : {"Ctrl+F5", "Shift+F5", "Ctrl+R", "Ctrl+Shift+R"}) {
      d.AddMenuKey(w.hwnd, kReload, key);
    }
    d.AddSystemMenuItem(w.hwnd, 0, "", true);
    d.AddSystemMenuItem(w.hwnd, kAbout, "О программе\0хвост"sv, false);
    w.show();
  }

  GtkWidget* item(std::size_t i) { return menuItems(w.widget()).at(i); }

  TestWindow w;
  GtkWidget* button = nullptr;
  std::vector<win::Command> commands;
  bool compact = true;
};

TEST_F(WindowMenu, HoldsTheProgramsItemsWithTheirMarks) {
  EXPECT_TRUE(gtk_widget_get_visible(button));
  const std::vector<ShownItem> want = {{"Адрес сервера…", false},
                                       {"Компактный вид (как в телефоне)", true},
                                       {"Обновить страницу", false},
                                       {"", false},
                                       {"О программе", false}};
  EXPECT_EQ(shownMenu(w.widget()), want);
  EXPECT_TRUE(commands.empty());
}

TEST_F(WindowMenu, ItemsReachOnCommandAndTheMarkIsTheProgramsAlone) {
  // A click activates the item; GTK would flip a check item's mark on its
  // own, but only the program sets it, as in a system menu.
  struct Step {
    const char* name;
    std::size_t item;
    win::Command want;
    bool viewMarked, reloadMarked;
  };
  const Step steps[] = {
      {"server", 0, kServer, true, false}, {"view off", 1, kView, false, false},
      {"view on", 1, kView, true, false},  {"reload", 2, kReload, true, false},
      {"about", 4, kAbout, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    commands.clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(item(s.item)));
    drain();
    EXPECT_EQ(commands, std::vector<win::Command>{s.want});
    std::vector<ShownItem> shown = shownMenu(w.widget());
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[1].checked, s.viewMarked);
    EXPECT_EQ(shown[2].checked, s.reloadMarked);
    EXPECT_FALSE(shown[0].checked);
    EXPECT_FALSE(shown[4].checked);
  }
}

TEST_F(WindowMenu, TheProgramsMarksAreNoCommands) {
  struct Step {
    win::Command command;
    bool checked;
    std::size_t item;
  };
  const Step steps[] = {{kReload, true, 2},
                        {kView, false, 1},
                        {kReload, false, 2},
                        {kView, true, 1},
                        {kView, true, 1}};
  for (const Step& s : steps) {
    win::System().CheckSystemMenuItem(w.hwnd, s.command, s.checked);
    EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item(s.item))), s.checked);
  }
  // An item the program never added, or no window: nothing happens.
  win::System().CheckSystemMenuItem(w.hwnd, 0x1050, true);
  win::System().CheckSystemMenuItem(0, kView, false);
  win::System().AddSystemMenuItem(0, 0x1050, "Лишний", false);
  drain();
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(shownMenu(w.widget()).size(), 5u);
}

TEST_F(WindowMenu, TheItemsKeyRunsItsCommandAndAltSpaceOpensTheMenu) {
  GtkWidget* menu = GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(button)));
  ASSERT_TRUE(pressKey(w.widget(), GDK_KEY_F5));
  EXPECT_TRUE(spinUntil([&] { return !commands.empty(); }));
  EXPECT_EQ(commands, std::vector<win::Command>{kReload});
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item(2))));

  ASSERT_TRUE(pressKey(w.widget(), GDK_KEY_space, GDK_MOD1_MASK));
  EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(menu) != 0; }));
  gtk_menu_popdown(GTK_MENU(menu));
  drain();
}

// Keys added beside an item's own run its command, as they are pressed,
// and exactly with their modifiers.
TEST_F(WindowMenu, AnItemsOtherKeysRunItsCommand) {
  struct Case {
    const char* name;
    guint key;
    int mods;
    bool runs;
  };
  const Case cases[] = {
      {"F5", GDK_KEY_F5, 0, true},
      {"Ctrl+F5", GDK_KEY_F5, GDK_CONTROL_MASK, true},
      {"Shift+F5", GDK_KEY_F5, GDK_SHIFT_MASK, true},
      {"Ctrl+R", GDK_KEY_r, GDK_CONTROL_MASK, true},
      {"Ctrl+Shift+R", GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, true},
      {"R", GDK_KEY_r, 0, false},
      {"Alt+F5", GDK_KEY_F5, GDK_MOD1_MASK, false},
      {"Ctrl+P", GDK_KEY_p, GDK_CONTROL_MASK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands.clear();
    ASSERT_TRUE(pressKey(w.widget(), c.key, static_cast<GdkModifierType>(c.mods)));
    if (c.runs) {
      EXPECT_TRUE(spinUntil([&] { return !commands.empty(); }));
      EXPECT_EQ(commands, std::vector<win::Command>{kReload});
    } else {
      drain();
      EXPECT_TRUE(commands.empty());
    }
  }
  // A key for an item the program never added, or no window: nothing.
  win::System().AddMenuKey(w.hwnd, 0x1050, "Ctrl+Q");
  win::System().AddMenuKey(0, kReload, "Ctrl+Q");
  ASSERT_TRUE(pressKey(w.widget(), GDK_KEY_q, GDK_CONTROL_MASK));
  drain();
  EXPECT_TRUE(commands.empty());
}

TEST_F(WindowMenu, WithoutAHandlerAnItemDoesNothingAndKeepsItsMark) {
  win::System().SetHandlers(w.hwnd, win::Handlers{});
  gtk_menu_item_activate(GTK_MENU_ITEM(item(1)));
  gtk_menu_item_activate(GTK_MENU_ITEM(item(2)));
  drain();
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item(1))));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item(2))));
}

// ---- Timers ----

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    win::Handlers h;
    h.onTimer = [this](std::uintptr_t id) {
      ++fired[id];
      if (onFire) onFire(id);
    };
    win::System().SetHandlers(w.hwnd, h);
  }
  // Runs the loop until timer `id` has fired `n` more times.
  bool firesMore(std::uintptr_t id, int n) {
    int until = fired[id] + n;
    return spinUntil([&] { return fired[id] >= until; });
  }

  TestWindow w;
  std::map<std::uintptr_t, int> fired;
  std::function<void(std::uintptr_t)> onFire;
};

TEST_F(Timers, EachTimerArrivesWithItsIdUntilItIsKilled) {
  win::Desktop& d = win::System();
  d.SetTimer(w.hwnd, 1, 5);
  d.SetTimer(w.hwnd, 2, 5);
  EXPECT_TRUE(firesMore(1, 3));
  EXPECT_TRUE(firesMore(2, 3));
  EXPECT_EQ(fired.size(), 2u);

  // Killed, a timer is silent while the other goes on.
  d.KillTimer(w.hwnd, 1);
  int one = fired[1];
  EXPECT_TRUE(firesMore(2, 3));
  EXPECT_EQ(fired[1], one);

  // Set again, a timer starts over: one timer, which one kill stops.
  d.SetTimer(w.hwnd, 2, 5);
  d.SetTimer(w.hwnd, 2, 5);
  EXPECT_TRUE(firesMore(2, 1));
  d.KillTimer(w.hwnd, 2);
  int two = fired[2];
  d.SetTimer(w.hwnd, 3, 5);
  EXPECT_TRUE(firesMore(3, 3));
  EXPECT_EQ(fired[2], two);
  EXPECT_EQ(fired[1], one);

  // Killing what is not running, or on no window, changes nothing.
  d.KillTimer(w.hwnd, 99);
  d.KillTimer(0, 3);
  d.SetTimer(0, 4, 5);
  EXPECT_TRUE(firesMore(3, 2));
  EXPECT_EQ(fired.count(4), 0u);
}

TEST_F(Timers, AHandlerMayKillItsOwnTimer) {
  // As the program's close timer does when it runs out.
  onFire = [this](std::uintptr_t id) {
    if (id == 1) win::System().KillTimer(w.hwnd, 1);
  };
  win::System().SetTimer(w.hwnd, 1, 5);
  win::System().SetTimer(w.hwnd, 2, 5);
  EXPECT_TRUE(firesMore(1, 1));
  EXPECT_TRUE(firesMore(2, 3));
  EXPECT_EQ(fired[1], 1);
}

TEST_F(Timers, TheWindowsTimersGoWithIt) {
  win::System().SetTimer(w.hwnd, 1, 5);
  win::System().SetTimer(w.hwnd, 2, 60000);
  EXPECT_TRUE(firesMore(1, 1));
  std::vector<guint> sources;
  for (const auto& [id, source] : w.record().timers) sources.push_back(source);
  ASSERT_EQ(sources.size(), 2u);
  win::System().DestroyWindow(w.hwnd);
  drain();
  for (guint source : sources) {
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, source), nullptr);
  }
}

// ---- Placement ----

GdkRectangle screenArea() {
  EXPECT_TRUE(win::detail::gtkReady());
  GdkRectangle g{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &g);
  return g;
}

bool samePlace(const win::PlacementResult& p, const win::Rect& r) {
  return p.ok && p.rect.Left == r.Left && p.rect.Top == r.Top && p.rect.Right == r.Right &&
         p.rect.Bottom == r.Bottom;
}

// Minimises the window as a window manager does, by unmapping it; GDK then
// counts it iconified. Xlib is not linked into the tests, but GDK has it
// loaded.
void minimise(GtkWidget* window) {
  using Unmap = int (*)(Display*, ::Window);
  auto unmap = reinterpret_cast<Unmap>(dlsym(RTLD_DEFAULT, "XUnmapWindow"));
  ASSERT_NE(unmap, nullptr);
  GdkWindow* gdk = gtk_widget_get_window(window);
  unmap(gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk)), gdk_x11_window_get_xid(gdk));
  ASSERT_TRUE(spinUntil([&] {
    return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0 &&
           win::detail::windowOf(win::detail::handleOf(window))->iconified;
  }));
}

TEST(Placement, ARectangleTooSmallOrOnNoMonitorIsRefused) {
  GdkRectangle screen = screenArea();
  struct Case {
    const char* name;
    win::Rect r;
    bool applied;
  };
  const Case cases[] = {
      {"199 wide", {100, 100, 299, 250}, false},
      {"149 high", {100, 100, 300, 249}, false},
      {"inverted", {300, 250, 100, 100}, false},
      {"on no monitor", {screen.width + 5000, 100, screen.width + 5800, 700}, false},
      {"beside the screen", {-900, 100, -100, 700}, false},
      {"200 x 150", {100, 100, 300, 250}, true},
      {"partly off the screen", {-150, -40, 350, 460}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow w;
    win::PlacementResult before = win::System().GetPlacement(w.hwnd);
    bool got = win::System().SetPlacement(w.hwnd, c.r, false);
    EXPECT_EQ(got, c.applied);
    if (!got) {
      // Left as it was: hidden, where it would have opened.
      drain();
      EXPECT_FALSE(gtk_widget_get_visible(w.widget()));
      EXPECT_TRUE(samePlace(win::System().GetPlacement(w.hwnd), before.rect));
      continue;
    }
    EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(w.widget()) != 0; }));
  }
  EXPECT_FALSE(win::System().SetPlacement(0, {100, 100, 900, 700}, false));
  EXPECT_FALSE(win::System().GetPlacement(0).ok);
}

TEST(Placement, ThePlacementSetComesBackWithItsState) {
  GdkRectangle screen = screenArea();
  const win::Rect whole{0, 0, screen.width, screen.height};
  struct Case {
    const char* name;
    win::Rect r;
    bool maximized;
    win::Rect want;  // the normal rectangle read back
  };
  const Case cases[] = {
      {"normal", {40, 30, 840, 630}, false, {40, 30, 840, 630}},
      {"maximised", {40, 30, 840, 630}, true, {40, 30, 840, 630}},
      {"partly off the screen", {-150, -40, 650, 560}, false, {-150, -40, 650, 560}},
      // A hand-edited settings file: the window spans the screen instead of
      // being as large as X allows, every pixel drawn.
      {"larger than the screen", {0, 0, 2000000000, 2000000000}, false, whole},
      {"wider than the screen",
       {-1000000000, 30, 1000000000, 630},
       false,
       {0, 30, whole.Right, 630}},
      {"the whole range", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, true, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow w;
    ASSERT_TRUE(win::System().SetPlacement(w.hwnd, c.r, c.maximized));
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(w.widget()) != 0; }));
    // Read back once the display has placed the window.
    EXPECT_TRUE(spinUntil([&] {
      win::PlacementResult p = win::System().GetPlacement(w.hwnd);
      return samePlace(p, c.want) && p.maximized == c.maximized;
    })) << "last read: "
        << [&] {
             win::PlacementResult p = win::System().GetPlacement(w.hwnd);
             return std::to_string(p.rect.Left) + "," + std::to_string(p.rect.Top) + "," +
                    std::to_string(p.rect.Right) + "," + std::to_string(p.rect.Bottom) +
                    (p.maximized ? " maximised" : " normal");
           }();

    // Minimised, it is saved in the state it comes back to, with its
    // normal rectangle.
    minimise(w.widget());
    win::PlacementResult p = win::System().GetPlacement(w.hwnd);
    EXPECT_TRUE(samePlace(p, c.want));
    EXPECT_EQ(p.maximized, c.maximized);
  }
}

// ---- Another start ----

// Two main windows of different classes, one over the other: the first is
// the one another start of its class asks for.
class OtherInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    win::Handlers h;
    h.onFocus = [this] { ++focused; };
    win::System().SetHandlers(first.hwnd, h);
    first.show(100, 80);
    other.show(120, 100);
    gtk_window_present(GTK_WINDOW(other.widget()));
    ASSERT_TRUE(spinUntil([&] { return active(other); }));
  }
  static bool active(const TestWindow& w) {
    return gtk_window_is_active(GTK_WINDOW(w.widget())) != 0;
  }

  TestWindow first, other;
  int focused = 0;
};

TEST_F(OtherInstance, ItsWindowComesForwardFromThisProcessOrAnother) {
  struct Way {
    const char* name;
    std::function<bool(const std::string&)> ask;
  };
  const Way ways[] = {
      {"this process",
       [](const std::string& cls) { return win::System().ActivateOtherInstance(cls); }},
      // What another process does: through the window's socket.
      {"another process", [](const std::string& cls) { return win::detail::activateRemote(cls); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    gtk_window_present(GTK_WINDOW(other.widget()));
    ASSERT_TRUE(spinUntil([&] { return active(other); }));
    int before = focused;
    EXPECT_TRUE(way.ask(first.cls));
    EXPECT_TRUE(spinUntil([&] { return active(first) && focused > before; }));
    EXPECT_FALSE(active(other));
  }
}

TEST_F(OtherInstance, AMinimisedWindowIsRestored) {
  minimise(first.widget());
  EXPECT_TRUE(win::System().ActivateOtherInstance(first.cls));
  EXPECT_TRUE(spinUntil([&] {
    return gtk_widget_get_mapped(first.widget()) && !first.record().iconified && active(first);
  }));
}

TEST_F(OtherInstance, AHiddenWindowIsFoundButStaysHidden) {
  // The program hides its window while it closes before the browser is
  // ready; a second start then must not bring a closing window back.
  win::System().ShowWindow(first.hwnd, win::Show::Hide);
  drain();
  ASSERT_FALSE(gtk_widget_get_visible(first.widget()));
  EXPECT_TRUE(win::System().ActivateOtherInstance(first.cls));
  drain();
  EXPECT_FALSE(gtk_widget_get_visible(first.widget()));
  EXPECT_TRUE(active(other));
}

TEST_F(OtherInstance, NoWindowOfTheClassNoInstance) {
  std::string cls = first.cls;
  win::System().DestroyWindow(first.hwnd);
  drain();
  EXPECT_FALSE(win::System().ActivateOtherInstance(cls));
  EXPECT_FALSE(win::detail::activateRemote(cls));
  EXPECT_FALSE(win::System().ActivateOtherInstance(uniqueClass("TarvenaNeverShown")));
}

}  // namespace
