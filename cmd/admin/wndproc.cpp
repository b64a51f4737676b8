// The main window's events and the system-menu commands.
#include <cstdio>
#include <iterator>

#include "cmd/admin/app.h"

bool isReloadKey(const browser::KeyPress& k) {
  if (k.alt) return false;
  for (const reloadKey& r : kReloadKeys) {
    if (r.key == k.key && r.ctrl == k.ctrl && r.shift == k.shift) return true;
  }
  return false;
}

namespace {

// The three that leave the page ask the panel first.
constexpr menuCommand kMenu[] = {
    // Greyed while the administrator fixes the server.
    {kCmdServer, "Адрес сервера…", [](app& a) { a.showSetup("", ""); }, nullptr,
     [](const app& a) { return a.fixedServer.empty(); }, true},
    {kCmdView, "Компактный вид (как в телефоне)", [](app& a) { a.toggleView(); },
     [](const app& a) { return a.cfg.View == conf::View::Compact; }, nullptr, true},
    {kCmdReload, "Обновить страницу\tF5", [](app& a) { a.reload(); }, nullptr, nullptr, true},
    {kCmdAbout, "О программе", [](app& a) { a.about(); }},
};

}  // namespace

std::span<const menuCommand> menuCommands() { return kMenu; }

const menuCommand* menuCommandOf(win::Command id) {
  for (const menuCommand& c : kMenu) {
    if (c.id == id) return &c;
  }
  return nullptr;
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
    for (const menuCommand& c : menuCommands()) {
      if (c.id != command) continue;
      if (c.enabled != nullptr && !c.enabled(*this)) return true;
      if (c.asksFirst) {
        askFirst(&c);
      } else {
        c.run(*this);
      }
      return true;
    }
    return false;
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
  askFirst(menuCommandOf(kCmdReload));
  return true;
}

void app::addMenu() {
  ui().AddSystemMenuItem(hwnd, 0, "", false);
  for (const menuCommand& c : menuCommands()) {
    ui().AddSystemMenuItem(hwnd, c.id, c.words, c.checked != nullptr && c.checked(*this));
    // A command that may not run stays in its place, greyed, so the user
    // sees that it exists and that it is not theirs now.
    if (c.enabled != nullptr && !c.enabled(*this)) ui().EnableSystemMenuItem(hwnd, c.id, false);
  }
  // The other reload keys, where the window menu takes keys; on Windows the
  // browser engine reports them (onAcceleratorKey).
  for (std::size_t i = 1; i < std::size(kReloadKeys); ++i) {
    ui().AddMenuKey(hwnd, kCmdReload, kReloadKeys[i].name);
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
  std::string text = versionText() + "\n\nСервер: " + server + "\nВид: " + view + "\n" +
                     os.engineName + ": " + runtime + "\n\nНастройки: " + files.cfgPath +
                     "\nДанные и вход: " + files.dataDir + "\nЖурнал: " + files.logPath;
  ui().MessageBox(hwnd, kAboutTitle, text, {win::BoxIcon::Information});
}
