// WebView2's event arguments read into the host's records. The WebView2 host
// calls these at its edge; apart from it, so that their reading of the
// arguments (what drops an event, when the HTTP status counts as read) is
// tested against objects of our own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "internal/browser/host.h"
#include "internal/browser/webview2.h"

namespace browser {

// The text and the source of a page's message; nothing when the page posted
// something other than a string, or when `accepts` (when set) refuses the
// source, which is read first and asked before the text is read at all. A
// source that cannot be read stays empty. A text longer than `maxBytes`
// (UTF-8 bytes) is dropped before it is converted.
std::optional<Message> ReadMessage(ICoreWebView2WebMessageReceivedEventArgs* args,
                                   std::size_t maxBytes,
                                   const std::function<bool(const std::string&)>& accepts = {});

// The outcome of a navigation; nothing when it cannot be read. Only a
// failure has a web error status and, when the runtime offers the second
// arguments interface and answers, an HTTP status.
std::optional<Navigation> ReadNavigation(ICoreWebView2NavigationCompletedEventArgs* args);

// The HTTP status through ICoreWebView2NavigationCompletedEventArgs2, which
// older runtimes lack; nothing when the interface or the value is not there.
std::optional<int> ReadHttpStatus(ICoreWebView2NavigationCompletedEventArgs* args);

// The URI of the document a webview shows; empty when it cannot be read.
std::string ReadSource(ICoreWebView2* webview);

// A top-level navigation about to start in `sender`, with the document that
// webview shows now as its source; nothing when any of its address, its
// initiator or its redirect flag cannot be read. (A null address that the
// runtime reports as read is an empty one.)
std::optional<NavigationRequest> ReadNavigationStarting(
    ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args);

// A page's request for a new window, marked as one, with the document of the
// opener (`sender`) as its source and, where the runtime names it, the frame
// that asked; nothing when its address or its initiator cannot be read.
std::optional<NavigationRequest> ReadNewWindowRequest(
    ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);

// The address of the frame's document where a new-window request came from,
// through ICoreWebView2NewWindowRequestedEventArgs3, which older runtimes
// lack; nothing when the interface, the frame or its address is not there.
std::optional<std::string> ReadSourceFrame(ICoreWebView2NewWindowRequestedEventArgs* args);

// The address of a download that began: its operation's URI; empty when
// either cannot be read. Nothing else is touched, so the download stays the
// runtime's own.
std::string ReadDownloadUri(ICoreWebView2DownloadStartingEventArgs* args);

// The failed process's kind; nothing when the call fails or leaves the kind
// unset.
std::optional<int> ReadProcessFailedKind(ICoreWebView2ProcessFailedEventArgs* args);

// The runtime's numbers in the program's terms. Statuses past the ones the
// program names (the credentials the runtime asks for, say) are unknown; a
// process that is neither the browser's nor the page's is another.
LoadFailure LoadFailureOf(COREWEBVIEW2_WEB_ERROR_STATUS status);
ProcessFailure ProcessFailureOf(int kind);

}  // namespace browser
