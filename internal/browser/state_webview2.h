// The WebView2 host's state, shared by the host's two files: the main
// browser's (host_webview2.cpp) and the pop-ups' (popup_webview2.cpp).
#pragma once

#include "internal/win/win32.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/browser/com_webview2.h"
#include "internal/browser/host_webview2.h"
#include "internal/browser/webview2.h"

namespace browser {

// What an operation reports when the webview or controller it needs is not
// there (yet).
inline HRESULT noBrowser() { return HRESULT_FROM_WIN32(ERROR_INVALID_STATE); }

inline std::string hex8(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(hr));
  return buf;
}

struct WebView2Host::state : std::enable_shared_from_this<state> {
  explicit state(BrowserHost& h) : host(h) {}

  BrowserHost& host;
  // The longest message text read, as the program's policy says.
  std::size_t maxMessageBytes = 0;
  HWND hwnd = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  // The controller's third interface, asked for once on arrival; null when
  // the runtime does not offer it. It is also the second one, from which it
  // derives.
  ComPtr<ICoreWebView2Controller3> controller3;
  ComPtr<ICoreWebView2> webview;
  // The webview's fourth interface, for DownloadStarting; null when the
  // runtime does not offer it.
  ComPtr<ICoreWebView2_4> webview4;
  // What undoes each subscription made so far, in the order they were made.
  std::vector<std::function<void()>> unsubscribe;
  bool ready = false;
  bool hidden = false;  // IsVisible was put FALSE for a minimised window
  int errors = 0;       // errors reported so far; Attach looks for new ones

  // The creation: attempts started, waits for an old browser process's end
  // made, and a pause before the next attempt. Environments of attempts
  // given up are kept: the end of their browser process is told through
  // them.
  int attempt = 0;
  int exitWaits = 0;
  bool pausing = false;
  bool pauseForExit = false;  // the pause ends early when the old browser has ended
  std::vector<ComPtr<ICoreWebView2Environment>> retired;
  bool createEnvironment();
  void creationFailed(HRESULT hr, const std::string& message);
  void pause(std::uint32_t ms, bool forExit);
  void resume();
  static void CALLBACK pauseEnded(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
  // The state whose creation pauses; one host is made at a time.
  static std::weak_ptr<state>& pausedState() {
    static std::weak_ptr<state> paused;
    return paused;
  }
  void listenForExit();
  void browserProcessExited(ICoreWebView2Environment* of);

  // The browser process has exited, or the program gave the browser up:
  // nothing more is asked of it but to close.
  bool gone = false;
  // Its processes have ended, as far as the runtime told; what is to run
  // then.
  bool processesEnded = false;
  std::function<void()> onExited;

  // Document scripts whose adding has not completed yet, and what waits
  // for them.
  int scriptsPending = 0;
  bool scriptFailed = false;
  std::vector<std::function<void()>> afterScripts;
  void scriptAdded(HRESULT code);

  void report(const std::string& message) {
    ++errors;
    if (host.onError) host.onError(message);
  }
  bool check(HRESULT hr) {
    if (FAILED(hr)) report(ResultText(hr));
    return SUCCEEDED(hr);
  }
  void log(const std::string& line) {
    if (host.log) host.log(line);
  }

  // A creation completion may arrive after its host is gone, or after its
  // attempt was given up; it then does nothing.
  template <class I, class R>
  ComPtr<I> completion(HRESULT (state::*method)(HRESULT, R*)) {
    return MakeHandler<I>(
        [weak = weak_from_this(), method, mine = attempt](HRESULT code, R* created) {
          std::shared_ptr<state> locked = weak.lock();
          return locked && locked->attempt == mine ? ((*locked).*method)(code, created) : S_OK;
        });
  }
  HRESULT environmentCreated(HRESULT code, ICoreWebView2Environment* created);
  HRESULT controllerCreated(HRESULT code, ICoreWebView2Controller* created);
  // Adds the handler; what undoes it goes to `undo`.
  template <class T, class H>
  static HRESULT subscribeTo(std::vector<std::function<void()>>& undo, T* target,
                             HRESULT (STDMETHODCALLTYPE T::*addMethod)(H*, EventRegistrationToken*),
                             HRESULT (STDMETHODCALLTYPE T::*removeMethod)(EventRegistrationToken),
                             ComPtr<H> handler);
  // The same for the main browser, a failure reported.
  template <class T, class H>
  bool add(T* target, HRESULT (STDMETHODCALLTYPE T::*addMethod)(H*, EventRegistrationToken*),
           HRESULT (STDMETHODCALLTYPE T::*removeMethod)(EventRegistrationToken), ComPtr<H> handler);
  bool subscribe();
  bool subscribeToDownloads();

  // A page's window that the policy let through: a top-level window of the
  // host's own, owned by the main window, with a browser of its own in the
  // same environment. Forgotten when its window is destroyed. Its failures
  // are logged, never reported: a pop-up must not end the program.
  struct popup {
    state* owner = nullptr;
    std::uint64_t id = 0;  // handlers and completions find it by this
    HWND hwnd = nullptr;
    // The page's request and its deferral, until the request is answered.
    ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request;
    ComPtr<ICoreWebView2Deferral> deferral;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    std::vector<std::function<void()>> unsubscribe;
  };
  std::vector<std::unique_ptr<popup>> popups;
  std::uint64_t lastPopup = 0;
  bool devTools = false;  // as last tuned; the pop-ups follow it

  popup* findPopup(std::uint64_t id);
  // `from`: the pop-up that asked, 0 for the main browser.
  void newWindowRequested(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args,
                          std::uint64_t from);
  void openPopup(ICoreWebView2NewWindowRequestedEventArgs* args);
  HWND createPopupWindow();
  HRESULT popupControllerCreated(std::uint64_t id, HRESULT code, ICoreWebView2Controller* created);
  HRESULT subscribePopup(popup& p);
  HRESULT fitPopup(popup& p);
  void popupNavigationStarting(std::uint64_t id, ICoreWebView2* sender,
                               ICoreWebView2NavigationStartingEventArgs* args);
  void popupTitleChanged(std::uint64_t id, ICoreWebView2* sender);
  void abandonPopup(std::uint64_t id, const std::string& step, HRESULT hr);
  void closePopup(std::uint64_t id);
  void forgetPopup(std::uint64_t id);
  void destroyPopups();
  static LRESULT CALLBACK popupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

template <class T, class H>
HRESULT WebView2Host::state::subscribeTo(
    std::vector<std::function<void()>>& undo, T* target,
    HRESULT (STDMETHODCALLTYPE T::*addMethod)(H*, EventRegistrationToken*),
    HRESULT (STDMETHODCALLTYPE T::*removeMethod)(EventRegistrationToken), ComPtr<H> handler) {
  if (!handler) return E_OUTOFMEMORY;
  EventRegistrationToken token{};
  HRESULT hr = (target->*addMethod)(handler.Get(), &token);
  if (FAILED(hr)) return hr;
  // The target stays good for as long as the undo can run: the main
  // browser's objects are never released, a pop-up's only after its
  // handlers are removed.
  undo.push_back([target, removeMethod, token] { (void)(target->*removeMethod)(token); });
  return S_OK;
}

}  // namespace browser
