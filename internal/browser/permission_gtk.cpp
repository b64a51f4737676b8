#include "internal/browser/permission_gtk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "internal/sys/guard.h"

namespace browser {

namespace {

// The page's world, every document, before the page's own scripts: each
// call that may ask marks itself first. A page may take the mark off its
// own calls; it then asks for nothing anybody grants.
constexpr const char* kPageScript = R"((function () {
  var doc = document, Ev = CustomEvent, dispatch = EventTarget.prototype.dispatchEvent;
  var mark = function (kind) {
    try { dispatch.call(doc, new Ev('tarvena-host-asks', { detail: kind })); } catch (e) {}
  };
  var wrap = function (owner, name, kind) {
    var f = owner && owner[name];
    if (typeof f !== 'function') return;
    try {
      Object.defineProperty(owner, name, {
        configurable: true, writable: true,
        value: function () { mark(kind); return f.apply(this, arguments); }
      });
    } catch (e) {}
  };
  if (window.Notification) wrap(window.Notification, 'requestPermission', 'notifications');
  if (window.Geolocation) {
    wrap(Geolocation.prototype, 'getCurrentPosition', 'location');
    wrap(Geolocation.prototype, 'watchPosition', 'location');
  }
  if (window.MediaDevices) {
    wrap(MediaDevices.prototype, 'getUserMedia', 'media');
    wrap(MediaDevices.prototype, 'getDisplayMedia', 'media');
  }
  if (window.Clipboard) {
    wrap(Clipboard.prototype, 'read', 'clipboard');
    wrap(Clipboard.prototype, 'readText', 'clipboard');
  }
})();)";

// The isolated world, every document: the mark goes on with the address of
// the document it came from, which the page cannot change.
constexpr const char* kWorldScript = R"((function () {
  var handler = window.webkit.messageHandlers.@HANDLER@;
  document.addEventListener('tarvena-host-asks', function (e) {
    if (typeof e.detail !== 'string' || e.detail.length > 16) return;
    try { handler.postMessage({ asks: e.detail, source: document.URL }); } catch (x) {}
  }, true);
})();)";

// How long a mark waits for its request, and how many wait at most. The
// request follows its mark at once, through the same channel; a mark whose
// call the engine refused by itself (as it refuses a frame of another site
// notifications) has none, and must not outlive the moment.
constexpr std::int64_t kMarkLife = 2 * G_USEC_PER_SEC;
constexpr std::size_t kMarks = 16;

std::string stringProperty(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string s;
  if (v != nullptr && jsc_value_is_string(v)) {
    gchar* text = jsc_value_to_string(v);
    s = text != nullptr ? text : "";
    g_free(text);
  }
  if (v != nullptr) g_object_unref(v);
  return s;
}

// "scheme://host:port" of an address; the address itself when it has no
// host ("about:blank").
std::string originOf(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return uri;
  std::string origin = uri;
  if (const char* host = g_uri_get_host(parsed); host != nullptr && *host != '\0') {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + host + ":" +
             std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

// What a request asks for, and the mark its call leaves; nothing for the
// requests the engine's own handling keeps.
struct kindOf {
  Permission kind;
  const char* mark;
};
std::optional<kindOf> kindOfRequest(WebKitPermissionRequest* request) {
  using enum Permission;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
    return kindOf{Notifications, "notifications"};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return kindOf{Location, "location"};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return kindOf{Clipboard, "clipboard"};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return kindOf{Screen, "media"};
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return kindOf{CameraAndMicrophone, "media"};
    if (video) return kindOf{Camera, "media"};
    if (audio) return kindOf{Microphone, "media"};
  }
  return std::nullopt;
}

}  // namespace

void PermissionMarks::Add(std::string kind, std::string source, std::int64_t now) {
  if (marks_.size() >= kMarks) marks_.pop_front();
  marks_.push_back({std::move(kind), std::move(source), now});
}

std::string PermissionMarks::Take(const std::string& kind, std::int64_t now) {
  // Stale marks go. The request is the oldest waiting mark's of its kind;
  // when marks of several sites wait, it cannot be told whose it is, and
  // they are all spent on it.
  std::erase_if(marks_, [&](const mark& m) { return now - m.at > kMarkLife; });
  auto first =
      std::find_if(marks_.begin(), marks_.end(), [&](const mark& m) { return m.kind == kind; });
  if (first == marks_.end()) return {};
  std::string source = first->source;
  std::string origin = originOf(source);
  bool several = std::any_of(first, marks_.end(), [&](const mark& m) {
    return m.kind == kind && originOf(m.source) != origin;
  });
  if (several) {
    std::erase_if(marks_, [&](const mark& m) { return m.kind == kind; });
    return {};
  }
  marks_.erase(first);
  return source;
}

const char* PermissionDesk::PageScript() { return kPageScript; }

std::string PermissionDesk::WorldScript(const char* handler) {
  std::string s = kWorldScript;
  s.replace(s.find("@HANDLER@"), 9, handler);
  return s;
}

PermissionDesk::~PermissionDesk() {
  if (idle_ != 0) g_source_remove(idle_);
  for (pending& p : queue_) {
    webkit_permission_request_deny(p.request);
    g_object_unref(p.request);
  }
}

void PermissionDesk::Marked(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_object(value)) return;
  std::string kind = stringProperty(value, "asks");
  if (kind.empty()) return;
  marks_.Add(kind, stringProperty(value, "source"), g_get_monotonic_time());
}

gboolean PermissionDesk::Request(WebKitPermissionRequest* request, std::uint64_t window) {
  std::optional<kindOf> kind = kindOfRequest(request);
  if (!kind) return FALSE;
  PermissionRequest asked;
  asked.kind = kind->kind;
  asked.source = marks_.Take(kind->mark, g_get_monotonic_time());
  asked.window = window;
  queue_.push_back({WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), asked});
  // Asked from the main loop, not from inside the engine's signal: the
  // program's question runs a loop of its own.
  if (idle_ == 0 && !asking_) idle_ = g_idle_add(answerNext, this);
  return TRUE;
}

gboolean PermissionDesk::answerNext(gpointer self) {
  auto* desk = static_cast<PermissionDesk*>(self);
  desk->idle_ = 0;
  desk->asking_ = true;
  // One at a time: a request that comes while the user is asked waits.
  while (!desk->queue_.empty()) {
    pending p = desk->queue_.front();
    desk->queue_.pop_front();
    bool granted = sys::Guarded([&] { return desk->ask_ && desk->ask_(p.asked); });
    if (granted) {
      webkit_permission_request_allow(p.request);
    } else {
      webkit_permission_request_deny(p.request);
    }
    g_object_unref(p.request);
  }
  desk->asking_ = false;
  return G_SOURCE_REMOVE;
}

}  // namespace browser
