// The GTK desktop: the main window with a header bar whose menu button holds
// the system-menu items, the loop, timers and the shell (message boxes are in
// dialog_gtk.cpp, the theme in theme_gtk.cpp). Each GTK signal is translated
// into the window's handlers, called guarded, with the same meaning as the
// Win32 messages they stand for.
#include "internal/win/desktop_gtk.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "internal/sys/guard.h"

namespace win {

namespace detail {

namespace {

std::map<GtkWidget*, Window>& windows() {
  // Never destroyed: a signal may still arrive while the process exits.
  static auto* const table = new std::map<GtkWidget*, Window>();
  return *table;
}

struct ClassInfo {
  Colour background = 0;
};
std::map<std::string, ClassInfo>& classes() {
  static auto* const table = new std::map<std::string, ClassInfo>();
  return *table;
}

bool g_quitPending = false;

struct IconSource {
  std::string name, image;
};
IconSource& iconSource() {
  static auto* const icon = new IconSource();
  return *icon;
}

// A picture GdkPixbuf cannot read (no SVG loader installed) leaves the
// window without an icon, as before.
void applyIcon(GtkWindow* window) {
  const IconSource& icon = iconSource();
  if (!icon.name.empty() &&
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon.name.c_str())) {
    gtk_window_set_icon_name(window, icon.name.c_str());
    return;
  }
  if (icon.image.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.image.data()),
                                      icon.image.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
  if (read) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gtk_window_set_icon(window, pixbuf);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// The handlers of a window for one event: shared, so that a handler which
// replaces the window's handlers does not destroy the function running.
std::shared_ptr<const Handlers> handlersOf(GtkWidget* widget) {
  auto it = windows().find(widget);
  return it == windows().end() ? nullptr : it->second.handlers;
}

std::string hexColour(Colour c) {
  char buf[8];
  g_snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

// The class's background behind everything the window draws itself, and
// menu items whose check mark is off show no empty box, as in a system menu.
void addStyle(const std::string& cssClass, Colour background) {
  std::string css = "window." + cssClass + " { background-color: " + hexColour(background) +
                    "; }\n"
                    "menu.tarvena-menu check:not(:checked) { -gtk-icon-source: none; "
                    "background: none; border-color: transparent; box-shadow: none; }\n";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

std::string cssClassOf(std::string_view className) {
  std::string out = "tarvena-class-";
  for (char c : className) out += g_ascii_isalnum(c) ? c : '-';
  return out;
}

// Runs the handler `event` of the first window that has one: the program's
// main window, for events of the whole session rather than of a window.
void toMainWindow(std::function<void()> Handlers::*event) {
  for (auto& [widget, w] : windows()) {
    // Held here: the handler may destroy the window and so change the table.
    std::shared_ptr<const Handlers> h = w.handlers;
    if (h && (*h).*event) {
      ((*h).*event)();
      return;
    }
  }
}

// The signals the end of a session sends the programs still running
// (SIGTERM from the session or service manager, SIGHUP when the terminal
// goes) and an interrupt from a terminal: handled from the loop, like any
// event, so the handler may do what an event handler does.
gboolean onEndSignal(gpointer) {
  sys::Guarded([] { toMainWindow(&Handlers::onSessionEnd); });
  return G_SOURCE_CONTINUE;
}

// The system's network monitor reports every change of the routes; one
// that leaves the network available may be the way back to the server.
void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer) {
  if (!available) return;
  sys::Guarded([] { toMainWindow(&Handlers::onResume); });
}

// Listens once per process, from the first window that wants the events.
void listenToTheSession(const Handlers& h) {
  static bool signals = false, network = false;
  if (h.onSessionEnd && !signals) {
    signals = true;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, onEndSignal, nullptr);
  }
  if (h.onResume && !network) {
    network = true;
    g_signal_connect(g_network_monitor_get_default(), "network-changed",
                     G_CALLBACK(onNetworkChanged), nullptr);
  }
}

void applyMinSize(Window& w) {
  if (!w.handlers || !w.handlers->onMinTrackSize) return;
  Point min = w.handlers->onMinTrackSize(static_cast<std::uint32_t>(96 * w.scale));
  GdkGeometry g{};
  g.min_width = min.X / w.scale;
  g.min_height = min.Y / w.scale;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.widget), nullptr, &g, GDK_HINT_MIN_SIZE);
}

gboolean onDeleteEvent(GtkWidget* widget, GdkEvent*, gpointer) {
  return sys::Guarded([&]() -> gboolean {
    auto h = handlersOf(widget);
    if (!h || !h->onClose) return FALSE;  // GTK destroys it, as Windows would
    h->onClose();
    return TRUE;
  });
}

void onDestroy(GtkWidget* widget, gpointer) {
  sys::Guarded([&] {
    auto it = windows().find(widget);
    if (it == windows().end()) return;
    for (auto& [id, source] : it->second.timers) g_source_remove(source);
    it->second.timers.clear();
    stopListening(it->second);
    auto h = it->second.handlers;
    // The window's handle may be reused by a new one.
    windows().erase(it);
    if (h && h->onDestroy) h->onDestroy();
  });
}

gboolean onConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer) {
  sys::Guarded([&] {
    Window* w = windowOf(handleOf(widget));
    if (w == nullptr) return;
    Rect before = w->normal;
    Rect now = currentRect(*w);
    if (!w->maximized && !w->iconified) w->normal = now;
    auto h = w->handlers;
    if (!h) return;
    if (h->onMove && (now.Left != before.Left || now.Top != before.Top)) h->onMove();
    if (h->onSize) h->onSize();
  });
  return FALSE;
}

gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* e, gpointer) {
  sys::Guarded([&] {
    Window* w = windowOf(handleOf(widget));
    if (w == nullptr) return;
    w->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    w->iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (w->handlers && w->handlers->onSize) w->handlers->onSize();
  });
  return FALSE;
}

gboolean onFocusIn(GtkWidget* widget, GdkEvent*, gpointer) {
  sys::Guarded([&] {
    auto h = handlersOf(widget);
    if (h && h->onFocus) h->onFocus();
  });
  return FALSE;
}

void onScaleChanged(GtkWidget* widget, GParamSpec*, gpointer) {
  sys::Guarded([&] {
    Window* w = windowOf(handleOf(widget));
    if (w == nullptr) return;
    w->scale = std::max(1, gtk_widget_get_scale_factor(widget));
    applyMinSize(*w);
    // GTK keeps the window's size in its own units, so the rectangle the
    // system suggests is where the window already is.
    if (w->handlers && w->handlers->onDpiChanged) w->handlers->onDpiChanged(currentRect(*w));
  });
}

struct MenuCommand {
  GtkWidget* window;
  std::uint32_t id;
};

void onMenuItem(GtkMenuItem* item, gpointer data) {
  sys::Guarded([&] {
    auto* cmd = static_cast<MenuCommand*>(data);
    Window* w = windowOf(handleOf(cmd->window));
    // GTK activates a check item whenever its mark is set, so the
    // program's own marks come here too: they are no command.
    if (w == nullptr || w->checking) return;
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
      // GTK has just flipped the mark; in a system menu only the program
      // sets it.
      w->checking = true;
      auto* check = GTK_CHECK_MENU_ITEM(item);
      gtk_check_menu_item_set_active(check, !gtk_check_menu_item_get_active(check));
      w->checking = false;
    }
    auto h = w->handlers;
    if (h && h->onCommand) (void)h->onCommand(cmd->id);
  });
}

struct TimerKey {
  GtkWidget* window;
  std::uintptr_t id;
};

gboolean onTimeout(gpointer data) {
  auto* key = static_cast<TimerKey*>(data);
  sys::Guarded([&] {
    auto h = handlersOf(key->window);
    if (h && h->onTimer) h->onTimer(key->id);
  });
  return G_SOURCE_CONTINUE;  // like a Win32 timer, until it is killed
}

}  // namespace

bool gtkReady() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

Window* windowOf(Handle h) {
  auto it = windows().find(reinterpret_cast<GtkWidget*>(h));
  return it == windows().end() ? nullptr : &it->second;
}

void SetWindowIcon(std::string name, std::string image) {
  iconSource() = IconSource{std::move(name), std::move(image)};
}

Failure GtkDesktop::RegisterClass(std::string_view className, int, Colour background) {
  if (!gtkReady()) return Failed(Fault::NoDisplay);
  std::string name(className);
  if (classes().count(name) != 0) return Failed(Fault::ClassTaken);
  classes()[name] = ClassInfo{background};
  addStyle(cssClassOf(className), background);
  return {};
}

CreateResult GtkDesktop::CreateWindow(std::string_view className, std::string_view title) {
  if (!gtkReady()) return {0, Failed(Fault::NoDisplay)};
  std::string cls(className);
  if (classes().count(cls) == 0) return {0, Failed(Fault::ClassUnknown)};
  std::string t(title);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The class name is the window's WM_CLASS, so tools and the desktop can
  // tell the program's window by it, as Windows does by the class.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(widget), cls.c_str(), cls.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_title(GTK_WINDOW(widget), t.c_str());
  applyIcon(GTK_WINDOW(widget));
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), cssClassOf(cls).c_str());

  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), t.c_str());
  GtkWidget* menu = gtk_menu_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(menu), "tarvena-menu");
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), menu);
  gtk_button_set_image(GTK_BUTTON(button),
                       gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(button, words_.menu.c_str());
  gtk_widget_set_no_show_all(button, TRUE);  // shown with its first item
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), button);
  gtk_widget_show(header);
  gtk_window_set_titlebar(GTK_WINDOW(widget), header);
  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(widget), accels);
  g_object_unref(accels);
  // Alt+Space opens the menu, as it opens the system menu on Windows. As a
  // click, at once and inside the key press: a button's "activate" clicks
  // only after a moment of showing itself pressed, with no event left for
  // the menu to open from.
  gtk_widget_add_accelerator(button, "clicked", accels, GDK_KEY_space, GDK_MOD1_MASK,
                             static_cast<GtkAccelFlags>(0));

  // Windows' default size: most of the screen, where the system puts it.
  int width = 1024, height = 720;
  if (GdkMonitor* m = gdk_display_get_primary_monitor(gdk_display_get_default())) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(m, &area);
    width = std::max(640, area.width * 3 / 4);
    height = std::max(420, area.height * 3 / 4);
  }
  gtk_window_set_default_size(GTK_WINDOW(widget), width, height);
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);

  Window& w = windows()[widget];
  w.widget = widget;
  w.className = cls;
  w.header = header;
  w.menu = menu;
  w.scale = std::max(1, gtk_widget_get_scale_factor(widget));
  w.normal = currentRect(w);

  g_signal_connect(widget, "delete-event", G_CALLBACK(onDeleteEvent), nullptr);
  g_signal_connect(widget, "destroy", G_CALLBACK(onDestroy), nullptr);
  g_signal_connect(widget, "configure-event", G_CALLBACK(onConfigure), nullptr);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(onWindowState), nullptr);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(onScaleChanged), nullptr);

  listenForActivation(w);
  return {handleOf(widget), {}};
}

void GtkDesktop::SetHandlers(Handle hwnd, Handlers handlers) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  listenToTheSession(handlers);
  w->handlers = std::make_shared<const Handlers>(std::move(handlers));
  applyMinSize(*w);
}

void GtkDesktop::SetWindowText(Handle hwnd, std::string_view text) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  // A NUL ends the text, as it does for Windows.
  std::string t(text.substr(0, text.find('\0')));
  gtk_window_set_title(GTK_WINDOW(w->widget), t.c_str());
  gtk_header_bar_set_title(GTK_HEADER_BAR(w->header), t.c_str());
}

void GtkDesktop::ShowWindow(Handle hwnd, Show how) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  GtkWindow* win = GTK_WINDOW(w->widget);
  switch (how) {
    case Show::Hide: gtk_widget_hide(w->widget); return;
    case Show::Maximized:
      gtk_window_maximize(win);
      gtk_widget_show_all(w->widget);
      return;
    case Show::Normal: gtk_window_unmaximize(win); break;
    case Show::Restore:
      if (w->iconified) {
        gtk_window_deiconify(win);
      } else if (w->maximized) {
        gtk_window_unmaximize(win);
      }
      break;
  }
  gtk_widget_show_all(w->widget);
}

void GtkDesktop::UpdateWindow(Handle) {
  // GTK paints on its own frame clock; nothing waits to be flushed here.
}

void GtkDesktop::DestroyWindow(Handle hwnd) {
  if (Window* w = windowOf(hwnd)) gtk_widget_destroy(w->widget);
}

void GtkDesktop::HoldSessionEnd(Handle, std::string_view) {
  // A session's end gives a program without a session manager's registration
  // no say and no time: it arrives as a signal.
}

void GtkDesktop::MessageLoop() {
  // A quit posted before the loop runs ends it at once, as a WM_QUIT
  // waiting in the queue would.
  while (!g_quitPending) g_main_context_iteration(nullptr, TRUE);
  g_quitPending = false;
}

void GtkDesktop::PostQuitMessage(int) {
  g_quitPending = true;
  g_main_context_wakeup(nullptr);
}

bool GtkDesktop::ActivateOtherInstance(std::string_view className) {
  for (auto& [widget, w] : windows()) {
    if (w.className == className) {
      present(w);
      return true;
    }
  }
  return activateRemote(className);
}

void GtkDesktop::AddSystemMenuItem(Handle hwnd, Command id, std::string_view text, bool checked) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w->menu));
  bool empty = children == nullptr;
  g_list_free(children);
  if (text.empty()) {
    // A separator at the top would separate nothing from the items below.
    if (!empty) gtk_menu_shell_append(GTK_MENU_SHELL(w->menu), gtk_separator_menu_item_new());
    return;
  }
  std::string label(text.substr(0, text.find('\0')));
  std::string accel;
  // "Text\tKey": the key is the item's accelerator, shown at the right.
  if (auto tab = label.find('\t'); tab != std::string::npos) {
    accel = label.substr(tab + 1);
    label.resize(tab);
  }
  GtkWidget* item = gtk_check_menu_item_new_with_label(label.c_str());
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
  if (!accel.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel.c_str(), &key, &mods);
    GSList* groups = gtk_accel_groups_from_object(G_OBJECT(w->widget));
    if (key != 0 && groups != nullptr) {
      gtk_widget_add_accelerator(item, "activate", GTK_ACCEL_GROUP(groups->data), key, mods,
                                 GTK_ACCEL_VISIBLE);
    }
  }
  auto* cmd = new MenuCommand{w->widget, id};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(onMenuItem), cmd,
      [](gpointer data, GClosure*) { delete static_cast<MenuCommand*>(data); },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(w->menu), item);
  w->items[id] = item;
  if (GtkWidget* attach = gtk_menu_get_attach_widget(GTK_MENU(w->menu))) {
    gtk_widget_set_no_show_all(attach, FALSE);
    gtk_widget_show_all(attach);
  }
}

void GtkDesktop::AddMenuKey(Handle hwnd, Command id, std::string_view key) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  auto it = w->items.find(id);
  if (it == w->items.end()) return;
  // "Ctrl+Shift+R" in GTK's words: "<Control><Shift>R".
  std::string accel;
  std::string_view rest = key;
  for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
       plus = rest.find('+')) {
    std::string_view mod = rest.substr(0, plus);
    accel += mod == "Ctrl" ? "<Control>" : "<" + std::string(mod) + ">";
    rest.remove_prefix(plus + 1);
  }
  accel += rest;
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accel.c_str(), &keyval, &mods);
  GSList* groups = gtk_accel_groups_from_object(G_OBJECT(w->widget));
  if (keyval == 0 || groups == nullptr) return;
  // Not visible: the item shows its own key only.
  gtk_widget_add_accelerator(it->second, "activate", GTK_ACCEL_GROUP(groups->data), keyval, mods,
                             static_cast<GtkAccelFlags>(0));
}

void GtkDesktop::CheckSystemMenuItem(Handle hwnd, std::uint32_t id, bool checked) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  auto it = w->items.find(id);
  if (it == w->items.end()) return;
  w->checking = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  w->checking = false;
}

void GtkDesktop::EnableSystemMenuItem(Handle hwnd, Command id, bool enabled) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  auto it = w->items.find(id);
  if (it != w->items.end()) gtk_widget_set_sensitive(it->second, enabled ? TRUE : FALSE);
}

void GtkDesktop::SetTimer(Handle hwnd, std::uintptr_t id, std::uint32_t ms) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  // A timer set again starts over, as SetTimer with the same id does.
  if (auto it = w->timers.find(id); it != w->timers.end()) g_source_remove(it->second);
  w->timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, onTimeout, new TimerKey{w->widget, id},
                                     [](gpointer data) { delete static_cast<TimerKey*>(data); });
}

void GtkDesktop::KillTimer(Handle hwnd, std::uintptr_t id) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  if (auto it = w->timers.find(id); it != w->timers.end()) {
    g_source_remove(it->second);
    w->timers.erase(it);
  }
}

void GtkDesktop::SetWords(Words words) { words_ = std::move(words); }

Failure GtkDesktop::OpenURL(std::string_view url) {
  std::string u(url.substr(0, url.find('\0')));
  GError* error = nullptr;
  // The user's handler for the scheme (browser, mail, telephony), as the
  // desktop's settings name it.
  if (g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) return {};
  Failure failure = error != nullptr ? SystemFailure(error->message) : Failed(Fault::Unknown);
  g_clear_error(&error);
  return failure;
}

Failure GtkDesktop::Run(std::string_view program, std::string_view args, std::string_view dir) {
  std::string prog(program.substr(0, program.find('\0')));
  std::vector<std::string> argv{prog};
  if (!args.empty()) {
    std::string a(args.substr(0, args.find('\0')));
    gchar** parsed = nullptr;
    GError* error = nullptr;
    // The argument text is one command-line string, quotes and all.
    if (!g_shell_parse_argv(a.c_str(), nullptr, &parsed, &error)) {
      Failure failure = SystemFailure(error->message);
      g_clear_error(&error);
      return failure;
    }
    for (gchar** p = parsed; *p != nullptr; ++p) argv.emplace_back(*p);
    g_strfreev(parsed);
  }
  std::vector<const gchar*> raw;
  for (const auto& s : argv) raw.push_back(s.c_str());
  raw.push_back(nullptr);

  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  if (!dir.empty()) {
    std::string d(dir.substr(0, dir.find('\0')));
    g_subprocess_launcher_set_cwd(launcher, d.c_str());
  }
  GError* error = nullptr;
  // Not waited for: GLib reaps the child whenever it ends.
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, raw.data(), &error);
  g_object_unref(launcher);
  if (child == nullptr) {
    Failure failure = error != nullptr ? SystemFailure(error->message) : Failed(Fault::Unknown);
    g_clear_error(&error);
    return failure;
  }
  g_object_unref(child);
  return {};
}

}  // namespace detail

Desktop& System() {
  // Never destroyed: a window may still get a signal while the process runs
  // its exit handlers.
  static Desktop* const desktop = new detail::GtkDesktop();
  return *desktop;
}

}  // namespace win
