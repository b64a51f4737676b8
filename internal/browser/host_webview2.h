// The browser host on WebView2, for the Windows build and its tests; the
// program itself gets it through NewBrowserHost.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/browser/host.h"

namespace browser {

class WebView2Host final : public BrowserHost {
 public:
  WebView2Host();
  // Removes every event handler it added, by its registration token, so an
  // event that arrives later reaches nothing of this host, and destroys its
  // pop-up windows, whose browsers are closed with them. The main browser's
  // objects are kept until the process ends: never closed or released.
  ~WebView2Host() override;

  // Also false when the thread's queue ends (WM_QUIT) before the browser is
  // ready: the quit message is posted again for the caller's loop.
  bool Attach(win::Handle hwnd) override;
  // The browser is made and hears every event (for the tests).
  bool Ready() const;
  void AddDocumentScript(std::string_view script) override;
  void AfterDocumentScripts(std::function<void()> next) override;
  void CloseBrowser(std::function<void()> exited) override;
  // The runtime keeps no script between a page and its handler: every
  // message is judged at the handler (acceptsSource and the size cap), and
  // the bound by the program.
  void SetMessagePolicy(const MessagePolicy& policy) override;
  // NavigationStarting names no form: a submission looks like a link.
  bool TellsForms() const override { return false; }
  void ExecuteScript(std::string_view script) override;
  void Navigate(std::string_view url) override;
  void ShowHTML(std::string_view html) override;
  void FitToWindow() override;
  std::string FollowWindow() override;
  std::string Focus() override;
  TextResult DocumentURI() override;
  void Tune(const Tuning& tuning) override;

 private:
  struct state;
  // Shared with the creation completions, which may outlive the host.
  std::shared_ptr<state> s_;
};

}  // namespace browser
