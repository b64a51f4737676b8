// The browser host on WebKitGTK: a WebKitWebView that fills the main window.
// WebKit's signals are read into the host's records right here, so the
// program never sees a WebKit type.
//
// Pages talk to the program through `window.chrome.webview.postMessage`, as
// under WebView2, so the bridge script and the built-in pages run unchanged.
// A page script could call any handler that WebKit shows it, and WebKit does
// not say which frame posted a message; so the handler lives in an isolated
// script world that no page script can reach, and only the top document's
// copy of our relay (also in that world) passes messages on, with the URI of
// its own document. A page hands its text to the relay by an event on its
// document, which the relay of another document never sees.
#include "internal/browser/host_gtk.h"
#include "internal/json/json.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "internal/browser/host.h"
#include "internal/sys/files.h"
#include "internal/sys/guard.h"

namespace browser {

namespace {

constexpr const char* kWorld = "tarvena-host";
constexpr const char* kHandler = "tarvenaHost";

// Main world, top document, before the page's own scripts.
constexpr const char* kStandIn = R"((function () {
  var doc = document, Ev = CustomEvent, dispatch = EventTarget.prototype.dispatchEvent;
  var post = function (message) {
    // As under WebView2, only a string reaches the program.
    if (typeof message !== 'string') return;
    dispatch.call(doc, new Ev('tarvena-host-message', { detail: message }));
  };
  var webview = Object.freeze({
    postMessage: post,
    addEventListener: function () {},
    removeEventListener: function () {}
  });
  try {
    if (!window.chrome || typeof window.chrome !== 'object') window.chrome = {};
    Object.defineProperty(window.chrome, 'webview', { value: webview, configurable: false });
  } catch (e) {}
})();)";

// The isolated world, top document only: the one way to the program.
constexpr const char* kRelay = R"((function () {
  var handler = window.webkit.messageHandlers.tarvenaHost;
  document.addEventListener('tarvena-host-message', function (e) {
    if (typeof e.detail !== 'string') return;
    handler.postMessage({ text: e.detail, source: document.URL });
  }, true);
})();)";

// Lets every page post through window.external.invoke as well.
constexpr const char* kExternalScript =
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

struct ErrorRow {
  GQuark (*domain)();
  int code;
  int status;
};

// WebView2's COREWEBVIEW2_WEB_ERROR_STATUS values.
enum : int {
  kUnknown = 0,
  kCommonNameIncorrect = 1,
  kCertificateExpired = 2,
  kClientCertificate = 3,
  kCertificateRevoked = 4,
  kCertificateInvalid = 5,
  kServerUnreachable = 6,
  kTimeout = 7,
  kInvalidResponse = 8,
  kDisconnected = 11,
  kCannotConnect = 12,
  kHostNotResolved = 13,
  kCancelled = 14,
  kRedirectFailed = 15,
  kUnexpected = 16,
};

GQuark webkitNetwork() { return WEBKIT_NETWORK_ERROR; }
GQuark webkitPolicy() { return WEBKIT_POLICY_ERROR; }

constexpr ErrorRow kErrors[] = {
    {g_io_error_quark, G_IO_ERROR_CONNECTION_REFUSED, kCannotConnect},
    {g_io_error_quark, G_IO_ERROR_PROXY_FAILED, kCannotConnect},
    {g_io_error_quark, G_IO_ERROR_PROXY_AUTH_FAILED, kCannotConnect},
    {g_io_error_quark, G_IO_ERROR_PROXY_NEED_AUTH, kCannotConnect},
    {g_io_error_quark, G_IO_ERROR_PROXY_NOT_ALLOWED, kCannotConnect},
    {g_io_error_quark, G_IO_ERROR_HOST_NOT_FOUND, kHostNotResolved},
    {g_io_error_quark, G_IO_ERROR_TIMED_OUT, kTimeout},
    {g_io_error_quark, G_IO_ERROR_HOST_UNREACHABLE, kServerUnreachable},
    {g_io_error_quark, G_IO_ERROR_NETWORK_UNREACHABLE, kServerUnreachable},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_CLOSED, kDisconnected},  // also BROKEN_PIPE
    {g_io_error_quark, G_IO_ERROR_NOT_CONNECTED, kDisconnected},
    {g_io_error_quark, G_IO_ERROR_INVALID_DATA, kInvalidResponse},
    {g_io_error_quark, G_IO_ERROR_PARTIAL_INPUT, kInvalidResponse},
    {g_io_error_quark, G_IO_ERROR_CANCELLED, kCancelled},
    {g_resolver_error_quark, G_RESOLVER_ERROR_NOT_FOUND, kHostNotResolved},
    {g_resolver_error_quark, G_RESOLVER_ERROR_TEMPORARY_FAILURE, kHostNotResolved},
    {g_tls_error_quark, G_TLS_ERROR_BAD_CERTIFICATE, kCertificateInvalid},
    {g_tls_error_quark, G_TLS_ERROR_NOT_TLS, kInvalidResponse},
    {g_tls_error_quark, G_TLS_ERROR_HANDSHAKE, kCannotConnect},
    {g_tls_error_quark, G_TLS_ERROR_CERTIFICATE_REQUIRED, kClientCertificate},
    {g_tls_error_quark, G_TLS_ERROR_EOF, kDisconnected},
    {soup_session_error_quark, SOUP_SESSION_ERROR_PARSING, kInvalidResponse},
    {soup_session_error_quark, SOUP_SESSION_ERROR_ENCODING, kInvalidResponse},
    {soup_session_error_quark, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, kRedirectFailed},
    {soup_session_error_quark, SOUP_SESSION_ERROR_TOO_MANY_RESTARTS, kRedirectFailed},
    {soup_session_error_quark, SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION, kRedirectFailed},
    {soup_session_error_quark, SOUP_SESSION_ERROR_REDIRECT_BAD_URI, kRedirectFailed},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_CANCELLED, kCancelled},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_TRANSPORT, kDisconnected},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_FAILED, kUnexpected},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, kUnknown},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, kUnknown},
    // A download, or a load our own policy stopped, ends the navigation.
    {webkitPolicy, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, kCancelled},
};

std::optional<int> responseStatus(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  if (resource == nullptr) return std::nullopt;
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  if (response == nullptr) return std::nullopt;
  guint status = webkit_uri_response_get_status_code(response);
  if (status == 0) return std::nullopt;  // no server answered (a page from a string)
  return static_cast<int>(status);
}

}  // namespace

int webErrorStatus(GQuark domain, int code) {
  for (const ErrorRow& row : kErrors) {
    if (row.domain() == domain && row.code == code) return row.status;
  }
  if (domain == WEBKIT_POLICY_ERROR) return kUnknown;
  return kUnexpected;
}

int certificateErrorStatus(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_REVOKED) return kCertificateRevoked;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return kCommonNameIncorrect;
  if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED))
    return kCertificateExpired;
  return kCertificateInvalid;
}

namespace {

class WebKitHost final : public BrowserHost {
 public:
  ~WebKitHost() override {
    // The view belongs to the window and may live on, or be gone already
    // (then the weak pointer is null); either way it must not call into a
    // host that is gone.
    if (view_ != nullptr) {
      g_signal_handlers_disconnect_by_data(view_, this);
      g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    if (content_ != nullptr) {
      g_signal_handlers_disconnect_by_data(content_, this);
      g_object_unref(content_);
    }
  }

  bool Attach(win::Handle hwnd) override;
  bool Ready() const override { return ready_; }
  bool HasController() const override { return view_ != nullptr; }

  void AddScriptToExecuteOnDocumentCreated(std::string_view script) override {
    if (content_ == nullptr) return report("встроенный браузер ещё не создан");
    addScript(std::string(script), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  }

  void ExecuteScript(std::string_view script) override {
    if (view_ == nullptr || shuttingDown_) return;
    std::string s(script);
    webkit_web_view_evaluate_javascript(view_, s.c_str(), static_cast<gssize>(s.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void Navigate(std::string_view url) override {
    if (view_ == nullptr) return report("встроенный браузер ещё не создан");
    webkit_web_view_load_uri(view_, std::string(url).c_str());
  }

  void NavigateToString(std::string_view html) override {
    if (view_ == nullptr) return report("встроенный браузер ещё не создан");
    // No base address: the document is "about:blank", as a page from a
    // string is under WebView2, and it reaches nothing of any site.
    webkit_web_view_load_html(view_, std::string(html).c_str(), nullptr);
  }

  void FitToWindow() override {
    // The view is the window's child: GTK gives it the whole client area.
  }

  std::string NotifyParentWindowPositionChanged() override { return {}; }

  std::string MoveFocus() override {
    if (view_ == nullptr) return "встроенный браузер ещё не создан";
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  }

  TextResult DocumentSource() override {
    if (view_ == nullptr) return {{}, "встроенный браузер ещё не создан"};
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr) return {{}, "документа ещё нет"};
    return {uri, {}};
  }

  void Tune(const Tuning& tuning) override {
    if (view_ == nullptr) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, tuning.devTools);
    GdkRGBA colour = tuning.dark ? GdkRGBA{15 / 255.0, 20 / 255.0, 18 / 255.0, 1}
                                 : GdkRGBA{242 / 255.0, 245 / 255.0, 241 / 255.0, 1};
    webkit_web_view_set_background_color(view_, &colour);
  }

  void SetShuttingDown() override { shuttingDown_ = true; }
  bool ShuttingDown() const override { return shuttingDown_; }

 private:
  void report(const std::string& message) {
    if (onError) onError(message);
  }
  void logLine(const std::string& line) {
    if (log) log(line);
  }
  void addScript(const std::string& source, WebKitUserContentInjectedFrames frames,
                 const char* world) {
    WebKitUserScript* s =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, s);
    webkit_user_script_unref(s);
  }

  // Signal handlers, called guarded.
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer self);
  static gboolean onTlsError(WebKitWebView*, gchar* uri, GTlsCertificate*,
                             GTlsCertificateFlags flags, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer self);
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool ready_ = false;
  bool shuttingDown_ = false;
  // The navigation under way: its failure, when one was seen.
  std::optional<int> failure_;
  // Whether a document finished loading since the renderer last died; a
  // renderer that dies again before that means the engine cannot run pages.
  bool loadedSinceCrash_ = true;
};

void WebKitHost::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_object(value)) return;
    JSCValue* text = jsc_value_object_get_property(value, "text");
    JSCValue* source = jsc_value_object_get_property(value, "source");
    Message m;
    bool ok = text != nullptr && jsc_value_is_string(text);
    if (ok) {
      // Judged by its UTF-16 length before anything is converted, and then
      // read as JSON: the plain conversion ends at the first NUL the page
      // put in, so that '{"type":"x"}\u0000junk' would read as valid.
      JSCValue* length = jsc_value_object_get_property(text, "length");
      double units = length != nullptr ? jsc_value_to_double(length) : 0;
      if (length != nullptr) g_object_unref(length);
      gchar* asJson = units <= kMaxMessageBytes ? jsc_value_to_json(text, 0) : nullptr;
      json::ParseResult posted = json::Parse(asJson != nullptr ? asJson : "");
      g_free(asJson);
      ok = posted.ok() && posted.value.kind == json::Kind::String;
      if (ok) m.text = posted.value.string;
    }
    if (ok) {
      if (source != nullptr && jsc_value_is_string(source)) {
        gchar* s = jsc_value_to_string(source);
        m.source = s;
        g_free(s);
      }
    }
    if (text != nullptr) g_object_unref(text);
    if (source != nullptr) g_object_unref(source);
    if (ok && host->onMessage) host->onMessage(m);
  });
}

void WebKitHost::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
      host->failure_.reset();
      return;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    host->loadedSinceCrash_ = true;
    Navigation n;
    n.httpStatus = responseStatus(view);
    if (host->failure_) {
      n.webErrorStatus = *host->failure_;
    } else {
      // As under WebView2, a server's error page is no successful navigation.
      n.success = !n.httpStatus || *n.httpStatus < 400;
    }
    host->failure_.reset();
    if (host->onNavigationCompleted) host->onNavigationCompleted(n);
  });
}

gboolean WebKitHost::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    if (host->failure_) return;  // a certificate error said it first
    int status = error != nullptr ? webErrorStatus(error->domain, error->code) : kUnexpected;
    if (status == kUnexpected && error != nullptr) {
      host->logLine(std::string("[WebKit] ") + g_quark_to_string(error->domain) + " " +
                    std::to_string(error->code) + ": " + error->message + " (" +
                    (uri != nullptr ? uri : "") + ")\n");
    }
    host->failure_ = status;
  });
  // The program shows its own offline page instead of WebKit's.
  return TRUE;
}

gboolean WebKitHost::onTlsError(WebKitWebView*, gchar*, GTlsCertificate*,
                                GTlsCertificateFlags flags, gpointer self) {
  sys::Guarded([&] { static_cast<WebKitHost*>(self)->failure_ = certificateErrorStatus(flags); });
  // Handled: the load ends without WebKit's error page.
  return TRUE;
}

gboolean WebKitHost::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  return sys::Guarded([&]() -> gboolean {
    auto* host = static_cast<WebKitHost*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    if (!host->onNavigationStarting) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (action == nullptr) return FALSE;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationRequest r;
    r.url = request != nullptr && webkit_uri_request_get_uri(request) != nullptr
                ? webkit_uri_request_get_uri(request)
                : "";
    // Only a gesture counts: WebKit calls a link click or form submission
    // that a page's own script made a "link clicked" navigation too.
    r.userInitiated = webkit_navigation_action_is_user_gesture(action);
    r.redirect = webkit_navigation_action_is_redirect(action);
    r.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    r.form = kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
             kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
    const gchar* document = webkit_web_view_get_uri(view);
    r.source = document != nullptr ? document : "";
    if (host->onNavigationStarting(r)) return FALSE;  // WebKit's own handling
    webkit_policy_decision_ignore(decision);
    return TRUE;
  });
}

GtkWidget* WebKitHost::onCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer) {
  return sys::Guarded([&]() -> GtkWidget* {
    // A page's own window (one the policy let through) opens as a plain
    // browser window, as WebView2 opens its popups.
    GtkWidget* popup = webkit_web_view_new_with_related_view(view);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
    gtk_container_add(GTK_CONTAINER(window), popup);
    g_signal_connect_swapped(popup, "ready-to-show", G_CALLBACK(gtk_widget_show_all), window);
    g_signal_connect_swapped(popup, "close", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(popup, "notify::title",
                     G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer w) {
                       const gchar* title = webkit_web_view_get_title(v);
                       gtk_window_set_title(GTK_WINDOW(w), title != nullptr ? title : "");
                     }),
                     window);
    return popup;
  });
}

void WebKitHost::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    // Only the program ends a renderer on purpose, and it never does.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    int kind = host->loadedSinceCrash_ ? kRenderProcessExited : kBrowserProcessExited;
    host->loadedSinceCrash_ = false;
    host->failure_.reset();
    if (host->onProcessFailed) host->onProcessFailed(kind);
  });
}

bool WebKitHost::Attach(win::Handle hwnd) {
  auto* window = reinterpret_cast<GtkWidget*>(hwnd);
  if (window == nullptr || !GTK_IS_WINDOW(window)) {
    report("встроенному браузеру не дано окно");
    return false;
  }
  window_ = window;

  // The profile (cookies, storage, cache) in the program's data folder.
  std::string data = userDataFolder;
  std::string cache = sys::JoinPath(userDataFolder, "cache");
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One site, its pages loaded again and again: the small caches of a
  // document viewer are enough.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  content_ = webkit_user_content_manager_new();

  g_signal_connect(content_, (std::string("script-message-received::") + kHandler).c_str(),
                   G_CALLBACK(onScriptMessage), this);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content_, kHandler,
                                                                            kWorld)) {
    report("не удалось подключить обработчик сообщений страниц");
    return false;
  }
  // In this order: the stand-in and the relay come before any script that
  // the program adds, which may post at once.
  addScript(kStandIn, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  addScript(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kWorld);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_, nullptr));
  g_object_unref(context);
  // The window owns the view and destroys it with itself.
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  // A panel of forms and tables gains nothing from compositing through
  // OpenGL, which held a third of the engine's memory with the panel open
  // (measured by `make bench`, on a display without a graphics card).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsError), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);

  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window))) gtk_widget_destroy(old);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  ready_ = true;
  logLine("[WebKitGTK] браузер создан, версия " + QueryRuntime().version + "\n");

  // The window's own events waiting meanwhile run now, and see the window
  // as not yet ready, as they would while WebView2 is being made.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);

  AddScriptToExecuteOnDocumentCreated(kExternalScript);
  return true;
}

}  // namespace

RuntimeQuery QueryRuntime() {
  RuntimeQuery q;
  q.version = std::to_string(webkit_get_major_version()) + "." +
              std::to_string(webkit_get_minor_version()) + "." +
              std::to_string(webkit_get_micro_version());
  return q;
}

std::unique_ptr<BrowserHost> NewBrowserHost() { return std::make_unique<WebKitHost>(); }

}  // namespace browser
