// The run sequence: the window, its menu and placement, the browser, the
// first page, then the message loop until the window is destroyed.
#include <cstdint>
#include <limits>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "cmd/admin/pages.h"
#include "internal/sys/files.h"

std::optional<win::Rect> placementRect(const conf::Placement& p) {
  // The sums in 64 bits: a hand-edited file may hold any 32-bit numbers.
  const std::int64_t right = std::int64_t{p.X} + p.W;
  const std::int64_t bottom = std::int64_t{p.Y} + p.H;
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  if (right < lo || right > hi || bottom < lo || bottom > hi) return std::nullopt;
  return win::Rect{p.X, p.Y, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

void app::run() {
  started = os.now();
  dark = ui().AppsUseDarkTheme();

  if (win::Failure err =
          ui().RegisterClass(kWindowClass, 1, dark ? kDarkBackground : kLightBackground);
      !err.ok()) {
    fatal("класс окна: " + describe(err));
  }
  win::CreateResult w = ui().CreateWindow(kWindowClass, kCaption);
  if (!w.error.ok()) fatal("окно: " + describe(w.error));
  // From here the window's events reach the program; those of its creation
  // had the default handling.
  ui().SetHandlers(w.hwnd, handlers());
  hwnd = w.hwnd;
  ui().SetDarkTitleBar(hwnd, dark);

  addMenu();

  bool placed = false;
  if (std::optional<win::Rect> r = cfg.Window ? placementRect(*cfg.Window) : std::nullopt) {
    restoring = true;
    placed = ui().SetPlacement(hwnd, *r, cfg.Window->Max);
    restoring = false;
  }
  // A first run, or a placement no monitor can show, opens maximised.
  if (!placed) ui().ShowWindow(hwnd, win::Show::Maximized);
  ui().UpdateWindow(hwnd);

  browser = os.newBrowser();
  browser->userDataFolder = sys::JoinPath(files.dataDir, "WebView2");
  browser->firstScript = kExternalScript;
  browser->SetEvents(browserEvents());
  browser->SetMessagePolicy(messagePolicy());

  // The window's events go on while the browser is made; until `ready` they
  // leave the browser alone, and a close only hides the window. The making
  // is bounded, up to the first page.
  ui().SetTimer(hwnd, kCreationTimer, kCreationTimeout);
  if (!browser->Attach(hwnd)) fatal("встроенный браузер не запустился");
  ready = true;

  if (closing.early) {
    ui().KillTimer(hwnd, kCreationTimer);
    finish();
  } else {
    tuneBrowser();
    browser->FitToWindow();
    browser->AddDocumentScript(bridgeScript(kVersion, os.platformName));
    // A page loaded before the bridge is in place would miss it.
    browser->AfterDocumentScripts([this] { showFirstPage(); });
  }
  ui().MessageLoop();
}

void app::showFirstPage() {
  // The window may have been closed meanwhile.
  if (firstPage || browser->ShuttingDown()) return;
  firstPage = true;
  ui().KillTimer(hwnd, kCreationTimer);
  if (opt.setup || cfg.Server.empty()) {
    showSetup("", "");
  } else {
    openApp(home());
  }
  (void)browser->Focus();
}

void app::tuneBrowser() {
  browser->Tune({opt.debug, dark, os.languages, dark ? kDarkBackground : kLightBackground});
}
