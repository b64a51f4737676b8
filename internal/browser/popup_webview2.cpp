// The pop-ups of the WebView2 host: the windows the program lets a page
// open, each a top-level window of the host's own with a browser of its own
// in the main browser's environment.
#include "internal/win/win32.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/browser/com_webview2.h"
#include "internal/browser/eventargs_webview2.h"
#include "internal/browser/state_webview2.h"
#include "internal/browser/webview2.h"
#include "internal/sys/guard.h"

namespace browser {

namespace {

// The window class of the pop-ups, and their size at 96 dpi before the page
// or the user changes it.
constexpr wchar_t kPopupClass[] = L"TarvenaAdminPopup";
constexpr int kPopupWidth = 900;
constexpr int kPopupHeight = 700;

}  // namespace

WebView2Host::state::popup* WebView2Host::state::findPopup(std::uint64_t id) {
  for (auto& p : popups) {
    if (p->id == id) return p.get();
  }
  return nullptr;
}

void WebView2Host::state::newWindowRequested(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args,
                                             std::uint64_t from) {
  if (args == nullptr) return;
  // Only the program opens windows. Left alone, the runtime would open one
  // of its own, which nobody decides for and a page can send anywhere; so a
  // request that is not let through (refused, unreadable, or with no policy
  // to ask) is handled with no window given, which opens nothing.
  if (host.onNavigationStarting) {
    std::optional<NavigationRequest> r = ReadNewWindowRequest(sender, args);
    if (r) {
      r->popup = from != 0;
      r->window = from;
      if (host.onNavigationStarting(*r)) return openPopup(args);
    }
  }
  check(args->put_Handled(TRUE));
}

void WebView2Host::state::openPopup(ICoreWebView2NewWindowRequestedEventArgs* args) {
  auto made = std::make_unique<popup>();
  popup& p = *made;
  p.owner = this;
  p.id = ++lastPopup;
  p.request = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>(args);
  popups.push_back(std::move(made));
  const std::uint64_t id = p.id;

  // The page waits for its window while the pop-up's browser is made.
  HRESULT hr = args->GetDeferral(p.deferral.Put());
  if (FAILED(hr)) p.deferral.Detach();  // nothing was handed over
  if (FAILED(hr) || !p.deferral)
    return abandonPopup(id, "GetDeferral", FAILED(hr) ? hr : E_POINTER);
  if (!environment) return abandonPopup(id, "environment", noBrowser());
  p.hwnd = createPopupWindow();
  if (p.hwnd == nullptr) {
    DWORD error = GetLastError();
    return abandonPopup(id, "CreateWindowExW", error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL);
  }
  SetWindowLongPtrW(p.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
  auto handler = MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak = weak_from_this(), id](HRESULT code, ICoreWebView2Controller* created) {
        if (std::shared_ptr<state> locked = weak.lock())
          return locked->popupControllerCreated(id, code, created);
        // The host went, and its pop-ups with it.
        if (SUCCEEDED(code) && created != nullptr) (void)created->Close();
        return S_OK;
      });
  if (!handler) return abandonPopup(id, "CreateCoreWebView2Controller", E_OUTOFMEMORY);
  hr = environment->CreateCoreWebView2Controller(p.hwnd, handler.Get());
  if (FAILED(hr)) abandonPopup(id, "CreateCoreWebView2Controller", hr);
}

HWND WebView2Host::state::createPopupWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &state::popupProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kPopupClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return nullptr;
  UINT dpi = 96;
  if (auto get = win::optionalProcs().GetDpiForWindow) {
    if (UINT d = get(hwnd); d != 0) dpi = d;
  }
  // Owned by the main window: above it, and destroyed with it.
  HWND w = CreateWindowExW(0, kPopupClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           MulDiv(kPopupWidth, static_cast<int>(dpi), 96),
                           MulDiv(kPopupHeight, static_cast<int>(dpi), 96), hwnd, nullptr, instance,
                           nullptr);
  if (w == nullptr) return nullptr;
  // The program's icons, from the main window's class.
  const std::pair<WPARAM, int> icons[] = {{ICON_BIG, GCLP_HICON}, {ICON_SMALL, GCLP_HICONSM}};
  for (const auto& [which, index] : icons) {
    if (ULONG_PTR icon = GetClassLongPtrW(hwnd, index); icon != 0)
      SendMessageW(w, WM_SETICON, which, static_cast<LPARAM>(icon));
  }
  return w;
}

HRESULT WebView2Host::state::popupControllerCreated(std::uint64_t id, HRESULT code,
                                                    ICoreWebView2Controller* created) {
  popup* p = findPopup(id);
  if (p == nullptr) {
    // Its window went first (closed by the user, or with the main window),
    // and the request was answered then; the late browser is closed.
    if (SUCCEEDED(code) && created != nullptr) (void)created->Close();
    return S_OK;
  }
  if (FAILED(code) || created == nullptr) {
    abandonPopup(id, "controller creation", FAILED(code) ? code : E_POINTER);
    return S_OK;
  }
  p->controller = ComPtr<ICoreWebView2Controller>(created);
  HRESULT hr = p->controller->get_CoreWebView2(p->webview.Put());
  if (FAILED(hr)) p->webview.Detach();  // nothing was handed over
  if (FAILED(hr) || !p->webview) {
    abandonPopup(id, "get_CoreWebView2", FAILED(hr) ? hr : E_POINTER);
    return S_OK;
  }
  // A setting the runtime refuses keeps its default. Nothing a pop-up posts
  // is read, so it gets no channel to post on.
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(p->webview->get_Settings(settings.Put())) && settings) {
    (void)settings->put_AreDevToolsEnabled(devTools ? TRUE : FALSE);
    (void)settings->put_IsWebMessageEnabled(FALSE);
  }
  // Every handler is in place before the page's first navigation, which
  // starts once the deferral is completed.
  struct step {
    const char* name;
    std::function<HRESULT()> run;
  };
  const step steps[] = {
      {"event subscription", [&] { return subscribePopup(*p); }},
      {"put_Bounds", [&] { return fitPopup(*p); }},
      {"put_NewWindow", [&] { return p->request->put_NewWindow(p->webview.Get()); }},
      {"put_Handled", [&] { return p->request->put_Handled(TRUE); }},
  };
  for (const auto& s : steps) {
    if (hr = s.run(); FAILED(hr)) {
      abandonPopup(id, s.name, hr);
      return S_OK;
    }
  }
  ComPtr<ICoreWebView2Deferral> deferral = std::exchange(p->deferral, nullptr);
  p->request.Reset();
  HWND window = p->hwnd;
  if (hr = deferral->Complete(); FAILED(hr)) {
    abandonPopup(id, "Complete", hr);
    return S_OK;
  }
  if (findPopup(id) != nullptr) ShowWindow(window, SW_SHOWNORMAL);
  return S_OK;
}

HRESULT WebView2Host::state::subscribePopup(popup& p) {
  ICoreWebView2* w = p.webview.Get();
  const std::uint64_t id = p.id;
  // No WebMessageReceived and no document script: nothing a pop-up's page
  // does reaches the program's messages.
  HRESULT hr = subscribeTo(
      p.unsubscribe, w, &ICoreWebView2::add_NavigationStarting,
      &ICoreWebView2::remove_NavigationStarting,
      MakeHandler<ICoreWebView2NavigationStartingEventHandler>(
          [this, id](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
            popupNavigationStarting(id, sender, args);
            return S_OK;
          }));
  if (SUCCEEDED(hr)) {
    hr = subscribeTo(
        p.unsubscribe, w, &ICoreWebView2::add_NewWindowRequested,
        &ICoreWebView2::remove_NewWindowRequested,
        MakeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
            [this, id](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
              if (findPopup(id) != nullptr) newWindowRequested(sender, args, id);
              return S_OK;
            }));
  }
  if (SUCCEEDED(hr)) {
    hr = subscribeTo(p.unsubscribe, w, &ICoreWebView2::add_DocumentTitleChanged,
                     &ICoreWebView2::remove_DocumentTitleChanged,
                     MakeHandler<ICoreWebView2DocumentTitleChangedEventHandler>(
                         [this, id](ICoreWebView2* sender, IUnknown*) {
                           popupTitleChanged(id, sender);
                           return S_OK;
                         }));
  }
  if (SUCCEEDED(hr)) {
    hr = subscribeTo(p.unsubscribe, w, &ICoreWebView2::add_WindowCloseRequested,
                     &ICoreWebView2::remove_WindowCloseRequested,
                     MakeHandler<ICoreWebView2WindowCloseRequestedEventHandler>(
                         [this, id](ICoreWebView2*, IUnknown*) {
                           closePopup(id);
                           return S_OK;
                         }));
  }
  return hr;
}

HRESULT WebView2Host::state::fitPopup(popup& p) {
  if (!p.controller) return S_OK;
  RECT r{};
  if (!GetClientRect(p.hwnd, &r)) return HRESULT_FROM_WIN32(GetLastError());
  return p.controller->put_Bounds(r);
}

void WebView2Host::state::popupNavigationStarting(std::uint64_t id, ICoreWebView2* sender,
                                                  ICoreWebView2NavigationStartingEventArgs* args) {
  if (args == nullptr || findPopup(id) == nullptr || !host.onNavigationStarting) return;
  std::optional<NavigationRequest> r = ReadNavigationStarting(sender, args);
  if (r) {
    r->popup = true;
    r->window = id;
    if (host.onNavigationStarting(*r)) return;
  }
  // In a pop-up, a navigation the policy could not even read does not
  // happen either.
  HRESULT hr = args->put_Cancel(TRUE);
  if (FAILED(hr)) {
    log("[WebView2] Pop-up navigation not cancelled, closing the pop-up: " + hex8(hr) + ": " +
        ResultText(hr) + "\n");
    // One whose navigation goes on regardless must not show where it leads.
    return closePopup(id);
  }
  // Whether what it shows now may stay is the program's to say. Every
  // navigation of a pop-up, its redirects included, comes through here
  // first, so nothing else brings another site into it; but the runtime
  // raises no event at all when a document is written into an empty
  // pop-up, so only the judgement of the request keeps a foreign opener
  // from getting one.
  PopupDocument shown{id, r ? r->source : ReadSource(sender), true};
  if (host.onPopupDocument && !host.onPopupDocument(shown)) closePopup(id);
}

void WebView2Host::state::popupTitleChanged(std::uint64_t id, ICoreWebView2* sender) {
  popup* p = findPopup(id);
  if (p == nullptr || sender == nullptr) return;
  // No title, or none to be read, keeps the caption it has.
  CoTaskString title;
  if (FAILED(sender->get_DocumentTitle(title.Put())) || title.Get() == nullptr ||
      title.Get()[0] == 0)
    return;
  SetWindowTextW(p->hwnd, title.Get());
}

void WebView2Host::state::abandonPopup(std::uint64_t id, const std::string& step, HRESULT hr) {
  log("[WebView2] Pop-up not opened, " + step + " failed with " + hex8(hr) + ": " + ResultText(hr) +
      "\n");
  popup* p = findPopup(id);
  if (p == nullptr) return;
  // Destroying the window forgets the pop-up, which answers the request
  // with no window.
  if (p->hwnd != nullptr) DestroyWindow(p->hwnd);
  forgetPopup(id);
}

void WebView2Host::state::closePopup(std::uint64_t id) {
  // Through the queue, not inside the runtime's event: the window's end
  // closes its browser.
  if (popup* p = findPopup(id)) PostMessageW(p->hwnd, WM_CLOSE, 0, 0);
}

void WebView2Host::state::forgetPopup(std::uint64_t id) {
  auto it = std::find_if(popups.begin(), popups.end(), [id](const auto& p) { return p->id == id; });
  if (it == popups.end()) return;
  // Out of the list first: what follows may call back into the host.
  std::unique_ptr<popup> p = std::move(*it);
  popups.erase(it);
  if (p->hwnd != nullptr && IsWindow(p->hwnd)) SetWindowLongPtrW(p->hwnd, GWLP_USERDATA, 0);
  // Of a browser that is gone nothing is asked but to close; its handlers
  // go with it.
  if (!gone) {
    for (auto& undo : p->unsubscribe) undo();
    // The pop-up goes whatever these answer. A request still waiting gets
    // no window, so nothing opens.
    if (p->request) (void)p->request->put_Handled(TRUE);
    if (p->deferral) (void)p->deferral->Complete();
  }
  if (p->controller) (void)p->controller->Close();
}

void WebView2Host::state::destroyPopups() {
  while (!popups.empty()) {
    popup& p = *popups.front();
    const std::uint64_t id = p.id;
    if (p.hwnd != nullptr) DestroyWindow(p.hwnd);
    forgetPopup(id);  // when its window was gone already
  }
}

LRESULT CALLBACK WebView2Host::state::popupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return sys::Guarded([&]() -> LRESULT {
    auto* p = reinterpret_cast<popup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (p != nullptr) {
      switch (msg) {
        case WM_SIZE:
          if (p->owner->gone) return 0;
          if (HRESULT hr = p->owner->fitPopup(*p); FAILED(hr)) {
            p->owner->log("[WebView2] Pop-up not fitted to its window: " + ResultText(hr) + "\n");
          }
          return 0;
        case WM_MOVE:
          // Keeps the page's own pop-ups (menus, lists) beside it.
          if (p->controller && !p->owner->gone)
            (void)p->controller->NotifyParentWindowPositionChanged();
          break;
        case WM_SETFOCUS:
          if (p->controller && !p->owner->gone)
            (void)p->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
          return 0;
        case WM_DESTROY: p->owner->forgetPopup(p->id); return 0;
      }
    }
    // WM_CLOSE, the user's or the page's, destroys the window.
    return DefWindowProcW(hwnd, msg, wp, lp);
  });
}

}  // namespace browser
