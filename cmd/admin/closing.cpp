// Closing: the panel page is asked for unsaved work before the window goes.
#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"

namespace {

// Items listed in the question at most; the rest are counted.
constexpr std::size_t kListed = 8;

// The question's last line: what Yes does.
std::string question(const menuCommand* command, conf::View view) {
  switch (command == nullptr ? 0 : command->id) {
    case kCmdReload: return "Обновить страницу без сохранения?";
    case kCmdView:
      return view == conf::View::Compact ? "Перейти к полной версии без сохранения?"
                                         : "Перейти к компактному виду без сохранения?";
    case kCmdServer: return "Перейти к выбору сервера без сохранения?";
    default: return "Закрыть программу без сохранения?";
  }
}

}  // namespace

void app::requestClose() { askFirst(nullptr); }

void app::askFirst(const menuCommand* command) {
  // One question at a time: a close or a command that comes while the page
  // is asked, or while its question is on show, is ignored.
  if (closing.asked) return;
  // The built-in pages hold nothing to lose.
  if (nav.page != Page::Panel) {
    leavePage(command);
    return;
  }
  closing.asked = true;
  closing.waiting = command;
  ui().SetTimer(hwnd, kCloseTimer, kCloseTimeout);
  // The answer comes back as an "unsaved" message; for a page that never
  // answers the timer goes on.
  browser->ExecuteScript(unsavedScript());
}

void app::goOn() {
  const menuCommand* command = closing.waiting;
  if (command != nullptr) {
    // The window stays: the wait is over, and the next command or close
    // asks the page again.
    ui().KillTimer(hwnd, kCloseTimer);
    closing.asked = false;
    closing.waiting = nullptr;
  }
  leavePage(command);
}

void app::leavePage(const menuCommand* command) {
  if (command == nullptr) {
    finish();
    return;
  }
  command->run(*this);
}

void app::onUnsaved(const std::vector<std::string>& items) {
  // One question at a time: an answer nobody asked for, or one that comes
  // while the question is on show (a page answering in a loop), is dropped;
  // the box's own message loop would otherwise stack a box for each.
  if (!closing.asked || closing.onShow) return;
  ui().KillTimer(hwnd, kCloseTimer);
  if (items.empty()) {
    goOn();
    return;
  }
  std::string text = "Не записаны изменения:";
  std::string reason = "Не записаны изменения в панели «Тарвены»:";
  for (std::size_t i = 0; i < items.size() && i < kListed; ++i) {
    text += "\n• " + items[i];
    reason += (i == 0 ? " " : ", ") + items[i];
  }
  if (items.size() > kListed) {
    text += "\n• и ещё " + std::to_string(items.size() - kListed);
    reason += ", и ещё " + std::to_string(items.size() - kListed);
  }
  text += "\n\n" + question(closing.waiting, cfg.View);
  // Kept for a session's end that comes while the question is on show.
  closing.unsavedReason = capped(reason);
  if (closing.sessionEnding) {
    logLine("конец сеанса задержан: не записаны изменения в панели");
    ui().HoldSessionEnd(hwnd, closing.unsavedReason);
  }
  closing.onShow = true;
  win::Answer answer =
      ui().MessageBox(hwnd, kCaption, text, {win::BoxIcon::Warning, win::BoxButtons::YesNo, true});
  closing.onShow = false;
  closing.unsavedReason.clear();
  if (answer == win::Answer::Yes) {
    // A session's end that came meanwhile has made this the close.
    goOn();
    return;
  }
  // The user stays; the next close or command asks the page again.
  closing.asked = false;
  closing.waiting = nullptr;
  if (closing.sessionEnding) {
    closing.sessionEnding = false;
    logLine("конец сеанса отменён: пользователь остался в программе");
    ui().HoldSessionEnd(hwnd, "");
  }
}

bool app::onSessionEndQuery() {
  // Without a panel page there is nothing to lose but the placement.
  if (!ready || (nav.page != Page::Panel && !closing.asked)) {
    saveWindow();
    return true;
  }
  closing.sessionEnding = true;
  // A command waiting for the page's answer, or for the user's, turns into
  // the close: after it, the session is to end, and a reload or another
  // page would only hold it.
  closing.waiting = nullptr;
  ui().HoldSessionEnd(hwnd, closing.unsavedReason.empty()
                                ? "Проверяем, нет ли в панели «Тарвены» несохранённых изменений"
                                : closing.unsavedReason);
  // The page's answer, or the timer, ends the program, and with it the hold.
  requestClose();
  return false;
}

void app::onSessionEnd() {
  logLine("сеанс завершается — программа закрывается");
  if (ready) {
    finish();
  } else if (!closing.early) {
    closeBeforeReady();
  }
}

void app::closeBeforeReady() {
  // The browser is still being made: remember the placement now, hide the
  // window, and let the run sequence end the program once it can.
  const bool again = closing.early;
  saveWindow();
  closing.early = true;
  ui().ShowWindow(hwnd, win::Show::Hide);
  if (again) return;
  // A browser that takes long, or never comes, must not keep a hidden
  // window and its single-instance claim, which a new start would hand
  // over to.
  ui().SetTimer(hwnd, kEarlyCloseTimer, kEarlyCloseTimeout);
}

void app::finish() {
  ui().KillTimer(hwnd, kCloseTimer);
  if (closing.early) ui().KillTimer(hwnd, kEarlyCloseTimer);
  if (!closing.early) saveWindow();
  if (browser) browser->SetShuttingDown();
  ui().DestroyWindow(hwnd);
}

void app::saveWindow() {
  win::PlacementResult p = ui().GetPlacement(hwnd);
  if (!p.ok) return;
  const win::Rect& r = p.rect;
  cfg.Window = conf::Placement{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, p.maximized};
  saveConfig();
}
