// The WebKitGTK host's state, shared by the host's two files: the main
// view's (host_gtk.cpp) and the pop-ups' (popup_gtk.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/browser/host.h"
#include "internal/browser/permission_gtk.h"

namespace browser::detail {

class WebKitHost;

// One web view of the host's, the main one or a pop-up, as its signal
// handlers see it.
struct viewState {
  WebKitHost* host = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;  // a pop-up's own window; none for the main view
  bool popup = false;
  std::uint64_t id = 0;  // the program's number for the window: 0 for the main one
  bool closing = false;  // the program has had it closed
  // The address of the document on show, as of its last commit: the page a
  // navigation leaves, whatever load is under way.
  std::string committed;
  // The last navigation the program let through was the user's: a download
  // it turns into is the user's.
  bool gesture = false;
};

class WebKitHost final : public BrowserHost {
 public:
  ~WebKitHost() override {
    // Pop-ups go with the host: nothing of theirs may call into it later.
    while (!popups_.empty()) closePopup(popups_.back().get());
    // The view belongs to the window and may live on, or be gone already
    // (then the weak pointer is null); either way it must not call into a
    // host that is gone.
    if (view_ != nullptr) {
      g_signal_handlers_disconnect_by_data(view_, this);
      g_signal_handlers_disconnect_by_data(view_, &main_);
      g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    if (content_ != nullptr) {
      g_signal_handlers_disconnect_by_data(content_, this);
      g_object_unref(content_);
    }
    if (context_ != nullptr) {
      g_signal_handlers_disconnect_by_data(context_, this);
      g_object_unref(context_);
    }
  }

  bool Attach(win::Handle hwnd) override;

  void SetMessagePolicy(const MessagePolicy& policy) override {
    policy_ = policy;
    if (content_ == nullptr) return;
    webkit_user_content_manager_remove_all_scripts(content_);
    for (const script& sc : scripts_) inject(sc);
  }

  void AddDocumentScript(std::string_view script) override {
    if (content_ == nullptr) return report(CurrentWords().notMade);
    addScript(std::string(script), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  }

  // The user content manager holds a script from the moment it is added:
  // the next document runs it, so nothing is to wait for.
  void AfterDocumentScripts(std::function<void()> next) override {
    if (next) next();
  }

  // The engine tells of a failed process only once it has ended, and no
  // other process of it holds the profile against a new one: the end is
  // known at once.
  void CloseBrowser(std::function<void()> exited) override {
    if (exited) exited();
  }

  void ExecuteScript(std::string_view script) override {
    if (view_ == nullptr || ShuttingDown()) return;
    std::string s(script);
    webkit_web_view_evaluate_javascript(view_, s.c_str(), static_cast<gssize>(s.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void Navigate(std::string_view url) override {
    if (view_ == nullptr) return report(CurrentWords().notMade);
    ownPending_ = true;
    webkit_web_view_load_uri(view_, std::string(url).c_str());
  }

  void ShowHTML(std::string_view html) override {
    if (view_ == nullptr) return report(CurrentWords().notMade);
    // No base address: the document is "about:blank", as a page from a
    // string is under WebView2, and it reaches nothing of any site.
    ownPending_ = true;
    webkit_web_view_load_html(view_, std::string(html).c_str(), nullptr);
  }

  void FitToWindow() override {
    // The view is the window's child: GTK gives it the whole client area.
  }

  std::string FollowWindow() override { return {}; }

  std::string Focus() override {
    if (view_ == nullptr) return CurrentWords().notMade;
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  }

  TextResult DocumentURI() override {
    if (view_ == nullptr) return {{}, CurrentWords().notMade};
    // After a failed load WebKit names the page before it; the program
    // returns to the address that failed, as under WebView2.
    if (failedURI_) return {*failedURI_, {}};
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr) return {{}, CurrentWords().noDocument};
    return {uri, {}};
  }

  void Tune(const Tuning& tuning) override {
    if (view_ == nullptr) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, tuning.devTools);
    const win::Colour c = tuning.background;
    GdkRGBA colour{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1};
    webkit_web_view_set_background_color(view_, &colour);
    if (!tuning.languages.empty()) {
      std::vector<const gchar*> list;
      for (const std::string& tag : tuning.languages) list.push_back(tag.c_str());
      list.push_back(nullptr);
      webkit_web_context_set_preferred_languages(context_, list.data());
    }
  }

  // A navigation action names its kind, a form's submission among them.
  bool TellsForms() const override { return true; }

 private:
  void report(const std::string& message) {
    if (onError) onError(message);
  }
  void logLine(const std::string& line) {
    if (log) log(line);
  }
  // A document script of the main view, kept so that all of them can be
  // put in again, in their order, when the relay changes.
  struct script {
    std::string source;
    WebKitUserContentInjectedFrames frames;
    const char* world;  // null: the page's own
    bool relay;
  };
  void addScript(const std::string& source, WebKitUserContentInjectedFrames frames,
                 const char* world, bool relay = false) {
    scripts_.push_back({source, frames, world, relay});
    inject(scripts_.back());
  }
  void inject(const script& sc) {
    const std::string source = sc.relay ? relayScript() : sc.source;
    const WebKitUserContentInjectedFrames frames = sc.frames;
    const char* world = sc.world;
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
  std::string relayScript() const;
  // The policy's signals on a view, the main one or a pop-up.
  void watch(viewState* v);
  viewState* stateOf(WebKitWebView* view);
  void closePopup(viewState* v);
  static void closeLater(viewState* v);
  // Asks the program whether a pop-up may keep the document at `uri`, and
  // closes it when not.
  void judgePopup(viewState* v, const std::string& uri, bool cancelled);

  // Signal handlers, called guarded.
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);
  static void onFrameMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer self);
  static gboolean onTlsError(WebKitWebView*, gchar* uri, GTlsCertificate*,
                             GTlsCertificateFlags flags, gpointer self);
  static void onCommitted(WebKitWebView* view, WebKitLoadEvent event, gpointer state);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer state);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer state);
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onDownload(WebKitWebContext*, WebKitDownload* download, gpointer self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  viewState main_;
  std::vector<std::unique_ptr<viewState>> popups_;
  std::uint64_t lastPopup_ = 0;
  std::vector<script> scripts_;
  MessagePolicy policy_;
  std::unique_ptr<PermissionDesk> permissions_;
  // The navigation under way: its failure, when one was seen, and the
  // address that failed.
  std::optional<LoadFailure> failure_;
  std::optional<std::string> failedURI_;
  // The address the navigation under way asked for, redirects included.
  std::string requestedURI_;
  // WebKit numbers no navigations, so the host does: each top-level one
  // it lets through that the user or the program started gets the next
  // number (`lastId_`), which the load that starts next carries
  // (`nextLoad_`) until it finishes (`loadId_`). A page script's navigation
  // cannot be told from a nested frame's, so it gets none, and its load
  // reports none.
  std::uint64_t lastId_ = 0;
  std::uint64_t nextLoad_ = 0;
  std::uint64_t loadId_ = 0;
  // The program asked for a page whose policy decision has not come yet.
  bool ownPending_ = false;
  // The addresses nested frames said they are about to go to, oldest first.
  std::vector<std::string> frameBound_;
  // Whether a document finished loading since the renderer last died; a
  // renderer that dies again before that means the engine cannot run pages.
  bool loadedSinceCrash_ = true;
};

}  // namespace browser::detail
