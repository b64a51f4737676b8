// Messages from pages: links, titles and unsaved work from trusted pages,
// commands from the built-in pages with the per-run token.
#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "internal/text/text.h"
#include "internal/url/url.h"

bool app::trusted(const std::string& source) {
  if (source.empty() || !trustedSource(cfg.Server, source)) return false;
  // A page shown from a string speaks for the program only while the program
  // shows one of its own: a foreign page can make the main document
  // "about:blank" and post from there.
  url::ParseResult p = url::Parse(source);
  std::string scheme = text::ToLower(p.url.scheme);
  if (scheme == "about" || scheme == "data")
    return nav.page == Page::Setup || nav.page == Page::Offline;
  return true;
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

void app::onMessage(const browser::Message& m) {
  messageResult read = parseMessage(m.text);
  if (!read.valid) return;
  const hostMessage& msg = read.msg;

  if (msg.Type == "open") {
    openLink(msg.URL, m.source);
    return;
  }
  if (msg.Type == "title" || msg.Type == "unsaved") {
    if (!trusted(m.source)) {
      logLine("сообщение " + quote(msg.Type) + " не со страницы «Тарвены» — пропущено");
      return;
    }
    if (msg.Type == "title") {
      nav.title = msg.Title;
      if (nav.page == Page::Panel && !nav.foreign) ui().SetWindowText(hwnd, windowTitle(msg.Title));
    } else {
      onUnsaved(msg.Items);
    }
    return;
  }

  if (!tokenMatches(msg.Token, token)) {
    // The type is the page's text: cut, so a page cannot fill the log.
    logLine("команда " + quote(capped(msg.Type)) + " без ключа отклонена");
    return;
  }
  if (msg.Type == "retry") {
    retry();
  } else if (msg.Type == "setup") {
    showSetup("", "");
  } else if (msg.Type == "cancel") {
    if (!cfg.Server.empty()) openApp(home());
  } else if (msg.Type == "connect") {
    conf::Normalized n = conf::NormalizeServer(msg.Server);
    if (!n.ok()) {
      showSetup(n.error + ".", msg.Server);
      return;
    }
    cfg.Server = n.server;
    cfg.View = conf::ParseView(msg.View);
    saveConfig();
    ui().CheckSystemMenuItem(hwnd, kCmdView, cfg.View == conf::View::Compact);
    logLine("сервер " + cfg.Server + ", вид " + std::string(conf::ViewName(cfg.View)));
    openApp(home());
  }
}
