// The host's readers of event arguments, the same on every system.
#include "internal/browser/host.h"

#include "internal/browser/com.h"
#include "internal/browser/webview2.h"

namespace browser {

namespace {

template <class I>
TextResult readSource(I* object) {
  if (object == nullptr) return {{}, ResultText(E_POINTER)};
  CoTaskString s;
  HRESULT hr = object->get_Source(s.Put());
  if (FAILED(hr)) return {{}, ResultText(hr)};
  return {s.Utf8(), {}};
}

}  // namespace

TextResult BrowserHost::MessageSource(ICoreWebView2WebMessageReceivedEventArgs* args) { return readSource(args); }

TextResult BrowserHost::DocumentSource(ICoreWebView2* webview) { return readSource(webview); }

KindResult BrowserHost::FailureKind(ICoreWebView2ProcessFailedEventArgs* args) {
  if (args == nullptr) return {0, ResultText(E_POINTER)};
  static_assert(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == sizeof(int));
  // No kind is negative, so a value the callee leaves alone shows.
  int kind = -1;
  HRESULT hr = args->get_ProcessFailedKind(reinterpret_cast<COREWEBVIEW2_PROCESS_FAILED_KIND*>(&kind));
  if (FAILED(hr)) return {0, ResultText(hr)};
  if (kind < 0) return {0, "unknown error"};
  return {kind, {}};
}

}  // namespace browser
