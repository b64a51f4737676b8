// The browser host on WebKitGTK: a WebKitWebView that fills the main window
// (its pop-ups are in popup_gtk.cpp).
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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/browser/host.h"
#include "internal/browser/keys_gtk.h"
#include "internal/browser/permission_gtk.h"
#include "internal/browser/state_gtk.h"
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

// The isolated world, top document only: the one way to the program. The
// program's policy is put in for @POLICY@: the origins it hears and the
// bound of a document's messages. What the program does not hear never
// leaves the page, and neither does a document's flood; each is told to the
// program once per document, without its text.
constexpr const char* kRelay = R"((function () {
  var handler = window.webkit.messageHandlers.tarvenaHost;
  var policy = @POLICY@;
  var URLCtor = URL, now = Date.now;
  var heard = function () {
    var address = document.URL;
    if (policy.origins.indexOf(address) >= 0) return true;
    try {
      var origin = new URLCtor(address).origin;
      return origin !== 'null' && policy.origins.indexOf(origin) >= 0;
    } catch (e) {
      return false;
    }
  };
  // The length of a text in UTF-8, as the program counts it.
  var utf8 = function (s) {
    var n = 0;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.length &&
               (s.charCodeAt(i + 1) & 0xFC00) === 0xDC00) { n += 4; i++; }
      else n += 3;
    }
    return n;
  };
  // The messages let through in the last second: when, and how long.
  var times = [], sizes = [], total = 0, told = {};
  // Whether this is a pop-up, as it was when the window came: a page may
  // disown its opener (window.opener = null), and this world sees that too.
  var opened = window.opener !== null;
  var tell = function (kind) {
    if (told[kind]) return;
    told[kind] = true;
    handler.postMessage({ dropped: kind, source: document.URL });
  };
  document.addEventListener('tarvena-host-message', function (e) {
    if (typeof e.detail !== 'string') return;
    // A pop-up never speaks for the program; it has no relay of its own,
    // and this one would not pass its words on either.
    if (opened || window.opener !== null) return;
    // Judged here, in the page's own process: a text over the limit never
    // crosses to the program. More UTF-16 units than the limit's bytes is
    // more bytes too.
    if (e.detail.length > @LIMIT@) return;
    if (!heard()) return tell('source');
    var t = now();
    while (times.length && t - times[0] >= 1000) {
      times.shift();
      total -= sizes.shift();
    }
    var size = utf8(e.detail);
    if (times.length >= policy.perSecond || size > policy.bytesPerSecond - total)
      return tell('bound');
    times.push(t);
    sizes.push(size);
    total += size;
    handler.postMessage({ text: e.detail, source: document.URL });
  }, true);
})();)";

// The isolated world, nested frames only. WebKit asks the same policy for a
// nested frame's navigation as for the top document's and does not say
// which frame it is for; so a frame tells the host, before its navigation
// is asked for, of the user's click on a link or sending of a form that
// stays in the frame. (Nothing of it reaches the program's messages.)
constexpr const char* kFrameHandler = "tarvenaFrame";
// The isolated world, every document: the marks of calls that may ask for a
// permission (see permission_gtk.h).
constexpr const char* kAsksHandler = "tarvenaAsks";
constexpr const char* kFrameWatch = R"((function () {
  if (window === window.top) return;
  var handler = window.webkit.messageHandlers.tarvenaFrame;
  var own = function (target) {
    if (!target) {
      var base = document.querySelector('base[target]');
      target = base ? base.target : '';
    }
    target = String(target).toLowerCase();
    return target === '' || target === '_self';
  };
  var tell = function (address) {
    try { handler.postMessage(String(address)); } catch (e) {}
  };
  window.addEventListener('click', function (e) {
    if (!e.isTrusted || e.button !== 0) return;
    var path = e.composedPath ? e.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (!el || el.nodeType !== 1) continue;
      var name = el.localName;
      if ((name === 'a' || name === 'area') && el.href) {
        if (own(el.getAttribute('target'))) tell(el.href);
        return;
      }
    }
  }, true);
  window.addEventListener('submit', function (e) {
    var form = e.target;
    if (!e.isTrusted || !form || form.localName !== 'form') return;
    var submitter = e.submitter;
    var action = submitter && submitter.hasAttribute('formaction') ? submitter.formAction
                                                                    : form.action;
    var target = submitter && submitter.hasAttribute('formtarget')
                     ? submitter.getAttribute('formtarget') : form.getAttribute('target');
    if (own(target)) tell(action);
  }, true);
})();)";

struct ErrorRow {
  GQuark (*domain)();
  int code;
  LoadFailure failure;
};

using enum LoadFailure;

GQuark webkitNetwork() { return WEBKIT_NETWORK_ERROR; }
GQuark webkitPolicy() { return WEBKIT_POLICY_ERROR; }

constexpr ErrorRow kErrors[] = {
    {g_io_error_quark, G_IO_ERROR_CONNECTION_REFUSED, CannotConnect},
    {g_io_error_quark, G_IO_ERROR_PROXY_FAILED, CannotConnect},
    {g_io_error_quark, G_IO_ERROR_PROXY_AUTH_FAILED, CannotConnect},
    {g_io_error_quark, G_IO_ERROR_PROXY_NEED_AUTH, CannotConnect},
    {g_io_error_quark, G_IO_ERROR_PROXY_NOT_ALLOWED, CannotConnect},
    {g_io_error_quark, G_IO_ERROR_HOST_NOT_FOUND, HostNameNotResolved},
    {g_io_error_quark, G_IO_ERROR_TIMED_OUT, TimedOut},
    {g_io_error_quark, G_IO_ERROR_HOST_UNREACHABLE, ServerUnreachable},
    {g_io_error_quark, G_IO_ERROR_NETWORK_UNREACHABLE, ServerUnreachable},
    {g_io_error_quark, G_IO_ERROR_CONNECTION_CLOSED, Disconnected},  // also BROKEN_PIPE
    {g_io_error_quark, G_IO_ERROR_NOT_CONNECTED, Disconnected},
    {g_io_error_quark, G_IO_ERROR_INVALID_DATA, InvalidResponse},
    {g_io_error_quark, G_IO_ERROR_PARTIAL_INPUT, InvalidResponse},
    {g_io_error_quark, G_IO_ERROR_CANCELLED, Cancelled},
    {g_resolver_error_quark, G_RESOLVER_ERROR_NOT_FOUND, HostNameNotResolved},
    {g_resolver_error_quark, G_RESOLVER_ERROR_TEMPORARY_FAILURE, HostNameNotResolved},
    {g_tls_error_quark, G_TLS_ERROR_BAD_CERTIFICATE, CertificateInvalid},
    {g_tls_error_quark, G_TLS_ERROR_NOT_TLS, InvalidResponse},
    {g_tls_error_quark, G_TLS_ERROR_HANDSHAKE, CannotConnect},
    {g_tls_error_quark, G_TLS_ERROR_CERTIFICATE_REQUIRED, ClientCertificate},
    {g_tls_error_quark, G_TLS_ERROR_EOF, Disconnected},
    {soup_session_error_quark, SOUP_SESSION_ERROR_PARSING, InvalidResponse},
    {soup_session_error_quark, SOUP_SESSION_ERROR_ENCODING, InvalidResponse},
    {soup_session_error_quark, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, RedirectFailed},
    {soup_session_error_quark, SOUP_SESSION_ERROR_TOO_MANY_RESTARTS, RedirectFailed},
    {soup_session_error_quark, SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION, RedirectFailed},
    {soup_session_error_quark, SOUP_SESSION_ERROR_REDIRECT_BAD_URI, RedirectFailed},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_CANCELLED, Cancelled},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_TRANSPORT, Disconnected},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_FAILED, Unexpected},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, Unknown},
    {webkitNetwork, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, Unknown},
    // A download, or a load our own policy stopped, ends the navigation.
    {webkitPolicy, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, Cancelled},
    // A port the engine never connects to: the load ends before it begins
    // (as older WebKitGTK says it; 2.50 says it otherwise, see onLoadChanged).
    {webkitPolicy, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, Refused},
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

LoadFailure loadFailure(GQuark domain, int code) {
  for (const ErrorRow& row : kErrors) {
    if (row.domain() == domain && row.code == code) return row.failure;
  }
  if (domain == WEBKIT_POLICY_ERROR) return Unknown;
  return Unexpected;
}

LoadFailure certificateFailure(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_REVOKED) return CertificateRevoked;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return CertificateNameMismatch;
  if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED))
    return CertificateExpired;
  return CertificateInvalid;
}

namespace {

// Where a download's "Save as" box starts, and what answers it; a test sets
// its own answer.
SaveChooser& saveChooser() {
  static SaveChooser chooser;
  return chooser;
}

// The address a download was asked for; empty when the engine does not
// tell.
std::string addressOf(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

std::string askWhereToSave(GtkWindow* parent, const std::string& folder, const std::string& name) {
  const Words& words = CurrentWords();
  GtkFileChooserNative* box =
      gtk_file_chooser_native_new(words.saveTitle.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                  words.save.c_str(), words.cancel.c_str());
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(box);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  std::string chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(box)) == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    if (file != nullptr) chosen = file;
    g_free(file);
  }
  g_object_unref(box);
  return chosen;
}

}  // namespace

namespace detail {

std::string WebKitHost::relayScript() const {
  json::Writer w;
  w.BeginObject();
  w.Key("origins");
  w.BeginArray();
  for (const std::string& o : policy_.origins) w.String(o);
  w.EndArray();
  w.Key("perSecond");
  w.Int(policy_.perSecond);
  w.Key("bytesPerSecond");
  w.Int(static_cast<int64_t>(policy_.bytesPerSecond));
  w.EndObject();
  std::string relay = kRelay;
  relay.replace(relay.find("@POLICY@"), 8, w.str());
  relay.replace(relay.find("@LIMIT@"), 7, std::to_string(policy_.maxBytes));
  return relay;
}

void WebKitHost::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_object(value)) return;
    Message m;
    JSCValue* source = jsc_value_object_get_property(value, "source");
    if (source != nullptr && jsc_value_is_string(source)) {
      gchar* s = jsc_value_to_string(source);
      m.source = s;
      g_free(s);
    }
    if (source != nullptr) g_object_unref(source);
    // The relay's word that it kept a document's messages in the page: by
    // the program's source rule, or past the bound.
    JSCValue* dropped = jsc_value_object_get_property(value, "dropped");
    std::string kind;
    if (dropped != nullptr && jsc_value_is_string(dropped)) {
      gchar* k = jsc_value_to_string(dropped);
      kind = k;
      g_free(k);
    }
    if (dropped != nullptr) g_object_unref(dropped);
    if (kind == "source") {
      if (host->acceptsSource) (void)host->acceptsSource(m.source);
      return;
    }
    if (kind == "bound") {
      if (host->onMessagesDropped) host->onMessagesDropped(m.source);
      return;
    }
    if (host->acceptsSource && !host->acceptsSource(m.source)) return;
    JSCValue* text = jsc_value_object_get_property(value, "text");
    bool ok = text != nullptr && jsc_value_is_string(text);
    if (ok) {
      // Judged by its UTF-16 length before anything is converted, and then
      // read as JSON: the plain conversion ends at the first NUL the page
      // put in, so that '{"type":"x"}\u0000junk' would read as valid.
      JSCValue* length = jsc_value_object_get_property(text, "length");
      double units = length != nullptr ? jsc_value_to_double(length) : 0;
      if (length != nullptr) g_object_unref(length);
      gchar* asJson = units <= static_cast<double>(host->policy_.maxBytes)
                          ? jsc_value_to_json(text, 0)
                          : nullptr;
      json::ParseResult posted = json::Parse(asJson != nullptr ? asJson : "");
      g_free(asJson);
      ok = posted.ok() && posted.value.kind == json::Kind::String;
      if (ok) m.text = posted.value.string;
    }
    if (text != nullptr) g_object_unref(text);
    // What does not come from the document the main view shows is not the
    // main view's. (A document that went meanwhile spoke for a page no
    // longer shown.)
    const gchar* shown = host->view_ != nullptr ? webkit_web_view_get_uri(host->view_) : nullptr;
    if (ok && (shown == nullptr || m.source != shown)) ok = false;
    if (ok && host->onMessage) host->onMessage(m);
  });
}

void WebKitHost::onFrameMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value)) return;
    gchar* address = jsc_value_to_string(value);
    // A few at most: each is taken by its navigation's policy, or is stale
    // (a page that stopped the click) and goes with the next.
    if (host->frameBound_.size() >= 8) host->frameBound_.erase(host->frameBound_.begin());
    host->frameBound_.emplace_back(address != nullptr ? address : "");
    g_free(address);
  });
}

void WebKitHost::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED) {
      host->failure_.reset();
      host->failedURI_.reset();
      host->loadId_ = std::exchange(host->nextLoad_, 0);
    }
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
      host->requestedURI_ = uri != nullptr ? uri : "";
      return;
    }
    // WebKitGTK 2.50 ends a load of a port that browsers never connect to in
    // an empty document where the address was, with no failure signalled
    // (older versions raised WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT,
    // mapped above): the engine refused the address.
    if (event == WEBKIT_LOAD_COMMITTED) {
      const std::string& asked = host->requestedURI_;
      if (!host->failure_ && uri != nullptr && std::string_view(uri) == "about:blank" &&
          (asked.starts_with("http://") || asked.starts_with("https://"))) {
        host->failure_ = Refused;
        host->failedURI_ = asked;
      }
      return;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    host->loadedSinceCrash_ = true;
    Navigation n;
    n.id = host->loadId_;
    n.httpStatus = responseStatus(view);
    if (host->failure_) {
      n.failure = *host->failure_;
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
    LoadFailure failure = error != nullptr ? loadFailure(error->domain, error->code) : Unexpected;
    if (failure == Unexpected && error != nullptr) {
      host->logLine(std::string("[WebKit] ") + g_quark_to_string(error->domain) + " " +
                    std::to_string(error->code) + ": " + error->message + " (" +
                    (uri != nullptr ? uri : "") + ")\n");
    }
    host->failure_ = failure;
    if (uri != nullptr) host->failedURI_ = uri;
  });
  // The program shows its own offline page instead of WebKit's.
  return TRUE;
}

gboolean WebKitHost::onTlsError(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                GTlsCertificateFlags flags, gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    host->failure_ = certificateFailure(flags);
    if (uri != nullptr) host->failedURI_ = uri;
  });
  // Handled: the load ends without WebKit's error page.
  return TRUE;
}

void WebKitHost::onCommitted(WebKitWebView* view, WebKitLoadEvent event, gpointer state) {
  sys::Guarded([&] {
    auto* v = static_cast<viewState*>(state);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    v->committed = uri != nullptr ? uri : "";
    // What the user started became a page, not a download.
    v->gesture = false;
    if (v->popup) v->host->judgePopup(v, v->committed, false);
  });
}

gboolean WebKitHost::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer state) {
  return sys::Guarded([&]() -> gboolean {
    auto* v = static_cast<viewState*>(state);
    WebKitHost* host = v->host;
    // A new window is decided where WebKit makes it ("create"), which also
    // covers window.open, for which WebKit asks no policy at all.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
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
    r.popup = v->popup;
    WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    r.form = kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
             kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
    r.source = v->committed;
    // A nested frame's navigation, as the frame told before it was asked.
    if (!v->popup && r.userInitiated && !r.redirect) {
      auto& bound = host->frameBound_;
      auto it = std::find(bound.begin(), bound.end(), r.url);
      r.nestedFrame = it != bound.end();
      bound.clear();
    }
    // Numbered in the main view only; a redirect keeps the load's number.
    bool own = !v->popup && !r.userInitiated && !r.redirect && host->ownPending_;
    bool numbered = !v->popup && !r.redirect && !r.nestedFrame && (r.userInitiated || own);
    if (numbered) r.id = host->lastId_ + 1;
    if (!v->popup && r.redirect) r.id = host->loadId_;
    r.window = v->id;
    if (!host->onNavigationStarting || host->onNavigationStarting(r)) {
      v->gesture = r.userInitiated;
      if (numbered) {
        host->lastId_ = r.id;
        host->nextLoad_ = r.id;
      }
      if (own) host->ownPending_ = false;
      return FALSE;  // WebKit's own handling
    }
    webkit_policy_decision_ignore(decision);
    if (v->popup) host->judgePopup(v, v->committed, true);
    return TRUE;
  });
}

viewState* WebKitHost::stateOf(WebKitWebView* view) {
  if (view == view_) return &main_;
  for (auto& p : popups_) {
    if (p->view == view) return p.get();
  }
  return nullptr;
}

void WebKitHost::watch(viewState* v) {
  g_signal_connect(v->view, "decide-policy", G_CALLBACK(onDecidePolicy), v);
  g_signal_connect(v->view, "create", G_CALLBACK(onCreate), v);
  g_signal_connect(v->view, "load-changed", G_CALLBACK(onCommitted), v);
  g_signal_connect(
      v->view, "permission-request",
      G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer state) -> gboolean {
        return sys::Guarded([&]() -> gboolean {
          auto* p = static_cast<viewState*>(state);
          return p->host->permissions_->Request(request, p->id);
        });
      }),
      v);
  if (!v->popup) return;
  KeepFullScreenInView(v->view);
  // Besides its loads, a pop-up's address changes when a script writes a
  // document into it: the document takes its writer's address.
  g_signal_connect(v->view, "notify::uri",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer state) {
                     sys::Guarded([&] {
                       auto* p = static_cast<viewState*>(state);
                       const gchar* uri = webkit_web_view_get_uri(view);
                       p->host->judgePopup(p, uri != nullptr ? uri : "", false);
                     });
                   }),
                   v);
}
void WebKitHost::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    // Only the program ends a renderer on purpose, and it never does.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    ProcessFailure kind =
        host->loadedSinceCrash_ ? ProcessFailure::PageExited : ProcessFailure::BrowserExited;
    host->loadedSinceCrash_ = false;
    host->failure_.reset();
    // Numbered for the log as the Windows program numbers them.
    if (host->onProcessFailed) {
      host->onProcessFailed(kind, kind == ProcessFailure::PageExited ? 1 : 0);
    }
  });
}

void WebKitHost::onDownload(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  sys::Guarded([&] {
    auto* host = static_cast<WebKitHost*>(self);
    viewState* v = host->stateOf(webkit_download_get_web_view(download));
    DownloadRequest asked{addressOf(download), v != nullptr && v->gesture, false};
    // The user's navigation turned into this download, and into no other.
    if (v != nullptr) v->gesture = false;
    if (!host->onDownloadRequested || !host->onDownloadRequested(asked)) {
      webkit_download_cancel(download);
      return;
    }
    // The box goes over the window of the view the download came from,
    // which may have gone by then.
    g_signal_connect(
        download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer self) {
          return sys::Guarded([&]() -> gboolean {
            auto* host = static_cast<WebKitHost*>(self);
            const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
            std::string name = suggested != nullptr ? suggested : "";
            WebKitWebView* view = webkit_download_get_web_view(d);
            GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
            GtkWindow* parent = top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
            const SaveChooser& ask = saveChooser();
            std::string path = ask ? ask(folder != nullptr ? folder : "", name)
                                   : askWhereToSave(parent, folder != nullptr ? folder : "", name);
            if (path.empty()) {
              if (host->onDownloadRequested)
                (void)host->onDownloadRequested({addressOf(d), true, true});
              webkit_download_cancel(d);
              return TRUE;
            }
            gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
            if (uri != nullptr) webkit_download_set_destination(d, uri);
            g_free(uri);
            if (uri == nullptr) webkit_download_cancel(d);
            return TRUE;
          });
        }),
        host);
  });
}

bool WebKitHost::Attach(win::Handle hwnd) {
  auto* window = reinterpret_cast<GtkWidget*>(hwnd);
  if (window == nullptr || !GTK_IS_WINDOW(window)) {
    report(CurrentWords().noWindow);
    return false;
  }
  window_ = window;

  // The profile (cookies, storage, cache) in the program's data folder.
  std::string data = userDataFolder;
  std::string cache = sys::JoinPath(userDataFolder, "cache");
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One site, its pages loaded again and again: the small caches of a
  // document viewer are enough.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context_, "download-started", G_CALLBACK(onDownload), this);
  content_ = webkit_user_content_manager_new();

  g_signal_connect(content_, (std::string("script-message-received::") + kHandler).c_str(),
                   G_CALLBACK(onScriptMessage), this);
  g_signal_connect(content_, (std::string("script-message-received::") + kFrameHandler).c_str(),
                   G_CALLBACK(onFrameMessage), this);
  permissions_ = std::make_unique<PermissionDesk>([this](const PermissionRequest& r) {
    return onPermissionRequested && onPermissionRequested(r);
  });
  g_signal_connect(
      content_, (std::string("script-message-received::") + kAsksHandler).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        sys::Guarded([&] { static_cast<WebKitHost*>(self)->permissions_->Marked(result); });
      }),
      this);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content_, kHandler,
                                                                            kWorld) ||
      !webkit_user_content_manager_register_script_message_handler_in_world(content_, kFrameHandler,
                                                                            kWorld) ||
      !webkit_user_content_manager_register_script_message_handler_in_world(content_, kAsksHandler,
                                                                            kWorld)) {
    report(CurrentWords().noMessageHandler);
    return false;
  }
  // In this order: the stand-in and the relay come before any script that
  // the program adds, which may post at once.
  addScript(kStandIn, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  addScript(kFrameWatch, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kWorld);
  addScript({}, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kWorld, true);
  addScript(PermissionDesk::PageScript(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  addScript(PermissionDesk::WorldScript(kAsksHandler), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            kWorld);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, nullptr));
  // The window owns the view and destroys it with itself.
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  // A panel of forms and tables gains nothing from compositing through
  // OpenGL, which held a third of the engine's memory with the panel open
  // (measured by `make bench`, on a display without a graphics card).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  main_.host = this;
  main_.view = view_;
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsError), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);
  watch(&main_);

  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window))) gtk_widget_destroy(old);
  // The view, with the browser keys and the find bar over it.
  GtkWidget* shown = WithBrowserKeys(view_);
  gtk_container_add(GTK_CONTAINER(window), shown);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(shown);
  logLine("[WebKitGTK] Browser created, version " + QueryRuntime().version + "\n");

  // The window's own events waiting meanwhile run now, and see the window
  // as not yet ready, as they would while WebView2 is being made.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);

  if (!firstScript.empty()) AddDocumentScript(firstScript);
  return true;
}

}  // namespace detail

void SetSaveChooser(SaveChooser chooser) { saveChooser() = std::move(chooser); }

RuntimeQuery QueryRuntime() {
  RuntimeQuery q;
  q.version = std::to_string(webkit_get_major_version()) + "." +
              std::to_string(webkit_get_minor_version()) + "." +
              std::to_string(webkit_get_micro_version());
  return q;
}

std::unique_ptr<BrowserHost> NewBrowserHost() { return std::make_unique<detail::WebKitHost>(); }

}  // namespace browser
