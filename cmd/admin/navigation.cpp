// Which page is shown: the built-in setup and offline pages, the panel, and
// what a finished navigation changes.
#include "cmd/admin/app.h"

#include <algorithm>

#include "cmd/admin/pages.h"
#include "internal/text/text.h"

#include <algorithm>

namespace {

// The offline page retries by itself after this many seconds.
constexpr int kRetrySeconds = 15;

// How long after the user's press in the top document a window it asks for
// counts as asked for by that document (monotonic nanoseconds).
constexpr std::int64_t kPressCounts = 1'000'000'000;

// How many documents' refused hand-overs are remembered as logged.
constexpr std::size_t kToldKept = 32;

// The scheme of an address in lower case, empty when it has none.
std::string schemeOf(std::string_view address) {
  std::size_t colon = address.find(':');
  return colon == std::string_view::npos ? std::string() : text::ToLower(address.substr(0, colon));
}

bool web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Web, mail and telephone addresses: what the system may be handed.
bool external(std::string_view scheme) {
  return web(scheme) || scheme == "mailto" || scheme == "tel";
}

// "scheme://host:port" of a web address as a browser reads it, the port
// always written; empty for any other address. Read leniently, as a browser
// does: an address the strict parser refuses ("https://b.ru/100%") still
// has a site, and a backslash ends the host as "/" does.
std::string origin(std::string_view address) {
  std::string scheme = schemeOf(address);
  if (!web(scheme)) return {};
  std::string_view rest = address.substr(scheme.size() + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  std::size_t bracket = authority.rfind(']');
  std::size_t portColon = authority.rfind(':');
  if (portColon != std::string_view::npos &&
      (bracket == std::string_view::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  std::string p = port.empty() ? (scheme == "https" ? "443" : "80") : std::string(port);
  return scheme + "://" + text::ToLower(host) + ":" + p;
}

// Whether an address leads away from the document: mail and telephone, or a
// web address of another site than the document's (every web address, when
// the document is not a web page or cannot be told).
bool leaves(std::string_view address, std::string_view document) {
  std::string scheme = schemeOf(address);
  if (scheme == "mailto" || scheme == "tel") return true;
  std::string site = origin(address);
  return !site.empty() && site != origin(document);
}

// The address of an empty window, and of one that has not loaded anything.
// Its scheme in any case, as every scheme is read ("ABOUT:blank" is the
// same empty page); the rest as written.
bool blank(std::string_view address) {
  return address.empty() || (schemeOf(address) == "about" && address.substr(6) == "blank");
}

// The address a form posts to, as the bridge and the engine both name it:
// without query (a GET form writes its own) and fragment.
std::string formAddress(std::string_view address) {
  return std::string(address.substr(0, address.find_first_of("?#")));
}

}  // namespace

bool app::onNavigationStarting(const browser::NavigationRequest& r) {
  if (r.newWindow) return onNewWindow(r);
  if (r.popup) return onPopupNavigation(r);
  // A nested frame's navigation is that frame's business, as in a browser:
  // it stays in the frame and never changes what the window shows.
  if (r.nestedFrame) return true;
  if (!onTopNavigation(r)) return false;
  if (r.id != 0) {
    // From now on only this navigation's completion counts; a redirect
    // keeps the identity it had.
    if (r.id != nav.current) {
      nav.currentDone = false;
      nav.currentURLs.clear();
    }
    nav.current = r.id;
    nav.currentURLs.push_back(r.url);
    // The program's own navigations are never the user's.
    if (!r.userInitiated) nav.ownPending = false;
  }
  return true;
}

bool app::onTopNavigation(const browser::NavigationRequest& r) {
  // A form announced by the panel's page counts for the navigation that
  // comes next and for no other.
  std::string announced = std::move(nav.form);
  nav.form.clear();
  const bool form =
      browser->TellsForms() ? r.form : !announced.empty() && formAddress(r.url) == announced;
  // Redirects and a script's own navigations go on: a sign-in may pass
  // through another site of the company.
  if (!r.userInitiated || r.redirect) return true;
  // The panel itself is never foreign, whichever page leads there.
  if (conf::SameServer(cfg.Server, r.url)) return true;
  if (form) {
    // A form carries what a plain address cannot: the panel's own forms go
    // on (a sign-in posting to the company's identity provider), a foreign
    // page's are stopped, as nothing of theirs is the program's to send on.
    if (conf::SameServer(cfg.Server, r.source)) return true;
    if (!leaves(r.url, r.source)) return true;
    logLine("форма со страницы " + capped(linkSite(r.source)) + " на " + capped(linkSite(r.url)) +
            " не отправлена");
    return false;
  }
  if (!leaves(r.url, r.source)) return true;
  if (trusted(r.source)) {
    openLink(r.url, r.source);
  } else {
    // A page of another site in the window (a sign-in page reached by a
    // redirect): the user's click still goes where they meant, to the
    // system, never to this window.
    userHandOver(r, "ссылка со страницы " + capped(linkSite(r.source)));
  }
  return false;
}

bool app::onNewWindow(const browser::NavigationRequest& r) {
  // Judged by the document that asked, which may be a frame of another site
  // inside a panel page. Where the engine names no frame with a page of its
  // own (none at all, an empty one, a srcdoc one), the top document asked
  // only when the user has just pressed something in it: a press inside a
  // frame of another site never reaches the top document. Otherwise nobody
  // the program knows asked.
  std::string asker;
  if (r.frame && web(schemeOf(*r.frame))) {
    asker = *r.frame;
  } else if (!r.popup && pressedLately()) {
    asker = r.source;
  }
  const std::string& named =
      !asker.empty() ? asker : (r.frame && !r.frame->empty() ? *r.frame : r.source);
  std::string who = capped(linkSite(named));
  std::string scheme = schemeOf(r.url);
  if (blank(r.url)) {
    // An empty pop-up is the panel's own way to print a report; anybody
    // else's could be written into, or sent anywhere, afterwards.
    if (conf::SameServer(cfg.Server, asker)) return true;
    logLine("пустое окно со страницы " + who + " не открыто");
    return false;
  }
  if (web(scheme) && conf::SameServer(cfg.Server, r.url)) return true;
  if (external(scheme)) {
    if (!r.popup && trusted(asker)) {
      openLink(r.url, asker);
    } else {
      userHandOver(
          r, r.popup ? std::string("ссылка из всплывающего окна") : "ссылка со страницы " + who);
    }
    return false;
  }
  logLine("окно для " + capped(linkSite(r.url)) + " не открыто");
  return false;
}

bool app::onPopupNavigation(const browser::NavigationRequest& r) {
  // A pop-up shows the panel's pages and nothing else, the server's own
  // redirects among them. The empty page it starts with was judged when it
  // was opened.
  if (conf::SameServer(cfg.Server, r.url)) return true;
  if (r.redirect) {
    // Not handed over: nobody clicked on where a server sends a pop-up.
    logLine("переадресация во всплывающем окне на " + capped(linkSite(r.url)) + " отменена");
    return false;
  }
  if (blank(r.url)) return true;
  if (external(schemeOf(r.url))) {
    userHandOver(r, "ссылка из всплывающего окна");
  } else {
    logLine("переход во всплывающем окне к " + capped(linkSite(r.url)) + " отменён");
  }
  return false;
}

bool app::onPopupDocument(const browser::PopupDocument& d) {
  if (conf::SameServer(cfg.Server, d.uri)) return true;
  // The empty page it was opened with, which the panel page that opened it
  // may write into; after a cancelled navigation it would stay empty for
  // good. A foreign opener never gets one: WebView2 tells nothing when a
  // document is written into an empty pop-up, so only the judgement of the
  // request keeps such an opener out.
  if (blank(d.uri)) return !d.cancelled;
  // Whatever brought it there: a commit, a redirect, or a document written
  // into it that took its writer's address.
  logLine("всплывающее окно со страницей " + capped(linkSite(d.uri)) + " закрыто");
  return false;
}

bool app::pressedLately() { return user.presses > 0 && os.now() - user.lastPress <= kPressCounts; }

void app::notePress(const std::string& source) {
  // Only the panel's word counts: a foreign page would claim presses to
  // open what it likes.
  if (nav.page != Page::Panel || !conf::SameServer(cfg.Server, source)) return;
  ++user.presses;
  user.lastPress = os.now();
}

void app::userHandOver(const browser::NavigationRequest& r, const std::string& who) {
  if (r.userInitiated && user.spent != user.presses) {
    user.spent = user.presses;
    handOver(r.url, who);
    return;
  }
  // One line per document, however often it tries: the frame's, where the
  // engine names one.
  std::pair<std::uint64_t, std::string> doc{r.window,
                                            r.frame && !r.frame->empty() ? *r.frame : r.source};
  if (std::find(user.told.begin(), user.told.end(), doc) != user.told.end()) return;
  if (user.told.size() >= kToldKept) user.told.erase(user.told.begin());
  user.told.push_back(std::move(doc));
  logLine(who + " не отдана " + os.systemName +
          " без нажатия пользователя: " + capped(linkSite(r.url)));
}

std::string app::panelDocument() {
  browser::TextResult source = browser->DocumentURI();
  if (!source.error.empty() || !conf::SameServer(cfg.Server, source.value)) return {};
  return source.value;
}

std::string app::home() { return conf::StartURL(cfg.Server, cfg.View); }

void app::freshKey() { token = os.newKey ? os.newKey() : randomToken(); }

void app::followDocument() {
  browser::TextResult doc = browser->DocumentURI();
  if (!doc.error.empty() || doc.value.empty()) return;
  if (!conf::SameServer(cfg.Server, doc.value)) {
    // A page of another site stands in the window (a sign-in page the
    // panel's redirect brought there): the caption says whose it is, never
    // the panel's last title.
    nav.foreign = true;
    ui().SetWindowText(hwnd, "Другой сайт — " + capped(linkSite(doc.value)));
  } else if (nav.foreign) {
    nav.foreign = false;
    ui().SetWindowText(hwnd, windowTitle(nav.title));
  }
}

void app::showSetup(const std::string& error, const std::string& address) {
  // The administrator fixed the server: no road leads to the page that
  // changes it. Whatever asked for it gets the panel.
  if (!fixedServer.empty()) {
    openApp(home());
    return;
  }
  freshKey();
  newDocument();
  nav.page = Page::Setup;
  nav.foreign = false;
  ui().SetWindowText(hwnd, kCaption);
  pageData d;
  d.Token = token;
  d.Version = kVersion;
  d.Server = address.empty() ? cfg.Server : address;
  d.View = conf::ViewName(cfg.View);
  d.Error = error;
  d.CanCancel = !cfg.Server.empty();
  d.Menu = os.menuPlace;
  showPage(renderPage(setupPage(), d));
}

void app::showOffline(const std::string& reason, const std::string& hint,
                      const std::string& address) {
  freshKey();
  newDocument();
  nav.page = Page::Offline;
  nav.foreign = false;
  nav.offText = reason;
  nav.offHint = hint;
  nav.offAddress = address;
  ui().SetWindowText(hwnd, kCaption);
  pageData d;
  d.Token = token;
  d.Version = kVersion;
  d.Server = address.empty() ? cfg.Server : address;
  d.Error = reason;
  d.Hint = hint;
  d.Retry = kRetrySeconds;
  d.Fixed = !fixedServer.empty();
  showPage(renderPage(offlinePage(), d));
}

void app::openApp(const std::string& url) {
  newDocument();
  nav.page = Page::Panel;
  nav.lastURL = url;
  navigate(url);
}

void app::returnToLastURL() {
  newDocument();
  nav.page = Page::Panel;
  navigate(nav.lastURL);
}

void app::navigate(const std::string& url) {
  // Set first: an engine may report the start before the call returns.
  nav.ownPending = true;
  browser->Navigate(url);
}

void app::showPage(const std::string& html) {
  nav.ownPending = true;
  browser->ShowHTML(html);
}

bool app::latestNavigation(const browser::Navigation& n) {
  // The engine's events of several navigations interleave (one started,
  // another started, the first completed): a navigation that was replaced
  // completes as a failure, with a status that says nothing, so it is told
  // by its identity alone.
  if (nav.ownPending) return false;
  // An engine that could not tell which navigation ended: as it comes.
  if (n.id == 0) return true;
  if (n.id != nav.current || nav.currentDone) return false;
  nav.currentDone = true;
  return true;
}

void app::retry() {
  if (cfg.Server.empty()) {
    showSetup("", "");
  } else if (!nav.lastURL.empty() && conf::SameServer(cfg.Server, nav.lastURL)) {
    returnToLastURL();
  } else {
    openApp(home());
  }
}

void app::onNavigationCompleted(const browser::Navigation& n) {
  if (!latestNavigation(n)) return;
  if (n.success) {
    // The document may have been made before the script was registered, or
    // by a way that skipped it; in one where it ran this changes nothing.
    browser->ExecuteScript(bridgeScript(kVersion, os.platformName));
    if (nav.page == Page::Panel) followDocument();
    return;
  }
  // Failures while a built-in page is shown are not the server's.
  if (nav.page != Page::Panel) return;
  conf::NetError e = conf::NetworkError(n.failure);
  if (!e.ok) return;
  if (n.httpStatus && *n.httpStatus != 0) {
    logLine("переход не завершён (код " + std::to_string(e.code) + ", ответ " +
            std::to_string(*n.httpStatus) + ") — связь есть");
    return;
  }
  if (n.failure == browser::LoadFailure::ConnectionAborted && n.id != 0) {
    // A link that downloads a file ends its navigation so too, and the
    // engine tells of the download only afterwards: the panel stays unless
    // no download comes soon.
    nav.awaitingDownload = true;
    nav.awaited = n.id;
    nav.aborted = e;
    ui().SetTimer(hwnd, kDownloadTimer, kDownloadWait);
    return;
  }
  outage(e);
}

void app::outage(const conf::NetError& e) {
  // A page of another site that failed (a sign-in page, say) is named as
  // what failed; the retry still goes to the server, where the user was.
  browser::TextResult doc = browser->DocumentURI();
  std::string failed;
  if (doc.error.empty() && conf::SameServer(cfg.Server, doc.value)) {
    nav.lastURL = doc.value;
  } else if (doc.error.empty()) {
    failed = pageAddress(doc.value);
  }
  logLine("нет связи с " + (failed.empty() ? capped(nav.lastURL) : capped(linkSite(failed))) +
          ": " + e.reason + " (код " + std::to_string(e.code) + ")");
  showOffline(e.reason, e.hint, failed);
}

const char* pageName(Page p) {
  switch (p) {
    case Page::None: return "none";
    case Page::Panel: return "panel";
    case Page::Setup: return "setup";
    case Page::Offline: return "offline";
  }
  return "?";
}
