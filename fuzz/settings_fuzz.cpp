// libFuzzer target for reading the settings file: any content gives either
// empty settings and an error, or settings in the forms the program relies
// on, which write out and read back unchanged. Settings that read are then
// carried into the run sequence against the recording fakes, so that a
// placement goes all the way to where the window is placed: the rectangle
// asked for is the saved one to the pixel, or the window opens maximised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "cmd/admin/app.h"
#include "cmd/admin/fakes.h"
#include "internal/conf/conf.h"
#include "internal/win/desktop_fake.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool fits(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

// The run sequence with `cfg` in force; its placement step as the desktop
// saw it.
void runWith(const conf::Config& cfg) {
  win::FakeDesktop desktop;
  app a;
  useFakes(a, desktop, nullptr);
  a.cfg = cfg;
  a.files.dataDir = "/nonexistent/tarvena";
  a.files.cfgPath = "/nonexistent/tarvena/config.json";
  a.run();

  const int placements = desktop.Count("set placement ");
  const bool maximised = desktop.Saw("show maximized");
  if (!cfg.Window) {
    check(placements == 0 && maximised);
    return;
  }
  const conf::Placement& p = *cfg.Window;
  const std::int64_t right = std::int64_t{p.X} + p.W;
  const std::int64_t bottom = std::int64_t{p.Y} + p.H;
  if (!fits(right) || !fits(bottom)) {
    check(placements == 0 && maximised);
    return;
  }
  const std::string want = "set placement " + std::to_string(p.X) + " " + std::to_string(p.Y) +
                           " " + std::to_string(right) + " " + std::to_string(bottom) +
                           (p.Max ? " maximized" : "");
  check(placements == 1 && desktop.Saw(want));
  // The fake refuses what the window layer refuses: too small a rectangle.
  const bool refused = right - p.X < 200 || bottom - p.Y < 150;
  check(maximised == refused);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const conf::LoadResult r = conf::DecodeConfig(input);
  if (!r.ok()) {
    check(r.cfg == conf::Config{});
    return 0;
  }
  const conf::Config& cfg = r.cfg;
  check(cfg.Server.empty() || conf::NormalizeServer(cfg.Server).server == cfg.Server);

  const std::string written = conf::EncodeConfig(cfg);
  check(!written.empty() && written.back() == '\n');
  const conf::LoadResult back = conf::DecodeConfig(written);
  check(back.ok() && back.cfg == cfg);

  runWith(cfg);
  return 0;
}
