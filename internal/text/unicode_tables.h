// Range tables made by scripts/gen-unicode-tables.py; internal to text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace text::tables {

struct Range {
  uint32_t lo, hi;  // inclusive
};

// lo, lo+stride, ... hi map to c + delta; with stride 2 the code points in
// between map to themselves.
struct CaseRange {
  uint32_t lo, hi;
  uint8_t stride;
  int32_t delta;
};

template <typename T>
struct Table {
  const T* data;
  std::size_t size;
};

extern const Table<Range> kLetters;
extern const Table<Range> kMarks;
extern const Table<Range> kDigits;
extern const Table<CaseRange> kUpper;
extern const Table<CaseRange> kLower;

}  // namespace text::tables
