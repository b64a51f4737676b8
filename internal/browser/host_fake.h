// A recording fake of the browser host for unit tests: every operation is
// kept as one line that reads like what the program asked ("navigate
// https://…", "execute script …"), the answers are fields a test sets, and
// the events are fired with the methods at the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/browser/host.h"

namespace browser {

class FakeBrowserHost : public BrowserHost {
 public:
  std::vector<std::string> calls;

  // Answers.
  bool attachResult = true;   // Attach's result; the host is ready after a true one
  TextResult documentSource;  // DocumentURI
  std::string moveFocusError;
  std::string notifyError;
  bool tellsForms = true;  // TellsForms
  // Run inside Attach, while a real host pumps messages: the window's events
  // can arrive then.
  std::function<void()> whileAttaching;

  std::string Calls() const;
  bool Saw(const std::string& line) const;
  int Count(const std::string& prefix) const;

  bool Attach(win::Handle hwnd) override;
  bool Ready() const override { return ready_; }
  void AddDocumentScript(std::string_view script) override;
  void SetMessagePolicy(const MessagePolicy& policy) override;
  void ExecuteScript(std::string_view script) override;
  void Navigate(std::string_view url) override;
  void ShowHTML(std::string_view html) override;
  void FitToWindow() override;
  std::string FollowWindow() override;
  std::string Focus() override;
  TextResult DocumentURI() override;
  void Tune(const Tuning& tuning) override;
  void SetShuttingDown() override;
  bool ShuttingDown() const override { return shuttingDown_; }
  bool TellsForms() const override { return tellsForms; }

  // The policy last set.
  MessagePolicy policy;

  // Events, as the engine would deliver them. A message is first put to the
  // program's source rule, as the hosts do.
  void FireMessage(const std::string& text, const std::string& source);
  // The page's own limiter dropped messages of the document.
  void FireMessagesDropped(const std::string& source);
  void FireNavigation(const Navigation& n);
  void FireProcessFailed(ProcessFailure kind, int code);
  void FireError(const std::string& message);
  // The program's decision; true when there is no handler.
  bool FireNavigationStarting(const NavigationRequest& r);

 private:
  bool ready_ = false;
  bool shuttingDown_ = false;
};

}  // namespace browser
