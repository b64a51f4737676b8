// The browser host on WebView2: the main browser (its pop-ups are in
// popup_webview2.cpp). The runtime's events are read into the host's records
// right here, so the program never sees a WebView2 interface.
#include "internal/win/win32.h"

#include "internal/browser/host_webview2.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/browser/com_webview2.h"
#include "internal/browser/eventargs_webview2.h"
#include "internal/browser/loader_webview2.h"
#include "internal/browser/state_webview2.h"
#include "internal/browser/webview2.h"
#include "internal/sys/guard.h"

namespace browser {

namespace {

// A colour of the window layer's (red in the low byte), opaque.
COREWEBVIEW2_COLOR opaque(win::Colour c) {
  return {255, static_cast<BYTE>(c & 0xFF), static_cast<BYTE>((c >> 8) & 0xFF),
          static_cast<BYTE>((c >> 16) & 0xFF)};
}

// A failed creation in the program's terms. The runtime reports a window
// destroyed during the creation as E_ABORT, and another browser process
// that holds the profile folder with other options as ERROR_INVALID_STATE.
CreationError creationErrorOf(HRESULT hr) {
  if (hr == E_ABORT) return CreationError::WindowGone;
  if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) return CreationError::ProfileInUse;
  return CreationError::Other;
}

// The timer of a pause between two creation attempts, on the main window;
// its procedure, not the window's, gets it.
constexpr UINT_PTR kPauseTimer = 0x7E57;

}  // namespace

bool WebView2Host::state::createEnvironment() {
  ++attempt;
  auto handler = completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      &state::environmentCreated);
  std::string error =
      handler ? CreateEnvironment(host.userDataFolder, handler.Get()) : ResultText(E_OUTOFMEMORY);
  if (!error.empty()) {
    report("error calling Webview2Loader: " + error);
    return false;
  }
  return true;
}

void WebView2Host::state::creationFailed(HRESULT hr, const std::string& message) {
  CreationFailure f{creationErrorOf(hr), attempt, exitWaits};
  CreationAnswer answer = host.onCreationFailed ? host.onCreationFailed(f) : CreationAnswer{};
  if (!answer.retry) return report(message);
  log("[WebView2] Attempt " + std::to_string(attempt) + ": " + message + "; trying again\n");
  // The environment of the failed attempt, when there is one, is heard
  // already: it tells when the browser process it met has ended.
  if (answer.afterExit) ++exitWaits;
  pause(answer.delayMs, answer.afterExit);
}

void WebView2Host::state::pause(std::uint32_t ms, bool forExit) {
  pausing = true;
  pauseForExit = forExit;
  pausedState() = weak_from_this();
  // Through the message loop, never asleep: the window's events and the
  // runtime's go on meanwhile.
  if (SetTimer(hwnd, kPauseTimer, ms, &state::pauseEnded) == 0) {
    pausing = false;
    report(ResultText(HRESULT_FROM_WIN32(GetLastError())));
  }
}

void CALLBACK WebView2Host::state::pauseEnded(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  sys::Guarded([] {
    if (std::shared_ptr<state> s = pausedState().lock()) s->resume();
  });
}

void WebView2Host::state::resume() {
  if (!pausing) return;
  pausing = false;
  KillTimer(hwnd, kPauseTimer);
  // From a new environment: the runtime an old one uses may have been
  // replaced by an update meanwhile.
  if (environment) retired.push_back(std::move(environment));
  createEnvironment();
}

void WebView2Host::state::listenForExit() {
  // A runtime without the event never tells: a wait for it runs its full
  // length. The handler stays for the environment's life.
  ComPtr<ICoreWebView2Environment5> e5 = environment.As<ICoreWebView2Environment5>();
  if (!e5) return;
  auto handler = MakeHandler<ICoreWebView2BrowserProcessExitedEventHandler>(
      [weak = weak_from_this(), on = environment.Get()](
          ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
        if (std::shared_ptr<state> s = weak.lock()) s->browserProcessExited(on);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (handler) (void)e5->add_BrowserProcessExited(handler.Get(), &token);
}

void WebView2Host::state::browserProcessExited(ICoreWebView2Environment* of) {
  // A creation that waits for an old browser process goes on at once.
  if (pausing && pauseForExit) return resume();
  // Only the browser the host made counts afterwards, not one an earlier
  // attempt met.
  if (!ready || of != environment.Get()) return;
  processesEnded = true;
  if (auto exited = std::exchange(onExited, nullptr)) exited();
}

void WebView2Host::state::scriptAdded(HRESULT code) {
  if (scriptsPending > 0) --scriptsPending;
  if (FAILED(code)) {
    scriptFailed = true;
    afterScripts.clear();
    report(ResultText(code));
    return;
  }
  if (scriptsPending > 0 || scriptFailed) return;
  for (auto& next : std::exchange(afterScripts, {})) {
    if (next) next();
  }
}

HRESULT WebView2Host::state::environmentCreated(HRESULT code, ICoreWebView2Environment* created) {
  if (FAILED(code) || created == nullptr) {
    HRESULT hr = FAILED(code) ? code : E_POINTER;
    std::string text = ResultText(hr);
    log("[WebView2] Environment creation failed with error code " +
        std::to_string(static_cast<std::uint32_t>(hr)) + ": " + text + "\n");
    creationFailed(hr, "failed to create WebView2 environment: " + text);
    return S_OK;
  }
  log("[WebView2] Environment created successfully\n");
  HRESULT hr = S_OK;
  environment = ComPtr<ICoreWebView2Environment>(created).As<ICoreWebView2Environment>(&hr);
  if (!environment) {
    report(ResultText(FAILED(hr) ? hr : E_NOINTERFACE));
    return S_OK;
  }
  // The end of the browser process is heard from the start: after a
  // failure the program waits for it before a new process takes the
  // profile.
  listenForExit();
  auto handler = completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      &state::controllerCreated);
  if (!handler) {
    report(ResultText(E_OUTOFMEMORY));
    return S_OK;
  }
  if (HRESULT asked = environment->CreateCoreWebView2Controller(hwnd, handler.Get());
      FAILED(asked)) {
    creationFailed(asked, ResultText(asked));
  }
  return S_OK;
}

HRESULT WebView2Host::state::controllerCreated(HRESULT code, ICoreWebView2Controller* created) {
  if (controller) return S_OK;
  if (FAILED(code) || created == nullptr) {
    HRESULT hr = FAILED(code) ? code : E_POINTER;
    creationFailed(hr, "error creating controller with " + hex8(hr) + ": " + ResultText(hr));
    return S_OK;
  }
  controller = ComPtr<ICoreWebView2Controller>(created);
  // Raw pixels: FitToWindow hands over the client rectangle as it is, and
  // the scale is followed only once the program has tuned the browser.
  controller3 = controller.As<ICoreWebView2Controller3>();
  if (const auto& c3 = controller3) {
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
  return check(subscribeTo(unsubscribe, target, addMethod, removeMethod, std::move(handler)));
}

bool WebView2Host::state::subscribe() {
  ICoreWebView2* w = webview.Get();
  ICoreWebView2Controller* c = controller.Get();
  return add(w, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
             MakeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
                 [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                   // A page that posts anything but a string gets no reaction.
                   // Dropped at this edge unless the program hears the
                   // document that posted it; the bound is the program's.
                   std::optional<Message> m =
                       ReadMessage(args, maxMessageBytes, host.acceptsSource);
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
                   if (!kind) return S_OK;
                   // The runtime has closed the browser; most of its calls
                   // fail from now on.
                   if (ProcessFailureOf(*kind) == ProcessFailure::BrowserExited) gone = true;
                   if (host.onProcessFailed) host.onProcessFailed(ProcessFailureOf(*kind), *kind);
                   return S_OK;
                 })) &&
         // A full-screen element just fills the browser area; the window
         // keeps its size and frame.
         add(w, &ICoreWebView2::add_ContainsFullScreenElementChanged,
             &ICoreWebView2::remove_ContainsFullScreenElementChanged,
             MakeHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
                 [](ICoreWebView2*, IUnknown*) { return S_OK; })) &&
         // A key the program takes is marked handled, and so neither the
         // runtime nor the page acts on it; every other key, and every
         // release, stays the runtime's.
         add(c, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
             &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
             MakeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                 [this](ICoreWebView2Controller*,
                        ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                   if (args == nullptr || !host.onAcceleratorKey) return S_OK;
                   COREWEBVIEW2_KEY_EVENT_KIND kind{};
                   UINT key = 0;
                   // Arguments that cannot be read leave the key alone.
                   if (FAILED(args->get_KeyEventKind(&kind)) ||
                       FAILED(args->get_VirtualKey(&key))) {
                     return S_OK;
                   }
                   if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
                       kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
                     return S_OK;
                   }
                   // The event comes while the key's own message is handled
                   // on this thread: the keyboard state is the key's moment.
                   KeyPress k;
                   k.key = key;
                   k.ctrl = GetKeyState(VK_CONTROL) < 0;
                   k.shift = GetKeyState(VK_SHIFT) < 0;
                   k.alt = GetKeyState(VK_MENU) < 0;
                   if (host.onAcceleratorKey(k)) check(args->put_Handled(TRUE));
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
         add(w, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
             MakeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
                 [this](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
                   newWindowRequested(sender, args, 0);
                   return S_OK;
                 })) &&
         subscribeToDownloads();
}

bool WebView2Host::state::subscribeToDownloads() {
  // A navigation that turns into a download completes as a failure, and
  // the download is told of only afterwards; a runtime without the event
  // tells of none.
  webview4 = webview.As<ICoreWebView2_4>();
  if (!webview4) return true;
  // The arguments are only read: the download, its dialog and its file stay
  // the runtime's.
  return add(webview4.Get(), &ICoreWebView2_4::add_DownloadStarting,
             &ICoreWebView2_4::remove_DownloadStarting,
             MakeHandler<ICoreWebView2DownloadStartingEventHandler>(
                 [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                   if (host.onDownloadStarting) host.onDownloadStarting(ReadDownloadUri(args));
                   return S_OK;
                 }));
}

WebView2Host::WebView2Host() : s_(std::make_shared<state>(*this)) {}

void WebView2Host::SetMessagePolicy(const MessagePolicy& policy) {
  s_->maxMessageBytes = policy.maxBytes;
}

WebView2Host::~WebView2Host() {
  // The handlers point at this host's state. A removal the runtime refuses
  // has nobody left to be reported to; a browser that is gone took them
  // with it.
  KillTimer(s_->hwnd, kPauseTimer);
  if (!s_->gone) {
    for (auto& undo : s_->unsubscribe) undo();
  }
  s_->unsubscribe.clear();
  // The pop-ups are this host's windows: they go with it, and their browsers
  // are closed.
  s_->destroyPopups();
  // Deliberately kept: the main browser's objects live until the process
  // ends.
  s_->environment.Detach();
  for (auto& e : s_->retired) e.Detach();
  s_->controller.Detach();
  s_->controller3.Detach();
  s_->webview.Detach();
}

bool WebView2Host::Attach(win::Handle hwnd) {
  state& s = *s_;
  const int errorsBefore = s.errors;
  s.hwnd = reinterpret_cast<HWND>(hwnd);
  if (!s.createEnvironment()) return false;
  // A runtime that can no longer even be read is a failure of its own,
  // told before the wait.
  RuntimeQuery runtime = QueryRuntime();
  if (!runtime.error.empty()) {
    s.report("error getting Webview2 runtime version: " + runtime.error);
    return false;
  }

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
  if (!firstScript.empty()) AddDocumentScript(firstScript);
  return s.errors == errorsBefore;
}

bool WebView2Host::Ready() const { return s_->ready; }

void WebView2Host::AddDocumentScript(std::string_view script) {
  if (s_->gone) return;
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  // The script is in place only once the runtime says so, later.
  auto handler = MakeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [weak = std::weak_ptr<state>(s_)](HRESULT code, LPCWSTR) {
        if (std::shared_ptr<state> s = weak.lock()) s->scriptAdded(code);
        return S_OK;
      });
  if (!handler) {
    s_->scriptFailed = true;
    return s_->report(ResultText(E_OUTOFMEMORY));
  }
  std::u16string w = Wide(script);
  ++s_->scriptsPending;
  HRESULT hr = s_->webview->AddScriptToExecuteOnDocumentCreated(AsLPCWSTR(w), handler.Get());
  if (FAILED(hr)) {
    --s_->scriptsPending;
    s_->scriptFailed = true;
    s_->report(ResultText(hr));
  }
}

void WebView2Host::AfterDocumentScripts(std::function<void()> next) {
  state& s = *s_;
  if (s.gone || s.scriptFailed || !next) return;
  if (s.scriptsPending > 0) {
    s.afterScripts.push_back(std::move(next));
    return;
  }
  next();
}

void WebView2Host::CloseBrowser(std::function<void()> exited) {
  state& s = *s_;
  s.gone = true;
  s.onExited = std::move(exited);
  s.afterScripts.clear();
  // Every controller, the pop-ups' with their windows; the references go,
  // but not the environment's, which tells when the processes have ended.
  s.destroyPopups();
  if (s.controller) (void)s.controller->Close();
  s.unsubscribe.clear();
  s.webview.Reset();
  s.controller3.Reset();
  s.controller.Reset();
  if (s.processesEnded) {
    if (auto done = std::exchange(s.onExited, nullptr)) done();
  }
}

void WebView2Host::ExecuteScript(std::string_view script) {
  if (!s_->webview || ShuttingDown() || s_->gone) return;
  std::u16string w = Wide(script);
  s_->check(s_->webview->ExecuteScript(AsLPCWSTR(w), nullptr));
}

void WebView2Host::Navigate(std::string_view url) {
  if (s_->gone) return;
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  std::u16string w = Wide(url);
  s_->check(s_->webview->Navigate(AsLPCWSTR(w)));
}

void WebView2Host::ShowHTML(std::string_view html) {
  if (s_->gone) return;
  if (!s_->webview) return s_->report(ResultText(noBrowser()));
  std::u16string w = Wide(html);
  s_->check(s_->webview->NavigateToString(AsLPCWSTR(w)));
}

void WebView2Host::FitToWindow() {
  if (s_->hwnd == nullptr || !s_->controller || s_->gone) return;
  // Minimised, the browser is hidden rather than shrunk: the runtime then
  // throttles the page nobody sees, and the page keeps its size, so that
  // nothing in it is laid out again for an empty window. Restored, it is
  // shown again before it gets the window's size.
  if (IsIconic(s_->hwnd)) {
    if (!s_->hidden) s_->hidden = s_->check(s_->controller->put_IsVisible(FALSE));
    return;
  }
  if (s_->hidden) {
    if (!s_->check(s_->controller->put_IsVisible(TRUE))) return;
    s_->hidden = false;
  }
  RECT r{};
  if (!GetClientRect(s_->hwnd, &r))
    return s_->report(ResultText(HRESULT_FROM_WIN32(GetLastError())));
  s_->check(s_->controller->put_Bounds(r));
}

std::string WebView2Host::FollowWindow() {
  // Without a browser nothing of it is outside the window.
  if (!s_->controller || s_->gone) return {};
  HRESULT hr = s_->controller->NotifyParentWindowPositionChanged();
  return FAILED(hr) ? ResultText(hr) : std::string();
}

std::string WebView2Host::Focus() {
  if (!s_->controller || s_->gone) return ResultText(noBrowser());
  HRESULT hr = s_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return FAILED(hr) ? ResultText(hr) : std::string();
}

TextResult WebView2Host::DocumentURI() {
  if (!s_->webview || s_->gone) return {{}, ResultText(noBrowser())};
  CoTaskString source;
  HRESULT hr = s_->webview->get_Source(source.Put());
  if (FAILED(hr)) return {{}, ResultText(hr)};
  return {source.Utf8(), {}};
}

void WebView2Host::Tune(const Tuning& tuning) {
  s_->devTools = tuning.devTools;
  if (s_->gone) return;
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
  // The answers of the arrival stand: an object's interfaces do not change.
  const ComPtr<ICoreWebView2Controller3>& c3 = s_->controller3;
  if (c3) (void)c3->put_ShouldDetectMonitorScaleChanges(TRUE);
  ComPtr<ICoreWebView2Controller2> c2 =
      c3 ? ComPtr<ICoreWebView2Controller2>(c3.Get()) : controller.As<ICoreWebView2Controller2>();
  if (c2) (void)c2->put_DefaultBackgroundColor(opaque(tuning.background));
}

std::unique_ptr<BrowserHost> NewBrowserHost() { return std::make_unique<WebView2Host>(); }

}  // namespace browser
