// A recording fake of the browser host for unit tests: every operation is
// kept as one line that reads like what the program asked ("navigate
// https://…", "execute script …"), the answers are fields a test sets, and
// the events are fired with the methods at the end.
#pragma once

#include <cstdint>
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
  // While set, AfterDocumentScripts keeps its `next` until FinishScripts;
  // otherwise it runs at once, as on an engine that adds them at once.
  bool holdScripts = false;
  // While set, CloseBrowser keeps its `exited` until FireBrowserExited;
  // otherwise the engine reports the end at once.
  bool holdExit = false;
  // The program's own navigations report their start, as an engine does,
  // at once; while this is set only once ReportStarts is called, so that a
  // test can deliver events of earlier navigations in between.
  bool deferStarts = false;

  std::string Calls() const;
  bool Saw(const std::string& line) const;
  int Count(const std::string& prefix) const;

  bool Attach(win::Handle hwnd) override;
  bool Ready() const override { return ready_; }
  void AddDocumentScript(std::string_view script) override;
  void AfterDocumentScripts(std::function<void()> next) override;
  void CloseBrowser(std::function<void()> exited) override;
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
  // The program's decision; true when there is no handler. A top-level
  // navigation without an identity gets the next one (a redirect keeps the
  // latest), as an engine numbers them.
  bool FireNavigationStarting(const NavigationRequest& r);
  // The document scripts are in place; the engine's browser processes ended.
  void FinishScripts();
  void FireBrowserExited();
  // The program's answer to a failed creation attempt; a report when it has
  // no handler.
  CreationAnswer FireCreationFailed(const CreationFailure& f);
  void FireDownloadStarting(const std::string& url);
  // Whether the program takes the key from the engine; false when it has no
  // handler.
  bool FireAcceleratorKey(const KeyPress& k);
  // The starts the program's own navigations deferred, in order.
  void ReportStarts();
  // The identity of the latest top-level navigation let through; a
  // completion fired without one is that navigation's.
  std::uint64_t CurrentNavigation() const { return current_; }
  // Whether the program keeps the pop-up; true when there is no handler.
  bool FirePopupDocument(const PopupDocument& d);
  // The program's answer to a page's request for a permission; a refusal
  // when it has no handler.
  bool FirePermissionRequested(const PermissionRequest& r);

 private:
  void startOwn(const std::string& url);

  bool ready_ = false;
  bool shuttingDown_ = false;
  std::vector<std::function<void()>> afterScripts_;
  std::function<void()> exited_;
  std::uint64_t lastId_ = 0;
  std::uint64_t current_ = 0;
  std::vector<NavigationRequest> deferred_;
};

}  // namespace browser
