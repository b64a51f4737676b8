// The main window's events and the system-menu commands.
#include <cstdio>

#include "cmd/admin/app.h"

namespace {

constexpr menuCommand kMenu[] = {
    // Greyed while the administrator fixes the server.
    {kCmdServer, "Адрес сервера…", [](app& a) { a.showSetup("", ""); }, nullptr,
     [](const app& a) { return a.fixedServer.empty(); }},
    {kCmdView, "Компактный вид (как в телефоне)", [](app& a) { a.toggleView(); },
     [](const app& a) { return a.cfg.View == conf::View::Compact; }},
    {kCmdReload, "Обновить страницу\tF5", [](app& a) { a.reload(); }},
    {kCmdAbout, "О программе", [](app& a) { a.about(); }},
};

}  // namespace

std::span<const menuCommand> menuCommands() { return kMenu; }

win::Handlers app::handlers() {
  win::Handlers h;
  h.onDestroy = [this] { ui().PostQuitMessage(0); };
  h.onMove = [this] {
    // The browser's popups (menus, tooltips) follow the window; a failure
    // here only leaves them behind.
    if (ready) (void)browser->FollowWindow();
  };
  h.onSize = [this] {
    if (ready) browser->FitToWindow();
  };
  h.onFocus = [this] {
    if (ready) (void)browser->Focus();
  };
  h.onClose = [this] {
    if (ready) {
      requestClose();
      return;
    }
    closeBeforeReady();
  };
  h.onSessionEndQuery = [this] { return onSessionEndQuery(); };
  h.onSessionEnd = [this] { onSessionEnd(); };
  h.onResume = [this] {
    // The countdown of the offline page need not run out: the way back may
    // be open now.
    if (ready && nav.page == Page::Offline) {
      logLine("компьютер проснулся или сеть вернулась — повтор сразу");
      retry();
    }
  };
  h.onMinTrackSize = [](std::uint32_t dpi) {
    auto d = static_cast<std::int32_t>(dpi);
    return win::Point{d * 640 / 96, d * 420 / 96};
  };
  h.onCommand = [this](win::Command command) {
    if (!ready) return false;
    for (const menuCommand& c : menuCommands()) {
      if (c.id != command) continue;
      if (c.enabled == nullptr || c.enabled(*this)) c.run(*this);
      return true;
    }
    return false;
  };
  h.onTimer = [this](std::uintptr_t id) {
    if (id == kCloseTimer && closing.asked) finish();
    onBrowserTimer(id);
    if (id == kDownloadTimer) downloadWaitOver();
  };
  h.onDpiChanged = [this](const win::Rect& suggested) {
    // While a saved placement is applied its pixel size must stay.
    if (!restoring) ui().MoveTo(hwnd, suggested);
  };
  return h;
}

void app::addMenu() {
  ui().AddSystemMenuItem(hwnd, 0, "", false);
  for (const menuCommand& c : menuCommands()) {
    ui().AddSystemMenuItem(hwnd, c.id, c.words, c.checked != nullptr && c.checked(*this));
    // A command that may not run stays in its place, greyed, so the user
    // sees that it exists and that it is not theirs now.
    if (c.enabled != nullptr && !c.enabled(*this)) ui().EnableSystemMenuItem(hwnd, c.id, false);
  }
}

void app::showMenuChecks() {
  for (const menuCommand& c : menuCommands()) {
    if (c.checked != nullptr) ui().CheckSystemMenuItem(hwnd, c.id, c.checked(*this));
  }
}

void app::toggleView() {
  cfg.View = cfg.View == conf::View::Compact ? conf::View::Full : conf::View::Compact;
  saveConfig();
  showMenuChecks();
  if (nav.page == Page::Setup) {
    showSetup("", "");
    return;
  }
  if (cfg.Server.empty()) return;
  openApp(home());
}

void app::reload() {
  if (nav.page == Page::Panel) {
    browser->ExecuteScript("location.reload()");
  } else if (nav.page == Page::Offline && !cfg.Server.empty()) {
    returnToLastURL();
  } else {
    showSetup("", "");
  }
}

void app::about() {
  std::string server = cfg.Server.empty() ? "не указан" : cfg.Server;
  if (!fixedServer.empty()) server += "\nАдрес сервера закрепил администратор.";
  std::string view =
      cfg.View == conf::View::Compact ? "компактный (как в телефоне)" : "полная версия";
  std::string text = "Тарвена: Админка, версия " + std::string(kVersion) + "\n\nСервер: " + server +
                     "\nВид: " + view + "\n" + os.engineName + ": " + runtime +
                     "\n\nНастройки: " + files.cfgPath + "\nДанные и вход: " + files.dataDir +
                     "\nЖурнал: " + files.logPath;
  ui().MessageBox(hwnd, kAboutTitle, text, {win::BoxIcon::Information});
}
