/*
 * Keeps a text log of what the program asks of its host and passes a test's events to the handlers
 * the program set, with no engine behind it. Navigate and ShowHTML log their line, then go through
 * startOwn to FireNavigationStarting, which numbers the navigation and asks the program;
 * FireNavigation can later complete it under that number. Work that a flag holds back waits in a
 * member until FinishScripts, FireBrowserExited or ReportStarts releases it.
 */
#include "internal/browser/host_fake.h"

#include <algorithm>
#include <utility>

namespace browser {

std::string FakeBrowserHost::Calls() const {
  std::string out;
  for (const auto& c : calls) out += c + "\n";
  return out;
}

bool FakeBrowserHost::Saw(const std::string& line) const {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}

int FakeBrowserHost::Count(const std::string& prefix) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}

bool FakeBrowserHost::Attach(win::Handle hwnd) {
  calls.push_back("attach " + std::to_string(hwnd) + " profile " + userDataFolder);
  // Runs before ready_ is set, so on a first attach the window's events find the host not ready
  // and their scripts are dropped.
  if (whileAttaching) whileAttaching();
  ready_ = attachResult;
  return attachResult;
}

void FakeBrowserHost::AddDocumentScript(std::string_view script) {
  calls.push_back("add script " + std::string(script));
}

void FakeBrowserHost::AfterDocumentScripts(std::function<void()> next) {
  if (holdScripts) {
    afterScripts_.push_back(std::move(next));
  } else if (next) {
    next();
  }
}

void FakeBrowserHost::FinishScripts() {
  // Cleared first, so that a callback below which calls AfterDocumentScripts again has its own
  // `next` run at once.
  holdScripts = false;
  // The list is moved out before the loop, so nothing a callback does can change it underfoot.
  for (auto& next : std::exchange(afterScripts_, {})) {
    if (next) next();
  }
}

void FakeBrowserHost::CloseBrowser(std::function<void()> exited) {
  calls.push_back("close browser");
  if (holdExit) {
    // Holds one callback: a second close while held replaces the first.
    exited_ = std::move(exited);
  } else if (exited) {
    exited();
  }
}

void FakeBrowserHost::FireBrowserExited() {
  // Emptied before the call, so firing twice runs the callback once.
  if (auto exited = std::exchange(exited_, nullptr)) exited();
}

CreationAnswer FakeBrowserHost::FireCreationFailed(const CreationFailure& f) {
  return onCreationFailed ? onCreationFailed(f) : CreationAnswer{};
}

void FakeBrowserHost::ExecuteScript(std::string_view script) {
  // As the real hosts: nothing runs without a browser or once shutting down.
  if (!ready_ || shuttingDown_) {
    calls.push_back("execute script dropped");
    return;
  }
  calls.push_back("execute script " + std::string(script));
}

void FakeBrowserHost::Navigate(std::string_view url) {
  calls.push_back("navigate " + std::string(url));
  startOwn(std::string(url));
}

void FakeBrowserHost::ShowHTML(std::string_view html) {
  calls.push_back("navigate to string " + std::string(html));
  startOwn("about:blank");
}

void FakeBrowserHost::startOwn(const std::string& url) {
  NavigationRequest r;
  r.url = url;
  if (deferStarts) {
    deferred_.push_back(r);
  } else {
    (void)FireNavigationStarting(r);
  }
}

void FakeBrowserHost::ReportStarts() {
  // Numbers are given here, not at Navigate: a start fired in between takes 1 and the deferred one
  // 2. Starts that a handler defers meanwhile wait for the next call.
  for (const NavigationRequest& r : std::exchange(deferred_, {})) (void)FireNavigationStarting(r);
}

void FakeBrowserHost::FitToWindow() { calls.push_back("fit to window"); }

std::string FakeBrowserHost::FollowWindow() {
  calls.push_back("notify moved");
  return notifyError;
}

std::string FakeBrowserHost::Focus() {
  calls.push_back("move focus");
  return moveFocusError;
}

TextResult FakeBrowserHost::DocumentURI() {
  calls.push_back("document source");
  return documentSource;
}

void FakeBrowserHost::Tune(const Tuning& t) {
  calls.push_back(std::string("tune dev tools ") + (t.devTools ? "on" : "off") + ", " +
                  (t.dark ? "dark" : "light"));
}

void FakeBrowserHost::SetShuttingDown() {
  calls.push_back("shutting down");
  shuttingDown_ = true;
}

void FakeBrowserHost::FireMessage(const std::string& text, const std::string& source) {
  if (acceptsSource && !acceptsSource(source)) return;
  if (onMessage) onMessage(browser::Message{text, source});
}

void FakeBrowserHost::FireMessagesDropped(const std::string& source) {
  if (onMessagesDropped) onMessagesDropped(source);
}

// Kept for the test to read, not logged; FireMessage asks acceptsSource and applies none of its
// bounds.
void FakeBrowserHost::SetMessagePolicy(const MessagePolicy& p) { policy = p; }

void FakeBrowserHost::FireNavigation(const Navigation& n) {
  Navigation named = n;
  if (named.id == 0) named.id = current_;
  if (onNavigationCompleted) onNavigationCompleted(named);
}

void FakeBrowserHost::FireProcessFailed(ProcessFailure kind, int code) {
  if (onProcessFailed) onProcessFailed(kind, code);
}

bool FakeBrowserHost::FireNavigationStarting(const NavigationRequest& r) {
  NavigationRequest named = r;
  bool top = !r.newWindow && !r.popup && !r.nestedFrame;
  // A refused navigation still uses up its number: after 1 is let through and 2 refused, current_
  // stays 1, a redirect gets 1 and the next new navigation 3.
  if (top && named.id == 0) named.id = r.redirect ? current_ : ++lastId_;
  bool go = !onNavigationStarting || onNavigationStarting(named);
  if (top && go) current_ = named.id;
  return go;
}

void FakeBrowserHost::FireDownloadStarting(const std::string& url) {
  if (onDownloadStarting) onDownloadStarting(url);
}

bool FakeBrowserHost::FireAcceleratorKey(const KeyPress& k) {
  return onAcceleratorKey && onAcceleratorKey(k);
}

bool FakeBrowserHost::FirePopupDocument(const PopupDocument& d) {
  return !onPopupDocument || onPopupDocument(d);
}

bool FakeBrowserHost::FirePermissionRequested(const PermissionRequest& r) {
  return onPermissionRequested && onPermissionRequested(r);
}

void FakeBrowserHost::FireError(const std::string& message) {
  if (onError) onError(message);
}

}  // namespace browser
