// The WebKitGTK host's tests share one host in a real window with a real
// engine, against a small HTTP server on loopback that runs in this
// thread's main loop. One host serves every case: making a browser starts
// the engine's processes, which costs far more than the cases themselves.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "internal/browser/host.h"
#include "internal/win/testing_gtk.h"

namespace browsertest {

// The engine's replies and our server both live in the main loop.
using gtktest::spinUntil;

// Two origins on loopback (one host, two ports), in this thread's main loop.
class Server {
 public:
  Server() {
    for (SoupServer*& s : servers_) {
      s = soup_server_new(nullptr, nullptr);
      soup_server_add_handler(s, nullptr, onRequest, this, nullptr);
      GError* error = nullptr;
      if (!soup_server_listen_local(s, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        ADD_FAILURE() << "listen: " << error->message;
        g_error_free(error);
      }
    }
  }
  ~Server() {
    for (SoupServer* s : servers_) {
      soup_server_disconnect(s);
      g_object_unref(s);
    }
  }

  // Two origins: the same host on two ports.
  std::string origin(int which) const {
    GSList* uris = soup_server_get_uris(servers_[which]);
    std::string o =
        "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return o;
  }

  // path → page; a page of "status:N" answers with that status, one of
  // "redirect:ADDRESS" sends there.
  std::map<std::string, std::string> pages;
  std::vector<std::string> requested;

  bool wasRequested(const std::string& path) const {
    return std::find(requested.begin(), requested.end(), path) != requested.end();
  }

 private:
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer self) {
    auto* server = static_cast<Server*>(self);
    server->requested.push_back(path);
    auto page = server->pages.find(path);
    if (page == server->pages.end()) {
      soup_server_message_set_status(msg, 404, nullptr);
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "missing", 7);
      return;
    }
    int status = 200;
    std::string body = page->second;
    if (body.rfind("attachment:", 0) == 0) {
      SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
      soup_message_headers_replace(h, "Content-Disposition", "attachment; filename=\"report.csv\"");
      soup_server_message_set_status(msg, 200, nullptr);
      body = body.substr(11);
      soup_server_message_set_response(msg, "text/csv", SOUP_MEMORY_COPY, body.data(), body.size());
      return;
    }
    if (body.rfind("redirect:", 0) == 0) {
      soup_server_message_set_redirect(msg, 302, body.c_str() + 9);
      return;
    }
    if (body.rfind("status:", 0) == 0) {
      status = std::atoi(body.c_str() + 7);
      body = "<!doctype html><title>error</title><p>server error page";
    }
    soup_server_message_set_status(msg, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                                 "no-store");
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
  }

  SoupServer* servers_[2] = {};
};

class GtkHost : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gtk_init_check(nullptr, nullptr)) return;
    const char* tmp = std::getenv("TARVENA_TEST_TMP");
    std::string base = tmp != nullptr ? tmp : g_get_tmp_dir();
    g_mkdir_with_parents(base.c_str(), 0700);
    profile_ = base + "/gtk-host-profile";
    server_ = new Server();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
    gtk_widget_show(window_);
    host_ = browser::NewBrowserHost().release();
    host_->userDataFolder = profile_;
    host_->firstScript = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";
    host_->onError = [](const std::string& e) { ADD_FAILURE() << "host error: " << e; };
    host_->SetMessagePolicy(everyOrigin());
    attached_ = host_->Attach(reinterpret_cast<win::Handle>(window_));
  }
  // Both of the server's origins and the pages shown from a string, with a
  // bound no case reaches.
  static browser::MessagePolicy everyOrigin() {
    return {{server_->origin(0), server_->origin(1), "about:blank"}, 100000, 1 << 30, 65536};
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
    if (window_ != nullptr) gtk_widget_destroy(window_);
    window_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (host_ == nullptr) GTEST_SKIP() << "no display";
    ASSERT_TRUE(attached_);
    messages.clear();
    navigations.clear();
    starting.clear();
    server_->pages.clear();
    server_->requested.clear();
    host_->onMessage = [this](const browser::Message& m) { messages.push_back(m); };
    host_->onNavigationCompleted = [this](const browser::Navigation& n) {
      navigations.push_back(n);
    };
    host_->onNavigationStarting = nullptr;
    host_->onPopupDocument = nullptr;
    host_->acceptsSource = nullptr;
    host_->onMessagesDropped = nullptr;
  }
  void TearDown() override {
    if (host_ != nullptr) host_->SetMessagePolicy(everyOrigin());
  }

  // Navigates and waits for the navigation's end.
  browser::Navigation load(const std::string& url) {
    size_t before = navigations.size();
    host_->Navigate(url);
    EXPECT_TRUE(spinUntil([&] { return navigations.size() > before; })) << url;
    return navigations.size() > before ? navigations.back() : browser::Navigation{};
  }

  // A click of the user's in the middle of the main view: the real
  // pointer's events, as GTK delivers them.
  static void clickTheView() {
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window_));
    // The view sits below the overlay that holds its find bar.
    if (view != nullptr && GTK_IS_OVERLAY(view)) view = gtk_bin_get_child(GTK_BIN(view));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(view); }));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* e = gdk_event_new(type);
      e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
      e->button.time = GDK_CURRENT_TIME;
      e->button.x = e->button.y = 40;
      e->button.button = 1;
      gdk_event_set_device(
          e, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
      gtk_widget_event(view, e);
      gdk_event_free(e);
    }
  }

  // The windows over the main window: the pop-ups the host made.
  static std::vector<GtkWindow*> popups() {
    std::vector<GtkWindow*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
      auto* w = GTK_WINDOW(l->data);
      if (gtk_window_get_transient_for(w) == GTK_WINDOW(window_)) out.push_back(w);
    }
    g_list_free(all);
    return out;
  }

  bool gotMessage(const std::string& text) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const browser::Message& m) { return m.text == text; });
  }

  std::vector<browser::Message> messages;
  std::vector<browser::Navigation> navigations;
  std::vector<browser::NavigationRequest> starting;

  static inline Server* server_ = nullptr;
  static inline GtkWidget* window_ = nullptr;
  static inline browser::BrowserHost* host_ = nullptr;
  static inline bool attached_ = false;
  static inline std::string profile_;
};

}  // namespace browsertest
