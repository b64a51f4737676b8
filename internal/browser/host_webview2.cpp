// The browser host on WebView2.
#include <windows.h>

#include <cstdio>
#include <string>

#include "internal/browser/com.h"
#include "internal/browser/host.h"
#include "internal/browser/loader.h"
#include "internal/browser/webview2.h"

namespace browser {

namespace {

// Lets every page post through window.external.invoke as well.
constexpr std::string_view kExternalScript = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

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

struct BrowserHost::state {
  explicit state(BrowserHost& h) : host(h) {}

  BrowserHost& host;
  HWND hwnd = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  EventRegistrationToken tokens[7] = {};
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

  HRESULT environmentCreated(HRESULT code, ICoreWebView2Environment* created);
  HRESULT controllerCreated(HRESULT code, ICoreWebView2Controller* created);
  bool subscribe();
};

HRESULT BrowserHost::state::environmentCreated(HRESULT code, ICoreWebView2Environment* created) {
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
  auto handler = MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [this](HRESULT c, ICoreWebView2Controller* made) { return controllerCreated(c, made); }, host.crash);
  if (!handler) {
    report(ResultText(E_OUTOFMEMORY));
    return S_OK;
  }
  check(environment->CreateCoreWebView2Controller(hwnd, handler.Get()));
  return S_OK;
}

HRESULT BrowserHost::state::controllerCreated(HRESULT code, ICoreWebView2Controller* created) {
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

bool BrowserHost::state::subscribe() {
  CrashHandler crash = host.crash;
  auto add = [&](auto handler, auto addMethod, auto* target, EventRegistrationToken& token) {
    if (!handler) {
      report(ResultText(E_OUTOFMEMORY));
      return false;
    }
    return check((target->*addMethod)(handler.Get(), &token));
  };
  ICoreWebView2* w = webview.Get();
  return add(MakeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
                 [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                   if (args == nullptr) return S_OK;
                   CoTaskString message;
                   // A page that posts anything but a string gets no reaction.
                   if (FAILED(args->TryGetWebMessageAsString(message.Put()))) return S_OK;
                   if (host.onMessage) host.onMessage(message.Utf8(), sender, args);
                   return S_OK;
                 },
                 crash),
             &ICoreWebView2::add_WebMessageReceived, w, tokens[0]) &&
         add(MakeHandler<ICoreWebView2PermissionRequestedEventHandler>(
                 [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                   if (args == nullptr) return S_OK;
                   // DEFAULT leaves the decision to the runtime, which as a
                   // rule asks the user.
                   COREWEBVIEW2_PERMISSION_KIND kind{};
                   if (check(args->get_PermissionKind(&kind))) {
                     check(args->put_State(COREWEBVIEW2_PERMISSION_STATE_DEFAULT));
                   }
                   return S_OK;
                 },
                 crash),
             &ICoreWebView2::add_PermissionRequested, w, tokens[1]) &&
         // No filter is ever added, so this never fires.
         add(MakeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
                 [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) { return S_OK; }, crash),
             &ICoreWebView2::add_WebResourceRequested, w, tokens[2]) &&
         add(MakeHandler<ICoreWebView2NavigationCompletedEventHandler>(
                 [this](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
                   if (host.onNavigationCompleted) host.onNavigationCompleted(sender, args);
                   return S_OK;
                 },
                 crash),
             &ICoreWebView2::add_NavigationCompleted, w, tokens[3]) &&
         add(MakeHandler<ICoreWebView2ProcessFailedEventHandler>(
                 [this](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
                   if (host.onProcessFailed) host.onProcessFailed(sender, args);
                   return S_OK;
                 },
                 crash),
             &ICoreWebView2::add_ProcessFailed, w, tokens[4]) &&
         // A full-screen element just fills the browser area; the window
         // keeps its size and frame.
         add(MakeHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
                 [](ICoreWebView2*, IUnknown*) { return S_OK; }, crash),
             &ICoreWebView2::add_ContainsFullScreenElementChanged, w, tokens[5]) &&
         // Never marked handled, so the browser's own accelerators all work.
         add(MakeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                 [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) { return S_OK; },
                 crash),
             &ICoreWebView2Controller::add_AcceleratorKeyPressed, controller.Get(), tokens[6]);
}

BrowserHost::BrowserHost() : s_(std::make_unique<state>(*this)) {}

BrowserHost::~BrowserHost() {
  // Deliberately kept: the runtime's objects live until the process ends.
  s_->environment.Detach();
  s_->controller.Detach();
  s_->webview.Detach();
}

bool BrowserHost::Attach(std::uintptr_t hwnd) {
  state& s = *s_;
  const int errorsBefore = s.errors;
  s.hwnd = reinterpret_cast<HWND>(hwnd);

  auto handler = MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&s](HRESULT code, ICoreWebView2Environment* created) { return s.environmentCreated(code, created); },
      crash);
  std::string error = handler ? CreateEnvironment(userDataFolder, joined(additionalArguments), handler.Get())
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

bool BrowserHost::Ready() const { return s_->ready; }
bool BrowserHost::HasController() const { return static_cast<bool>(s_->controller); }
ICoreWebView2* BrowserHost::Webview() const { return s_->webview.Get(); }
ICoreWebView2Controller* BrowserHost::Controller() const { return s_->controller.Get(); }
const std::string& BrowserHost::RuntimeVersion() const { return s_->runtimeVersion; }
void BrowserHost::SetShuttingDown() { s_->shuttingDown = true; }
bool BrowserHost::ShuttingDown() const { return s_->shuttingDown; }

void BrowserHost::AddScriptToExecuteOnDocumentCreated(std::string_view script) {
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  std::u16string w = Wide(script);
  s_->check(s_->webview->AddScriptToExecuteOnDocumentCreated(AsLPCWSTR(w), nullptr));
}

void BrowserHost::ExecuteScript(std::string_view script) {
  if (!s_->webview || s_->shuttingDown) return;
  std::u16string w = Wide(script);
  s_->check(s_->webview->ExecuteScript(AsLPCWSTR(w), nullptr));
}

void BrowserHost::Navigate(std::string_view url) {
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  std::u16string w = Wide(url);
  s_->check(s_->webview->Navigate(AsLPCWSTR(w)));
}

void BrowserHost::NavigateToString(std::string_view html) {
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  std::u16string w = Wide(html);
  s_->check(s_->webview->NavigateToString(AsLPCWSTR(w)));
}

void BrowserHost::FitToWindow() {
  if (s_->hwnd == nullptr || !s_->controller) return;
  RECT r{};
  if (!GetClientRect(s_->hwnd, &r)) return s_->report(ResultText(HRESULT_FROM_WIN32(GetLastError())));
  s_->check(s_->controller->put_Bounds(r));
}

std::string BrowserHost::NotifyParentWindowPositionChanged() {
  if (!s_->controller) return {};
  HRESULT hr = s_->controller->NotifyParentWindowPositionChanged();
  return FAILED(hr) ? ResultText(hr) : std::string();
}

std::string BrowserHost::MoveFocus() {
  if (!s_->controller) return ResultText(noBrowser());
  HRESULT hr = s_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return FAILED(hr) ? ResultText(hr) : std::string();
}

void TuneBrowser(BrowserHost& host, bool devTools, bool dark) {
  // Every result here is ignored on purpose: a setting the runtime refuses
  // leaves its default, and the browser works on.
  if (ICoreWebView2* webview = host.Webview()) {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview->get_Settings(settings.Put())) && settings) {
      (void)settings->put_AreDevToolsEnabled(devTools ? TRUE : FALSE);
      (void)settings->put_IsStatusBarEnabled(FALSE);
      (void)settings->put_IsBuiltInErrorPageEnabled(FALSE);
      (void)settings->put_AreDefaultContextMenusEnabled(TRUE);
      (void)settings->put_IsZoomControlEnabled(TRUE);
    }
  }
  ComPtr<ICoreWebView2Controller> controller(host.Controller());
  if (!controller) return;
  if (auto c3 = controller.As<ICoreWebView2Controller3>()) (void)c3->put_ShouldDetectMonitorScaleChanges(TRUE);
  if (auto c2 = controller.As<ICoreWebView2Controller2>()) {
    (void)c2->put_DefaultBackgroundColor(dark ? kDarkBackground : kLightBackground);
  }
}

}  // namespace browser
