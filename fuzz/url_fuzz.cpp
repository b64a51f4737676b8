// libFuzzer target for the URL parser: whatever parses must write back out to
// text that parses again and writes out the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  url::IsIPv4(input);
  url::IsIPv6(input);

  const url::ParseResult first = url::Parse(input);
  if (!first.ok()) return 0;
  const std::string written = first.url.String();
  const url::ParseResult second = url::Parse(written);
  if (!second.ok()) std::abort();
  if (second.url.String() != written) std::abort();
  // Writing out keeps what the parts mean.
  if (second.url.scheme != first.url.scheme || second.url.host != first.url.host ||
      second.url.user != first.url.user || second.url.password != first.url.password ||
      second.url.rawQuery != first.url.rawQuery || second.url.fragment != first.url.fragment) {
    std::abort();
  }
  first.url.Hostname();
  first.url.Port();
  return 0;
}
