// When the browser fails: a relaunch of the program, guarded against loops,
// or a box and exit code 1; a crashed page renderer only shows its page
// again.
#include "cmd/admin/app.h"

namespace {

// A relaunched process relaunches again only after this long.
constexpr std::int64_t kRestartGuard = 60'000'000'000;  // ns
// A page whose renderer dies this often within the guard is not loaded
// again at once: it would only take the renderer down again, for ever.
constexpr std::size_t kRenderFailures = 3;

constexpr const char* kKeepsFailing = "страница раз за разом завершается с ошибкой";
constexpr const char* kKeepsFailingHint =
    "Программа попробует открыть её ещё раз. Если не поможет, сообщите администратору «Тарвены».";

}  // namespace

void app::exitProcess(int code) {
  os.exit(code);
  std::abort();  // os.exit never comes back
}

bool app::canRestart() { return !opt.afterCrash || os.now() - started > kRestartGuard; }

void app::fatal(const std::string& error) {
  logLine("ошибка " + os.engineShortName + ": " + error);
  // Before the browser was attached (the window, the browser itself) a new
  // process would only fail the same way.
  if (ready && canRestart()) restart();
  std::string text = "Не удалось запустить встроенный браузер (" + os.engineName + "):\n" + error;
  if (!cfg.Server.empty()) {
    win::Answer answer = ui().MessageBox(hwnd, kCaption, text + "\n\nОткрыть «Тарвену» в браузере?",
                                         {win::BoxIcon::Error, win::BoxButtons::YesNo});
    if (answer == win::Answer::Yes) openInBrowser();
  } else {
    ui().MessageBox(hwnd, kCaption, text + "\n\nПодробности — в журнале:\n" + files.logPath,
                    {win::BoxIcon::Error});
  }
  exitProcess(1);
}

void app::restart() {
  logLine("перезапуск программы");
  saveWindow();
  // The new process looks for our window and mutex at once: both must be
  // gone, and destroying the window must not end a loop we never return to.
  ui().SetHandlers(hwnd, {});
  ui().DestroyWindow(hwnd);
  mutex.Close();
  if (win::Failure err = ui().Run(files.exePath, "--after-crash", files.exeDir); !err.ok()) {
    logLine("перезапуск не удался: " + describe(err));
  }
  exitProcess(0);
}

void app::onProcessFailed(browser::ProcessFailure kind, int code) {
  logLine("процесс " + os.engineShortName + ": сбой вида " + std::to_string(code));
  if (kind == browser::ProcessFailure::BrowserExited) {
    if (restarts.awaitingExit) return;
    if (canRestart()) {
      relaunchAfterBrowserExit();
      return;
    }
    // Nothing more is asked of a browser that is gone but to close.
    browser->CloseBrowser(nullptr);
    ui().MessageBox(hwnd, kCaption,
                    "Встроенный браузер снова завершился с ошибкой. Запустите программу ещё раз; "
                    "если не поможет — переустановите " +
                        os.engineName + ".\n\nЖурнал: " + files.logPath,
                    {win::BoxIcon::Error});
    exitProcess(1);
  }
  if (kind != browser::ProcessFailure::PageExited) return;
  std::int64_t now = os.now();
  std::vector<std::int64_t>& failures = restarts.renderFailures;
  failures.push_back(now);
  if (failures.size() > kRenderFailures) failures.erase(failures.begin());
  if (failures.size() == kRenderFailures && now - failures.front() <= kRestartGuard) {
    // The offline page's own countdown tries once more; a failure then
    // brings it back at once, as the earlier ones are still this recent.
    if (nav.page == Page::Panel) {
      if (std::string shown = panelDocument(); !shown.empty()) nav.lastURL = shown;
    }
    logLine("страница раз за разом завершается с ошибкой — повтор через страницу «Нет связи»");
    showOffline(kKeepsFailing, kKeepsFailingHint);
    return;
  }
  if (nav.page == Page::Setup) {
    showSetup("", "");
  } else if (nav.page == Page::Offline) {
    showOffline(nav.offText, nav.offHint, nav.offAddress);
  } else {
    if (std::string shown = panelDocument(); !shown.empty()) {
      openApp(shown);
    } else {
      returnToLastURL();
    }
  }
}

void app::relaunchAfterBrowserExit() {
  // A new process made while the old browser still ends would find its
  // profile taken: the browsers are closed first, and the relaunch waits for
  // the engine's word that its processes have ended, though not for long.
  logLine("встроенный браузер закрывается перед перезапуском");
  restarts.awaitingExit = true;
  ui().SetTimer(hwnd, kExitWaitTimer, kExitWait);
  browser->CloseBrowser([this] { restart(); });
}

browser::CreationAnswer app::onCreationFailed(const browser::CreationFailure& f) {
  switch (f.error) {
    case browser::CreationError::WindowGone:
      // Nothing is left to show a browser in.
      return {};
    case browser::CreationError::ProfileInUse:
      // Another browser process holds the profile with other options; a
      // retry at once meets it again. After a relaunch it is the old one,
      // still ending: waited for once more.
      if (!opt.afterCrash || f.exitWaits > 0) return {};
      logLine("профиль встроенного браузера ещё занят прежним процессом — ожидание его завершения");
      return {true, kExitWait, true};
    case browser::CreationError::Other: break;
  }
  if (f.attempt >= kCreationAttempts) return {};
  logLine("встроенный браузер не создан с попытки " + std::to_string(f.attempt) +
          " — новая попытка через 0,5 с");
  return {true, kCreationRetryDelay, false};
}

void app::onBrowserTimer(std::uintptr_t id) {
  if (id == kCreationTimer && !firstPage) {
    ui().KillTimer(hwnd, kCreationTimer);
    fatal("встроенный браузер не создан за 60 секунд");
  }
  if (id == kEarlyCloseTimer && closing.early && !ready) {
    logLine("окно закрыто, а встроенный браузер всё ещё не создан — программа завершается");
    exitProcess(0);
  }
  if (id == kExitWaitTimer && restarts.awaitingExit) {
    logLine("процессы встроенного браузера не завершились за 2 с — перезапуск без ожидания");
    restart();
  }
}
