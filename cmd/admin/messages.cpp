// Messages from pages: links, titles and unsaved work from trusted pages,
// commands from the built-in pages with the key of their load.
#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "internal/text/text.h"
#include "internal/url/url.h"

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

void app::onMessage(const browser::Message& m) {
  messageResult read = parseMessage(m.text);
  if (!read.valid) return;
  const hostMessage& msg = read.msg;

  if (msg.Type == "press") {
    notePress(m.source);
    return;
  }
  // A built-in page's title changes nothing: the caption is the program's.
  if (msg.Type == "title" && nav.page != Page::Panel) return;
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
      if (nav.page == Page::Panel) ui().SetWindowText(hwnd, windowTitle(msg.Title));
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
    // Only from the offline page on show: its own retry and the wake-up's
    // come together after a sleep, and one navigation is enough.
    if (nav.page == Page::Offline) retry();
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
