// The host's own words, as the program handed them down.
#include <utility>

#include "internal/browser/host.h"

namespace browser {

namespace {

Words& words() {
  // Never destroyed: a host may still word an error while the process exits.
  static auto* const current = new Words();
  return *current;
}

}  // namespace

void SetWords(Words w) { words() = std::move(w); }

const Words& CurrentWords() { return words(); }

}  // namespace browser
