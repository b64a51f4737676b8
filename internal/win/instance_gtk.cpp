// Finding and raising the main window of another process of the same user.
// Windows finds a window by its class across the session; here each main
// window listens on a Unix socket named after its class in the user's
// private runtime folder (the folder of the single-instance lock: only this
// user can create or reach a socket there). A second start connects, which
// is "found", and writes one line, which asks the window to come forward.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>

#include "internal/sys/files.h"
#include "internal/sys/guard.h"
#include "internal/sys/process_posix.h"
#include "internal/win/desktop_gtk.h"
#include "internal/win/instance_gtk.h"

// Last: Xlib's macros (None, Bool, Status) would rewrite names in the
// headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace win::detail {

namespace {

constexpr char kActivate[] = "activate\n";

// The path of this process's socket, kept ready for the crash path, which
// may run in a signal handler: there it can only unlink a C string that
// already lies in static storage. A longer path could not be listened on.
char g_socketPath[sizeof(sockaddr_un::sun_path)];
std::atomic<bool> g_socketKept{false};

void keepForCrash(const std::string& path) {
  g_socketKept = false;
  if (path.size() >= sizeof g_socketPath) return;
  std::memcpy(g_socketPath, path.c_str(), path.size() + 1);
  g_socketKept = true;
}

void forgetForCrash(const std::string& path) {
  if (path == g_socketPath) g_socketKept = false;
}

struct Listener {
  GSocketService* service = nullptr;
  std::string path;
};

std::map<GtkWidget*, Listener>& listeners() {
  static auto* const table = new std::map<GtkWidget*, Listener>();
  return *table;
}

std::string socketPath(std::string_view className) {
  sys::DirResult dir = sys::PrivateRuntimeDir();
  if (!dir.error.ok()) return {};
  std::string name;
  for (char c : className) name += g_ascii_isalnum(c) || c == '.' || c == '-' ? c : '_';
  return sys::JoinPath(dir.dir, name + ".window");
}

struct Request {
  GtkWidget* window;
  GSocketConnection* connection;
  char buf[32];
};

void onRead(GObject* stream, GAsyncResult* result, gpointer data) {
  auto* req = static_cast<Request*>(data);
  sys::Guarded([&] {
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
    if (n > 0 && std::string(req->buf, static_cast<std::size_t>(n)).rfind("activate", 0) == 0) {
      if (Window* w = windowOf(handleOf(req->window))) present(*w);
    }
  });
  g_io_stream_close(G_IO_STREAM(req->connection), nullptr, nullptr);
  g_object_unref(req->connection);
  delete req;
}

gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer window) {
  auto* req = new Request{
      static_cast<GtkWidget*>(window), G_SOCKET_CONNECTION(g_object_ref(connection)), {}};
  // Read without blocking the window: the line arrives when it arrives.
  g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), req->buf,
                            sizeof req->buf - 1, G_PRIORITY_DEFAULT, nullptr, onRead, req);
  return TRUE;
}

}  // namespace

void present(Window& w) {
  GtkWindow* win = GTK_WINDOW(w.widget);
  // A hidden window stays hidden, as Windows leaves one it brings to the
  // foreground: the program hides its window while it closes before the
  // browser is ready, and a second start must not bring it back.
  if (!gtk_widget_get_visible(w.widget)) return;
  if (w.iconified) gtk_window_deiconify(win);
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // The request comes from another process, without a user event of ours;
  // the X server's time lets the window manager give us the focus.
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
#endif
  gtk_window_present_with_time(win, time);
}

void listenForActivation(Window& w) {
  std::string path = socketPath(w.className);
  if (path.empty()) return;
  // The lock is held by this process, so a socket left there belongs to one
  // that has ended without removing it.
  unlink(path.c_str());
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GError* error = nullptr;
  bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!ok) {
    g_clear_error(&error);
    g_object_unref(service);
    return;
  }
  g_signal_connect(service, "incoming", G_CALLBACK(onIncoming), w.widget);
  g_socket_service_start(service);
  listeners()[w.widget] = Listener{service, path};
  keepForCrash(path);
}

void stopListening(Window& w) {
  auto it = listeners().find(w.widget);
  if (it == listeners().end()) return;
  g_socket_service_stop(it->second.service);
  g_socket_listener_close(G_SOCKET_LISTENER(it->second.service));
  g_object_unref(it->second.service);
  // Gone before the window is: a new process started now must not find it.
  forgetForCrash(it->second.path);
  unlink(it->second.path.c_str());
  listeners().erase(it);
}

bool activateRemote(std::string_view className) {
  std::string path = socketPath(className);
  if (path.empty()) return false;
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(address);
  g_object_unref(client);
  if (connection == nullptr) return false;  // nobody there, or a socket left behind
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  (void)g_output_stream_write_all(out, kActivate, sizeof kActivate - 1, nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
  return true;
}

}  // namespace win::detail

namespace win {

void RemoveActivationSocket() noexcept {
  if (detail::g_socketKept.exchange(false)) unlink(detail::g_socketPath);
}

}  // namespace win
