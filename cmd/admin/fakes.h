// The application on recording fakes, for the unit tests, the fuzz targets,
// the soak and the benchmarks: a desktop and a browser host that only
// record, a clock that stands still and an exit that comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "cmd/admin/app.h"
#include "internal/browser/host_fake.h"
#include "internal/win/desktop_fake.h"

// Points `a` at `desktop`; the browser host it makes is stored in `*host`
// and handed to `prepare` before the program sees it.
inline void useFakes(app& a, win::FakeDesktop& desktop, browser::FakeBrowserHost** host,
                     std::function<void(browser::FakeBrowserHost&)> prepare = {}) {
  a.os.desktop = &desktop;
  a.os.newBrowser = [host, prepare] {
    auto b = std::make_unique<browser::FakeBrowserHost>();
    if (host != nullptr) *host = b.get();
    if (prepare) prepare(*b);
    return b;
  };
  a.os.now = [] { return std::int64_t{0}; };
  // The key the record holds stays: a test's pages and messages carry one
  // key, unless the test gives each load its own.
  a.os.newKey = [&a] { return a.token; };
  a.os.exit = [](int) {};
}
