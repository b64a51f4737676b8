// The browser host on WebView2. The runtime's events are read into the
// host's records right here, so the program never sees a WebView2 interface.
#include "internal/win/win32.h"

#include "internal/browser/host_webview2.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/browser/com.h"
#include "internal/browser/eventargs.h"
#include "internal/browser/loader.h"
#include "internal/browser/webview2.h"

namespace browser {

namespace {

// Lets every page post through window.external.invoke as well.
constexpr std::string_view kExternalScript =
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

constexpr COREWEBVIEW2_COLOR kDarkBackground = {255, 15, 20, 18};
constexpr COREWEBVIEW2_COLOR kLightBackground = {255, 242, 245, 241};

// What an operation reports when the webview or controller it needs is not
// there (yet).
HRESULT noBrowser() { return HRESULT_FROM_WIN32(ERROR_INVALID_STATE); }

std::string hex8(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(hr));
  return buf;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace

struct WebView2Host::state : std::enable_shared_from_this<state> {
  explicit state(BrowserHost& h) : host(h) {}

  BrowserHost& host;
  HWND hwnd = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  // What undoes each subscription made so far, in the order they were made.
  std::vector<std::function<void()>> unsubscribe;
  bool ready = false;
  bool shuttingDown = false;
  int errors = 0;  // errors reported so far; Attach looks for new ones
  std::string runtimeVersion;

  void report(const std::string& message) {
    ++errors;
    if (host.onError) host.onError(message);
  }
  bool check(HRESULT hr) {
    if (FAILED(hr)) report(ResultText(hr));
    return SUCCEEDED(hr);
  }
  void log(const std::string& line) {
    if (host.log) host.log(line);
  }

  // A creation completion may arrive after its host is gone; it then finds
  // no state and does nothing.
  template <class I, class R>
  ComPtr<I> completion(HRESULT (state::*method)(HRESULT, R*)) {
    return MakeHandler<I>([weak = weak_from_this(), method](HRESULT code, R* created) {
      std::shared_ptr<state> locked = weak.lock();
      return locked ? ((*locked).*method)(code, created) : S_OK;
    });
  }
  HRESULT environmentCreated(HRESULT code, ICoreWebView2Environment* created);
  HRESULT controllerCreated(HRESULT code, ICoreWebView2Controller* created);
  template <class T, class H>
  bool add(T* target, HRESULT (STDMETHODCALLTYPE T::*addMethod)(H*, EventRegistrationToken*),
           HRESULT (STDMETHODCALLTYPE T::*removeMethod)(EventRegistrationToken), ComPtr<H> handler);
  bool subscribe();
};

HRESULT WebView2Host::state::environmentCreated(HRESULT code, ICoreWebView2Environment* created) {
  if (environment) return S_OK;
  if (FAILED(code) || created == nullptr) {
    HRESULT hr = FAILED(code) ? code : E_POINTER;
    std::string text = ResultText(hr);
    log("[WebView2] Environment creation failed with error code " +
        std::to_string(static_cast<std::uint32_t>(hr)) + ": " + text + "\n");
    report("failed to create WebView2 environment: " + text);
    return S_OK;
  }
  log("[WebView2] Environment created successfully\n");
  HRESULT hr = S_OK;
  environment = ComPtr<ICoreWebView2Environment>(created).As<ICoreWebView2Environment>(&hr);
  if (!environment) {
    report(ResultText(FAILED(hr) ? hr : E_NOINTERFACE));
    return S_OK;
  }
  auto handler = completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      &state::controllerCreated);
  if (!handler) {
    report(ResultText(E_OUTOFMEMORY));
    return S_OK;
  }
  check(environment->CreateCoreWebView2Controller(hwnd, handler.Get()));
  return S_OK;
}

HRESULT WebView2Host::state::controllerCreated(HRESULT code, ICoreWebView2Controller* created) {
  if (controller) return S_OK;
  if (FAILED(code) || created == nullptr) {
    HRESULT hr = FAILED(code) ? code : E_POINTER;
    report("error creating controller with " + hex8(hr) + ": " + ResultText(hr));
    return S_OK;
  }
  controller = ComPtr<ICoreWebView2Controller>(created);
  // Raw pixels: FitToWindow hands over the client rectangle as it is, and
  // the scale is followed only once the program has tuned the browser.
  if (auto c3 = controller.As<ICoreWebView2Controller3>()) {
    if (!check(c3->put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS))) return S_OK;
    if (!check(c3->put_ShouldDetectMonitorScaleChanges(FALSE))) return S_OK;
  }
  if (!check(controller->get_CoreWebView2(webview.Put()))) return S_OK;
  if (!webview) {
    report(ResultText(E_POINTER));
    return S_OK;
  }
  if (subscribe()) ready = true;
  return S_OK;
}

template <class T, class H>
bool WebView2Host::state::add(
    T* target, HRESULT (STDMETHODCALLTYPE T::*addMethod)(H*, EventRegistrationToken*),
    HRESULT (STDMETHODCALLTYPE T::*removeMethod)(EventRegistrationToken), ComPtr<H> handler) {
  if (!handler) {
    report(ResultText(E_OUTOFMEMORY));
    return false;
  }
  EventRegistrationToken token{};
  if (!check((target->*addMethod)(handler.Get(), &token))) return false;
  // The target is one of the runtime's objects, which the host never
  // releases, so the raw pointer stays good.
  unsubscribe.push_back([target, removeMethod, token] { (void)(target->*removeMethod)(token); });
  return true;
}

bool WebView2Host::state::subscribe() {
  ICoreWebView2* w = webview.Get();
  ICoreWebView2Controller* c = controller.Get();
  return add(w, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
             MakeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
                 [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                   // A page that posts anything but a string gets no reaction.
                   std::optional<Message> m = ReadMessage(args);
                   if (m && host.onMessage) host.onMessage(*m);
                   return S_OK;
                 })) &&
         add(w, &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
             MakeHandler<ICoreWebView2PermissionRequestedEventHandler>(
                 [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                   if (args == nullptr) return S_OK;
                   // DEFAULT leaves the decision to the runtime, which as a
                   // rule asks the user.
                   COREWEBVIEW2_PERMISSION_KIND kind{};
                   if (check(args->get_PermissionKind(&kind))) {
                     check(args->put_State(COREWEBVIEW2_PERMISSION_STATE_DEFAULT));
                   }
                   return S_OK;
                 })) &&
         // No filter is ever added, so this never fires.
         add(w, &ICoreWebView2::add_WebResourceRequested,
             &ICoreWebView2::remove_WebResourceRequested,
             MakeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
                 [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) {
                   return S_OK;
                 })) &&
         add(w, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
             MakeHandler<ICoreWebView2NavigationCompletedEventHandler>(
                 [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                   std::optional<Navigation> n = ReadNavigation(args);
                   if (n && host.onNavigationCompleted) host.onNavigationCompleted(*n);
                   return S_OK;
                 })) &&
         add(w, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
             MakeHandler<ICoreWebView2ProcessFailedEventHandler>(
                 [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                   std::optional<int> kind = ReadProcessFailedKind(args);
                   if (kind && host.onProcessFailed) host.onProcessFailed(*kind);
                   return S_OK;
                 })) &&
         // A full-screen element just fills the browser area; the window
         // keeps its size and frame.
         add(w, &ICoreWebView2::add_ContainsFullScreenElementChanged,
             &ICoreWebView2::remove_ContainsFullScreenElementChanged,
             MakeHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
                 [](ICoreWebView2*, IUnknown*) { return S_OK; })) &&
         // Never marked handled, so the browser's own accelerators all work.
         add(c, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
             &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
             MakeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                 [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) {
                   return S_OK;
                 })) &&
         // Without a policy, or with arguments that cannot be read, the
         // runtime's defaults apply: the navigation goes on.
         add(w, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
             MakeHandler<ICoreWebView2NavigationStartingEventHandler>(
                 [this](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
                   if (!host.onNavigationStarting) return S_OK;
                   std::optional<NavigationRequest> r = ReadNavigationStarting(sender, args);
                   if (r && !host.onNavigationStarting(*r)) check(args->put_Cancel(TRUE));
                   return S_OK;
                 })) &&
         // Handled with no window given opens nothing; left alone, the
         // runtime would open a popup of its own.
         add(w, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
             MakeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
                 [this](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
                   if (!host.onNavigationStarting) return S_OK;
                   std::optional<NavigationRequest> r = ReadNewWindowRequest(sender, args);
                   if (r && !host.onNavigationStarting(*r)) check(args->put_Handled(TRUE));
                   return S_OK;
                 }));
}

WebView2Host::WebView2Host() : s_(std::make_shared<state>(*this)) {}

WebView2Host::~WebView2Host() {
  // The handlers point at this host's state. A removal the runtime refuses
  // has nobody left to be reported to.
  for (auto& undo : s_->unsubscribe) undo();
  s_->unsubscribe.clear();
  // Deliberately kept: the runtime's objects live until the process ends.
  s_->environment.Detach();
  s_->controller.Detach();
  s_->webview.Detach();
}

bool WebView2Host::Attach(win::Handle hwnd) {
  state& s = *s_;
  const int errorsBefore = s.errors;
  s.hwnd = reinterpret_cast<HWND>(hwnd);

  auto handler = s.completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      &state::environmentCreated);
  std::string error =
      handler ? CreateEnvironment(userDataFolder, joined(additionalArguments), handler.Get())
              : ResultText(E_OUTOFMEMORY);
  if (!error.empty()) {
    s.report("error calling Webview2Loader: " + error);
    return false;
  }
  RuntimeQuery runtime = QueryRuntime();
  if (!runtime.error.empty()) {
    s.report("error getting Webview2 runtime version: " + runtime.error);
    return false;
  }
  s.runtimeVersion = runtime.version;

  // The completions arrive through this thread's message queue; the window
  // procedure runs meanwhile and sees the window as not ready. A reported
  // error ends the wait: the error callback normally ends the process, and
  // must not leave the caller pumping for ever when it does not.
  while (!s.ready && s.errors == errorsBefore) {
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The caller's own loop must still see the quit message.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (!s.ready) return false;
  AddScriptToExecuteOnDocumentCreated(kExternalScript);
  return s.errors == errorsBefore;
}

bool WebView2Host::Ready() const { return s_->ready; }
bool WebView2Host::HasController() const { return static_cast<bool>(s_->controller); }
const std::string& WebView2Host::RuntimeVersion() const { return s_->runtimeVersion; }
void WebView2Host::SetShuttingDown() { s_->shuttingDown = true; }
bool WebView2Host::ShuttingDown() const { return s_->shuttingDown; }

void WebView2Host::AddScriptToExecuteOnDocumentCreated(std::string_view script) {
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  std::u16string w = Wide(script);
  s_->check(s_->webview->AddScriptToExecuteOnDocumentCreated(AsLPCWSTR(w), nullptr));
}

void WebView2Host::ExecuteScript(std::string_view script) {
  if (!s_->webview || s_->shuttingDown) return;
  std::u16string w = Wide(script);
  s_->check(s_->webview->ExecuteScript(AsLPCWSTR(w), nullptr));
}

void WebView2Host::Navigate(std::string_view url) {
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  std::u16string w = Wide(url);
  s_->check(s_->webview->Navigate(AsLPCWSTR(w)));
}

void WebView2Host::NavigateToString(std::string_view html) {
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  std::u16string w = Wide(html);
  s_->check(s_->webview->NavigateToString(AsLPCWSTR(w)));
}

void WebView2Host::FitToWindow() {
  if (s_->hwnd == nullptr || !s_->controller) return;
  RECT r{};
  if (!GetClientRect(s_->hwnd, &r))
    return s_->report(ResultText(HRESULT_FROM_WIN32(GetLastError())));
  s_->check(s_->controller->put_Bounds(r));
}

std::string WebView2Host::NotifyParentWindowPositionChanged() {
  if (!s_->controller) return {};
  HRESULT hr = s_->controller->NotifyParentWindowPositionChanged();
  return FAILED(hr) ? ResultText(hr) : std::string();
}

std::string WebView2Host::MoveFocus() {
  if (!s_->controller) return ResultText(noBrowser());
  HRESULT hr = s_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return FAILED(hr) ? ResultText(hr) : std::string();
}

TextResult WebView2Host::DocumentSource() {
  if (!s_->webview) return {{}, ResultText(noBrowser())};
  CoTaskString source;
  HRESULT hr = s_->webview->get_Source(source.Put());
  if (FAILED(hr)) return {{}, ResultText(hr)};
  return {source.Utf8(), {}};
}

void WebView2Host::Tune(const Tuning& tuning) {
  // Every result here is ignored on purpose: a setting the runtime refuses
  // leaves its default, and the browser works on.
  if (s_->webview) {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(s_->webview->get_Settings(settings.Put())) && settings) {
      (void)settings->put_AreDevToolsEnabled(tuning.devTools ? TRUE : FALSE);
      (void)settings->put_IsStatusBarEnabled(FALSE);
      (void)settings->put_IsBuiltInErrorPageEnabled(FALSE);
      (void)settings->put_AreDefaultContextMenusEnabled(TRUE);
      (void)settings->put_IsZoomControlEnabled(TRUE);
    }
  }
  const ComPtr<ICoreWebView2Controller>& controller = s_->controller;
  if (!controller) return;
  if (auto c3 = controller.As<ICoreWebView2Controller3>())
    (void)c3->put_ShouldDetectMonitorScaleChanges(TRUE);
  if (auto c2 = controller.As<ICoreWebView2Controller2>()) {
    (void)c2->put_DefaultBackgroundColor(tuning.dark ? kDarkBackground : kLightBackground);
  }
}

std::unique_ptr<BrowserHost> NewBrowserHost() { return std::make_unique<WebView2Host>(); }

}  // namespace browser
