#include "internal/browser/host_fake.h"

#include <algorithm>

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
  if (whileAttaching) whileAttaching();
  ready_ = attachResult;
  return attachResult;
}

void FakeBrowserHost::AddDocumentScript(std::string_view script) {
  calls.push_back("add script " + std::string(script));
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
}

void FakeBrowserHost::ShowHTML(std::string_view html) {
  calls.push_back("navigate to string " + std::string(html));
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

void FakeBrowserHost::SetMessagePolicy(const MessagePolicy& p) { policy = p; }

void FakeBrowserHost::FireNavigation(const Navigation& n) {
  if (onNavigationCompleted) onNavigationCompleted(n);
}

void FakeBrowserHost::FireProcessFailed(ProcessFailure kind, int code) {
  if (onProcessFailed) onProcessFailed(kind, code);
}

bool FakeBrowserHost::FireNavigationStarting(const NavigationRequest& r) {
  return !onNavigationStarting || onNavigationStarting(r);
}

void FakeBrowserHost::FireError(const std::string& message) {
  if (onError) onError(message);
}

}  // namespace browser
