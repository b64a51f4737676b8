// Ten thousand page messages and a thousand navigations through the
// application (panel pages, the offline page, the setup page) against the
// recording fakes, under AddressSanitizer and LeakSanitizer: no leak may be
// reported, and the resident size printed every thousand steps stays flat.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "cmd/admin/app.h"
#include "cmd/admin/fakes.h"

namespace {

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

}  // namespace

int main() {
  win::FakeDesktop desktop;
  browser::FakeBrowserHost* host = nullptr;
  app a;
  useFakes(a, desktop, &host);
  a.token = "0123456789abcdef0123456789abcdef";
  a.files.cfgPath = "/nonexistent/tarvena/config.json";
  a.cfg.Server = "https://panel.example";
  a.cfg.View = conf::View::Full;
  a.run();

  const std::string token = a.token;
  const std::string messages[] = {
      R"({"type":"title","title":"Заказы — 12 новых"})",
      R"({"type":"open","url":"https://other.example/help?q=1"})",
      R"({"type":"unsaved","items":["a","b"]})",
      R"({"type":"retry","token":")" + token + R"("})",
      R"({"type":"setup","token":")" + token + R"("})",
      R"({"type":"cancel","token":")" + token + R"("})",
      R"({"type":"connect","token":"bad","server":"x.example"})",
      R"({"type":)",
  };
  long first = 0;
  for (int i = 1; i <= 10000; ++i) {
    a.onMessage({messages[i % 8], i % 3 == 0 ? "about:blank" : "https://panel.example/x"});
    if (i % 10 == 0) {
      // A navigation: a panel page, a failure that shows the offline page,
      // or a success on whatever page is shown.
      host->documentSource = {"https://panel.example/p" + std::to_string(i % 7), ""};
      host->FireNavigation(browser::Navigation{
          i % 20 != 0,
          i % 20 != 0 ? browser::LoadFailure::Unknown : browser::LoadFailure::CannotConnect,
          std::nullopt});
    }
    // The fakes keep every call; the program keeps nothing.
    if (desktop.calls.size() > 256) desktop.calls.clear();
    if (host->calls.size() > 256) host->calls.clear();
    if (i % 1000 == 0) {
      long rss = residentKiB();
      if (first == 0) first = rss;
      std::printf("%5d messages, %4d navigations: resident %ld KiB\n", i, i / 10, rss);
    }
  }
  std::printf("page now %s; resident grew by %ld KiB after the first thousand\n",
              pageName(a.nav.page), residentKiB() - first);
  return 0;
}
