// libFuzzer target for the JSON reader: whatever parses must write back, in
// both forms, to text that parses again into the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const json::ParseResult first = json::Parse(input);
  if (!first.ok()) return 0;

  for (const char* indent : {"", "  "}) {
    const std::string written = json::Write(first.value, indent);
    const json::ParseResult second = json::Parse(written);
    if (!second.ok()) std::abort();
    if (json::Write(second.value, indent) != written) std::abort();
  }

  // Every decoded string has to survive Quote unchanged.
  if (first.value.kind == json::Kind::String) {
    const json::ParseResult quoted = json::Parse(json::Quote(first.value.string));
    if (!quoted.ok() || quoted.value.string != first.value.string) std::abort();
  }
  return 0;
}
