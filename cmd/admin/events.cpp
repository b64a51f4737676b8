// The browser's events, each met by the program's answer: the one place where
// the host is told what to do about what its engine reports. An event added
// to browser::Events is answered here, or the test that every event has an
// answer does not compile.
#include "cmd/admin/app.h"

browser::Events app::browserEvents() {
  browser::Events e;
  e.onError = [this](const std::string& message) { fatal(message); };
  e.onMessage = [this](const browser::Message& m) { onMessage(m); };
  e.acceptsSource = [this](const std::string& source) { return acceptsSource(source); };
  e.onMessagesDropped = [this](const std::string& source) { onMessagesDropped(source); };
  e.onNavigationCompleted = [this](const browser::Navigation& n) { onNavigationCompleted(n); };
  e.onProcessFailed = [this](browser::ProcessFailure kind, int code) {
    onProcessFailed(kind, code);
  };
  e.onNavigationStarting = [this](const browser::NavigationRequest& r) {
    bool go = onNavigationStarting(r);
    // A nested frame's own navigation leaves the top document as it is.
    if (go && !r.newWindow && !r.popup && !r.nestedFrame) newDocument();
    return go;
  };
  e.onCreationFailed = [this](const browser::CreationFailure& f) { return onCreationFailed(f); };
  e.onDownloadStarting = [this](const std::string& url) { onDownloadStarting(url); };
  e.onDownloadRequested = [this](const browser::DownloadRequest& d) {
    return onDownloadRequested(d);
  };
  e.onPopupDocument = [this](const browser::PopupDocument& d) { return onPopupDocument(d); };
  e.onAcceleratorKey = [this](const browser::KeyPress& k) { return onAcceleratorKey(k); };
  e.onPermissionRequested = [this](const browser::PermissionRequest& r) {
    return onPermissionRequested(r);
  };
  e.log = [this](std::string_view line) { logLine(line); };
  return e;
}
