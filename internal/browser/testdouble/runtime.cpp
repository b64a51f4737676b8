// A test double of the WebView2 runtime DLL (EmbeddedBrowserWebView.dll):
// the exported entry point, and environment, controller (versions 1 to 3),
// webview, settings, event arguments and deferral implemented on our
// declarations, for the main browser and for every pop-up the host makes.
// It records every call with its arguments, makes chosen calls fail, and
// lets a test fire events. Creation completions and a new window's first
// navigation arrive later, through the thread's message queue, as the real
// runtime's do.
#include "internal/win/win32.h"

#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/browser/com_webview2.h"
#include "internal/json/json.h"
#include "internal/browser/testdouble/control.h"

using browser::ComObject;
using browser::ComPtr;

namespace {

// The state of one test, and the record of what the host did.

std::string hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(hr));
  return buf;
}

std::string quoted(LPCWSTR s) {
  if (s == nullptr) return "null";
  std::string out = "\"";
  out += browser::Narrow(s);
  out += '"';
  return out;
}

std::string interfaceName(REFIID riid) {
  struct known {
    const IID* iid;
    const char* name;
  };
  static const known names[] = {
      {&browser::kIidUnknown, "IUnknown"},
      {&IID_ICoreWebView2Controller, "ICoreWebView2Controller"},
      {&IID_ICoreWebView2Controller2, "ICoreWebView2Controller2"},
      {&IID_ICoreWebView2Controller3, "ICoreWebView2Controller3"},
      {&IID_ICoreWebView2Environment, "ICoreWebView2Environment"},
      {&IID_ICoreWebView2, "ICoreWebView2"},
      {&IID_ICoreWebView2_2, "ICoreWebView2_2"},
      {&IID_ICoreWebView2_3, "ICoreWebView2_3"},
      {&IID_ICoreWebView2_4, "ICoreWebView2_4"},
      {&IID_ICoreWebView2Settings, "ICoreWebView2Settings"},
      {&IID_ICoreWebView2NewWindowRequestedEventArgs2, "ICoreWebView2NewWindowRequestedEventArgs2"},
      {&IID_ICoreWebView2NewWindowRequestedEventArgs3, "ICoreWebView2NewWindowRequestedEventArgs3"},
      {&IID_ICoreWebView2NavigationCompletedEventArgs, "ICoreWebView2NavigationCompletedEventArgs"},
      {&IID_ICoreWebView2NavigationCompletedEventArgs2,
       "ICoreWebView2NavigationCompletedEventArgs2"},
  };
  for (const auto& k : names) {
    if (*k.iid == riid) return k.name;
  }
  return "other";
}

// Tokens start far from 0 and 1, so a host that removes handlers by any
// token but the one it was given shows.
constexpr INT64 kFirstToken = 1001;

constexpr const char16_t* kDefaultSource = u"https://panel.example/обзор";
// What a new window shows before its first navigation.
constexpr const char16_t* kBlank = u"about:blank";

// A browser of the double: one for every CreateCoreWebView2Controller call,
// numbered in order. The first is the host's main browser; the others are
// its pop-ups, whose calls are recorded with "popupN " in front, so that a
// failure can be chosen for one of them alone.
struct browserWindow {
  HWND parent = nullptr;  // the window the controller was asked for
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> pending;
  ComPtr<ICoreWebView2Controller3> controller;
  ComPtr<ICoreWebView2> webview;
  ComPtr<ICoreWebView2Settings> settings;
  std::map<std::string, std::vector<std::pair<INT64, ComPtr<IUnknown>>>> handlers;
  std::u16string source = kBlank;
  std::u16string title;
  BOOL fullScreen = FALSE;  // an element of its page fills the screen
  bool closed = false;      // the host called its controller's Close
  bool exited = false;      // its browser process has exited: its calls fail
  // The navigation under way or last completed, by its id, and the one it
  // replaced; 0 for none.
  UINT64 navigation = 0;
  UINT64 replaced = 0;
};

browserWindow mainWindow() {
  browserWindow w;
  w.source = kDefaultSource;
  return w;
}

// A new window's first navigation, to the address the page asked for: the
// runtime starts it once the host has given the window, later, through the
// message queue.
struct firstNavigation {
  int window;
  std::u16string uri;
  BOOL user;
};

// A document script whose adding the runtime completes later.
struct scriptAdd {
  int window;
  ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler;
};

// A navigation the host asked for (Navigate, NavigateToString): the runtime
// raises its NavigationStarting after the call has returned, through the
// message queue.
struct ownNavigation {
  int window;
  std::u16string uri;
};

struct state {
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> failures;
  // For a failure chosen for a number of calls only: the calls it has left.
  std::map<std::string, int> failuresLeft;
  int controllerVersion = 3;
  bool navigationArgs2 = true;
  bool newWindowArgs3 = true;
  bool hold = false;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environmentPending;
  ComPtr<ICoreWebView2Environment> environment;
  std::vector<browserWindow> windows = std::vector<browserWindow>(1, mainWindow());
  int controllersAsked = 0;  // the number the next controller's window gets
  std::vector<firstNavigation> firstNavigations;
  std::vector<ownNavigation> ownNavigations;
  // The webview interfaces QueryInterface offers: 1, or 4 (and 2 and 3).
  int webviewVersion = 4;
  // Downloads begun whose DownloadStarting is still to come, by address.
  std::vector<std::u16string> downloads;
  // Navigation ids grow from 1 over the whole runtime, as the real
  // runtime's do.
  UINT64 lastNavigationId = 0;
  INT64 nextToken = kFirstToken;
  // The page's answer to the next script the host runs ("answer" command):
  // the message's source and text; no source while nothing is armed.
  std::string answerSource, answerText;
  // Document scripts added and not yet completed, and the ids handed out.
  std::vector<scriptAdd> scriptAdds;
  int nextScriptId = 1;
  // Whether the environment answers for ICoreWebView2Environment5, and the
  // handlers of its BrowserProcessExited (with their tokens).
  bool environment5 = true;
  std::vector<std::pair<INT64, ComPtr<ICoreWebView2BrowserProcessExitedEventHandler>>> exitHandlers;
  // A browser process on the profile is still ending (its failure was
  // raised here, or the test plays a relaunched program that an old one's
  // leaves behind): a new controller meets ERROR_INVALID_STATE until it has.
  bool oldBrowserAlive = false;
};

state& S() {
  static state* s = new state;  // never destroyed: objects may outlive a test
  return *s;
}

// The window by its number; null for one that does not exist (any more:
// objects of an earlier test may still call in after a reset).
browserWindow* windowAt(int w) {
  if (w < 0 || static_cast<std::size_t>(w) >= S().windows.size()) return nullptr;
  return &S().windows[static_cast<std::size_t>(w)];
}
browserWindow& mainOne() { return S().windows.front(); }

// The number of the window whose webview this is; -1 for any other object.
int windowOfWebview(ICoreWebView2* webview) {
  for (std::size_t i = 0; i < S().windows.size(); ++i) {
    if (webview != nullptr && S().windows[i].webview.Get() == webview) return static_cast<int>(i);
  }
  return -1;
}

std::string prefix(int w) { return w == 0 ? std::string() : "popup" + std::to_string(w) + " "; }

void appendToCallsFile(const std::string& line);

// What a call on a browser answers once its browser process has exited.
// The reference says only that the runtime closes the webview then and
// that most methods fail; which code they fail with it does not say, so
// this one is the double's own choice.
constexpr HRESULT kAfterBrowserExit = E_UNEXPECTED;

// Whether a call is one on a browser's own objects (controller, webview,
// settings) that fails after its browser process has exited: all but
// closing it and removing handlers, which only let go of it.
bool failsAfterExit(const std::string& method) {
  bool onBrowser = method.rfind("ICoreWebView2::", 0) == 0 ||
                   method.rfind("ICoreWebView2_", 0) == 0 ||
                   method.rfind("ICoreWebView2Controller", 0) == 0 ||
                   method.rfind("ICoreWebView2Settings::", 0) == 0;
  return onBrowser && method.find("::Close") == std::string::npos &&
         method.find("::remove_") == std::string::npos &&
         method.find("::QueryInterface") == std::string::npos;
}

// Records the call; the failure chosen for it, or S_OK.
HRESULT record(const std::string& call, const std::string& args = {}) {
  S().calls.push_back(args.empty() ? call : call + " " + args);
  appendToCallsFile(S().calls.back());
  auto it = S().failures.find(call);
  if (it == S().failures.end()) return S_OK;
  HRESULT hr = it->second;
  if (auto left = S().failuresLeft.find(call); left != S().failuresLeft.end()) {
    if (--left->second <= 0) {
      S().failuresLeft.erase(left);
      S().failures.erase(it);
    }
  }
  return hr;
}

// The same for a call on an object of window w.
HRESULT recordIn(int w, const std::string& call, const std::string& args = {}) {
  HRESULT hr = record(prefix(w) + call, args);
  browserWindow* in = windowAt(w);
  if (in != nullptr && in->exited && failsAfterExit(call)) return kAfterBrowserExit;
  return hr;
}

#define RECORD(call, args) \
  if (HRESULT hr_ = record(call, args); FAILED(hr_)) return hr_;
#define RECORD_IN(w, call, args) \
  if (HRESULT hr_ = recordIn(w, call, args); FAILED(hr_)) return hr_;

HRESULT addHandler(int w, const char* call, const char* event, IUnknown* handler,
                   EventRegistrationToken* token) {
  RECORD_IN(w, call, "");
  if (handler == nullptr || token == nullptr) return E_POINTER;
  browserWindow* in = windowAt(w);
  if (in == nullptr) return E_UNEXPECTED;
  in->handlers[event].emplace_back(S().nextToken, ComPtr<IUnknown>(handler));
  token->value = S().nextToken++;
  return S_OK;
}

HRESULT removeHandler(int w, const char* call, const char* event, EventRegistrationToken token) {
  RECORD_IN(w, call, std::to_string(token.value));
  browserWindow* in = windowAt(w);
  if (in == nullptr) return S_OK;
  auto& list = in->handlers[event];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == token.value) {
      list.erase(it);
      break;
    }
  }
  return S_OK;
}

int handlerCountIn(int w) {
  browserWindow* in = windowAt(w);
  int n = 0;
  if (in == nullptr) return n;
  for (const auto& [event, list] : in->handlers) n += static_cast<int>(list.size());
  return n;
}

int handlerCountOn(int w, const char* event) {
  browserWindow* in = windowAt(w);
  if (in == nullptr || event == nullptr) return 0;
  auto it = in->handlers.find(event);
  return it == in->handlers.end() ? 0 : static_cast<int>(it->second.size());
}

int handlerCount() {
  int n = 0;
  for (std::size_t i = 0; i < S().windows.size(); ++i) n += handlerCountIn(static_cast<int>(i));
  return n;
}

template <class H, class... A>
HRESULT fire(int w, const char* event, A... args) {
  browserWindow* in = windowAt(w);
  if (in == nullptr) return E_INVALIDARG;
  HRESULT result = S_OK;
  auto list = in->handlers[event];  // a handler may add or remove others
  for (auto& [token, unknown] : list) {
    result = static_cast<H*>(unknown.Get())->Invoke(args...);
  }
  return result;
}

HRESULT putText(LPWSTR* out, LPCWSTR value) {
  if (out == nullptr) return E_POINTER;
  *out = browser::CoTaskCopy(browser::Narrow(value));
  return S_OK;
}

// Objects with many methods the host never calls answer through a table of
// our making rather than a C++ class, which would need a stub per method:
// every slot holds one shared function answering E_NOTIMPL, except
// IUnknown's three and the slots the host calls, each set from our
// declaration's member pointer, so the slot number is the declaration's.
// One function can stand in every slot because on x64 the caller cleans up
// the arguments, whatever their number.

// What the host holds as the interface pointer: the table, then the object
// behind it.
struct face {
  const void* const* table;
  IUnknown* owner;
};

HRESULT STDMETHODCALLTYPE notImplemented(face*) {
  record("not implemented");
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE faceQueryInterface(face* f, REFIID riid, void** ppv) {
  return f->owner->QueryInterface(riid, ppv);
}
ULONG STDMETHODCALLTYPE faceAddRef(face* f) { return f->owner->AddRef(); }
ULONG STDMETHODCALLTYPE faceRelease(face* f) { return f->owner->Release(); }

constexpr std::size_t kSlots = 80;  // ICoreWebView2_4, the longest, has 77

// The slot a method sits in, found by calling it on a face whose slots each
// note their own number.
std::size_t g_probed = kSlots;
template <std::size_t N>
HRESULT STDMETHODCALLTYPE probe(face*) {
  g_probed = N;
  return S_OK;
}
template <std::size_t... N>
std::array<const void*, kSlots> probes(std::index_sequence<N...>) {
  return {reinterpret_cast<const void*>(&probe<N>)...};
}
template <class I, class C, class... A>
std::size_t slotOf(HRESULT (STDMETHODCALLTYPE C::*method)(A...)) {
  static const std::array<const void*, kSlots> table = probes(std::make_index_sequence<kSlots>());
  face fake{table.data(), nullptr};
  I* object = reinterpret_cast<I*>(&fake);
  g_probed = kSlots;
  (object->*method)(A{}...);
  if (g_probed < 3 || g_probed >= kSlots) std::abort();
  return g_probed;
}

template <class I>
class table {
 public:
  table() {
    slots_.fill(reinterpret_cast<const void*>(&notImplemented));
    slots_[0] = reinterpret_cast<const void*>(&faceQueryInterface);
    slots_[1] = reinterpret_cast<const void*>(&faceAddRef);
    slots_[2] = reinterpret_cast<const void*>(&faceRelease);
  }
  // The host's calls of `method` reach `fn`, with the face for `this`.
  template <class C, class... A>
  table& set(HRESULT (STDMETHODCALLTYPE C::*method)(A...),
             std::type_identity_t<HRESULT (*)(face*, A...)> fn) {
    static_assert(std::is_base_of_v<C, I>);
    slots_[slotOf<I>(method)] = reinterpret_cast<const void*>(fn);
    return *this;
  }
  const void* const* data() const { return slots_.data(); }

 private:
  std::array<const void*, kSlots> slots_;
};

// An object of one of the double's windows.
class windowed : public ComObject<IUnknown> {
 public:
  int window = 0;
};

// The window of the object behind a face.
int windowOf(face* f) { return static_cast<windowed*>(f->owner)->window; }

// An object answering for I (and what I extends) through its table.
template <class I>
class tabled : public windowed {
 public:
  I* Face() { return reinterpret_cast<I*>(&face_); }

 protected:
  explicit tabled(const void* const* t, int w = 0) : face_{t, this} { window = w; }
  void* Find(REFIID riid) override {
    return browser::Answers<I>(riid) ? &face_ : ComObject::Find(riid);
  }

  template <class T>
  static T& self(face* f) {
    return *static_cast<T*>(f->owner);
  }

 private:
  face face_;
};

// Settings: every property's value is recorded as it is put.

class settingsObject final : public ComObject<ICoreWebView2Settings> {
 public:
  explicit settingsObject(int w) : window(w) {}

 private:
  int window;
#define SETTING(P)                                                                \
  HRESULT STDMETHODCALLTYPE get_##P(BOOL* v) override {                           \
    RECORD_IN(window, "ICoreWebView2Settings::get_" #P, "");                      \
    *v = TRUE;                                                                    \
    return S_OK;                                                                  \
  }                                                                               \
  HRESULT STDMETHODCALLTYPE put_##P(BOOL v) override {                            \
    return recordIn(window, "ICoreWebView2Settings::put_" #P, std::to_string(v)); \
  }
  SETTING(IsScriptEnabled)
  SETTING(IsWebMessageEnabled)
  SETTING(AreDefaultScriptDialogsEnabled)
  SETTING(IsStatusBarEnabled)
  SETTING(AreDevToolsEnabled)
  SETTING(AreDefaultContextMenusEnabled)
  SETTING(AreHostObjectsAllowed)
  SETTING(IsZoomControlEnabled)
  SETTING(IsBuiltInErrorPageEnabled)
#undef SETTING
};

void postAnswer();
void noteFirstNavigation();
void postScriptAdds();
void noteClosed();

// The real runtime adds a document script asynchronously: the script is in
// place only once the completion handler has run, and a document made
// before that may miss it. A navigation of the main browser asked for
// while an add is pending is noted, for the tests to find.
HRESULT asked(int w, const char* call, const std::string& args) {
  if (w == 0 && !S().scriptAdds.empty()) {
    record("navigation before the document scripts were in place", call);
  }
  return recordIn(w, call, args);
}
void postOwnNavigation(int w, std::u16string uri);

// The webview: what the host calls, and the events it subscribes to.

// An event's add and remove, kept in the handler lists of the object's
// window.
#define EVENT(I, E, Handler)                                            \
  set(&I::add_##E, [](face* f, Handler* h, EventRegistrationToken* t) { \
    return addHandler(windowOf(f), #I "::add_" #E, #E, h, t);           \
  }).set(&I::remove_##E, [](face* f, EventRegistrationToken t) {        \
    return removeHandler(windowOf(f), #I "::remove_" #E, #E, t);        \
  })

// The webview answers for its later versions up to the fourth (for
// DownloadStarting) unless the test plays an older runtime.
class webviewObject final : public tabled<ICoreWebView2_4> {
 public:
  explicit webviewObject(int w) : tabled(methods(), w) {}

 protected:
  void* Find(REFIID riid) override {
    if (riid == IID_ICoreWebView2_2 || riid == IID_ICoreWebView2_3 || riid == IID_ICoreWebView2_4) {
      recordIn(window, "ICoreWebView2::QueryInterface", interfaceName(riid));
      if (S().webviewVersion < 4) return nullptr;
    }
    return tabled::Find(riid);
  }

 private:
  static const void* const* methods() {
    static const auto t =
        table<ICoreWebView2_4>()
            .set(&ICoreWebView2::get_Settings,
                 [](face* f, ICoreWebView2Settings** settings) -> HRESULT {
                   int w = windowOf(f);
                   RECORD_IN(w, "ICoreWebView2::get_Settings", "");
                   browserWindow* in = windowAt(w);
                   if (in == nullptr) return E_UNEXPECTED;
                   if (!in->settings)
                     in->settings = ComPtr<ICoreWebView2Settings>::Adopt(new settingsObject(w));
                   *settings = ComPtr<ICoreWebView2Settings>(in->settings).Detach();
                   return S_OK;
                 })
            .set(&ICoreWebView2::get_Source,
                 [](face* f, LPWSTR* uri) -> HRESULT {
                   RECORD_IN(windowOf(f), "ICoreWebView2::get_Source", "");
                   browserWindow* in = windowAt(windowOf(f));
                   if (in == nullptr) return E_UNEXPECTED;
                   return putText(uri, reinterpret_cast<LPCWSTR>(in->source.c_str()));
                 })
            .set(&ICoreWebView2::Navigate,
                 [](face* f, LPCWSTR uri) {
                   if (windowOf(f) == 0) noteFirstNavigation();
                   HRESULT hr = asked(windowOf(f), "ICoreWebView2::Navigate", quoted(uri));
                   if (SUCCEEDED(hr) && uri != nullptr)
                     postOwnNavigation(windowOf(f), reinterpret_cast<const char16_t*>(uri));
                   return hr;
                 })
            .set(&ICoreWebView2::NavigateToString,
                 [](face* f, LPCWSTR html) {
                   if (windowOf(f) == 0) noteFirstNavigation();
                   HRESULT hr = asked(windowOf(f), "ICoreWebView2::NavigateToString", quoted(html));
                   if (SUCCEEDED(hr)) postOwnNavigation(windowOf(f), kBlank);
                   return hr;
                 })
            .set(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated,
                 [](face* f, LPCWSTR script,
                    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) {
                   int w = windowOf(f);
                   RECORD_IN(w, "ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
                             quoted(script) + (h == nullptr ? " null" : " handler"));
                   // The completion comes later, through the message queue.
                   if (h != nullptr) {
                     S().scriptAdds.push_back(
                         {w,
                          ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                              h)});
                     postScriptAdds();
                   }
                   return S_OK;
                 })
            .set(&ICoreWebView2::ExecuteScript,
                 [](face* f, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) {
                   HRESULT hr = recordIn(windowOf(f), "ICoreWebView2::ExecuteScript",
                                         quoted(script) + (h == nullptr ? " null" : " handler"));
                   if (SUCCEEDED(hr) && windowOf(f) == 0 && !S().answerSource.empty()) postAnswer();
                   return hr;
                 })
            .set(&ICoreWebView2::get_DocumentTitle,
                 [](face* f, LPWSTR* title) -> HRESULT {
                   RECORD_IN(windowOf(f), "ICoreWebView2::get_DocumentTitle", "");
                   browserWindow* in = windowAt(windowOf(f));
                   if (in == nullptr) return E_UNEXPECTED;
                   return putText(title, reinterpret_cast<LPCWSTR>(in->title.c_str()));
                 })
            .set(&ICoreWebView2::get_ContainsFullScreenElement,
                 [](face* f, BOOL* contains) -> HRESULT {
                   RECORD_IN(windowOf(f), "ICoreWebView2::get_ContainsFullScreenElement", "");
                   browserWindow* in = windowAt(windowOf(f));
                   if (in == nullptr) return E_UNEXPECTED;
                   *contains = in->fullScreen;
                   return S_OK;
                 })
            .set(&ICoreWebView2::AddWebResourceRequestedFilter,
                 [](face* f, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) {
                   return recordIn(windowOf(f), "ICoreWebView2::AddWebResourceRequestedFilter",
                                   quoted(uri) + " " + std::to_string(c));
                 })
            .EVENT(ICoreWebView2, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
            .EVENT(ICoreWebView2, PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
            .EVENT(ICoreWebView2, WebResourceRequested,
                   ICoreWebView2WebResourceRequestedEventHandler)
            .EVENT(ICoreWebView2, NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
            .EVENT(ICoreWebView2, ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
            .EVENT(ICoreWebView2, ContainsFullScreenElementChanged,
                   ICoreWebView2ContainsFullScreenElementChangedEventHandler)
            .EVENT(ICoreWebView2, NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
            .EVENT(ICoreWebView2, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
            .EVENT(ICoreWebView2, DocumentTitleChanged,
                   ICoreWebView2DocumentTitleChangedEventHandler)
            .EVENT(ICoreWebView2, WindowCloseRequested,
                   ICoreWebView2WindowCloseRequestedEventHandler)
            .EVENT(ICoreWebView2_4, DownloadStarting, ICoreWebView2DownloadStartingEventHandler);
    return t.data();
  }
};

// The controller, answering for as many versions as the test chose.

class controllerObject final : public tabled<ICoreWebView2Controller3> {
 public:
  explicit controllerObject(int w) : tabled(methods(), w) {}

 protected:
  void* Find(REFIID riid) override {
    if (riid != browser::kIidUnknown && browser::Answers<ICoreWebView2Controller3>(riid)) {
      recordIn(window, "ICoreWebView2Controller::QueryInterface", interfaceName(riid));
      if (riid == IID_ICoreWebView2Controller3 && S().controllerVersion < 3) return nullptr;
      if (riid == IID_ICoreWebView2Controller2 && S().controllerVersion < 2) return nullptr;
    }
    return tabled::Find(riid);
  }

 private:
  static const void* const* methods() {
    using C = ICoreWebView2Controller3;
    static const auto t =
        table<C>()
            .set(&C::put_Bounds,
                 [](face* f, RECT r) {
                   return recordIn(windowOf(f), "ICoreWebView2Controller::put_Bounds",
                                   std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                                       std::to_string(r.right) + " " + std::to_string(r.bottom));
                 })
            // The reference asks for IsVisible FALSE while the window is
            // minimised: the runtime then throttles the page and keeps what
            // it shows, bounds included, for the restore.
            .set(&C::put_IsVisible,
                 [](face* f, BOOL visible) {
                   return recordIn(windowOf(f), "ICoreWebView2Controller::put_IsVisible",
                                   std::to_string(visible));
                 })
            .set(&C::MoveFocus,
                 [](face* f, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
                   return recordIn(windowOf(f), "ICoreWebView2Controller::MoveFocus",
                                   std::to_string(reason));
                 })
            .set(&C::NotifyParentWindowPositionChanged,
                 [](face* f) {
                   return recordIn(windowOf(f),
                                   "ICoreWebView2Controller::NotifyParentWindowPositionChanged");
                 })
            .set(&C::Close,
                 [](face* f) {
                   int w = windowOf(f);
                   if (browserWindow* in = windowAt(w)) in->closed = true;
                   HRESULT hr = recordIn(w, "ICoreWebView2Controller::Close");
                   noteClosed();
                   return hr;
                 })
            .set(&C::get_CoreWebView2,
                 [](face* f, ICoreWebView2** webview) -> HRESULT {
                   RECORD_IN(windowOf(f), "ICoreWebView2Controller::get_CoreWebView2", "");
                   browserWindow* in = windowAt(windowOf(f));
                   if (in == nullptr) return E_UNEXPECTED;
                   *webview = ComPtr<ICoreWebView2>(in->webview).Detach();
                   return S_OK;
                 })
            .set(&C::put_DefaultBackgroundColor,
                 [](face* f, COREWEBVIEW2_COLOR c) {
                   return recordIn(windowOf(f),
                                   "ICoreWebView2Controller2::put_DefaultBackgroundColor",
                                   std::to_string(c.A) + " " + std::to_string(c.R) + " " +
                                       std::to_string(c.G) + " " + std::to_string(c.B));
                 })
            .set(&C::put_ShouldDetectMonitorScaleChanges,
                 [](face* f, BOOL v) {
                   return recordIn(windowOf(f),
                                   "ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges",
                                   std::to_string(v));
                 })
            .set(&C::put_BoundsMode,
                 [](face* f, COREWEBVIEW2_BOUNDS_MODE mode) {
                   return recordIn(windowOf(f), "ICoreWebView2Controller3::put_BoundsMode",
                                   std::to_string(mode));
                 })
            .EVENT(ICoreWebView2Controller, AcceleratorKeyPressed,
                   ICoreWebView2AcceleratorKeyPressedEventHandler);
    return t.data();
  }
};

#undef EVENT

HRESULT createController(face*, HWND parent,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

// The environment; up to its fifth version, which tells of the end of the
// browser process, unless the test plays a runtime without it.
class environmentObject final : public tabled<ICoreWebView2Environment5> {
 public:
  environmentObject() : tabled(methods()) {}

 protected:
  void* Find(REFIID riid) override {
    if (riid != IID_ICoreWebView2Environment && riid != browser::kIidUnknown &&
        browser::Answers<ICoreWebView2Environment5>(riid) && !S().environment5)
      return nullptr;
    return tabled::Find(riid);
  }

 private:
  static const void* const* methods() {
    using E = ICoreWebView2Environment5;
    static const auto t =
        table<E>()
            .set(&E::CreateCoreWebView2Controller, &createController)
            .set(&E::add_BrowserProcessExited,
                 [](face*, ICoreWebView2BrowserProcessExitedEventHandler* h,
                    EventRegistrationToken* token) -> HRESULT {
                   RECORD("ICoreWebView2Environment5::add_BrowserProcessExited", "");
                   if (h == nullptr || token == nullptr) return E_POINTER;
                   S().exitHandlers.emplace_back(
                       S().nextToken, ComPtr<ICoreWebView2BrowserProcessExitedEventHandler>(h));
                   token->value = S().nextToken++;
                   return S_OK;
                 })
            .set(&E::remove_BrowserProcessExited, [](face*, EventRegistrationToken token) {
              RECORD("ICoreWebView2Environment5::remove_BrowserProcessExited",
                     std::to_string(token.value));
              auto& list = S().exitHandlers;
              list.erase(std::remove_if(list.begin(), list.end(),
                                        [&](const auto& h) { return h.first == token.value; }),
                         list.end());
              return S_OK;
            });
    return t.data();
  }
};

class browserExitArgs final : public ComObject<ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) override {
    RECORD("ICoreWebView2BrowserProcessExitedEventArgs::get_BrowserProcessExitKind", "");
    *value = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
    RECORD("ICoreWebView2BrowserProcessExitedEventArgs::get_BrowserProcessId", "");
    *value = 4242;
    return S_OK;
  }
};

// Event arguments.

// Adopts the creator's reference of a new object, through the interface the
// host sees.
template <class O, class... A>
auto make(A&&... args) {
  auto* o = new O(std::forward<A>(args)...);
  if constexpr (requires { o->Face(); }) {
    return ComPtr<std::remove_pointer_t<decltype(o->Face())>>::Adopt(o->Face());
  } else {
    return ComPtr<O>::Adopt(o);
  }
}

class navigationArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  BOOL success = TRUE;
  int status = 0;
  int http = 0;
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    RECORD("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess", "");
    *v = success;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    RECORD("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus", "");
    *v = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* v) override {
    RECORD("ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode", "");
    *v = http;
    return S_OK;
  }

 protected:
  void* Find(REFIID riid) override {
    if (riid == IID_ICoreWebView2NavigationCompletedEventArgs2) {
      record("ICoreWebView2NavigationCompletedEventArgs::QueryInterface", interfaceName(riid));
      if (!S().navigationArgs2) return nullptr;
    }
    return ComObject::Find(riid);
  }
};

// A download that began: its operation, as far as its address, and the
// event's arguments, whose Cancel, Handled and path the double records as
// the handlers put them.
class downloadOperation final : public ComObject<ICoreWebView2DownloadOperation> {
 public:
  std::u16string uri;

 private:
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return record("ICoreWebView2DownloadOperation::add_BytesReceivedChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) override {
    return record("ICoreWebView2DownloadOperation::remove_BytesReceivedChanged");
  }
  HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(
      ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken*) override {
    return record("ICoreWebView2DownloadOperation::add_EstimatedEndTimeChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override {
    return record("ICoreWebView2DownloadOperation::remove_EstimatedEndTimeChanged");
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler*,
                                             EventRegistrationToken*) override {
    return record("ICoreWebView2DownloadOperation::add_StateChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override {
    return record("ICoreWebView2DownloadOperation::remove_StateChanged");
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
    RECORD("ICoreWebView2DownloadOperation::get_Uri", "");
    return putText(v, reinterpret_cast<LPCWSTR>(uri.c_str()));
  }
};

class downloadArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs> {
 public:
  ComPtr<downloadOperation> operation;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  std::u16string path;

 private:
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** v) override {
    RECORD("ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation", "");
    if (v == nullptr) return E_POINTER;
    *v = ComPtr<ICoreWebView2DownloadOperation>(operation.Get()).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    RECORD("ICoreWebView2DownloadStartingEventArgs::get_Cancel", "");
    *v = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    RECORD("ICoreWebView2DownloadStartingEventArgs::put_Cancel", std::to_string(v));
    cancel = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override {
    RECORD("ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath", "");
    return putText(v, reinterpret_cast<LPCWSTR>(path.c_str()));
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR v) override {
    RECORD("ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath", quoted(v));
    path = v == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(v));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    RECORD("ICoreWebView2DownloadStartingEventArgs::get_Handled", "");
    *v = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    RECORD("ICoreWebView2DownloadStartingEventArgs::put_Handled", std::to_string(v));
    handled = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return record("ICoreWebView2DownloadStartingEventArgs::GetDeferral");
  }
};

class webMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  std::u16string source, json, text;
  bool isString = true;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    RECORD("ICoreWebView2WebMessageReceivedEventArgs::get_Source", "");
    return putText(v, reinterpret_cast<LPCWSTR>(source.c_str()));
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
    RECORD("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson", "");
    return putText(v, reinterpret_cast<LPCWSTR>(json.c_str()));
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
    RECORD("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString", "");
    if (!isString) {
      *v = nullptr;
      return E_INVALIDARG;
    }
    return putText(v, reinterpret_cast<LPCWSTR>(text.c_str()));
  }
};

class processFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  int kind = 0;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    RECORD("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind", "");
    if (kind >= 0) *v = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    return S_OK;
  }
};

// A permission request: the kind the test chose and the state the request
// holds, which the handlers may change; the runtime acts on the state they
// leave it in.
class permissionArgs final : public tabled<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  permissionArgs(int k, int s) : tabled(methods()), kind(k), state(s) {}
  static permissionArgs& of(ICoreWebView2PermissionRequestedEventArgs* a) {
    return self<permissionArgs>(reinterpret_cast<face*>(a));
  }
  int kind;
  int state;

 private:
  static const void* const* methods() {
    using A = ICoreWebView2PermissionRequestedEventArgs;
    static const auto t =
        table<A>()
            .set(&A::get_PermissionKind,
                 [](face* f, COREWEBVIEW2_PERMISSION_KIND* v) -> HRESULT {
                   RECORD("ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind", "");
                   *v = static_cast<COREWEBVIEW2_PERMISSION_KIND>(self<permissionArgs>(f).kind);
                   return S_OK;
                 })
            .set(&A::get_State,
                 [](face* f, COREWEBVIEW2_PERMISSION_STATE* v) -> HRESULT {
                   RECORD("ICoreWebView2PermissionRequestedEventArgs::get_State", "");
                   *v = static_cast<COREWEBVIEW2_PERMISSION_STATE>(self<permissionArgs>(f).state);
                   return S_OK;
                 })
            .set(&A::put_State, [](face* f, COREWEBVIEW2_PERMISSION_STATE state) -> HRESULT {
              RECORD("ICoreWebView2PermissionRequestedEventArgs::put_State", std::to_string(state));
              self<permissionArgs>(f).state = state;
              return S_OK;
            });
    return t.data();
  }
};

// A key the browser would act on itself (reload, find, print...) unless a
// handler marks it handled: going down or up, as the event's kind says.
class acceleratorArgs final : public tabled<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  acceleratorArgs(UINT k, COREWEBVIEW2_KEY_EVENT_KIND kind)
      : tabled(methods()), key(k), kind(kind) {}
  static acceleratorArgs& of(ICoreWebView2AcceleratorKeyPressedEventArgs* a) {
    return self<acceleratorArgs>(reinterpret_cast<face*>(a));
  }
  UINT key;
  COREWEBVIEW2_KEY_EVENT_KIND kind;
  BOOL handled = FALSE;

 private:
  static const void* const* methods() {
    using A = ICoreWebView2AcceleratorKeyPressedEventArgs;
    static const auto t =
        table<A>()
            .set(&A::get_KeyEventKind,
                 [](face* f, COREWEBVIEW2_KEY_EVENT_KIND* v) -> HRESULT {
                   RECORD("ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind", "");
                   *v = self<acceleratorArgs>(f).kind;
                   return S_OK;
                 })
            .set(&A::get_VirtualKey,
                 [](face* f, UINT* v) -> HRESULT {
                   RECORD("ICoreWebView2AcceleratorKeyPressedEventArgs::get_VirtualKey", "");
                   *v = self<acceleratorArgs>(f).key;
                   return S_OK;
                 })
            .set(&A::get_Handled,
                 [](face* f, BOOL* v) -> HRESULT {
                   RECORD("ICoreWebView2AcceleratorKeyPressedEventArgs::get_Handled", "");
                   *v = self<acceleratorArgs>(f).handled;
                   return S_OK;
                 })
            .set(&A::put_Handled, [](face* f, BOOL handled) -> HRESULT {
              RECORD("ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled",
                     std::to_string(handled));
              self<acceleratorArgs>(f).handled = handled;
              return S_OK;
            });
    return t.data();
  }
};

// A navigation about to start or a request for a new window: the address
// and flags the test chose, and the host's answer recorded.
struct requestFields {
  std::u16string uri;
  BOOL user = FALSE, redirect = FALSE;
  UINT64 id = 0;  // a navigation's
  // For a new window, the source of the frame that asked; none: the runtime
  // hands out no frame info.
  std::optional<std::u16string> frame{};
};

// A snapshot of a frame, as OriginalSourceFrameInfo hands it out.
class frameInfoObject final : public ComObject<ICoreWebView2FrameInfo> {
 public:
  frameInfoObject(int w, std::u16string source) : window_(w), source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override {
    RECORD_IN(window_, "ICoreWebView2FrameInfo::get_Name", "");
    return putText(v, reinterpret_cast<LPCWSTR>(u""));
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    RECORD_IN(window_, "ICoreWebView2FrameInfo::get_Source", "");
    return putText(v, reinterpret_cast<LPCWSTR>(source_.c_str()));
  }

 private:
  int window_;
  std::u16string source_;
};

class navigationStartingArgs final : public tabled<ICoreWebView2NavigationStartingEventArgs> {
 public:
  navigationStartingArgs(int w, requestFields f) : tabled(methods(), w), fields(std::move(f)) {}
  static navigationStartingArgs& of(ICoreWebView2NavigationStartingEventArgs* a) {
    return self<navigationStartingArgs>(reinterpret_cast<face*>(a));
  }
  requestFields fields;
  BOOL cancel = FALSE;

 private:
  static const void* const* methods() {
    using A = ICoreWebView2NavigationStartingEventArgs;
    static const auto t =
        table<A>()
            .set(&A::get_Uri,
                 [](face* f, LPWSTR* v) -> HRESULT {
                   RECORD_IN(windowOf(f), "ICoreWebView2NavigationStartingEventArgs::get_Uri", "");
                   auto& uri = self<navigationStartingArgs>(f).fields.uri;
                   return putText(v, reinterpret_cast<LPCWSTR>(uri.c_str()));
                 })
            .set(&A::get_IsUserInitiated,
                 [](face* f, BOOL* v) -> HRESULT {
                   RECORD_IN(windowOf(f),
                             "ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated", "");
                   *v = self<navigationStartingArgs>(f).fields.user;
                   return S_OK;
                 })
            .set(&A::get_IsRedirected,
                 [](face* f, BOOL* v) -> HRESULT {
                   RECORD_IN(windowOf(f),
                             "ICoreWebView2NavigationStartingEventArgs::get_IsRedirected", "");
                   *v = self<navigationStartingArgs>(f).fields.redirect;
                   return S_OK;
                 })
            .set(&A::get_NavigationId,
                 [](face* f, UINT64* v) -> HRESULT {
                   *v = self<navigationStartingArgs>(f).fields.id;
                   return S_OK;
                 })
            .set(&A::put_Cancel, [](face* f, BOOL cancel) -> HRESULT {
              RECORD_IN(windowOf(f), "ICoreWebView2NavigationStartingEventArgs::put_Cancel",
                        std::to_string(cancel));
              self<navigationStartingArgs>(f).cancel = cancel;
              return S_OK;
            });
    return t.data();
  }
};

// How the double names a webview given as a new window.
std::string webviewName(ICoreWebView2* webview) {
  if (webview == nullptr) return "null";
  int w = windowOfWebview(webview);
  if (w < 0) return "unknown";
  return w == 0 ? "main" : "popup" + std::to_string(w);
}

class newWindowArgs;
void answerNewWindow(newWindowArgs& a);

// The arguments of a new-window request, with the third version of their
// interface (OriginalSourceFrameInfo) unless the double plays an older
// runtime.
class newWindowArgs final : public tabled<ICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  newWindowArgs(int w, requestFields f) : tabled(methods(), w), fields(std::move(f)) {}
  static newWindowArgs& of(ICoreWebView2NewWindowRequestedEventArgs* a) {
    return self<newWindowArgs>(reinterpret_cast<face*>(a));
  }
  requestFields fields;
  ComPtr<ICoreWebView2> newWindow;
  BOOL handled = FALSE;
  bool deferred = false;

 protected:
  void* Find(REFIID riid) override {
    if (riid == IID_ICoreWebView2NewWindowRequestedEventArgs2 ||
        riid == IID_ICoreWebView2NewWindowRequestedEventArgs3) {
      record("ICoreWebView2NewWindowRequestedEventArgs::QueryInterface", interfaceName(riid));
      if (!S().newWindowArgs3) return nullptr;
    }
    return tabled::Find(riid);
  }

 private:
  static const void* const* methods();
};

// The host's deferral of a new-window request: the runtime acts on the
// answer when it is completed, not when the event returns.
class deferralObject final : public ComObject<ICoreWebView2Deferral> {
 public:
  explicit deferralObject(ICoreWebView2NewWindowRequestedEventArgs* a) : args_(a) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    newWindowArgs& a = newWindowArgs::of(args_.Get());
    RECORD_IN(a.window, "ICoreWebView2Deferral::Complete", "");
    if (std::exchange(completed_, true)) return S_OK;
    answerNewWindow(a);
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args_;
  bool completed_ = false;
};

const void* const* newWindowArgs::methods() {
  using A = ICoreWebView2NewWindowRequestedEventArgs3;
  static const auto t =
      table<A>()
          // The window's name: none is given in the double's requests.
          .set(&A::get_Name,
               [](face* f, LPWSTR* v) -> HRESULT {
                 RECORD_IN(windowOf(f), "ICoreWebView2NewWindowRequestedEventArgs2::get_Name", "");
                 return putText(v, reinterpret_cast<LPCWSTR>(u""));
               })
          // The reference: the frame where the request originated, a
          // snapshot taken when it was made; its sample checks for null.
          .set(&A::get_OriginalSourceFrameInfo,
               [](face* f, ICoreWebView2FrameInfo** v) -> HRESULT {
                 RECORD_IN(windowOf(f),
                           "ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo",
                           "");
                 if (v == nullptr) return E_POINTER;
                 const auto& frame = self<newWindowArgs>(f).fields.frame;
                 *v = frame ? new frameInfoObject(windowOf(f), *frame) : nullptr;
                 return S_OK;
               })
          .set(&A::get_Uri,
               [](face* f, LPWSTR* v) -> HRESULT {
                 RECORD_IN(windowOf(f), "ICoreWebView2NewWindowRequestedEventArgs::get_Uri", "");
                 auto& uri = self<newWindowArgs>(f).fields.uri;
                 return putText(v, reinterpret_cast<LPCWSTR>(uri.c_str()));
               })
          .set(&A::get_IsUserInitiated,
               [](face* f, BOOL* v) -> HRESULT {
                 RECORD_IN(windowOf(f),
                           "ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated", "");
                 *v = self<newWindowArgs>(f).fields.user;
                 return S_OK;
               })
          .set(&A::put_NewWindow,
               [](face* f, ICoreWebView2* webview) -> HRESULT {
                 RECORD_IN(windowOf(f), "ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow",
                           webviewName(webview));
                 self<newWindowArgs>(f).newWindow = ComPtr<ICoreWebView2>(webview);
                 return S_OK;
               })
          .set(&A::get_NewWindow,
               [](face* f, ICoreWebView2** webview) -> HRESULT {
                 RECORD_IN(windowOf(f), "ICoreWebView2NewWindowRequestedEventArgs::get_NewWindow",
                           "");
                 if (webview == nullptr) return E_POINTER;
                 *webview = ComPtr<ICoreWebView2>(self<newWindowArgs>(f).newWindow).Detach();
                 return S_OK;
               })
          .set(&A::put_Handled,
               [](face* f, BOOL handled) -> HRESULT {
                 RECORD_IN(windowOf(f), "ICoreWebView2NewWindowRequestedEventArgs::put_Handled",
                           std::to_string(handled));
                 self<newWindowArgs>(f).handled = handled;
                 return S_OK;
               })
          .set(&A::get_Handled,
               [](face* f, BOOL* handled) -> HRESULT {
                 RECORD_IN(windowOf(f), "ICoreWebView2NewWindowRequestedEventArgs::get_Handled",
                           "");
                 *handled = self<newWindowArgs>(f).handled;
                 return S_OK;
               })
          .set(&A::GetDeferral, [](face* f, ICoreWebView2Deferral** deferral) -> HRESULT {
            RECORD_IN(windowOf(f), "ICoreWebView2NewWindowRequestedEventArgs::GetDeferral", "");
            if (deferral == nullptr) return E_POINTER;
            newWindowArgs& a = self<newWindowArgs>(f);
            a.deferred = true;
            *deferral = new deferralObject(a.Face());
            return S_OK;
          });
  return t.data();
}

void postFirstNavigation();

// What the runtime does with the host's answer: a webview given as the new
// window goes to the address the page asked for; a request handled with none
// opens nothing; one left alone opens a window of the runtime's own, which
// no host may allow to happen. The outcome is recorded as such.
void answerNewWindow(newWindowArgs& a) {
  std::string outcome;
  if (a.newWindow) {
    outcome = webviewName(a.newWindow.Get());
    int w = windowOfWebview(a.newWindow.Get());
    if (w > 0) {
      S().firstNavigations.push_back({w, a.fields.uri, a.fields.user});
      postFirstNavigation();
    }
  } else {
    outcome = a.handled ? "none" : "the runtime's own window";
  }
  recordIn(a.window, "NewWindowRequested outcome", outcome);
}

// A request for a resource, which goes to the network unless a handler puts
// a response of its own.
class resourceArgs final : public tabled<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  resourceArgs() : tabled(methods()) {}
  static resourceArgs& of(ICoreWebView2WebResourceRequestedEventArgs* a) {
    return self<resourceArgs>(reinterpret_cast<face*>(a));
  }
  bool answered = false;

 private:
  static const void* const* methods() {
    using A = ICoreWebView2WebResourceRequestedEventArgs;
    static const auto t =
        table<A>().set(&A::put_Response, [](face* f, ICoreWebView2WebResourceResponse*) -> HRESULT {
          RECORD("ICoreWebView2WebResourceRequestedEventArgs::put_Response", "");
          self<resourceArgs>(f).answered = true;
          return S_OK;
        });
    return t.data();
  }
};

// Completions travel through a message-only window of the calling thread.

constexpr UINT kDeliver = WM_APP + 1;
constexpr UINT kAnswer = WM_APP + 2;
constexpr UINT kFirstNavigation = WM_APP + 3;
constexpr UINT kScriptAdds = WM_APP + 4;
constexpr UINT kBrowserExit = WM_APP + 5;
void completeScriptAdds();
void endOldBrowser();
constexpr UINT kOwnNavigation = WM_APP + 7;
constexpr UINT kDownloadStarting = WM_APP + 8;
void startDownloads();
void fireAnswer();
void startFirstNavigations();
void startOwnNavigations();

void deliver() {
  state& s = S();
  if (s.hold) return;
  if (auto h = std::exchange(s.environmentPending, nullptr)) {
    HRESULT hr = record("EnvironmentCompleted");
    if (FAILED(hr)) {
      h->Invoke(hr, nullptr);
    } else {
      s.environment = ComPtr<ICoreWebView2Environment>(make<environmentObject>().Get());
      h->Invoke(S_OK, s.environment.Get());
    }
  }
  // By number: a completion may ask for another controller, which adds a
  // window.
  for (int w = 0; w < static_cast<int>(s.windows.size()); ++w) {
    auto h = std::exchange(s.windows[static_cast<std::size_t>(w)].pending, nullptr);
    if (!h) continue;
    HRESULT hr = recordIn(w, "ControllerCompleted");
    // The runtime's reference: creation fails with ERROR_INVALID_STATE
    // while another browser process holds the profile with other options;
    // after a failure that is the old one, until it has ended (the
    // environment's BrowserProcessExited).
    if (SUCCEEDED(hr) && s.oldBrowserAlive) {
      hr = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      record("ControllerCompleted fails: the old browser process still holds the profile");
    }
    if (FAILED(hr)) {
      h->Invoke(hr, nullptr);
      continue;
    }
    browserWindow& in = s.windows[static_cast<std::size_t>(w)];
    in.controller = make<controllerObject>(w);
    in.webview = ComPtr<ICoreWebView2>(make<webviewObject>(w).Get());
    ComPtr<ICoreWebView2Controller3> controller = in.controller;
    h->Invoke(S_OK, controller.Get());
  }
}

// The commands file's poll, on the same window (see pollCommands).
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 50;
void pollCommands();

LRESULT CALLBACK deliveryProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kDeliver) {
    deliver();
    return 0;
  }
  if (msg == kAnswer) {
    fireAnswer();
    return 0;
  }
  if (msg == kFirstNavigation) {
    startFirstNavigations();
    return 0;
  }
  if (msg == kScriptAdds) {
    completeScriptAdds();
    return 0;
  }
  if (msg == kBrowserExit) {
    endOldBrowser();
    return 0;
  }
  if (msg == kOwnNavigation) {
    startOwnNavigations();
    return 0;
  }
  if (msg == kDownloadStarting) {
    startDownloads();
    return 0;
  }
  if (msg == WM_TIMER && wp == kPollTimer) {
    pollCommands();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HINSTANCE g_module = nullptr;

HWND deliveryWindow() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = deliveryProc;
    wc.hInstance = g_module;
    wc.lpszClassName = L"WebView2TestDoubleDelivery";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module,
                           nullptr);
  }();
  return window;
}

void post() {
  if (!S().hold) PostMessageW(deliveryWindow(), kDeliver, 0, 0);
}

// A page answers a script through a message that arrives after the call
// has returned, as the real runtime's does.
void postAnswer() { PostMessageW(deliveryWindow(), kAnswer, 0, 0); }

void postFirstNavigation() { PostMessageW(deliveryWindow(), kFirstNavigation, 0, 0); }

void postScriptAdds() { PostMessageW(deliveryWindow(), kScriptAdds, 0, 0); }

// Each pending add completes with its script's id, or with the failure
// chosen for "AddScriptCompleted" (per browser, as the other names).
void completeScriptAdds() {
  auto pending = std::exchange(S().scriptAdds, {});
  for (auto& a : pending) {
    HRESULT hr = recordIn(a.window, "AddScriptCompleted");
    std::u16string id = FAILED(hr) ? u"" : browser::Wide(std::to_string(S().nextScriptId++));
    a.handler->Invoke(hr, FAILED(hr) ? nullptr : browser::AsLPCWSTR(id));
  }
}

// The reference: BrowserProcessExited is raised once every process of the
// browser has exited and its resources, the profile folder among them, are
// released; the browser process ends only when the program has closed its
// webviews. So once every controller made is closed, the event follows,
// through the queue, and a new controller finds the profile free.
void noteClosed() {
  if (!S().oldBrowserAlive) return;
  for (const auto& w : S().windows) {
    if (w.controller && !w.closed) return;
  }
  PostMessageW(deliveryWindow(), kBrowserExit, 0, 0);
}

void endOldBrowser() {
  if (!S().oldBrowserAlive) return;
  S().oldBrowserAlive = false;
  record("BrowserProcessExited");
  auto list = S().exitHandlers;  // a handler may add or remove others
  auto args = make<browserExitArgs>();
  for (auto& [token, handler] : list) handler->Invoke(S().environment.Get(), args.Get());
}

void postOwnNavigation(int w, std::u16string uri) {
  S().ownNavigations.push_back({w, std::move(uri)});
  PostMessageW(deliveryWindow(), kOwnNavigation, 0, 0);
}

HRESULT createController(face*, HWND parent,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  RECORD("ICoreWebView2Environment::CreateCoreWebView2Controller",
         std::to_string(reinterpret_cast<std::uintptr_t>(parent)));
  if (handler == nullptr) return E_POINTER;
  // A window whose creation failed and is asked for again (from a new
  // environment, as the reference advises) keeps its number.
  int w = -1;
  for (std::size_t i = 0; i < S().windows.size() && static_cast<int>(i) < S().controllersAsked;
       ++i) {
    const browserWindow& old = S().windows[i];
    if (old.parent == parent && !old.controller && !old.pending) w = static_cast<int>(i);
  }
  if (w < 0) w = S().controllersAsked++;
  if (static_cast<std::size_t>(w) >= S().windows.size()) S().windows.emplace_back();
  browserWindow& in = S().windows[static_cast<std::size_t>(w)];
  in.parent = parent;
  in.pending = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler);
  post();
  return S_OK;
}

// What the runtime reads from the options object.
void readOptions(IUnknown* given) {
  ComPtr<IUnknown> unknown(given);
  auto o = unknown.As<ICoreWebView2EnvironmentOptions>();
  if (!o) {
    record("options", "no ICoreWebView2EnvironmentOptions");
    return;
  }
  ComPtr<IMalloc> malloc;
  CoGetMalloc(1, malloc.Put());
  auto text = [&](const char* name,
                  HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR s = nullptr;
    HRESULT hr = (o.Get()->*get)(&s);
    std::string line = FAILED(hr) ? hex(hr) : quoted(s);
    // The runtime frees these with CoTaskMemFree: they must come from the
    // COM allocator.
    if (s != nullptr && malloc && malloc->DidAlloc(s) != 1) line += " not-from-CoTaskMemAlloc";
    CoTaskMemFree(s);
    record(std::string("options.") + name, line);
  };
  text("AdditionalBrowserArguments",
       &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
  text("Language", &ICoreWebView2EnvironmentOptions::get_Language);
  text("TargetCompatibleBrowserVersion",
       &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
  BOOL b = 7;
  HRESULT hr = o->get_AllowSingleSignOnUsingOSPrimaryAccount(&b);
  record("options.AllowSingleSignOnUsingOSPrimaryAccount",
         FAILED(hr) ? hex(hr) : std::to_string(b));
  if (auto o2 = o.As<ICoreWebView2EnvironmentOptions2>()) {
    b = 7;
    hr = o2->get_ExclusiveUserDataFolderAccess(&b);
    record("options.ExclusiveUserDataFolderAccess", FAILED(hr) ? hex(hr) : std::to_string(b));
    record("options.identity",
           o2.As<IUnknown>().Get() == o.As<IUnknown>().Get() ? "same" : "different");
  } else {
    record("options.ExclusiveUserDataFolderAccess", "no ICoreWebView2EnvironmentOptions2");
  }
  const IID* later[] = {
      &IID_ICoreWebView2EnvironmentOptions3, &IID_ICoreWebView2EnvironmentOptions4,
      &IID_ICoreWebView2EnvironmentOptions5, &IID_ICoreWebView2EnvironmentOptions6,
      &IID_ICoreWebView2EnvironmentOptions7, &IID_ICoreWebView2EnvironmentOptions8};
  for (int i = 0; i < 6; ++i) {
    void* p = reinterpret_cast<void*>(1);
    hr = given->QueryInterface(*later[i], &p);
    if (SUCCEEDED(hr) && p != nullptr) static_cast<IUnknown*>(p)->Release();
    record("options.Options" + std::to_string(i + 3), hex(hr) + (p == nullptr ? " null" : " set"));
  }
}

std::string envValue(const wchar_t* name) {
  wchar_t buf[512];
  SetLastError(0);
  DWORD n = GetEnvironmentVariableW(name, buf, 512);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return "absent";
  if (n >= 512) return "long";
  buf[n] = 0;
  return quoted(reinterpret_cast<LPCWSTR>(buf));
}

// Control.

void resetState() {
  state& s = S();
  // Handlers and pending completions go first: their release may run code
  // of the host that still reads the state.
  auto windows = std::move(s.windows);
  auto e = std::move(s.environmentPending);
  s.windows.assign(1, mainWindow());
  windows.clear();
  e.Reset();
  s.calls.clear();
  s.failures.clear();
  s.controllerVersion = 3;
  s.navigationArgs2 = true;
  s.newWindowArgs3 = true;
  s.hold = false;
  s.environment.Reset();
  s.controllersAsked = 0;
  s.firstNavigations.clear();
  s.ownNavigations.clear();
  s.webviewVersion = 4;
  s.downloads.clear();
  s.lastNavigationId = 0;
  s.nextToken = kFirstToken;
  s.answerSource.clear();
  s.answerText.clear();
  auto adds = std::move(s.scriptAdds);
  adds.clear();
  s.scriptAdds.clear();
  s.nextScriptId = 1;
  auto exits = std::move(s.exitHandlers);
  exits.clear();
  s.exitHandlers.clear();
  s.environment5 = true;
  s.oldBrowserAlive = false;
  s.failuresLeft.clear();
}

int callsText(char* buf, int size) {
  std::string all;
  for (const auto& c : S().calls) all += c + "\n";
  if (buf != nullptr && size > 0) {
    std::size_t n = std::min(all.size(), static_cast<std::size_t>(size));
    std::memcpy(buf, all.data(), n);
  }
  return static_cast<int>(all.size());
}

// A navigation's completion, by its id. The real runtime's events of
// several navigations interleave (one started, another started, the first
// completed); one that was replaced completes with IsSuccess FALSE and a
// status the reference leaves open (connection aborted, 9, and operation
// cancelled, 14, are both seen), so a test picks it.
HRESULT fireNavigationFor(UINT64 id, BOOL success, int status, int http) {
  auto args = make<navigationArgs>();
  args->id = id;
  args->success = success;
  args->status = status;
  args->http = http;
  // A second reference of ours, so that a surplus Release by the host shows
  // in the count instead of freeing the object under it.
  ComPtr<navigationArgs> extra = args;
  HRESULT result = fire<ICoreWebView2NavigationCompletedEventHandler>(
      0, "NavigationCompleted", mainOne().webview.Get(),
      static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.Get()));
  ULONG refs = args->AddRef();
  args->Release();
  record("NavigationCompletedEventArgs references left",
         std::to_string(static_cast<long>(refs) - 3));
  return result;
}

// The completion of the main browser's latest navigation.
HRESULT fireNavigation(BOOL success, int status, int http) {
  return fireNavigationFor(mainOne().navigation, success, status, http);
}

// The main browser's latest navigation turns into a download of `uri`. The
// reference leaves the completion of such a navigation unstated; the
// runtime's known behaviour (WebView2Feedback issues 4417, 5172 and 2163)
// is a NavigationCompleted with IsSuccess FALSE, CONNECTION_ABORTED (9) and
// HTTP status 0, as for a connection that broke, and only then, never
// before, DownloadStarting (on ICoreWebView2_4) for the download; here it
// comes through the message queue. A runtime without ICoreWebView2_4 tells
// of no download at all. What the handlers leave in the arguments decides
// what becomes of the download: the double records "DownloadStarting
// outcome" with "the runtime's own" (left alone: saved with the runtime's
// dialog), "cancelled", "handled, no dialog" or "saved to PATH".
HRESULT fireDownloadNavigation(LPCWSTR uri) {
  HRESULT hr = fireNavigationFor(mainOne().navigation, FALSE,
                                 COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
  S().downloads.emplace_back(uri == nullptr ? u"" : reinterpret_cast<const char16_t*>(uri));
  PostMessageW(deliveryWindow(), kDownloadStarting, 0, 0);
  return hr;
}

void startDownloads() {
  auto pending = std::exchange(S().downloads, {});
  for (const auto& uri : pending) {
    if (S().webviewVersion < 4) continue;
    auto args = make<downloadArgs>();
    args->operation = make<downloadOperation>();
    args->operation->uri = uri;
    fire<ICoreWebView2DownloadStartingEventHandler>(0, "DownloadStarting", mainOne().webview.Get(),
                                                    args.Get());
    std::string outcome = args->cancel != FALSE ? "cancelled"
                          : !args->path.empty()
                              ? "saved to " + browser::Narrow(browser::AsLPCWSTR(args->path))
                          : args->handled != FALSE ? "handled, no dialog"
                                                   : "the runtime's own";
    record("DownloadStarting outcome", outcome);
  }
}

HRESULT fireMessage(LPCWSTR source, LPCWSTR json, LPCWSTR text) {
  auto args = make<webMessageArgs>();
  auto str = [](LPCWSTR s) {
    return s == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(s));
  };
  args->source = str(source);
  args->json = str(json);
  args->text = str(text);
  args->isString = text != nullptr;
  return fire<ICoreWebView2WebMessageReceivedEventHandler>(0, "WebMessageReceived",
                                                           mainOne().webview.Get(), args.Get());
}

HRESULT fireProcessFailed(int kind) {
  // The reference: when the browser process exits the runtime closes the
  // webviews, and most of their methods fail from then on; the process
  // holds the profile until the program has closed them too.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    for (auto& w : S().windows) w.exited = true;
    S().oldBrowserAlive = true;
  }
  auto args = make<processFailedArgs>();
  args->kind = kind;
  return fire<ICoreWebView2ProcessFailedEventHandler>(0, "ProcessFailed", mainOne().webview.Get(),
                                                      args.Get());
}

HRESULT firePermission(int kind, int before) {
  auto args = make<permissionArgs>(kind, before);
  HRESULT hr = fire<ICoreWebView2PermissionRequestedEventHandler>(
      0, "PermissionRequested", mainOne().webview.Get(), args.Get());
  // What the runtime does with the state the handlers left.
  const int state = permissionArgs::of(args.Get()).state;
  const char* outcome = state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT ? "the runtime's own"
                        : state == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "allowed"
                        : state == COREWEBVIEW2_PERMISSION_STATE_DENY  ? "denied"
                                                                       : "unknown";
  record("PermissionRequested outcome", outcome);
  return hr;
}

// The reference: the runtime raises AcceleratorKeyPressed for a key that
// goes down or up (KEY_DOWN, KEY_UP, and SYSTEM_KEY_DOWN, SYSTEM_KEY_UP
// with Alt) while Ctrl or Alt is held, or for a key that types no
// character, before it acts on the key itself and before the page sees it.
// In windowed mode the event is raised synchronously, on the thread that
// handles the key's window message, so GetKeyState there answers the
// keyboard as it was for that key: the double sets the thread's keyboard
// state to the chosen modifiers for the event's length. A handler that sets
// Handled to TRUE keeps the runtime from its default action for the key and
// the page from receiving it; otherwise the runtime performs its action.
HRESULT fireAcceleratorKey(UINT key, int kind, int modifiers) {
  BYTE before[256] = {};
  GetKeyboardState(before);
  BYTE held[256];
  std::copy(std::begin(before), std::end(before), std::begin(held));
  auto hold = [&held](std::initializer_list<int> keys, bool down) {
    for (int k : keys) held[k] = down ? 0x80 : 0;
  };
  hold({VK_CONTROL, VK_LCONTROL}, (modifiers & 1) != 0);
  hold({VK_SHIFT, VK_LSHIFT}, (modifiers & 2) != 0);
  hold({VK_MENU, VK_LMENU}, (modifiers & 4) != 0);
  SetKeyboardState(held);
  auto args = make<acceleratorArgs>(key, static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(kind));
  HRESULT hr = fire<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      0, "AcceleratorKeyPressed", static_cast<ICoreWebView2Controller*>(mainOne().controller.Get()),
      args.Get());
  SetKeyboardState(before);
  record("AcceleratorKeyPressed outcome", acceleratorArgs::of(args.Get()).handled
                                              ? "handled, the browser does nothing"
                                              : "the browser's own");
  return hr;
}

HRESULT fireAccelerator(UINT key) {
  return fireAcceleratorKey(key, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 0);
}

HRESULT fireFullScreen(BOOL contains) {
  mainOne().fullScreen = contains;
  return fire<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
      0, "ContainsFullScreenElementChanged", mainOne().webview.Get(), nullptr);
}

std::u16string textOf(LPCWSTR s) {
  return s == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(s));
}

// A navigation about to start in window w; whether the host let it go on.
// Each navigation gets the next id; a redirect keeps the one it had, as
// the reference says.
bool startNavigation(int w, const std::u16string& uri, BOOL user, BOOL redirected,
                     HRESULT* result) {
  browserWindow* in = windowAt(w);
  UINT64 id =
      redirected && in != nullptr && in->navigation != 0 ? in->navigation : ++S().lastNavigationId;
  auto args = make<navigationStartingArgs>(w, requestFields{uri, user, redirected, id});
  ICoreWebView2* sender = in != nullptr ? in->webview.Get() : nullptr;
  HRESULT hr = fire<ICoreWebView2NavigationStartingEventHandler>(w, "NavigationStarting", sender,
                                                                 args.Get());
  if (result != nullptr) *result = hr;
  bool goes = navigationStartingArgs::of(args.Get()).cancel == FALSE;
  in = windowAt(w);  // the handlers may have made windows
  if (goes && in != nullptr && id != in->navigation) {
    in->replaced = in->navigation;
    in->navigation = id;
  }
  return goes;
}

// The host's own navigations start now, in the order asked for; a page
// from a string starts as about:blank, the source it then shows.
void startOwnNavigations() {
  auto pending = std::exchange(S().ownNavigations, {});
  for (const auto& n : pending) startNavigation(n.window, n.uri, FALSE, FALSE, nullptr);
}

HRESULT fireStartingIn(int w, LPCWSTR uri, BOOL userInitiated, BOOL redirected) {
  HRESULT hr = S_OK;
  startNavigation(w, textOf(uri), userInitiated, redirected, &hr);
  return hr;
}

HRESULT fireStarting(LPCWSTR uri, BOOL userInitiated, BOOL redirected) {
  return fireStartingIn(0, uri, userInitiated, redirected);
}

// A new window's first navigation: a pop-up that lets it go on shows the
// address from then on.
void startFirstNavigations() {
  auto pending = std::exchange(S().firstNavigations, {});
  for (const auto& n : pending) {
    recordIn(n.window, "first navigation", quoted(reinterpret_cast<LPCWSTR>(n.uri.c_str())));
    if (startNavigation(n.window, n.uri, n.user, FALSE, nullptr)) {
      if (browserWindow* in = windowAt(n.window)) in->source = n.uri;
    }
  }
}

HRESULT fireNewWindowFromFrame(int w, LPCWSTR uri, BOOL userInitiated, LPCWSTR frame) {
  requestFields fields{textOf(uri), userInitiated, FALSE};
  if (frame != nullptr) fields.frame = textOf(frame);
  auto args = make<newWindowArgs>(w, std::move(fields));
  browserWindow* in = windowAt(w);
  ICoreWebView2* sender = in != nullptr ? in->webview.Get() : nullptr;
  HRESULT hr = fire<ICoreWebView2NewWindowRequestedEventHandler>(w, "NewWindowRequested", sender,
                                                                 args.Get());
  // Without a deferral the answer stands as the handlers left it.
  newWindowArgs& a = newWindowArgs::of(args.Get());
  if (!a.deferred) answerNewWindow(a);
  return hr;
}

// A request of the top document itself: the runtime names the main frame,
// at the document's address.
HRESULT fireNewWindowIn(int w, LPCWSTR uri, BOOL userInitiated) {
  browserWindow* in = windowAt(w);
  std::u16string top = in != nullptr ? in->source : std::u16string();
  return fireNewWindowFromFrame(w, uri, userInitiated, reinterpret_cast<LPCWSTR>(top.c_str()));
}

HRESULT fireNewWindow(LPCWSTR uri, BOOL userInitiated) {
  return fireNewWindowIn(0, uri, userInitiated);
}

HRESULT fireTitle(int w, LPCWSTR title) {
  browserWindow* in = windowAt(w);
  if (in == nullptr) return E_INVALIDARG;
  in->title = textOf(title);
  return fire<ICoreWebView2DocumentTitleChangedEventHandler>(w, "DocumentTitleChanged",
                                                             in->webview.Get(), nullptr);
}

HRESULT fireWindowClose(int w) {
  browserWindow* in = windowAt(w);
  if (in == nullptr) return E_INVALIDARG;
  return fire<ICoreWebView2WindowCloseRequestedEventHandler>(w, "WindowCloseRequested",
                                                             in->webview.Get(), nullptr);
}

void setSource(int w, LPCWSTR uri) {
  if (browserWindow* in = windowAt(w)) in->source = textOf(uri);
}

HRESULT fireResource() {
  auto args = make<resourceArgs>();
  HRESULT hr = fire<ICoreWebView2WebResourceRequestedEventHandler>(
      0, "WebResourceRequested", mainOne().webview.Get(), args.Get());
  record("WebResourceRequested outcome",
         resourceArgs::of(args.Get()).answered ? "the host's response" : "the network's");
  return hr;
}

void setOldBrowser(BOOL alive) {
  if (alive != FALSE) {
    S().oldBrowserAlive = true;
  } else {
    PostMessageW(deliveryWindow(), kBrowserExit, 0, 0);
  }
}

void hold(BOOL on) {
  S().hold = on != FALSE;
  if (S().hold) return;
  bool pending = static_cast<bool>(S().environmentPending);
  for (const auto& w : S().windows) pending = pending || static_cast<bool>(w.pending);
  if (pending) post();
}

// Driving from another process, for tests of the whole program: when
// TARVENA_WEBVIEW2_DOUBLE_DIR names a folder, every call is also appended to
// calls.txt there (one line each, line breaks written as \n), the time of
// the first navigation request goes to navigated.txt, and
// commands.txt there is taken and carried out, one command a line, every
// 50 ms on the thread that asked for the environment: the thread every
// WebView2 event arrives on. The writer renames a finished file into
// place; the double deletes it before running anything, so each command
// runs once, even when one of them opens a modal loop in which the timer
// fires again.

const std::wstring& externalDir() {
  static const std::wstring dir = [] {
    wchar_t buf[1024];
    DWORD n = GetEnvironmentVariableW(L"TARVENA_WEBVIEW2_DOUBLE_DIR", buf, 1024);
    return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
  }();
  return dir;
}

void appendToCallsFile(const std::string& line) {
  if (externalDir().empty()) return;
  std::string out;
  for (char c : line) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  out += '\n';
  // Opened once and kept: under Wine every open resolves the path anew, and
  // a program records some fifty calls before its first page, which the
  // start-up benchmark would count as the program's own work. Each line is
  // still written through at once, so a reader sees it as it is made.
  static const HANDLE h = CreateFileW((externalDir() + L"\\calls.txt").c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

// The moment of the process's first navigation request, on the
// performance counter (one clock for every process of the machine), as a
// line in navigated.txt there: a benchmark's end mark that needs no
// reading of the calls file while it runs.
void noteFirstNavigation() {
  static bool noted = false;
  if (noted || externalDir().empty()) return;
  noted = true;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::string line = std::to_string(now.QuadPart) + "\n";
  HANDLE h = CreateFileW((externalDir() + L"\\navigated.txt").c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(h);
}

std::u16string wideOf(const std::string& utf8) { return browser::Wide(utf8); }
LPCWSTR lp(const std::u16string& s) { return browser::AsLPCWSTR(s); }

// A string the page posted, as the host reads it both ways.
void firePosted(const std::string& source, const std::string& posted) {
  json::Writer w;
  w.String(posted);
  std::u16string from = wideOf(source), text = wideOf(posted), asJson = wideOf(w.str());
  fireMessage(lp(from), lp(asJson), lp(text));
}

void fireAnswer() {
  std::string source = std::exchange(S().answerSource, {});
  std::string posted = std::exchange(S().answerText, {});
  if (!source.empty()) firePosted(source, posted);
}

// message SOURCE TEXT...          a page's string message
// answer SOURCE TEXT...           the same message, sent once as the answer
//                                 to the next ExecuteScript, at once
// navigation 1|0 STATUS HTTP|none a finished navigation; none: no HTTP status
//                                 interface, as on an older runtime
// download URI                    the latest navigation turns into a download
//                                 of URI: completes failed, then
//                                 DownloadStarting through the queue
// processfailed KIND
// starting URI USER REDIRECT      a navigation about to start (flags 1|0)
// newwindow URI USER              a request for a new window
// source URI                      what get_Source answers from now on
// title TEXT...                   the document's title changes
// windowclose                     the page calls window.close()
// in N COMMAND...                 one of the five above, in the N-th browser
//                                 (0 the main one, then the pop-ups in order)
// hold 1|0                        holds back or releases creation completions
//                                 (held for good: a creation that never ends)
// fail CALL HRESULT [TIMES]       makes a call fail (HRESULT in hex), for
//                                 good or for the next TIMES calls
// oldbrowser 1|0                  an old browser process holds the profile,
//                                 or ends now
// environment5 1|0                whether the environment tells of the end
//                                 of its browser process
// systemmenu                      records the browser window's system menu,
//                                 an item a line: "systemmenu ID CHECKED TEXT",
//                                 followed by " greyed" for an item that
//                                 cannot be chosen (Wine lets no other
//                                 process read the menu)
void runCommand(const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  int window = 0;
  auto word = [&] {
    std::string w;
    in >> w;
    return w;
  };
  auto number = [&](int base = 10) {
    return static_cast<long>(std::strtoul(word().c_str(), nullptr, base));
  };
  auto rest = [&] {
    std::string r;
    std::getline(in >> std::ws, r);
    return r;
  };
  if (name == "in") {
    window = static_cast<int>(number());
    name = word();
  }
  if (name == "message") {
    std::string source = word();
    firePosted(source, rest());
  } else if (name == "answer") {
    S().answerSource = word();
    S().answerText = rest();
  } else if (name == "navigation") {
    BOOL success = number() != 0;
    int status = static_cast<int>(number());
    std::string http = word();
    // "replaced": the navigation the latest one replaced completes.
    UINT64 id = word() == "replaced" ? mainOne().replaced : mainOne().navigation;
    bool args2 = S().navigationArgs2;
    if (http == "none") S().navigationArgs2 = false;
    fireNavigationFor(id, success, status, std::atoi(http.c_str()));
    S().navigationArgs2 = args2;
  } else if (name == "download") {
    std::u16string uri = wideOf(word());
    fireDownloadNavigation(lp(uri));
  } else if (name == "processfailed") {
    fireProcessFailed(static_cast<int>(number()));
  } else if (name == "starting") {
    std::u16string uri = wideOf(word());
    BOOL user = number() != 0;
    fireStartingIn(window, lp(uri), user, number() != 0);
  } else if (name == "newwindow") {
    std::u16string uri = wideOf(word());
    fireNewWindowIn(window, lp(uri), number() != 0);
  } else if (name == "source") {
    std::u16string uri = wideOf(word());
    setSource(window, lp(uri));
  } else if (name == "title") {
    std::u16string title = wideOf(rest());
    fireTitle(window, lp(title));
  } else if (name == "windowclose") {
    fireWindowClose(window);
  } else if (name == "hold") {
    hold(number() != 0);
  } else if (name == "fail") {
    std::string call = word();
    S().failures[call] = static_cast<HRESULT>(number(16));
    S().failuresLeft.erase(call);
    if (std::string times = word(); !times.empty())
      S().failuresLeft[call] = std::atoi(times.c_str());
  } else if (name == "oldbrowser") {
    setOldBrowser(number() != 0);
  } else if (name == "environment5") {
    S().environment5 = number() != 0;
  } else if (name == "key") {
    // "key 74 0 1": the virtual key in hexadecimal, the event's kind, and
    // the modifiers held (1 Ctrl, 2 Shift, 4 Alt).
    UINT key = static_cast<UINT>(number(16));
    int kind = static_cast<int>(number());
    fireAcceleratorKey(key, kind, static_cast<int>(number()));
  } else if (name == "systemmenu") {
    HMENU menu = GetSystemMenu(mainOne().parent, FALSE);
    int count = menu == nullptr ? 0 : GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      wchar_t text[256] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
      UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      char id[16];
      std::snprintf(id, sizeof id, "%x", GetMenuItemID(menu, i));
      record("systemmenu",
             std::string(id) + ((state & MF_CHECKED) != 0 ? " 1 " : " 0 ") +
                 quoted(reinterpret_cast<LPCWSTR>(text)) +
                 ((state & (MF_GRAYED | MF_SEPARATOR)) == MF_GRAYED ? " greyed" : ""));
    }
  } else {
    record("command unknown", name);
  }
}

void pollCommands() {
  std::wstring path = externalDir() + L"\\commands.txt";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::string text;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  CloseHandle(h);
  // Not taken (the writer still holds it): left for the next poll.
  if (!DeleteFileW(path.c_str())) return;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    record("command", line);
    runCommand(line);
  }
}

void startPolling() {
  static bool started = false;
  if (started || externalDir().empty()) return;
  started = true;
  SetTimer(deliveryWindow(), kPollTimer, kPollMs, nullptr);
  // Commands left before the program started (say, holding the completions
  // back) apply before anything else happens.
  pollCommands();
}

const doubleControl kControl = {
    resetState,
    callsText,
    [](const char* call, HRESULT hr) {
      S().failures[call] = hr;
      S().failuresLeft.erase(call);
    },
    [](int version) { S().controllerVersion = version; },
    [](BOOL offered) { S().navigationArgs2 = offered != FALSE; },
    hold,
    fireNavigation,
    fireMessage,
    fireProcessFailed,
    firePermission,
    fireAccelerator,
    fireFullScreen,
    fireResource,
    fireStarting,
    fireNewWindow,
    [] { return mainOne().webview.Get(); },
    []() -> ICoreWebView2Controller* { return mainOne().controller.Get(); },
    handlerCount,
    [] { return S().controllersAsked; },
    [](int w) -> HWND {
      browserWindow* in = windowAt(w);
      return in != nullptr ? in->parent : nullptr;
    },
    [](int w) -> ICoreWebView2* {
      browserWindow* in = windowAt(w);
      return in != nullptr ? in->webview.Get() : nullptr;
    },
    handlerCountIn,
    handlerCountOn,
    setSource,
    fireStartingIn,
    fireNewWindowIn,
    fireTitle,
    fireWindowClose,
    [](const char* call, HRESULT hr, int times) {
      S().failures[call] = hr;
      S().failuresLeft[call] = times;
    },
    [](BOOL offered) { S().environment5 = offered != FALSE; },
    setOldBrowser,
    fireNavigationFor,
    [] { return mainOne().navigation; },
    fireNewWindowFromFrame,
    [](BOOL offered) { S().newWindowArgs3 = offered != FALSE; },
    fireDownloadNavigation,
    [](int version) { S().webviewVersion = version; },
    fireAcceleratorKey,
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder,
        IUnknown* environmentOptions,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  HRESULT failure =
      record("CreateWebViewEnvironmentWithOptionsInternal",
             std::to_string(checkRunningInstance) + " " + std::to_string(runtimeType) + " " +
                 quoted(userDataFolder) + (environmentOptions == nullptr ? " null" : " options"));
  for (const wchar_t* name :
       {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
        L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",
        L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"}) {
    record("env " + browser::Narrow(reinterpret_cast<LPCWSTR>(name)), envValue(name));
  }
  if (environmentOptions != nullptr) readOptions(environmentOptions);
  if (FAILED(failure)) return failure;
  if (handler == nullptr) return E_POINTER;
  // The real runtime asks the handler for its own interface.
  void* p = nullptr;
  HRESULT qi =
      handler->QueryInterface(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, &p);
  if (p != nullptr) static_cast<IUnknown*>(p)->Release();
  record("handler.QueryInterface", hex(qi));
  startPolling();
  S().environmentPending =
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler);
  post();
  return S_OK;
}

extern "C" __declspec(dllexport) const doubleControl* TestDoubleControl() { return &kControl; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  return TRUE;
}
