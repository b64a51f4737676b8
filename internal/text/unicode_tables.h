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

// A row of the UTS #46 mapping, in force from `lo` up to the next row's.
// kind 0: valid; 1: mapped to c + value; 2: mapped to the value % 32 code
// points at value / 32 in kIdnaMapped; 3: ignored; 4: disallowed.
struct IdnaRow {
  uint32_t lo;
  uint8_t kind;
  int32_t value;
};

// lo..hi have the property `value` (a combining class, a joining type).
struct ClassRange {
  uint32_t lo, hi;
  uint8_t value;
};

// The full canonical decomposition of `c`: value % 8 code points at value / 8
// in kDecomposed.
struct Decomposition {
  uint32_t c;
  uint32_t value;
};

// first + second compose to `composite` (the primary composites).
struct Composition {
  uint32_t first, second, composite;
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
extern const Table<IdnaRow> kIdna;  // sorted by lo, from 0
extern const Table<char32_t> kIdnaMapped;
extern const Table<ClassRange> kCombining;          // sorted
extern const Table<Decomposition> kDecompositions;  // sorted by c
extern const Table<char32_t> kDecomposed;
extern const Table<Composition> kCompositions;  // sorted by first, second
extern const Table<ClassRange> kJoining;        // sorted; 'T', 'L', 'R', 'D', ...

}  // namespace text::tables
