// Closing: the panel page is asked for unsaved work before the window goes.
#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"

namespace {

// Items listed in the question at most; the rest are counted.
constexpr std::size_t kListed = 8;

}  // namespace

void app::requestClose() {
  if (closeAsked) return;
  // The built-in pages hold nothing to lose.
  if (page != "app") {
    finish();
    return;
  }
  closeAsked = true;
  ui().SetTimer(hwnd, kCloseTimer, kCloseTimeout);
  // The answer comes back as an "unsaved" message; a page that never
  // answers is closed by the timer.
  browser->ExecuteScript(unsavedScript());
}

void app::onUnsaved(const std::vector<std::string>& items) {
  if (!closeAsked) return;
  ui().KillTimer(hwnd, kCloseTimer);
  if (items.empty()) {
    finish();
    return;
  }
  std::string text = "Не записаны изменения:";
  for (std::size_t i = 0; i < items.size() && i < kListed; ++i) text += "\n• " + items[i];
  if (items.size() > kListed) text += "\n• и ещё " + std::to_string(items.size() - kListed);
  text += "\n\nЗакрыть программу без сохранения?";
  int answer = ui().MessageBox(hwnd, kCaption, text,
                               win::box::YesNo | win::box::IconWarning | win::box::DefaultButton2);
  if (answer == win::box::IdYes) {
    finish();
    return;
  }
  // The user stays; the next close asks the page again.
  closeAsked = false;
}

void app::finish() {
  ui().KillTimer(hwnd, kCloseTimer);
  if (!closeEarly) saveWindow();
  if (browser) browser->SetShuttingDown();
  ui().DestroyWindow(hwnd);
}

void app::saveWindow() {
  win::PlacementResult p = ui().GetPlacement(hwnd);
  if (!p.ok) return;
  cfg.Window = conf::Placement{p.left, p.top, p.right - p.left, p.bottom - p.top, p.maximized};
  saveConfig();
}
