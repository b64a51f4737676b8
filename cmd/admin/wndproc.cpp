// The main window's events and the system-menu commands.
#include <cstdio>

#include "cmd/admin/app.h"

bool isReloadKey(const browser::KeyPress& k) {
  if (k.alt) return false;
  for (const reloadKey& r : kReloadKeys) {
    if (r.key == k.key && r.ctrl == k.ctrl && r.shift == k.shift) return true;
  }
  return false;
}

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
      // These leave the page on show: the panel is asked first.
      case kCmdServer: askFirst(Leave::Server); return true;
      case kCmdView: askFirst(Leave::View); return true;
      case kCmdReload: askFirst(Leave::Reload); return true;
      case kCmdAbout: about(); return true;
      default: return false;
    }
  };
  h.onTimer = [this](std::uintptr_t id) {
    // The page did not answer in time: what asked goes on. Once the
    // question is on show, the user answers it.
    if (id == kCloseTimer && closing.asked && !closing.onShow) goOn();
    onBrowserTimer(id);
    if (id == kDownloadTimer) downloadWaitOver();
  };
  h.onDpiChanged = [this](const win::Rect& suggested) {
    // While a saved placement is applied its pixel size must stay.
    if (!restoring) ui().MoveTo(hwnd, suggested);
  };
  return h;
}

bool app::onAcceleratorKey(const browser::KeyPress& key) {
  if (!ready || !isReloadKey(key)) return false;
  // The program's reload, which asks the panel first; taken also while a
  // question waits, so the engine cannot reload behind its back.
  askFirst(Leave::Reload);
  return true;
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
  std::string text = "Тарвена: Админка, версия " + std::string(kVersion) + "\n\nСервер: " + server +
                     "\nВид: " + view + "\n" + os.engineName + ": " + runtime +
                     "\n\nНастройки: " + files.cfgPath + "\nДанные и вход: " + files.dataDir +
                     "\nЖурнал: " + files.logPath;
  ui().MessageBox(hwnd, kAboutTitle, text, {win::BoxIcon::Information});
}
