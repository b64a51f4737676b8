// Messages from pages: links, titles and unsaved work from trusted pages,
// commands from the built-in pages with the per-run token.
#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"

bool app::trusted(const std::string& source) {
  return !source.empty() && trustedSource(cfg.Server, source);
}

void app::onMessage(const browser::Message& m) {
  messageResult read = parseMessage(m.text);
  if (!read.valid) return;
  const hostMessage& msg = read.msg;

  if (msg.Type == "open" || msg.Type == "title" || msg.Type == "unsaved") {
    if (!trusted(m.source)) {
      logLine("сообщение " + quote(msg.Type) + " не со страницы «Тарвены» — пропущено");
      return;
    }
    if (msg.Type == "open") {
      externalResult ext = externalURL(msg.URL);
      if (!ext.ok) return;
      if (std::string err = ui().OpenURL(ext.url); !err.empty()) {
        logLine("ссылка " + linkSite(ext.url) + " не открылась: " + err);
      } else {
        logLine("внешняя ссылка отдана Windows: " + linkSite(ext.url));
      }
    } else if (msg.Type == "title") {
      if (page == "app") ui().SetWindowText(hwnd, windowTitle(msg.Title));
    } else {
      onUnsaved(msg.Items);
    }
    return;
  }

  if (!tokenMatches(msg.Token, token)) {
    logLine("команда " + quote(msg.Type) + " без ключа отклонена");
    return;
  }
  if (msg.Type == "retry") {
    if (cfg.Server.empty()) {
      showSetup("", "");
    } else if (!lastURL.empty() && conf::SameServer(cfg.Server, lastURL)) {
      returnToLastURL();
    } else {
      openApp(home());
    }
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
    ui().CheckSystemMenuItem(hwnd, kCmdView, cfg.View == conf::kCompact);
    logLine("сервер " + cfg.Server + ", вид " + cfg.View);
    openApp(home());
  }
}
