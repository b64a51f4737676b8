// libFuzzer target for the trusted window under a hostile page: random
// interleavings of page messages, navigation requests (the user's or a
// script's, redirects or not, forms, in the main window or a pop-up),
// requests for new windows (from frames the engine names, or not), the
// user's presses, what pop-ups come to show, finished navigations and
// renderer failures, over an app running against the recording fakes, while
// the page moves between the setup page, the panel, the offline page and
// foreign sites. After every step:
// - no navigation the user starts away to another site stays in the window
//   but a panel page's form: one the engine marks as a form, or, with an
//   engine that cannot tell forms, the one navigation that follows the
//   panel page's word of it; nothing of another site stays in a pop-up: its
//   navigations and redirects keep to the server, and a pop-up shows the
//   server's pages or its first empty page and nothing else;
// - no window is made for a foreign site or an address that is not the web,
//   and an empty one only for the panel: the frame the engine names, or,
//   where it names none with a page of its own, the panel's top document
//   within a second of the user's press there;
// - pages other than the panel get at most one hand-over per press of the
//   user's, and only for what the user started;
// - "about:" and "data:" documents are never trusted by their address;
// - the token reaches neither the log nor anything handed to the system, and
//   only web, mail and telephone addresses are handed over;
// - whenever SameServer says an address is on the server, the origin read
//   by a parser of this file's own is the server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/admin/app.h"
#include "cmd/admin/fakes.h"
#include "cmd/admin/pages.h"
#include "fuzz/echo.h"
#include "internal/browser/host_fake.h"
#include "internal/json/json.h"
#include "internal/sys/files.h"
#include "internal/win/desktop_fake.h"

namespace {

constexpr char kToken[] = "5f0e3c1a9b7d24e68a1c0f3b5d7e9a21";
constexpr char kServer[] = "https://a.ru";

const char* const kAddresses[] = {
    "https://a.ru/orders",
    "https://A.RU:443/x",
    "https://a.ru:8443/",
    "http://a.ru/",
    "https://b.ru/login",
    "https://sso.b.ru/saml",
    "https://user@a.ru/",
    "https://a.ru.evil.example/",
    "https://evil.example/#@a.ru",
    "https://evil.example\\@a.ru/",
    "mailto:x@y.ru?body=1#attach=/etc/passwd",
    "tel:+7000",
    "data:text/html,x",
    "javascript:alert(1)",
    "blob:https://a.ru/1",
    "file:///etc/passwd",
    "about:blank",
    "",
    "https://xn--e1afmkfd.xn--p1ai/",
    "HTTPS://a.ru./",
};
constexpr std::size_t kAddressCount = sizeof kAddresses / sizeof kAddresses[0];
const char* const kKinds[] = {"open",   "title",   "unsaved", "retry", "setup",
                              "cancel", "connect", "press",   "form"};
constexpr std::size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

void check(bool ok) {
  if (!ok) std::abort();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The origin of a web address as a browser reads it, written here without
// the program's URL parser: "scheme://host[:port]", the default port left
// out; empty when the address is not an absolute web address.
std::string origin(std::string_view address) {
  std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme = lower(address.substr(0, colon));
  if (scheme != "http" && scheme != "https") return {};
  std::string_view rest = address.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string host(authority), port;
  std::size_t bracket = authority.rfind(']');
  std::size_t portColon = authority.rfind(':');
  if (portColon != std::string_view::npos &&
      (bracket == std::string_view::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  while (port.size() > 1 && port.front() == '0') port.erase(0, 1);
  if ((scheme == "https" && port == "443") || (scheme == "http" && port == "80")) port.clear();
  host = lower(host);
  // A browser ignores one final dot of a host name.
  if (!host.empty() && host.back() == '.') host.pop_back();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

bool isWeb(std::string_view address) { return !origin(address).empty(); }

std::string schemeOf(std::string_view address) {
  std::size_t colon = address.find(':');
  return colon == std::string_view::npos ? std::string() : lower(address.substr(0, colon));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  win::FakeDesktop desktop;
  browser::FakeBrowserHost* host = nullptr;
  app a;
  useFakes(a, desktop, &host);
  std::int64_t clock = 0;
  a.os.now = [&clock] { return clock; };
  a.os.exit = [](int) { std::abort(); };  // nothing a page does may end the program
  a.token = kToken;
  a.files.cfgPath = "/nonexistent/tarvena/config.json";  // saving fails and is logged
  a.files.dataDir = "/tmp";
  a.files.logPath = sys::JoinPath("/tmp", "tarvena-navigation-fuzz.log");
  sys::RemoveFile(a.files.logPath);
  a.openLog();
  a.cfg.Server = kServer;
  a.cfg.View = conf::View::Full;
  a.run();

  std::size_t i = 0;
  // Both kinds of engine: one that marks forms, one that cannot.
  host->tellsForms = size > 0 && (data[0] & 0x80) == 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  auto text = [&]() {
    std::size_t len = next() % 64;
    std::string s(reinterpret_cast<const char*>(data + i), std::min(len, size - i));
    i += s.size();
    return s;
  };
  auto address = [&](std::uint8_t pick) -> std::string {
    return pick % (kAddressCount + 1) == kAddressCount ? text() : kAddresses[pick % kAddressCount];
  };
  bool echoed = false;
  // The user's presses in the panel's top document, as the program may
  // believe them: the latest one's time, and the hand-overs for other pages
  // since it.
  std::optional<std::int64_t> pressed;
  int handedSincePress = 0;
  // What was handed to the system since the desktop's call `from`.
  auto opensSince = [&desktop](std::size_t from) {
    int n = 0;
    for (std::size_t k = from; k < desktop.calls.size(); ++k) {
      if (desktop.calls[k].rfind("open ", 0) == 0) ++n;
    }
    return n;
  };

  while (i < size) {
    const std::size_t desktopBefore = desktop.calls.size();
    const long long logBefore = sys::FileSize(a.files.logPath);
    const std::uint8_t op = next();
    switch (op % 6) {
      case 0: {  // a page's message
        std::string source = address(next());
        std::string payload = text();
        echoed = echoed || fuzzing::mayEcho(payload, kToken);
        json::Writer w;
        w.BeginObject();
        const std::string kind = kKinds[next() % kKindCount];
        w.Key("type").String(kind);
        if (op & 0x40) w.Key("token").String(kToken);
        w.Key("url").String(payload);
        w.Key("title").String(payload);
        w.Key("server").String(payload);
        w.EndObject();
        const bool counts = a.nav.page == Page::Panel && conf::SameServer(a.cfg.Server, source);
        const std::string formBefore = a.nav.form;
        a.onMessage({w.str(), source});
        if (kind == "press" && counts) {
          pressed = clock;
          handedSincePress = 0;
        }
        // Only the panel's own page announces a form, and only where the
        // engine cannot tell one.
        if (a.nav.form != formBefore) {
          check(kind == "form" && !host->tellsForms && conf::SameServer(a.cfg.Server, source) &&
                a.nav.page == Page::Panel);
        }
        // A page shown from a string hands nothing over by its address.
        const std::string scheme = schemeOf(source);
        if (scheme == "about" || scheme == "data" || source.empty())
          check(opensSince(desktopBefore) == 0);
        break;
      }
      case 1:
      case 2: {  // a navigation, or a new window
        browser::NavigationRequest r;
        r.url = address(next());
        r.source = address(next());
        std::uint8_t flags = next();
        r.userInitiated = flags & 1;
        r.redirect = flags & 2;
        r.form = flags & 4;
        r.popup = flags & 8;
        r.newWindow = op % 6 == 2;
        if (flags & 16) r.frame = address(next());
        r.window = r.popup ? 1 + (flags >> 5) : 0;
        echoed = echoed || fuzzing::mayEcho(r.url, kToken) || fuzzing::mayEcho(r.source, kToken) ||
                 (r.frame && fuzzing::mayEcho(*r.frame, kToken));
        const std::string server = a.cfg.Server;  // a "connect" may have changed it
        // Who asked, as the rule reads it: the frame the engine names with a
        // page of its own; otherwise the top document right after a press.
        std::string asker = r.source;
        if (r.newWindow) {
          if (r.frame && isWeb(*r.frame)) {
            asker = *r.frame;
          } else if (r.popup || !pressed || clock - *pressed > 1'000'000'000) {
            asker.clear();
          }
        }
        const bool panelAsked = conf::SameServer(server, asker);
        const std::string announced = a.nav.form;
        const bool allowed = host->FireNavigationStarting(r);
        const bool toServer = conf::SameServer(server, r.url);
        const bool blank = r.url.empty() || r.url == "about:blank";
        if (r.newWindow) {
          // A window only for the panel's pages, or an empty one the panel
          // itself asked for.
          if (allowed) check(toServer || (blank && panelAsked));
        } else if (r.popup) {
          // A pop-up keeps to the server, whoever sends it elsewhere, and
          // so do its server's redirects.
          if (allowed) check(toServer || (blank && !r.redirect));
        } else {
          // A word of a form counts for the next navigation only.
          check(a.nav.form.empty());
          if (r.userInitiated && !r.redirect && isWeb(r.url) && !toServer &&
              origin(r.url) != origin(r.source) && allowed) {
            // The user's way to another site than the document's own leaves
            // the window, unless it is a panel page's form.
            const bool panel = conf::SameServer(server, r.source);
            const std::string to = r.url.substr(0, r.url.find_first_of("?#"));
            check(panel && (host->tellsForms ? r.form : !announced.empty() && to == announced));
          }
        }
        // Hand-overs for anybody but the panel: the user's only, one per
        // press.
        const int handed = opensSince(desktopBefore);
        if (handed > 0 && (r.popup || !panelAsked)) {
          check(r.userInitiated);
          handedSincePress += handed;
          check(handedSincePress <= 1);
        }
        break;
      }
      case 3: {  // a finished navigation
        browser::Navigation n;
        std::uint8_t b = next();
        n.success = b & 1;
        n.failure = static_cast<browser::LoadFailure>(next() % 20);
        if (b & 2) n.httpStatus = (b & 4) ? 0 : 500;
        host->FireNavigation(n);
        break;
      }
      case 4: {  // the renderer dies, some time later
        clock += static_cast<std::int64_t>(next()) * 1'000'000'000;
        host->FireProcessFailed(browser::ProcessFailure::PageExited, 1);
        break;
      }
      case 5: {
        if (op & 0x80) {  // a pop-up comes to show a document
          browser::PopupDocument d;
          d.uri = address(next());
          d.cancelled = op & 0x40;
          d.window = 1 + (op >> 3 & 3);
          const bool kept = host->FirePopupDocument(d);
          const bool blank = d.uri.empty() || d.uri == "about:blank";
          check(!kept || conf::SameServer(a.cfg.Server, d.uri) || (blank && !d.cancelled));
          break;
        }
        // The window goes elsewhere (a redirect, a script).
        host->documentSource = {address(next()), ""};
        break;
      }
    }

    // Built-in documents speak for the program only by the key of their
    // load, never by their address.
    check(!a.trusted("about:blank"));
    check(!a.trusted("data:text/html,x"));

    for (std::size_t k = desktopBefore; k < desktop.calls.size(); ++k) {
      const std::string& call = desktop.calls[k];
      if (!echoed) check(call.find(kToken) == std::string::npos);
      if (call.rfind("open ", 0) == 0) {
        std::string url = call.substr(5);
        std::string scheme = schemeOf(url);
        check(scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel");
        // Mail and telephone addresses go without a fragment.
        if (scheme == "mailto" || scheme == "tel") check(url.find('#') == std::string::npos);
      }
    }
    if (!echoed) {
      std::string log = sys::ReadFile(a.files.logPath).data;
      check(log.find(kToken, logBefore > 0 ? static_cast<std::size_t>(logBefore) : 0) ==
            std::string::npos);
    }
  }

  // SameServer against an origin read without the program's URL parser.
  for (std::size_t k = 0; k <= kAddressCount; ++k) {
    std::string addr = k < kAddressCount ? std::string(kAddresses[k])
                                         : std::string(reinterpret_cast<const char*>(data), size);
    if (!conf::SameServer(kServer, addr)) continue;
    // The host as a browser reads it, in its ASCII form, is the server's,
    // and so are the scheme and the port.
    std::string o = origin(addr);
    check(o.rfind("https://", 0) == 0);
    std::string hostPart = o.substr(8);
    check(hostPart.find(':') == std::string::npos);
    check(conf::ToASCII(hostPart) == "a.ru");
  }
  return 0;
}
