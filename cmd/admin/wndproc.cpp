// The main window's events and the system-menu commands.
#include <cstdio>

#include "cmd/admin/app.h"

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
    switch (command) {
      case kCmdServer:
        // Greyed while the administrator fixes the server.
        if (fixedServer.empty()) showSetup("", "");
        return true;
      case kCmdView: toggleView(); return true;
      case kCmdReload: reload(); return true;
      case kCmdAbout: about(); return true;
      default: return false;
    }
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

void app::toggleView() {
  cfg.View = cfg.View == conf::View::Compact ? conf::View::Full : conf::View::Compact;
  saveConfig();
  ui().CheckSystemMenuItem(hwnd, kCmdView, cfg.View == conf::View::Compact);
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
  std::string view =
      cfg.View == conf::View::Compact ? "компактный (как в телефоне)" : "полная версия";
  if (!fixedServer.empty()) server += "\nАдрес сервера закрепил администратор.";
  std::string text = "Тарвена: Админка, версия " + std::string(kVersion) + "\n\nСервер: " + server +
                     "\nВид: " + view + "\n" + os.engineName + ": " + runtime +
                     "\n\nНастройки: " + files.cfgPath + "\nДанные и вход: " + files.dataDir +
                     "\nЖурнал: " + files.logPath;
  ui().MessageBox(hwnd, kAboutTitle, text, {win::BoxIcon::Information});
}
