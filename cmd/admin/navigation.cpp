// Which page is shown: the built-in setup and offline pages, the panel, and
// what a finished navigation changes.
#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "internal/text/text.h"
#include "internal/url/url.h"

namespace {

// The offline page retries by itself after this many seconds.
constexpr int kRetrySeconds = 15;

// "scheme://host:port" of a web address, the port always written; empty for
// any other address.
std::string origin(std::string_view address) {
  url::ParseResult p = url::Parse(address);
  if (!p.ok()) return {};
  std::string scheme = text::ToLower(p.url.scheme);
  if (scheme != "http" && scheme != "https") return {};
  std::string port = p.url.Port();
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  return scheme + "://" + text::ToLower(p.url.Hostname()) + ":" + port;
}

// Whether an address leads away from the document: mail and telephone, or a
// web address of another site than the document's.
bool leaves(std::string_view address, std::string_view document) {
  url::ParseResult p = url::Parse(address);
  if (!p.ok()) return false;
  std::string scheme = text::ToLower(p.url.scheme);
  if (scheme == "mailto" || scheme == "tel") return true;
  std::string site = origin(address);
  return !site.empty() && site != origin(document);
}

}  // namespace

bool app::onNavigationStarting(const browser::NavigationRequest& r) {
  // Redirects and a script's own navigations go on: a sign-in may pass
  // through another site of the company.
  if (!r.newWindow && (!r.userInitiated || r.redirect)) return true;
  // The panel itself is never foreign, whichever page leads there.
  if (conf::SameServer(cfg.Server, r.url)) return true;
  browser::TextResult document = browser->DocumentSource();
  if (!leaves(r.url, document.error.empty() ? document.value : std::string())) return true;
  openLink(r.url, document.value);
  return false;
}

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
  logLine("нет связи с " + capped(lastURL) + ": " + e.reason + " (код " +
          std::to_string(n.webErrorStatus) + ")");
  showOffline(e.reason, e.hint);
}
