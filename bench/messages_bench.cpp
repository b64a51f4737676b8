// Page messages read and judged per second on the user-interface thread: a
// panel may post its title on every change. The floor is reading the JSON
// text alone; the program adds the source and token checks and the caption.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "cmd/admin/fakes.h"
#include "internal/browser/host_fake.h"
#include "internal/win/desktop_fake.h"

namespace {

const std::string kTitle = R"({"type":"title","title":"Заказы — 12 новых"})";
const std::string kSource = "https://panel.example/orders?page=2";

void floorParse(benchmark::State& state) {
  for (auto _ : state) {
    messageResult r = parseMessage(kTitle);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void programOnMessage(benchmark::State& state) {
  win::FakeDesktop desktop;
  app a;
  useFakes(a, desktop, nullptr);
  a.cfg.Server = "https://panel.example";
  a.cfg.View = conf::View::Full;
  a.run();
  for (auto _ : state) {
    a.onMessage({kTitle, kSource});
    // The fake keeps every call; a real desktop does not.
    if (desktop.calls.size() > 1024) desktop.calls.clear();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(floorParse);
BENCHMARK(programOnMessage);

}  // namespace

BENCHMARK_MAIN();
