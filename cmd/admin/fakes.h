// The application on recording fakes, for the fuzz targets, the soak and the
// benchmarks: a desktop and a browser host that only record, a clock that
// stands still and an exit that comes back.
#pragma once

#include <cstdint>
#include <memory>

#include "cmd/admin/app.h"
#include "internal/browser/host_fake.h"
#include "internal/win/desktop_fake.h"

// Points `a` at `desktop`; the browser host it makes is stored in `*host`.
inline void useFakes(app& a, win::FakeDesktop& desktop, browser::FakeBrowserHost** host) {
  a.os.desktop = &desktop;
  a.os.newBrowser = [host] {
    auto b = std::make_unique<browser::FakeBrowserHost>();
    if (host != nullptr) *host = b.get();
    return b;
  };
  a.os.now = [] { return std::int64_t{0}; };
  a.os.exit = [](int) {};
}
