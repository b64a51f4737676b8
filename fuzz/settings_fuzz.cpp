// libFuzzer target for reading the settings file: any content gives either
// empty settings and an error, or settings in the forms the program relies
// on, which write out and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/conf/conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const conf::LoadResult r = conf::DecodeConfig(input);
  if (!r.ok()) {
    if (!(r.cfg == conf::Config{})) std::abort();
    return 0;
  }
  const conf::Config& cfg = r.cfg;
  if (cfg.View != "full" && cfg.View != "compact") std::abort();
  if (!cfg.Server.empty() && conf::NormalizeServer(cfg.Server).server != cfg.Server) std::abort();

  const std::string written = conf::EncodeConfig(cfg);
  if (written.empty() || written.back() != '\n') std::abort();
  const conf::LoadResult back = conf::DecodeConfig(written);
  if (!back.ok() || !(back.cfg == cfg)) std::abort();
  return 0;
}
