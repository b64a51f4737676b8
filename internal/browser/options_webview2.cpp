/*
 * Builds the options object that CreateEnvironment hands to the WebView2 runtime. The values sit
 * in plain members that start at fixed defaults, and the COM getters and setters reach the strings
 * through shared helpers that turn C++ exceptions into HRESULTs. The class is local to these
 * lines, so callers get an instance only through MakeEnvironmentOptions.
 */
#include <new>
#include <string>

#include "internal/browser/host.h"
#include "internal/browser/loader_webview2.h"

namespace browser {

namespace {

// ICoreWebView2EnvironmentOptions2 does not derive from the first options
// interface, so the object carries two vtables and QueryInterface hands out
// the matching one.
class environmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return getText(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return putText(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return getText(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    return putText(language_, value);
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return getText(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return putText(target_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    return getFlag(singleSignOn_, allow);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    singleSignOn_ = allow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
    return getFlag(exclusive_, value);
  }
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override {
    exclusive_ = value;
    return S_OK;
  }

 private:
  // The runtime frees what a getter hands out with CoTaskMemFree.
  static HRESULT getText(const std::string& s, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    // An exception must not unwind into the COM caller. Swallowing it leaves *value null, which
    // the return below reports as E_OUTOFMEMORY.
    try {
      *value = CoTaskCopy(s);
    } catch (...) {
    }
    // Null means failure here, so even the empty arguments_ and language_ need a real allocation
    // from CoTaskCopy.
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT putText(std::string& s, LPCWSTR value) {
    // The conversion finishes before the assignment, so a throw in Narrow leaves the old value in
    // s.
    try {
      s = Narrow(value);
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  static HRESULT getFlag(BOOL flag, BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = flag;
    return S_OK;
  }

  std::string arguments_;
  std::string language_;
  std::string target_{kMinRuntimeVersion};
  BOOL singleSignOn_ = FALSE;
  BOOL exclusive_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions() {
  // Either the allocation or the copy of kMinRuntimeVersion into target_ may throw. Both end as
  // null, which CreateEnvironment turns into the E_OUTOFMEMORY text.
  try {
    auto* o = new environmentOptions();
    return ComPtr<ICoreWebView2EnvironmentOptions>::Adopt(
        static_cast<ICoreWebView2EnvironmentOptions*>(o));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace browser
