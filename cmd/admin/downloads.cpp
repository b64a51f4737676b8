// Downloads: whether one may begin where the engine lets the program decide
// (a file is saved only when the user asked for it), and the download that a
// navigation ending without an answer turns out to be.
#include <algorithm>
#include <string>

#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"

bool app::onDownloadRequested(const browser::DownloadRequest& d) {
  if (d.declined) {
    logLine("загрузка отменена пользователем");
    return false;
  }
  // The log names the site, never the path or query: a file's address may
  // carry what is nobody else's business.
  const std::string site = capped(linkSite(d.url));
  // A page's script saves nothing on its own, whatever it navigates to.
  if (!d.userInitiated) {
    logLine("загрузка с " + site + " отменена: её начал не пользователь");
    return false;
  }
  logLine("загрузка с " + site + " начата пользователем");
  return true;
}

void app::onDownloadStarting(const std::string& url) {
  if (!nav.awaitingDownload) return;
  // The download of the navigation that ended: at its own address, or at
  // another when a redirect led there.
  bool ours =
      std::find(nav.currentURLs.begin(), nav.currentURLs.end(), url) != nav.currentURLs.end() ||
      nav.currentURLs.size() > 1;
  if (!ours) return;
  nav.awaitingDownload = false;
  ui().KillTimer(hwnd, kDownloadTimer);
}

void app::downloadWaitOver() {
  if (!nav.awaitingDownload) return;
  nav.awaitingDownload = false;
  ui().KillTimer(hwnd, kDownloadTimer);
  // Meanwhile another navigation began, or the program showed a page of its
  // own: that one decides what is shown.
  if (nav.ownPending || nav.current != nav.awaited || nav.page != Page::Panel) return;
  outage(nav.aborted);
}
