#include "internal/win/win32.h"

#include "internal/browser/loader_webview2.h"
#include "internal/browser/runtime.h"
#include "internal/sys/process.h"

namespace browser {

namespace {

// The runtime DLL's documented entry point, the one Microsoft's loader calls.
using createEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

constexpr int kEvergreenRuntime = 0;

std::string lastErrorText() { return ResultText(HRESULT_FROM_WIN32(GetLastError())); }

}  // namespace

void SetOverrides() {
  for (const char* name :
       {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_USER_DATA_FOLDER",
        "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"}) {
    sys::Unsetenv(name);
  }
  sys::Setenv("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "0");
}

std::string CreateEnvironment(std::string_view userDataFolder,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  RuntimeFound rt = FindRuntime();
  if (!rt.error.empty()) return rt.error;
  if (rt.version.empty()) return "no webview2 found";

  // Never freed: the runtime's objects live until the process ends, and so
  // must their code. The altered search path lets the DLL find its own
  // neighbours in the runtime's folder.
  std::u16string dllPath = Wide(rt.dll);
  HMODULE dll = LoadLibraryExW(reinterpret_cast<LPCWSTR>(dllPath.c_str()), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH);
  if (dll == nullptr) return lastErrorText();
  auto create = reinterpret_cast<createEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) return lastErrorText();

  ComPtr<ICoreWebView2EnvironmentOptions> options = MakeEnvironmentOptions();
  if (!options) return ResultText(E_OUTOFMEMORY);
  std::u16string folder = Wide(userDataFolder);

  SetOverrides();
  HRESULT hr = create(true, kEvergreenRuntime, folder.empty() ? nullptr : AsLPCWSTR(folder),
                      options.Get(), handler);
  if (FAILED(hr)) return ResultText(hr);
  return {};
}

}  // namespace browser
