// The browser host: the one owner of the embedded browser's objects. The run
// sequence fills in the user-data folder, the browser arguments and the
// callbacks, attaches the host to the main window, and then drives it with
// the operations below. Everything runs on the user-interface thread.
//
// The WebView2 interfaces are only named here; code that reads event
// arguments includes "internal/browser/webview2.h".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;

namespace browser {

// A text and the error that kept it from being read (empty on success).
struct TextResult {
  std::string value;
  std::string error;
};
struct KindResult {
  int kind = 0;  // a COREWEBVIEW2_PROCESS_FAILED_KIND value
  std::string error;
};

class BrowserHost {
 public:
  using ErrorCallback = std::function<void(const std::string& message)>;
  using MessageCallback = std::function<void(const std::string& text, ICoreWebView2* webview,
                                             ICoreWebView2WebMessageReceivedEventArgs* args)>;
  using NavigationCompletedCallback =
      std::function<void(ICoreWebView2* webview, ICoreWebView2NavigationCompletedEventArgs* args)>;
  using ProcessFailedCallback =
      std::function<void(ICoreWebView2* webview, ICoreWebView2ProcessFailedEventArgs* args)>;

  // Set before Attach.
  std::string userDataFolder;
  std::vector<std::string> additionalArguments;  // joined with single blanks
  ErrorCallback onError;                         // the program's `fatal`
  MessageCallback onMessage;
  NavigationCompletedCallback onNavigationCompleted;
  ProcessFailedCallback onProcessFailed;
  // The program's log, for the host's two lines of its own.
  std::function<void(std::string_view line)> log;
  // The crash path, called inside the catch block of a handler that a C++
  // exception reached (the program's crashOnCurrentException).
  void (*crash)() = nullptr;

  BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;
  // The runtime's objects are kept until the process ends; a host going away
  // never closes or releases them.
  ~BrowserHost();

  // Creates the environment and the controller for the window and pumps the
  // thread's messages until the webview exists and every event is
  // subscribed. Failures go to onError; false when the browser is not ready
  // (also when WM_QUIT arrives first: it is posted again for the caller's
  // loop).
  bool Attach(std::uintptr_t hwnd);
  bool Ready() const;
  bool HasController() const;

  // Failures of these four go to onError.
  void AddScriptToExecuteOnDocumentCreated(std::string_view script);
  // Dropped without a webview or while shutting down.
  void ExecuteScript(std::string_view script);
  void Navigate(std::string_view url);
  void NavigateToString(std::string_view html);
  // The window's client rectangle, in physical pixels, as the controller's
  // bounds; nothing before a window is known or without a controller.
  void FitToWindow();

  // These give their error back (empty on success).
  std::string NotifyParentWindowPositionChanged();
  std::string MoveFocus();

  // Set by `finish` just before the window is destroyed.
  void SetShuttingDown();
  bool ShuttingDown() const;

  // The runtime version read again during Attach.
  const std::string& RuntimeVersion() const;

  ICoreWebView2* Webview() const;
  ICoreWebView2Controller* Controller() const;

  // Readers of event arguments and the webview.
  static TextResult MessageSource(ICoreWebView2WebMessageReceivedEventArgs* args);
  static TextResult DocumentSource(ICoreWebView2* webview);
  // "unknown error" when the runtime leaves the kind unset.
  static KindResult FailureKind(ICoreWebView2ProcessFailedEventArgs* args);

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// The program's browser settings, applied once right after Attach (the body
// of `tuneBrowser`): developer tools only with `devTools`, no status bar, no
// built-in error page, context menus and zoom on, monitor scale followed,
// and the theme's background colour. Every failure is ignored.
void TuneBrowser(BrowserHost& host, bool devTools, bool dark);

}  // namespace browser
