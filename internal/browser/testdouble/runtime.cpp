// A test double of the WebView2 runtime DLL (EmbeddedBrowserWebView.dll):
// the exported entry point, and environment, controller (versions 1 to 3),
// webview, settings and event arguments implemented on our declarations.
// It records every call with its arguments, makes chosen calls fail, and
// lets a test fire events. Creation completions arrive later, through the
// thread's message queue, as the real runtime's do.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/browser/com.h"
#include "internal/browser/testdouble/control.h"

using browser::ComPtr;

namespace {

// The state of one test, and the record of what the host did.

struct handlerList;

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
      {&IID_ICoreWebView2Settings, "ICoreWebView2Settings"},
      {&IID_ICoreWebView2NavigationCompletedEventArgs, "ICoreWebView2NavigationCompletedEventArgs"},
      {&IID_ICoreWebView2NavigationCompletedEventArgs2, "ICoreWebView2NavigationCompletedEventArgs2"},
  };
  for (const auto& k : names) {
    if (*k.iid == riid) return k.name;
  }
  return "other";
}

struct state {
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> failures;
  int controllerVersion = 3;
  bool navigationArgs2 = true;
  bool hold = false;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environmentPending;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controllerPending;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller3> controller;
  ComPtr<ICoreWebView2> webview;
  ComPtr<ICoreWebView2Settings> settings;
  std::map<std::string, std::vector<std::pair<INT64, ComPtr<IUnknown>>>> handlers;
  INT64 nextToken = 1;
};

state& S() {
  static state* s = new state;  // never destroyed: objects may outlive a test
  return *s;
}

// Records the call; the failure chosen for it, or S_OK.
HRESULT record(const std::string& call, const std::string& args = {}) {
  S().calls.push_back(args.empty() ? call : call + " " + args);
  auto it = S().failures.find(call);
  return it == S().failures.end() ? S_OK : it->second;
}

#define RECORD(call, args)                  \
  if (HRESULT hr_ = record(call, args); FAILED(hr_)) return hr_;

HRESULT addHandler(const char* call, const char* event, IUnknown* handler, EventRegistrationToken* token) {
  RECORD(call, "");
  if (handler == nullptr || token == nullptr) return E_POINTER;
  S().handlers[event].emplace_back(S().nextToken, ComPtr<IUnknown>(handler));
  token->value = S().nextToken++;
  return S_OK;
}

HRESULT removeHandler(const char* call, const char* event, EventRegistrationToken token) {
  RECORD(call, std::to_string(token.value));
  auto& list = S().handlers[event];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == token.value) {
      list.erase(it);
      break;
    }
  }
  return S_OK;
}

template <class H, class... A>
HRESULT fire(const char* event, A... args) {
  HRESULT result = S_OK;
  auto list = S().handlers[event];  // a handler may add or remove others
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

// A reference-counted object implementing `Most` and answering for it, for
// the interfaces of its inheritance chain listed in `Chain`, and IUnknown.
template <class Most, class... Chain>
class object : public Most {
 public:
  virtual ~object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    bool known = riid == browser::kIidUnknown || riid == browser::IidOf<Most>() ||
                 ((riid == browser::IidOf<Chain>()) || ...);
    if (!known || !offered(riid)) return E_NOINTERFACE;
    *ppv = static_cast<Most*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual bool offered(REFIID) { return true; }

 private:
  ULONG refs_ = 1;
};

template <class T>
ComPtr<T> make() {
  return ComPtr<T>::Adopt(new T);
}

#define NOT_USED(I, M, ...)                                 \
  HRESULT STDMETHODCALLTYPE M(__VA_ARGS__) override {       \
    record(#I "::" #M);                                     \
    return E_NOTIMPL;                                       \
  }

// Settings: every property's value is recorded as it is put.

class settingsObject final : public object<ICoreWebView2Settings> {
#define SETTING(P)                                                           \
  HRESULT STDMETHODCALLTYPE get_##P(BOOL* v) override {                      \
    RECORD("ICoreWebView2Settings::get_" #P, "");                            \
    *v = TRUE;                                                               \
    return S_OK;                                                             \
  }                                                                          \
  HRESULT STDMETHODCALLTYPE put_##P(BOOL v) override {                       \
    return record("ICoreWebView2Settings::put_" #P, std::to_string(v));      \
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

class webviewObject final : public object<ICoreWebView2> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    RECORD("ICoreWebView2::get_Settings", "");
    if (!S().settings) S().settings = ComPtr<ICoreWebView2Settings>::Adopt(new settingsObject);
    *settings = ComPtr<ICoreWebView2Settings>(S().settings).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    RECORD("ICoreWebView2::get_Source", "");
    return putText(uri, reinterpret_cast<LPCWSTR>(u"https://panel.example/обзор"));
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    return record("ICoreWebView2::Navigate", quoted(uri));
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    return record("ICoreWebView2::NavigateToString", quoted(html));
  }
  NOT_USED(ICoreWebView2, add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_NavigationStarting, EventRegistrationToken)
  NOT_USED(ICoreWebView2, add_ContentLoading, ICoreWebView2ContentLoadingEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_ContentLoading, EventRegistrationToken)
  NOT_USED(ICoreWebView2, add_SourceChanged, ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_SourceChanged, EventRegistrationToken)
  NOT_USED(ICoreWebView2, add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_HistoryChanged, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return addHandler("ICoreWebView2::add_NavigationCompleted", "NavigationCompleted", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return removeHandler("ICoreWebView2::remove_NavigationCompleted", "NavigationCompleted", t);
  }
  NOT_USED(ICoreWebView2, add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_FrameNavigationStarting, EventRegistrationToken)
  NOT_USED(ICoreWebView2, add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_FrameNavigationCompleted, EventRegistrationToken)
  NOT_USED(ICoreWebView2, add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_ScriptDialogOpening, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return addHandler("ICoreWebView2::add_PermissionRequested", "PermissionRequested", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
    return removeHandler("ICoreWebView2::remove_PermissionRequested", "PermissionRequested", t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return addHandler("ICoreWebView2::add_ProcessFailed", "ProcessFailed", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return removeHandler("ICoreWebView2::remove_ProcessFailed", "ProcessFailed", t);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    return record("ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
                  quoted(script) + (h == nullptr ? " null" : " handler"));
  }
  NOT_USED(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) override {
    return record("ICoreWebView2::ExecuteScript", quoted(script) + (h == nullptr ? " null" : " handler"));
  }
  NOT_USED(ICoreWebView2, CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
           ICoreWebView2CapturePreviewCompletedHandler*)
  NOT_USED(ICoreWebView2, Reload)
  NOT_USED(ICoreWebView2, PostWebMessageAsJson, LPCWSTR)
  NOT_USED(ICoreWebView2, PostWebMessageAsString, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return addHandler("ICoreWebView2::add_WebMessageReceived", "WebMessageReceived", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return removeHandler("ICoreWebView2::remove_WebMessageReceived", "WebMessageReceived", t);
  }
  NOT_USED(ICoreWebView2, CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
           ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  NOT_USED(ICoreWebView2, get_BrowserProcessId, UINT32*)
  NOT_USED(ICoreWebView2, get_CanGoBack, BOOL*)
  NOT_USED(ICoreWebView2, get_CanGoForward, BOOL*)
  NOT_USED(ICoreWebView2, GoBack)
  NOT_USED(ICoreWebView2, GoForward)
  NOT_USED(ICoreWebView2, GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
  NOT_USED(ICoreWebView2, Stop)
  NOT_USED(ICoreWebView2, add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_NewWindowRequested, EventRegistrationToken)
  NOT_USED(ICoreWebView2, add_DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_DocumentTitleChanged, EventRegistrationToken)
  NOT_USED(ICoreWebView2, get_DocumentTitle, LPWSTR*)
  NOT_USED(ICoreWebView2, AddHostObjectToScript, LPCWSTR, VARIANT*)
  NOT_USED(ICoreWebView2, RemoveHostObjectFromScript, LPCWSTR)
  NOT_USED(ICoreWebView2, OpenDevToolsWindow)
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventRegistrationToken* t) override {
    return addHandler("ICoreWebView2::add_ContainsFullScreenElementChanged", "ContainsFullScreenElementChanged", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken t) override {
    return removeHandler("ICoreWebView2::remove_ContainsFullScreenElementChanged",
                         "ContainsFullScreenElementChanged", t);
  }
  NOT_USED(ICoreWebView2, get_ContainsFullScreenElement, BOOL*)
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return addHandler("ICoreWebView2::add_WebResourceRequested", "WebResourceRequested", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return removeHandler("ICoreWebView2::remove_WebResourceRequested", "WebResourceRequested", t);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) override {
    return record("ICoreWebView2::AddWebResourceRequestedFilter", quoted(uri) + " " + std::to_string(c));
  }
  NOT_USED(ICoreWebView2, RemoveWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
  NOT_USED(ICoreWebView2, add_WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2, remove_WindowCloseRequested, EventRegistrationToken)
};

class controllerObject final
    : public object<ICoreWebView2Controller3, ICoreWebView2Controller2, ICoreWebView2Controller> {
 public:
  NOT_USED(ICoreWebView2Controller, get_IsVisible, BOOL*)
  NOT_USED(ICoreWebView2Controller, put_IsVisible, BOOL)
  NOT_USED(ICoreWebView2Controller, get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    return record("ICoreWebView2Controller::put_Bounds", std::to_string(r.left) + " " + std::to_string(r.top) +
                                                             " " + std::to_string(r.right) + " " +
                                                             std::to_string(r.bottom));
  }
  NOT_USED(ICoreWebView2Controller, get_ZoomFactor, double*)
  NOT_USED(ICoreWebView2Controller, put_ZoomFactor, double)
  NOT_USED(ICoreWebView2Controller, add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2Controller, remove_ZoomFactorChanged, EventRegistrationToken)
  NOT_USED(ICoreWebView2Controller, SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    return record("ICoreWebView2Controller::MoveFocus", std::to_string(reason));
  }
  NOT_USED(ICoreWebView2Controller, add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2Controller, remove_MoveFocusRequested, EventRegistrationToken)
  NOT_USED(ICoreWebView2Controller, add_GotFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2Controller, remove_GotFocus, EventRegistrationToken)
  NOT_USED(ICoreWebView2Controller, add_LostFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2Controller, remove_LostFocus, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken* t) override {
    return addHandler("ICoreWebView2Controller::add_AcceleratorKeyPressed", "AcceleratorKeyPressed", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
    return removeHandler("ICoreWebView2Controller::remove_AcceleratorKeyPressed", "AcceleratorKeyPressed", t);
  }
  NOT_USED(ICoreWebView2Controller, get_ParentWindow, HWND*)
  NOT_USED(ICoreWebView2Controller, put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return record("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
  }
  HRESULT STDMETHODCALLTYPE Close() override { return record("ICoreWebView2Controller::Close"); }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    RECORD("ICoreWebView2Controller::get_CoreWebView2", "");
    *webview = ComPtr<ICoreWebView2>(S().webview).Detach();
    return S_OK;
  }
  NOT_USED(ICoreWebView2Controller2, get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    return record("ICoreWebView2Controller2::put_DefaultBackgroundColor",
                  std::to_string(c.A) + " " + std::to_string(c.R) + " " + std::to_string(c.G) + " " +
                      std::to_string(c.B));
  }
  NOT_USED(ICoreWebView2Controller3, get_RasterizationScale, double*)
  NOT_USED(ICoreWebView2Controller3, put_RasterizationScale, double)
  NOT_USED(ICoreWebView2Controller3, get_ShouldDetectMonitorScaleChanges, BOOL*)
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL v) override {
    return record("ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges", std::to_string(v));
  }
  NOT_USED(ICoreWebView2Controller3, add_RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler*,
           EventRegistrationToken*)
  NOT_USED(ICoreWebView2Controller3, remove_RasterizationScaleChanged, EventRegistrationToken)
  NOT_USED(ICoreWebView2Controller3, get_BoundsMode, COREWEBVIEW2_BOUNDS_MODE*)
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) override {
    return record("ICoreWebView2Controller3::put_BoundsMode", std::to_string(mode));
  }

 protected:
  bool offered(REFIID riid) override {
    if (riid == browser::kIidUnknown) return true;
    record("ICoreWebView2Controller::QueryInterface", interfaceName(riid));
    if (riid == IID_ICoreWebView2Controller3) return S().controllerVersion >= 3;
    if (riid == IID_ICoreWebView2Controller2) return S().controllerVersion >= 2;
    return true;
  }
};

class environmentObject final : public object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  NOT_USED(ICoreWebView2Environment, CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR,
           ICoreWebView2WebResourceResponse**)
  NOT_USED(ICoreWebView2Environment, get_BrowserVersionString, LPWSTR*)
  NOT_USED(ICoreWebView2Environment, add_NewBrowserVersionAvailable,
           ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*)
  NOT_USED(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, EventRegistrationToken)
};

// Event arguments.

class navigationArgs final
    : public object<ICoreWebView2NavigationCompletedEventArgs2, ICoreWebView2NavigationCompletedEventArgs> {
 public:
  BOOL success = TRUE;
  int status = 0;
  int http = 0;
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
    *v = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* v) override {
    RECORD("ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode", "");
    *v = http;
    return S_OK;
  }

 protected:
  bool offered(REFIID riid) override {
    return riid != IID_ICoreWebView2NavigationCompletedEventArgs2 || S().navigationArgs2;
  }
};

class webMessageArgs final : public object<ICoreWebView2WebMessageReceivedEventArgs> {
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

class processFailedArgs final : public object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  int kind = 0;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    RECORD("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind", "");
    if (kind >= 0) *v = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    return S_OK;
  }
};

class permissionArgs final : public object<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  int kind = 0;
  NOT_USED(ICoreWebView2PermissionRequestedEventArgs, get_Uri, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* v) override {
    RECORD("ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind", "");
    *v = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind);
    return S_OK;
  }
  NOT_USED(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated, BOOL*)
  NOT_USED(ICoreWebView2PermissionRequestedEventArgs, get_State, COREWEBVIEW2_PERMISSION_STATE*)
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    return record("ICoreWebView2PermissionRequestedEventArgs::put_State", std::to_string(state));
  }
  NOT_USED(ICoreWebView2PermissionRequestedEventArgs, GetDeferral, ICoreWebView2Deferral**)
};

class acceleratorArgs final : public object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  NOT_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, COREWEBVIEW2_KEY_EVENT_KIND*)
  NOT_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, UINT*)
  NOT_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam, INT*)
  NOT_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, COREWEBVIEW2_PHYSICAL_KEY_STATUS*)
  NOT_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    return record("ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled", std::to_string(handled));
  }
};

class resourceArgs final : public object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  NOT_USED(ICoreWebView2WebResourceRequestedEventArgs, get_Request, ICoreWebView2WebResourceRequest**)
  NOT_USED(ICoreWebView2WebResourceRequestedEventArgs, get_Response, ICoreWebView2WebResourceResponse**)
  NOT_USED(ICoreWebView2WebResourceRequestedEventArgs, put_Response, ICoreWebView2WebResourceResponse*)
  NOT_USED(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, ICoreWebView2Deferral**)
  NOT_USED(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT*)
};

#undef NOT_USED

// Completions travel through a message-only window of the calling thread.

constexpr UINT kDeliver = WM_APP + 1;

void deliver() {
  state& s = S();
  if (s.hold) return;
  if (auto h = std::exchange(s.environmentPending, nullptr)) {
    HRESULT hr = record("EnvironmentCompleted");
    if (FAILED(hr)) {
      h->Invoke(hr, nullptr);
    } else {
      s.environment = ComPtr<ICoreWebView2Environment>::Adopt(new environmentObject);
      h->Invoke(S_OK, s.environment.Get());
    }
  }
  if (auto h = std::exchange(s.controllerPending, nullptr)) {
    HRESULT hr = record("ControllerCompleted");
    if (FAILED(hr)) {
      h->Invoke(hr, nullptr);
    } else {
      s.controller = ComPtr<ICoreWebView2Controller3>::Adopt(new controllerObject);
      s.webview = ComPtr<ICoreWebView2>::Adopt(new webviewObject);
      h->Invoke(S_OK, s.controller.Get());
    }
  }
}

LRESULT CALLBACK deliveryProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kDeliver) {
    deliver();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HINSTANCE g_module = nullptr;

void post() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = deliveryProc;
    wc.hInstance = g_module;
    wc.lpszClassName = L"WebView2TestDoubleDelivery";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr);
  }();
  if (!S().hold) PostMessageW(window, kDeliver, 0, 0);
}

HRESULT STDMETHODCALLTYPE environmentObject::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  RECORD("ICoreWebView2Environment::CreateCoreWebView2Controller",
         std::to_string(reinterpret_cast<std::uintptr_t>(parent)));
  S().controllerPending = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler);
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
  auto text = [&](const char* name, HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR s = nullptr;
    HRESULT hr = (o.Get()->*get)(&s);
    std::string line = FAILED(hr) ? hex(hr) : quoted(s);
    // The runtime frees these with CoTaskMemFree: they must come from the
    // COM allocator.
    if (s != nullptr && malloc && malloc->DidAlloc(s) != 1) line += " not-from-CoTaskMemAlloc";
    CoTaskMemFree(s);
    record(std::string("options.") + name, line);
  };
  text("AdditionalBrowserArguments", &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
  text("Language", &ICoreWebView2EnvironmentOptions::get_Language);
  text("TargetCompatibleBrowserVersion", &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
  BOOL b = 7;
  HRESULT hr = o->get_AllowSingleSignOnUsingOSPrimaryAccount(&b);
  record("options.AllowSingleSignOnUsingOSPrimaryAccount", FAILED(hr) ? hex(hr) : std::to_string(b));
  if (auto o2 = o.As<ICoreWebView2EnvironmentOptions2>()) {
    b = 7;
    hr = o2->get_ExclusiveUserDataFolderAccess(&b);
    record("options.ExclusiveUserDataFolderAccess", FAILED(hr) ? hex(hr) : std::to_string(b));
    record("options.identity", o2.As<IUnknown>().Get() == o.As<IUnknown>().Get() ? "same" : "different");
  } else {
    record("options.ExclusiveUserDataFolderAccess", "no ICoreWebView2EnvironmentOptions2");
  }
  const IID* later[] = {&IID_ICoreWebView2EnvironmentOptions3, &IID_ICoreWebView2EnvironmentOptions4,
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
  auto handlers = std::move(s.handlers);
  auto e = std::move(s.environmentPending);
  auto c = std::move(s.controllerPending);
  handlers.clear();
  e.Reset();
  c.Reset();
  s.calls.clear();
  s.failures.clear();
  s.controllerVersion = 3;
  s.navigationArgs2 = true;
  s.hold = false;
  s.environment.Reset();
  s.controller.Reset();
  s.webview.Reset();
  s.settings.Reset();
  s.nextToken = 1;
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

HRESULT fireNavigation(BOOL success, int status, int http) {
  auto args = make<navigationArgs>();
  args->success = success;
  args->status = status;
  args->http = http;
  return fire<ICoreWebView2NavigationCompletedEventHandler>(
      "NavigationCompleted", S().webview.Get(),
      static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.Get()));
}

HRESULT fireMessage(LPCWSTR source, LPCWSTR json, LPCWSTR text) {
  auto args = make<webMessageArgs>();
  auto str = [](LPCWSTR s) { return s == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(s)); };
  args->source = str(source);
  args->json = str(json);
  args->text = str(text);
  args->isString = text != nullptr;
  return fire<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", S().webview.Get(), args.Get());
}

HRESULT fireProcessFailed(int kind) {
  auto args = make<processFailedArgs>();
  args->kind = kind;
  return fire<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", S().webview.Get(), args.Get());
}

HRESULT firePermission(int kind) {
  auto args = make<permissionArgs>();
  args->kind = kind;
  return fire<ICoreWebView2PermissionRequestedEventHandler>("PermissionRequested", S().webview.Get(), args.Get());
}

HRESULT fireAccelerator() {
  auto args = make<acceleratorArgs>();
  return fire<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      "AcceleratorKeyPressed", static_cast<ICoreWebView2Controller*>(S().controller.Get()), args.Get());
}

HRESULT fireFullScreen() {
  return fire<ICoreWebView2ContainsFullScreenElementChangedEventHandler>("ContainsFullScreenElementChanged",
                                                                         S().webview.Get(), nullptr);
}

HRESULT fireResource() {
  auto args = make<resourceArgs>();
  return fire<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", S().webview.Get(),
                                                             args.Get());
}

const doubleControl kControl = {
    resetState,
    callsText,
    [](const char* call, HRESULT hr) { S().failures[call] = hr; },
    [](int version) { S().controllerVersion = version; },
    [](BOOL offered) { S().navigationArgs2 = offered != FALSE; },
    [](BOOL hold) {
      S().hold = hold != FALSE;
      if (!S().hold && (S().environmentPending || S().controllerPending)) post();
    },
    fireNavigation,
    fireMessage,
    fireProcessFailed,
    firePermission,
    fireAccelerator,
    fireFullScreen,
    fireResource,
    [] { return S().webview.Get(); },
    []() -> ICoreWebView2Controller* { return S().controller.Get(); },
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  HRESULT failure = record("CreateWebViewEnvironmentWithOptionsInternal",
                           std::to_string(checkRunningInstance) + " " + std::to_string(runtimeType) + " " +
                               quoted(userDataFolder) + (environmentOptions == nullptr ? " null" : " options"));
  for (const wchar_t* name :
       {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER", L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
        L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"}) {
    record("env " + browser::Narrow(reinterpret_cast<LPCWSTR>(name)), envValue(name));
  }
  if (environmentOptions != nullptr) readOptions(environmentOptions);
  if (FAILED(failure)) return failure;
  if (handler == nullptr) return E_POINTER;
  // The real runtime asks the handler for its own interface.
  void* p = nullptr;
  HRESULT qi = handler->QueryInterface(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, &p);
  if (p != nullptr) static_cast<IUnknown*>(p)->Release();
  record("handler.QueryInterface", hex(qi));
  S().environmentPending = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler);
  post();
  return S_OK;
}

extern "C" __declspec(dllexport) const doubleControl* TestDoubleControl() { return &kControl; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  return TRUE;
}
