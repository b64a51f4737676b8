/*
 * Copies what WebView2's event argument objects answer into plain records, so the caller works
 * with ordinary values once the event is over. A null argument or a failed getter for a needed
 * value gives an empty optional. A message's source and a failed navigation's HTTP status are
 * extras: when they cannot be read the record is still returned without them. ReadNavigation calls
 * ReadHttpStatus for failures alone; the other readers work on their own, and none of them keeps
 * state between calls.
 */
#include "internal/browser/eventargs.h"

#include "internal/browser/com.h"

namespace browser {

std::optional<Message> ReadMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  CoTaskString text;
  if (FAILED(args->TryGetWebMessageAsString(text.Put()))) return std::nullopt;
  Message m{text.Utf8(), {}};
  CoTaskString source;
  // An unreadable source leaves m.source empty; the message is still returned.
  if (SUCCEEDED(args->get_Source(source.Put()))) m.source = source.Utf8();
  return m;
}

std::optional<Navigation> ReadNavigation(ICoreWebView2NavigationCompletedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success))) return std::nullopt;
  Navigation n;
  n.success = success != FALSE;
  // A success leaves here with both status fields at their defaults.
  if (n.success) return n;
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  if (FAILED(args->get_WebErrorStatus(&status))) return std::nullopt;
  n.webErrorStatus = static_cast<int>(status);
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
  // Detach forgets the pointer without releasing it; otherwise the holder would release a
  // reference it was never given.
  if (FAILED(hr)) args2.Detach();
  if (!args2) return std::nullopt;
  int code = 0;
  if (FAILED(args2->get_HttpStatusCode(&code))) return std::nullopt;
  return code;
}

std::optional<NavigationRequest> ReadNavigationStarting(
    ICoreWebView2NavigationStartingEventArgs* args) {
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
  return r;
}

std::optional<NavigationRequest> ReadNewWindowRequest(
    ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  CoTaskString uri;
  BOOL user = FALSE;
  if (FAILED(args->get_Uri(uri.Put())) || FAILED(args->get_IsUserInitiated(&user)))
    return std::nullopt;
  NavigationRequest r;
  r.url = uri.Utf8();
  r.userInitiated = user != FALSE;
  r.newWindow = true;
  return r;
}

std::optional<int> ReadProcessFailedKind(ICoreWebView2ProcessFailedEventArgs* args) {
  if (args == nullptr) return std::nullopt;
  // The callee writes through a pointer to the enum type into an int, so a difference in size
  // would corrupt memory or fill only part of kind.
  static_assert(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == sizeof(int));
  // No kind is negative, so a value the callee leaves alone shows.
  int kind = -1;
  HRESULT hr =
      args->get_ProcessFailedKind(reinterpret_cast<COREWEBVIEW2_PROCESS_FAILED_KIND*>(&kind));
  if (FAILED(hr) || kind < 0) return std::nullopt;
  return kind;
}

}  // namespace browser
