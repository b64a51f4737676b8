// libFuzzer target for the server address rules: a normal form normalises to
// itself, belongs to its own server, and every outcome is either an address
// or a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/conf/conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const conf::Normalized n = conf::NormalizeServer(input);
  conf::SameServer("https://panel.example", input);
  conf::hostName(input);
  conf::hostWithoutPort(input);
  conf::ToASCII(input);

  if (n.ok() == n.server.empty()) std::abort();
  if (!n.ok()) return 0;
  if (!n.server.starts_with("http://") && !n.server.starts_with("https://")) std::abort();

  const conf::Normalized again = conf::NormalizeServer(n.server);
  if (!again.ok() || again.server != n.server) std::abort();
  if (!conf::SameServer(n.server, n.server)) std::abort();
  if (!conf::SameServer(n.server, conf::StartURL(n.server, conf::View::Compact))) std::abort();
  if (!conf::SameServer(n.server, conf::StartURL(n.server, conf::View::Full) + "?x#y"))
    std::abort();
  return 0;
}
