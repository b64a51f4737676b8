#include "internal/browser/eventargs_webview2.h"

#include "internal/browser/com_webview2.h"
#include "internal/json/json.h"

namespace browser {

namespace {

std::size_t length(LPCWSTR s) {
  std::size_t n = 0;
  if (s != nullptr) {
    while (s[n] != 0) ++n;
  }
  return n;
}

}  // namespace

std::optional<Message> ReadMessage(ICoreWebView2WebMessageReceivedEventArgs* args,
                                   std::size_t maxBytes,
                                   const std::function<bool(const std::string&)>& accepts) {
  if (args == nullptr) return std::nullopt;
  // The source first: a document the program does not hear costs no copy of
  // its text, however much it posts.
  std::string from;
  CoTaskString source;
  if (SUCCEEDED(args->get_Source(source.Put()))) from = source.Utf8();
  if (accepts && !accepts(from)) return std::nullopt;
  // A page that posts anything but a string gets no reaction.
  CoTaskString text;
  if (FAILED(args->TryGetWebMessageAsString(text.Put()))) return std::nullopt;
  // The size is judged before anything is converted: a UTF-16 length over the
  // limit is over it in UTF-8 as well.
  if (length(text.Get()) > maxBytes) return std::nullopt;
  // The text form ends at the first NUL the page put in, so that
  // '{"type":"x"}\u0000junk' would read as a valid message; the JSON form
  // carries the whole text, every NUL escaped.
  CoTaskString json;
  if (FAILED(args->get_WebMessageAsJson(json.Put()))) return std::nullopt;
  if (length(json.Get()) > 6 * maxBytes + 2) return std::nullopt;
  json::ParseResult posted = json::Parse(json.Utf8());
  if (!posted.ok() || posted.value.kind != json::Kind::String) return std::nullopt;
  return Message{posted.value.string, from};
}

std::optional<Navigation> ReadNavigation(ICoreWebView2NavigationCompletedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success))) return std::nullopt;
  Navigation n;
  n.success = success != FALSE;
  // Unreadable, it is 0: the program then cannot tell this completion from
  // another's.
  UINT64 id = 0;
  if (SUCCEEDED(args->get_NavigationId(&id))) n.id = id;
  if (n.success) return n;
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  if (FAILED(args->get_WebErrorStatus(&status))) return std::nullopt;
  n.failure = LoadFailureOf(status);
  n.httpStatus = ReadHttpStatus(args);
  return n;
}

std::optional<int> ReadHttpStatus(ICoreWebView2NavigationCompletedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  // The reference QueryInterface hands over is released by the holder,
  // once, whether the status can be read or not; a failed call hands over
  // nothing, whatever it left in the pointer.
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
  HRESULT hr = args->QueryInterface(IidOf<ICoreWebView2NavigationCompletedEventArgs2>(),
                                    reinterpret_cast<void**>(args2.Put()));
  if (FAILED(hr)) args2.Detach();
  if (!args2) return std::nullopt;
  int code = 0;
  if (FAILED(args2->get_HttpStatusCode(&code))) return std::nullopt;
  return code;
}

std::string ReadDownloadUri(ICoreWebView2DownloadStartingEventArgs* args) {
  if (args == nullptr) return {};
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(operation.Put()))) {
    operation.Detach();
    return {};
  }
  if (!operation) return {};
  CoTaskString uri;
  if (FAILED(operation->get_Uri(uri.Put()))) return {};
  return uri.Utf8();
}

std::string ReadSource(ICoreWebView2* webview) {
  if (webview == nullptr) return {};
  CoTaskString source;
  if (FAILED(webview->get_Source(source.Put()))) return {};
  return source.Utf8();
}

std::optional<NavigationRequest> ReadNavigationStarting(
    ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  CoTaskString uri;
  BOOL user = FALSE, redirect = FALSE;
  if (FAILED(args->get_Uri(uri.Put())) || FAILED(args->get_IsUserInitiated(&user)) ||
      FAILED(args->get_IsRedirected(&redirect)))
    return std::nullopt;
  NavigationRequest r;
  r.url = uri.Utf8();
  r.userInitiated = user != FALSE;
  r.redirect = redirect != FALSE;
  r.source = ReadSource(sender);
  UINT64 id = 0;
  if (SUCCEEDED(args->get_NavigationId(&id))) r.id = id;
  return r;
}

std::optional<NavigationRequest> ReadNewWindowRequest(
    ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  CoTaskString uri;
  BOOL user = FALSE;
  if (FAILED(args->get_Uri(uri.Put())) || FAILED(args->get_IsUserInitiated(&user)))
    return std::nullopt;
  NavigationRequest r;
  r.url = uri.Utf8();
  r.userInitiated = user != FALSE;
  r.newWindow = true;
  r.source = ReadSource(sender);
  r.frame = ReadSourceFrame(args);
  return r;
}

std::optional<std::string> ReadSourceFrame(ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs3> args3;
  HRESULT hr = args->QueryInterface(IidOf<ICoreWebView2NewWindowRequestedEventArgs3>(),
                                    reinterpret_cast<void**>(args3.Put()));
  if (FAILED(hr)) args3.Detach();  // nothing was handed over
  if (!args3) return std::nullopt;
  ComPtr<ICoreWebView2FrameInfo> frame;
  hr = args3->get_OriginalSourceFrameInfo(frame.Put());
  if (FAILED(hr)) frame.Detach();
  // The reference allows no frame at all: then nobody is named.
  if (!frame) return std::nullopt;
  CoTaskString source;
  if (FAILED(frame->get_Source(source.Put()))) return std::nullopt;
  return source.Utf8();
}

std::optional<int> ReadProcessFailedKind(ICoreWebView2ProcessFailedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  static_assert(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == sizeof(int));
  // No kind is negative, so a value the callee leaves alone shows.
  int kind = -1;
  HRESULT hr =
      args->get_ProcessFailedKind(reinterpret_cast<COREWEBVIEW2_PROCESS_FAILED_KIND*>(&kind));
  if (FAILED(hr) || kind < 0) return std::nullopt;
  return kind;
}

LoadFailure LoadFailureOf(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      return LoadFailure::CertificateNameMismatch;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED: return LoadFailure::CertificateExpired;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
      return LoadFailure::ClientCertificate;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED: return LoadFailure::CertificateRevoked;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadFailure::CertificateInvalid;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return LoadFailure::ServerUnreachable;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return LoadFailure::TimedOut;
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return LoadFailure::InvalidResponse;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED: return LoadFailure::ConnectionAborted;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return LoadFailure::ConnectionReset;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return LoadFailure::Disconnected;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return LoadFailure::CannotConnect;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailure::HostNameNotResolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: return LoadFailure::Cancelled;
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED: return LoadFailure::RedirectFailed;
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR: return LoadFailure::Unexpected;
    default: return LoadFailure::Unknown;
  }
}

ProcessFailure ProcessFailureOf(int kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return ProcessFailure::BrowserExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return ProcessFailure::PageExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return ProcessFailure::PageUnresponsive;
    default: return ProcessFailure::Other;
  }
}

}  // namespace browser
