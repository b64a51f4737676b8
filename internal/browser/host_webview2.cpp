// The browser host on WebView2. The runtime's events are read into the
// host's records right here, so the program never sees a WebView2 interface.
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
#include "internal/browser/webview2.h"
#include "internal/sys/guard.h"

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

// The window class of the pop-ups, and their size at 96 dpi before the page
// or the user changes it.
constexpr wchar_t kPopupClass[] = L"TarvenaAdminPopup";
constexpr int kPopupWidth = 900;
constexpr int kPopupHeight = 700;

}  // namespace

struct WebView2Host::state : std::enable_shared_from_this<state> {
  explicit state(BrowserHost& h) : host(h) {}

  BrowserHost& host;
  HWND hwnd = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  // The controller's third interface, asked for once on arrival; null when
  // the runtime does not offer it. It is also the second one, from which it
  // derives.
  ComPtr<ICoreWebView2Controller3> controller3;
  ComPtr<ICoreWebView2> webview;
  // The webview's fourth interface, for DownloadStarting; null when the
  // runtime does not offer it.
  ComPtr<ICoreWebView2_4> webview4;
  // What undoes each subscription made so far, in the order they were made.
  std::vector<std::function<void()>> unsubscribe;
  bool ready = false;
  bool shuttingDown = false;
  bool hidden = false;  // IsVisible was put FALSE for a minimised window
  int errors = 0;       // errors reported so far; Attach looks for new ones

  // The creation: attempts started, waits for an old browser process's end
  // made, and a pause before the next attempt. Environments of attempts
  // given up are kept: the end of their browser process is told through
  // them.
  int attempt = 0;
  int exitWaits = 0;
  bool pausing = false;
  bool pauseForExit = false;  // the pause ends early when the old browser has ended
  std::vector<ComPtr<ICoreWebView2Environment>> retired;
  bool createEnvironment();
  void creationFailed(HRESULT hr, const std::string& message);
  void pause(std::uint32_t ms, bool forExit);
  void resume();
  static void CALLBACK pauseEnded(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
  // The state whose creation pauses; one host is made at a time.
  static std::weak_ptr<state>& pausedState() {
    static std::weak_ptr<state> paused;
    return paused;
  }
  void listenForExit();
  void browserProcessExited(ICoreWebView2Environment* of);

  // The browser process has exited, or the program gave the browser up:
  // nothing more is asked of it but to close.
  bool gone = false;
  // Its processes have ended, as far as the runtime told; what is to run
  // then.
  bool processesEnded = false;
  std::function<void()> onExited;

  // Document scripts whose adding has not completed yet, and what waits
  // for them.
  int scriptsPending = 0;
  bool scriptFailed = false;
  std::vector<std::function<void()>> afterScripts;
  void scriptAdded(HRESULT code);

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

  // A creation completion may arrive after its host is gone, or after its
  // attempt was given up; it then does nothing.
  template <class I, class R>
  ComPtr<I> completion(HRESULT (state::*method)(HRESULT, R*)) {
    return MakeHandler<I>(
        [weak = weak_from_this(), method, mine = attempt](HRESULT code, R* created) {
          std::shared_ptr<state> locked = weak.lock();
          return locked && locked->attempt == mine ? ((*locked).*method)(code, created) : S_OK;
        });
  }
  HRESULT environmentCreated(HRESULT code, ICoreWebView2Environment* created);
  HRESULT controllerCreated(HRESULT code, ICoreWebView2Controller* created);
  // Adds the handler; what undoes it goes to `undo`.
  template <class T, class H>
  static HRESULT subscribeTo(std::vector<std::function<void()>>& undo, T* target,
                             HRESULT (STDMETHODCALLTYPE T::*addMethod)(H*, EventRegistrationToken*),
                             HRESULT (STDMETHODCALLTYPE T::*removeMethod)(EventRegistrationToken),
                             ComPtr<H> handler);
  // The same for the main browser, a failure reported.
  template <class T, class H>
  bool add(T* target, HRESULT (STDMETHODCALLTYPE T::*addMethod)(H*, EventRegistrationToken*),
           HRESULT (STDMETHODCALLTYPE T::*removeMethod)(EventRegistrationToken), ComPtr<H> handler);
  bool subscribe();
  bool subscribeToDownloads();

  // A page's window that the policy let through: a top-level window of the
  // host's own, owned by the main window, with a browser of its own in the
  // same environment. Forgotten when its window is destroyed. Its failures
  // are logged, never reported: a pop-up must not end the program.
  struct popup {
    state* owner = nullptr;
    std::uint64_t id = 0;  // handlers and completions find it by this
    HWND hwnd = nullptr;
    // The page's request and its deferral, until the request is answered.
    ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request;
    ComPtr<ICoreWebView2Deferral> deferral;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    std::vector<std::function<void()>> unsubscribe;
  };
  std::vector<std::unique_ptr<popup>> popups;
  std::uint64_t lastPopup = 0;
  bool devTools = false;  // as last tuned; the pop-ups follow it

  popup* findPopup(std::uint64_t id);
  // `from`: the pop-up that asked, 0 for the main browser.
  void newWindowRequested(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args,
                          std::uint64_t from);
  void openPopup(ICoreWebView2NewWindowRequestedEventArgs* args);
  HWND createPopupWindow();
  HRESULT popupControllerCreated(std::uint64_t id, HRESULT code, ICoreWebView2Controller* created);
  HRESULT subscribePopup(popup& p);
  HRESULT fitPopup(popup& p);
  void popupNavigationStarting(std::uint64_t id, ICoreWebView2* sender,
                               ICoreWebView2NavigationStartingEventArgs* args);
  void popupTitleChanged(std::uint64_t id, ICoreWebView2* sender);
  void abandonPopup(std::uint64_t id, const std::string& step, HRESULT hr);
  void closePopup(std::uint64_t id);
  void forgetPopup(std::uint64_t id);
  void destroyPopups();
  static LRESULT CALLBACK popupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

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
HRESULT WebView2Host::state::subscribeTo(
    std::vector<std::function<void()>>& undo, T* target,
    HRESULT (STDMETHODCALLTYPE T::*addMethod)(H*, EventRegistrationToken*),
    HRESULT (STDMETHODCALLTYPE T::*removeMethod)(EventRegistrationToken), ComPtr<H> handler) {
  if (!handler) return E_OUTOFMEMORY;
  EventRegistrationToken token{};
  HRESULT hr = (target->*addMethod)(handler.Get(), &token);
  if (FAILED(hr)) return hr;
  // The target stays good for as long as the undo can run: the main
  // browser's objects are never released, a pop-up's only after its
  // handlers are removed.
  undo.push_back([target, removeMethod, token] { (void)(target->*removeMethod)(token); });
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
                   std::optional<Message> m = ReadMessage(args, host.acceptsSource);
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

WebView2Host::state::popup* WebView2Host::state::findPopup(std::uint64_t id) {
  for (auto& p : popups) {
    if (p->id == id) return p.get();
  }
  return nullptr;
}

void WebView2Host::state::newWindowRequested(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args,
                                             std::uint64_t from) {
  if (args == nullptr) return;
  // Only the program opens windows. Left alone, the runtime would open one
  // of its own, which nobody decides for and a page can send anywhere; so a
  // request that is not let through (refused, unreadable, or with no policy
  // to ask) is handled with no window given, which opens nothing.
  if (host.onNavigationStarting) {
    std::optional<NavigationRequest> r = ReadNewWindowRequest(sender, args);
    if (r) {
      r->popup = from != 0;
      r->window = from;
      if (host.onNavigationStarting(*r)) return openPopup(args);
    }
  }
  check(args->put_Handled(TRUE));
}

void WebView2Host::state::openPopup(ICoreWebView2NewWindowRequestedEventArgs* args) {
  auto made = std::make_unique<popup>();
  popup& p = *made;
  p.owner = this;
  p.id = ++lastPopup;
  p.request = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>(args);
  popups.push_back(std::move(made));
  const std::uint64_t id = p.id;

  // The page waits for its window while the pop-up's browser is made.
  HRESULT hr = args->GetDeferral(p.deferral.Put());
  if (FAILED(hr)) p.deferral.Detach();  // nothing was handed over
  if (FAILED(hr) || !p.deferral)
    return abandonPopup(id, "GetDeferral", FAILED(hr) ? hr : E_POINTER);
  if (!environment) return abandonPopup(id, "environment", noBrowser());
  p.hwnd = createPopupWindow();
  if (p.hwnd == nullptr) {
    DWORD error = GetLastError();
    return abandonPopup(id, "CreateWindowExW", error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL);
  }
  SetWindowLongPtrW(p.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
  auto handler = MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak = weak_from_this(), id](HRESULT code, ICoreWebView2Controller* created) {
        if (std::shared_ptr<state> locked = weak.lock())
          return locked->popupControllerCreated(id, code, created);
        // The host went, and its pop-ups with it.
        if (SUCCEEDED(code) && created != nullptr) (void)created->Close();
        return S_OK;
      });
  if (!handler) return abandonPopup(id, "CreateCoreWebView2Controller", E_OUTOFMEMORY);
  hr = environment->CreateCoreWebView2Controller(p.hwnd, handler.Get());
  if (FAILED(hr)) abandonPopup(id, "CreateCoreWebView2Controller", hr);
}

HWND WebView2Host::state::createPopupWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &state::popupProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kPopupClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return nullptr;
  UINT dpi = 96;
  if (auto get = win::optionalProcs().GetDpiForWindow) {
    if (UINT d = get(hwnd); d != 0) dpi = d;
  }
  // Owned by the main window: above it, and destroyed with it.
  HWND w = CreateWindowExW(0, kPopupClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           MulDiv(kPopupWidth, static_cast<int>(dpi), 96),
                           MulDiv(kPopupHeight, static_cast<int>(dpi), 96), hwnd, nullptr, instance,
                           nullptr);
  if (w == nullptr) return nullptr;
  // The program's icons, from the main window's class.
  const std::pair<WPARAM, int> icons[] = {{ICON_BIG, GCLP_HICON}, {ICON_SMALL, GCLP_HICONSM}};
  for (const auto& [which, index] : icons) {
    if (ULONG_PTR icon = GetClassLongPtrW(hwnd, index); icon != 0)
      SendMessageW(w, WM_SETICON, which, static_cast<LPARAM>(icon));
  }
  return w;
}

HRESULT WebView2Host::state::popupControllerCreated(std::uint64_t id, HRESULT code,
                                                    ICoreWebView2Controller* created) {
  popup* p = findPopup(id);
  if (p == nullptr) {
    // Its window went first (closed by the user, or with the main window),
    // and the request was answered then; the late browser is closed.
    if (SUCCEEDED(code) && created != nullptr) (void)created->Close();
    return S_OK;
  }
  if (FAILED(code) || created == nullptr) {
    abandonPopup(id, "controller creation", FAILED(code) ? code : E_POINTER);
    return S_OK;
  }
  p->controller = ComPtr<ICoreWebView2Controller>(created);
  HRESULT hr = p->controller->get_CoreWebView2(p->webview.Put());
  if (FAILED(hr)) p->webview.Detach();  // nothing was handed over
  if (FAILED(hr) || !p->webview) {
    abandonPopup(id, "get_CoreWebView2", FAILED(hr) ? hr : E_POINTER);
    return S_OK;
  }
  // A setting the runtime refuses keeps its default. Nothing a pop-up posts
  // is read, so it gets no channel to post on.
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(p->webview->get_Settings(settings.Put())) && settings) {
    (void)settings->put_AreDevToolsEnabled(devTools ? TRUE : FALSE);
    (void)settings->put_IsWebMessageEnabled(FALSE);
  }
  // Every handler is in place before the page's first navigation, which
  // starts once the deferral is completed.
  struct step {
    const char* name;
    std::function<HRESULT()> run;
  };
  const step steps[] = {
      {"event subscription", [&] { return subscribePopup(*p); }},
      {"put_Bounds", [&] { return fitPopup(*p); }},
      {"put_NewWindow", [&] { return p->request->put_NewWindow(p->webview.Get()); }},
      {"put_Handled", [&] { return p->request->put_Handled(TRUE); }},
  };
  for (const auto& s : steps) {
    if (hr = s.run(); FAILED(hr)) {
      abandonPopup(id, s.name, hr);
      return S_OK;
    }
  }
  ComPtr<ICoreWebView2Deferral> deferral = std::exchange(p->deferral, nullptr);
  p->request.Reset();
  HWND window = p->hwnd;
  if (hr = deferral->Complete(); FAILED(hr)) {
    abandonPopup(id, "Complete", hr);
    return S_OK;
  }
  if (findPopup(id) != nullptr) ShowWindow(window, SW_SHOWNORMAL);
  return S_OK;
}

HRESULT WebView2Host::state::subscribePopup(popup& p) {
  ICoreWebView2* w = p.webview.Get();
  const std::uint64_t id = p.id;
  // No WebMessageReceived and no document script: nothing a pop-up's page
  // does reaches the program's messages.
  HRESULT hr = subscribeTo(
      p.unsubscribe, w, &ICoreWebView2::add_NavigationStarting,
      &ICoreWebView2::remove_NavigationStarting,
      MakeHandler<ICoreWebView2NavigationStartingEventHandler>(
          [this, id](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
            popupNavigationStarting(id, sender, args);
            return S_OK;
          }));
  if (SUCCEEDED(hr)) {
    hr = subscribeTo(
        p.unsubscribe, w, &ICoreWebView2::add_NewWindowRequested,
        &ICoreWebView2::remove_NewWindowRequested,
        MakeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
            [this, id](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
              if (findPopup(id) != nullptr) newWindowRequested(sender, args, id);
              return S_OK;
            }));
  }
  if (SUCCEEDED(hr)) {
    hr = subscribeTo(p.unsubscribe, w, &ICoreWebView2::add_DocumentTitleChanged,
                     &ICoreWebView2::remove_DocumentTitleChanged,
                     MakeHandler<ICoreWebView2DocumentTitleChangedEventHandler>(
                         [this, id](ICoreWebView2* sender, IUnknown*) {
                           popupTitleChanged(id, sender);
                           return S_OK;
                         }));
  }
  if (SUCCEEDED(hr)) {
    hr = subscribeTo(p.unsubscribe, w, &ICoreWebView2::add_WindowCloseRequested,
                     &ICoreWebView2::remove_WindowCloseRequested,
                     MakeHandler<ICoreWebView2WindowCloseRequestedEventHandler>(
                         [this, id](ICoreWebView2*, IUnknown*) {
                           closePopup(id);
                           return S_OK;
                         }));
  }
  return hr;
}

HRESULT WebView2Host::state::fitPopup(popup& p) {
  if (!p.controller) return S_OK;
  RECT r{};
  if (!GetClientRect(p.hwnd, &r)) return HRESULT_FROM_WIN32(GetLastError());
  return p.controller->put_Bounds(r);
}

void WebView2Host::state::popupNavigationStarting(std::uint64_t id, ICoreWebView2* sender,
                                                  ICoreWebView2NavigationStartingEventArgs* args) {
  if (args == nullptr || findPopup(id) == nullptr || !host.onNavigationStarting) return;
  std::optional<NavigationRequest> r = ReadNavigationStarting(sender, args);
  if (r) {
    r->popup = true;
    r->window = id;
    if (host.onNavigationStarting(*r)) return;
  }
  // In a pop-up, a navigation the policy could not even read does not
  // happen either.
  HRESULT hr = args->put_Cancel(TRUE);
  if (FAILED(hr)) {
    log("[WebView2] Pop-up navigation not cancelled, closing the pop-up: " + hex8(hr) + ": " +
        ResultText(hr) + "\n");
    // One whose navigation goes on regardless must not show where it leads.
    return closePopup(id);
  }
  // Whether what it shows now may stay is the program's to say. Every
  // navigation of a pop-up, its redirects included, comes through here
  // first, so nothing else brings another site into it; but the runtime
  // raises no event at all when a document is written into an empty
  // pop-up, so only the judgement of the request keeps a foreign opener
  // from getting one.
  PopupDocument shown{id, r ? r->source : ReadSource(sender), true};
  if (host.onPopupDocument && !host.onPopupDocument(shown)) closePopup(id);
}

void WebView2Host::state::popupTitleChanged(std::uint64_t id, ICoreWebView2* sender) {
  popup* p = findPopup(id);
  if (p == nullptr || sender == nullptr) return;
  // No title, or none to be read, keeps the caption it has.
  CoTaskString title;
  if (FAILED(sender->get_DocumentTitle(title.Put())) || title.Get() == nullptr ||
      title.Get()[0] == 0)
    return;
  SetWindowTextW(p->hwnd, title.Get());
}

void WebView2Host::state::abandonPopup(std::uint64_t id, const std::string& step, HRESULT hr) {
  log("[WebView2] Pop-up not opened, " + step + " failed with " + hex8(hr) + ": " + ResultText(hr) +
      "\n");
  popup* p = findPopup(id);
  if (p == nullptr) return;
  // Destroying the window forgets the pop-up, which answers the request
  // with no window.
  if (p->hwnd != nullptr) DestroyWindow(p->hwnd);
  forgetPopup(id);
}

void WebView2Host::state::closePopup(std::uint64_t id) {
  // Through the queue, not inside the runtime's event: the window's end
  // closes its browser.
  if (popup* p = findPopup(id)) PostMessageW(p->hwnd, WM_CLOSE, 0, 0);
}

void WebView2Host::state::forgetPopup(std::uint64_t id) {
  auto it = std::find_if(popups.begin(), popups.end(), [id](const auto& p) { return p->id == id; });
  if (it == popups.end()) return;
  // Out of the list first: what follows may call back into the host.
  std::unique_ptr<popup> p = std::move(*it);
  popups.erase(it);
  if (p->hwnd != nullptr && IsWindow(p->hwnd)) SetWindowLongPtrW(p->hwnd, GWLP_USERDATA, 0);
  // Of a browser that is gone nothing is asked but to close; its handlers
  // go with it.
  if (!gone) {
    for (auto& undo : p->unsubscribe) undo();
    // The pop-up goes whatever these answer. A request still waiting gets
    // no window, so nothing opens.
    if (p->request) (void)p->request->put_Handled(TRUE);
    if (p->deferral) (void)p->deferral->Complete();
  }
  if (p->controller) (void)p->controller->Close();
}

void WebView2Host::state::destroyPopups() {
  while (!popups.empty()) {
    popup& p = *popups.front();
    const std::uint64_t id = p.id;
    if (p.hwnd != nullptr) DestroyWindow(p.hwnd);
    forgetPopup(id);  // when its window was gone already
  }
}

LRESULT CALLBACK WebView2Host::state::popupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return sys::Guarded([&]() -> LRESULT {
    auto* p = reinterpret_cast<popup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (p != nullptr) {
      switch (msg) {
        case WM_SIZE:
          if (p->owner->gone) return 0;
          if (HRESULT hr = p->owner->fitPopup(*p); FAILED(hr)) {
            p->owner->log("[WebView2] Pop-up not fitted to its window: " + ResultText(hr) + "\n");
          }
          return 0;
        case WM_MOVE:
          // Keeps the page's own pop-ups (menus, lists) beside it.
          if (p->controller && !p->owner->gone)
            (void)p->controller->NotifyParentWindowPositionChanged();
          break;
        case WM_SETFOCUS:
          if (p->controller && !p->owner->gone)
            (void)p->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
          return 0;
        case WM_DESTROY: p->owner->forgetPopup(p->id); return 0;
      }
    }
    // WM_CLOSE, the user's or the page's, destroys the window.
    return DefWindowProcW(hwnd, msg, wp, lp);
  });
}

WebView2Host::WebView2Host() : s_(std::make_shared<state>(*this)) {}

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
  AddDocumentScript(kExternalScript);
  return s.errors == errorsBefore;
}

bool WebView2Host::Ready() const { return s_->ready; }
void WebView2Host::SetShuttingDown() { s_->shuttingDown = true; }
bool WebView2Host::ShuttingDown() const { return s_->shuttingDown; }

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
  if (!s_->webview || s_->shuttingDown || s_->gone) return;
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
  if (c2) (void)c2->put_DefaultBackgroundColor(tuning.dark ? kDarkBackground : kLightBackground);
}

std::unique_ptr<BrowserHost> NewBrowserHost() { return std::make_unique<WebView2Host>(); }

}  // namespace browser
