// Messages from pages: links, titles and unsaved work from trusted pages,
// commands from the built-in pages with the key of their load.
#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "internal/text/text.h"
#include "internal/url/url.h"

namespace {

void connect(app& a, const hostMessage& m) {
  if (!a.fixedServer.empty()) {
    a.logLine("команда \"connect\" отклонена: сервер закреплён политикой администратора");
    return;
  }
  conf::Normalized n = conf::NormalizeServer(m.Server);
  if (!n.ok()) {
    a.showSetup(n.error + ".", m.Server);
    return;
  }
  a.cfg.Server = n.server;
  a.cfg.View = conf::ParseView(m.View);
  a.saveConfig();
  a.browser->SetMessagePolicy(a.messagePolicy());
  a.showMenuChecks();
  a.logLine("сервер " + a.cfg.Server + ", вид " + std::string(conf::ViewName(a.cfg.View)));
  a.openApp(a.home());
}

constexpr pageMessage kMessages[] = {
    // The user pressed something in the page: a bridge's report, which
    // counts only for the panel's top document.
    {"press", messageNeed::nothing, false,
     [](app& a, const hostMessage&, const std::string& source) { a.notePress(source); }},
    // A built-in page's title changes nothing: the caption is the program's.
    {"title", messageNeed::trustedSource, true,
     [](app& a, const hostMessage& m, const std::string&) {
       a.nav.title = m.Title;
       if (!a.nav.foreign) a.ui().SetWindowText(a.hwnd, windowTitle(m.Title));
     }},
    {"open", messageNeed::trustedSource, false,
     [](app& a, const hostMessage& m, const std::string& source) { a.openLink(m.URL, source); }},
    // The form's submission waits for the answer whoever sent it.
    {"form", messageNeed::nothing, false,
     [](app& a, const hostMessage& m, const std::string& source) {
       a.onFormAnnounced(m.URL, source);
     }},
    {"unsaved", messageNeed::trustedSource, false,
     [](app& a, const hostMessage& m, const std::string&) { a.onUnsaved(m.Items); }},
    // Only from the offline page on show: its own retry and the wake-up's
    // come together after a sleep, and one navigation is enough.
    {"retry", messageNeed::token, false,
     [](app& a, const hostMessage&, const std::string&) {
       if (a.nav.page == Page::Offline) a.retry();
     }},
    // Not offered while the administrator fixes the server.
    {"setup", messageNeed::token, false,
     [](app& a, const hostMessage&, const std::string&) {
       if (a.fixedServer.empty()) a.showSetup("", "");
     }},
    {"cancel", messageNeed::token, false,
     [](app& a, const hostMessage&, const std::string&) {
       if (!a.cfg.Server.empty()) a.openApp(a.home());
     }},
    {"connect", messageNeed::token, false,
     [](app& a, const hostMessage& m, const std::string&) { connect(a, m); }},
};

const pageMessage* rowOf(std::string_view type) {
  for (const pageMessage& p : kMessages) {
    if (p.type == type) return &p;
  }
  return nullptr;
}

}  // namespace

std::span<const pageMessage> pageMessages() { return kMessages; }

messageNeed messageNeeds(std::string_view type) {
  const pageMessage* row = rowOf(type);
  return row != nullptr ? row->need : messageNeed::token;
}

bool app::trusted(const std::string& source) {
  if (source.empty() || !trustedSource(cfg.Server, source)) return false;
  // A page shown from a string is the program's only by the key it was
  // given, never by its address: a pop-up opened from an empty frame, or a
  // foreign page that empties the main document, has the same one. The
  // built-in pages post nothing but their keyed commands.
  url::ParseResult p = url::Parse(source);
  std::string scheme = text::ToLower(p.url.scheme);
  return scheme != "about" && scheme != "data";
}

void app::openLink(const std::string& address, const std::string& source) {
  if (!trusted(source)) {
    logLine("сообщение \"open\" не со страницы «Тарвены» — пропущено");
    return;
  }
  handOver(address, "внешняя ссылка");
}

void app::handOver(const std::string& address, const std::string& who) {
  externalResult ext = externalURL(address);
  if (!ext.ok) return;
  std::string site = capped(linkSite(ext.url));
  if (win::Failure err = ui().OpenURL(ext.url); !err.ok()) {
    logLine("ссылка " + site + " не открылась: " + describe(err));
  } else {
    logLine(who + " отдана " + os.systemName + ": " + site);
  }
}

void app::onFormAnnounced(const std::string& address, const std::string& source) {
  // Only the panel's own page speaks for its forms; an engine that tells
  // forms itself needs no word of it. Either way the page's submission,
  // held until now, goes on: the navigation's own rule judges it.
  if (!browser->TellsForms() && nav.page == Page::Panel && conf::SameServer(cfg.Server, source)) {
    nav.form = address.substr(0, address.find_first_of("?#"));
  }
  browser->ExecuteScript(formAnswerScript());
}

bool app::acceptsSource(const std::string& source) {
  if (trusted(source)) return true;
  // A page shown from a string may be one of the program's own while it
  // shows one: its messages come in, and count only with that page's key.
  if (nav.page == Page::Setup || nav.page == Page::Offline) {
    url::ParseResult p = url::Parse(source);
    std::string scheme = text::ToLower(p.url.scheme);
    if (p.ok() && (scheme == "about" || scheme == "data")) return true;
  }
  // Once per document load: a page posting in a loop must not fill the log.
  if (!messages.refusedLogged) {
    messages.refusedLogged = true;
    logLine("сообщения со страницы " + capped(linkSite(source)) +
            " пропускаются: это не страница «Тарвены»");
  }
  return false;
}

void app::newDocument() {
  // The next document posts within a bound of its own, and its refusals are
  // logged afresh; messages still on their way from the last one count
  // against it.
  messages = messageState();
}

void app::onMessagesDropped(const std::string& source) {
  if (messages.droppedLogged) return;
  messages.droppedLogged = true;
  logLine("страница " + capped(linkSite(source)) + " шлёт больше " +
          std::to_string(kMessagesPerSecond) + " сообщений или " +
          std::to_string(kMessageBytesPerSecond / 1048576) + " МБ в секунду — лишние пропускаются");
}

browser::MessagePolicy app::messagePolicy() {
  browser::MessagePolicy p;
  p.perSecond = kMessagesPerSecond;
  p.bytesPerSecond = kMessageBytesPerSecond;
  p.maxBytes = kMaxMessage;
  // The built-in pages are shown from a string, with no address of their own.
  p.origins.emplace_back("about:blank");
  if (cfg.Server.empty()) return p;
  p.origins.push_back(cfg.Server);
  // A browser writes an internationalised host in its ASCII form.
  url::ParseResult u = url::Parse(cfg.Server);
  std::string host = u.url.Hostname();
  if (u.ok() && !host.empty() && host.find(':') == std::string::npos) {
    std::string ascii = conf::ToASCII(host);
    std::string port = u.url.Port();
    std::string origin = u.url.scheme + "://" + ascii + (port.empty() ? "" : ":" + port);
    if (!ascii.empty() && origin != cfg.Server) p.origins.push_back(origin);
  }
  return p;
}

void app::onMessage(const browser::Message& m) {
  // The bound comes before anything is read: a flood costs no parsing.
  if (!messages.budget.take(os.now(), m.text.size())) {
    onMessagesDropped(m.source);
    return;
  }
  messageResult read = parseMessage(m.text);
  if (!read.valid) return;
  const hostMessage& msg = read.msg;

  const pageMessage* row = rowOf(msg.Type);
  if (row != nullptr && row->panelOnly && nav.page != Page::Panel) return;
  switch (messageNeeds(msg.Type)) {
    case messageNeed::nothing: break;
    case messageNeed::trustedSource:
      if (!trusted(m.source)) {
        logLine("сообщение " + quote(msg.Type) + " не со страницы «Тарвены» — пропущено");
        return;
      }
      break;
    case messageNeed::token:
      if (!tokenMatches(msg.Token, token)) {
        // The type is the page's text: cut, so a page cannot fill the log.
        logLine("команда " + quote(capped(msg.Type)) + " без ключа отклонена");
        return;
      }
      break;
  }
  if (row != nullptr) row->run(*this, msg, m.source);
}
