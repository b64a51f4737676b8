// Which page is shown: the built-in setup and offline pages, the panel, and
// what a finished navigation changes.
#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"

namespace {

// The offline page retries by itself after this many seconds.
constexpr int kRetrySeconds = 15;

}  // namespace

std::string app::home() { return conf::StartURL(cfg.Server, cfg.View); }

void app::showSetup(const std::string& error, const std::string& address) {
  page = "setup";
  ui().SetWindowText(hwnd, kCaption);
  pageData d;
  d.Token = token;
  d.Version = kVersion;
  d.Server = address.empty() ? cfg.Server : address;
  d.View = cfg.View;
  d.Error = error;
  d.CanCancel = !cfg.Server.empty();
  browser->NavigateToString(renderPage(setupPage(), d));
}

void app::showOffline(const std::string& reason, const std::string& hint) {
  page = "offline";
  offText = reason;
  offHint = hint;
  ui().SetWindowText(hwnd, kCaption);
  pageData d;
  d.Token = token;
  d.Version = kVersion;
  d.Server = cfg.Server;
  d.Error = reason;
  d.Hint = hint;
  d.Retry = kRetrySeconds;
  browser->NavigateToString(renderPage(offlinePage(), d));
}

void app::openApp(const std::string& url) {
  page = "app";
  lastURL = url;
  browser->Navigate(url);
}

void app::returnToLastURL() {
  page = "app";
  browser->Navigate(lastURL);
}

void app::onNavigationCompleted(const browser::Navigation& n) {
  if (n.success) {
    // The document may have been made before the script was registered, or
    // by a way that skipped it; in one where it ran this changes nothing.
    browser->ExecuteScript(bridgeScript(kVersion));
    return;
  }
  // Failures while a built-in page is shown are not the server's.
  if (page != "app") return;
  conf::NetError e = conf::NetworkError(n.webErrorStatus);
  if (!e.ok) return;
  if (n.httpStatus && *n.httpStatus != 0) {
    logLine("переход не завершён (код " + std::to_string(n.webErrorStatus) + ", ответ " +
            std::to_string(*n.httpStatus) + ") — связь есть");
    return;
  }
  browser::TextResult source = browser->DocumentSource();
  if (source.error.empty() && conf::SameServer(cfg.Server, source.value)) lastURL = source.value;
  logLine("нет связи с " + lastURL + ": " + e.reason + " (код " + std::to_string(n.webErrorStatus) +
          ")");
  showOffline(e.reason, e.hint);
}
