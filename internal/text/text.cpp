/*
 * Converts between UTF-8, UTF-16 and code points, classifies and case-maps characters, normalizes
 * to NFC and maps characters for IDNA. UTF-8 input is read through decode: DecodeRune turns a
 * failure into U+FFFD and one byte of progress, while ValidUTF8 reports it. Character properties
 * come from sorted tables searched by bisection, with ASCII answered directly in the letter, digit
 * and case functions. NFC decomposes, reorders marks and recomposes, working on code points rather
 * than bytes. No state is kept between calls.
 */
#include "internal/text/text.h"

#include <algorithm>

#include "internal/text/unicode_tables.h"

namespace text {
namespace {

constexpr char32_t kMaxRune = 0x10FFFF;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one code point at s[i]; returns its length in bytes, or 0 when the
// bytes there are not valid UTF-8 (which keeps a well-formed U+FFFD apart
// from an invalid byte).
std::size_t decode(std::string_view s, std::size_t i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  const std::size_t left = s.size() - i;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2. C3 A9 gives
  // (3 << 6) | 0x29 = U+00E9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !isContinuation(at(1))) return 0;
    c = (char32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The length check comes first because at() does no bounds check of its own.
    if (left < 3) return 0;
    const unsigned char b1 = at(1);
    // E0 needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates).
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || !isContinuation(at(2))) return 0;
    c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (at(2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char b1 = at(1);
    // F0 needs 90..BF (no overlong forms), F4 needs 80..8F (<= U+10FFFF).
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !isContinuation(at(2)) || !isContinuation(at(3))) return 0;
    c = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(at(2) & 0x3F) << 6) |
        (at(3) & 0x3F);
    return 4;
  }
  return 0;
}

bool inRanges(const tables::Table<tables::Range>& t, char32_t c) {
  const auto* end = t.data + t.size;
  // Finds the first range starting after c, so only the one before it can hold c. This needs
  // ranges sorted by lo and not overlapping.
  const auto* it =
      std::upper_bound(t.data, end, c, [](char32_t v, const tables::Range& r) { return v < r.lo; });
  return it != t.data && c <= (it - 1)->hi;
}

char32_t mapCase(const tables::Table<tables::CaseRange>& t, char32_t c) {
  const auto* end = t.data + t.size;
  const auto* it = std::upper_bound(
      t.data, end, c, [](char32_t v, const tables::CaseRange& r) { return v < r.lo; });
  if (it == t.data) return c;
  --it;
  // Only each stride-th character from lo is mapped: with lo 0x100 and stride 2, 0x102 changes but
  // 0x101 comes back as it is.
  if (c > it->hi || (c - it->lo) % it->stride != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + it->delta);
}

// Going up first joins characters that share an uppercase form: final sigma U+03C2 and U+03C3 both
// reach U+03A3, then U+03C3. Lowercasing alone would keep them apart.
char32_t fold(char32_t c) { return ToLower(ToUpper(c)); }

}  // namespace

// Needs i < s.size(). A bad sequence costs one byte, not its whole length, so E2 82 41 yields two
// U+FFFD and then 'A', and loops over i still end.
char32_t DecodeRune(std::string_view s, std::size_t& i) {
  char32_t c = 0;
  const std::size_t n = decode(s, i, c);
  if (n == 0) {
    ++i;
    return kReplacement;
  }
  i += n;
  return c;
}

void AppendRune(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them keeps the appended
  // bytes valid.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > kMaxRune) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool ValidUTF8(std::string_view s) {
  char32_t c = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decode(s, i, c);
    // Tests the length, not the character, so a properly encoded U+FFFD in the input passes.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) DecodeRune(s, i);
  return n;
}

// Returns a view into s, cut between runes. An invalid byte counts as one rune, and a large n
// gives all of s.
std::string_view FirstRunes(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) DecodeRune(s, i);
  return s.substr(0, i);
}

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  // start == s.size() means no non-space seen yet. end moves past each non-space, so inner spaces
  // survive: " a b " ends with start 1 and end 4.
  std::size_t start = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    // An invalid byte decodes as U+FFFD, which is not space, so it stays.
    if (!IsSpace(DecodeRune(s, i))) {
      if (start == s.size()) start = at;
      end = i;
    }
  }
  if (start == s.size()) return s.substr(0, 0);
  return s.substr(start, end - start);
}

bool IsLetter(char32_t c) {
  // Setting bit 0x20 turns 'A'..'Z' into 'a'..'z', so one range test covers both cases.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return inRanges(tables::kLetters, c);
}

bool IsMark(char32_t c) { return c >= 0x300 && inRanges(tables::kMarks, c); }

bool IsDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return inRanges(tables::kDigits, c);
}

char32_t ToLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return mapCase(tables::kLower, c);
}

char32_t ToUpper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  return mapCase(tables::kUpper, c);
}

// The result can be longer than s, since an invalid byte becomes the three bytes of U+FFFD.
std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) AppendRune(out, ToLower(DecodeRune(s, i)));
  return out;
}

// Compares rune by rune, so equal strings may differ in byte length. Folding is one to one, so a
// single character never matches two; invalid bytes match each other and U+FFFD.
bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = DecodeRune(a, i);
    const char32_t y = DecodeRune(b, j);
    if (x != y && fold(x) != fold(y)) return false;
  }
  // Both must be used up, or a mere prefix would count as equal.
  return i == a.size() && j == b.size();
}

std::u16string ToUTF16(std::string_view s) {
  std::u16string out;
  // Enough for any input: one unit takes at least one byte, and a surrogate pair takes four.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = DecodeRune(s, i);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // U+1F600 gives v = 0xF600, split into D83D (0xF600 >> 10 = 0x3D) and DE00 (low ten bits
      // 0x200).
      const char32_t v = c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string FromUTF16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendRune(out, c);  // a surrogate left unpaired becomes U+FFFD
  }
  return out;
}

namespace {

// Returns the row holding c, or null if c falls in a gap; callers then use their default.
const tables::ClassRange* findClass(const tables::Table<tables::ClassRange>& t, char32_t c) {
  const auto* end = t.data + t.size;
  const auto* it = std::upper_bound(
      t.data, end, c, [](char32_t v, const tables::ClassRange& r) { return v < r.lo; });
  if (it == t.data || c > (it - 1)->hi) return nullptr;
  return it - 1;
}

// Hangul syllables decompose and compose by rule.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// kTCount includes "no trailing consonant" as index 0. That makes 588 syllables per leading
// consonant and 11172 in all.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

void decompose(char32_t c, std::u32string& out) {
  if (c >= kSBase && c < kSBase + kSCount) {
    // U+D55C has s = 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives U+1161,
    // and 10588 % 28 = 4 gives U+11AB.
    const char32_t s = c - kSBase;
    out += static_cast<char32_t>(kLBase + s / kNCount);
    out += static_cast<char32_t>(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) out += static_cast<char32_t>(kTBase + s % kTCount);
    return;
  }
  const auto& t = tables::kDecompositions;
  const auto* end = t.data + t.size;
  const auto* it = std::lower_bound(
      t.data, end, c, [](const tables::Decomposition& d, char32_t v) { return d.c < v; });
  if (it == end || it->c != c) {
    out += c;
    return;
  }
  // value packs offset * 8 + length, so 42 means two characters from offset 5. They are appended
  // without another lookup, so the table must hold full decompositions.
  out.append(tables::kDecomposed.data + it->value / 8, it->value % 8);
}

// The primary composite of a and b, or 0.
char32_t compose(char32_t a, char32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount)
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  // Only a syllable without a trailing consonant can take one. b must exceed kTBase because index
  // 0 stands for none: U+D558 with U+11AB gives U+D55C.
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
      b < kTBase + kTCount)
    return a + (b - kTBase);
  const auto& t = tables::kCompositions;
  const auto* end = t.data + t.size;
  // The table must be sorted by first, then second, to match this comparison.
  const auto* it =
      std::lower_bound(t.data, end, std::pair{a, b},
                       [](const tables::Composition& x, std::pair<char32_t, char32_t> v) {
                         return x.first != v.first ? x.first < v.first : x.second < v.second;
                       });
  return it != end && it->first == a && it->second == b ? it->composite : 0;
}

}  // namespace

// Appends to out only for Valid and Mapped; Ignored and Disallowed leave it untouched.
IdnaStatus IdnaMap(char32_t c, std::u32string& out) {
  if (c > kMaxRune) return IdnaStatus::Disallowed;
  const auto& t = tables::kIdna;
  const auto* end = t.data + t.size;
  // Rows carry no upper bound: each reaches to the next row's lo. Stepping back one is valid only
  // if the first row starts at 0.
  const auto* row =
      std::upper_bound(t.data, end, c,
                       [](char32_t v, const tables::IdnaRow& r) { return v < r.lo; }) -
      1;
  switch (row->kind) {
    case 0: out += c; return IdnaStatus::Valid;
    case 1:
      out += static_cast<char32_t>(static_cast<int32_t>(c) + row->value);
      return IdnaStatus::Mapped;
    case 2:
      // Packed like the decompositions but with 32 as the factor, so a mapping has at most 31
      // characters.
      out.append(tables::kIdnaMapped.data + row->value / 32, row->value % 32);
      return IdnaStatus::Mapped;
    case 3: return IdnaStatus::Ignored;
    default: return IdnaStatus::Disallowed;
  }
}

int CombiningClass(char32_t c) {
  const tables::ClassRange* r = findClass(tables::kCombining, c);
  return r != nullptr ? r->value : 0;
}

char JoiningType(char32_t c) {
  const tables::ClassRange* r = findClass(tables::kJoining, c);
  return r != nullptr ? static_cast<char>(r->value) : 'U';
}

std::u32string NFC(std::u32string_view s) {
  std::u32string d;
  for (char32_t c : s) decompose(c, d);
  // Canonical order: each run of non-starters sorted by class, stably.
  for (size_t i = 0; i < d.size();) {
    if (CombiningClass(d[i]) == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < d.size() && CombiningClass(d[j]) != 0) ++j;
    // Stability matters: marks of equal class must keep their order, as swapping them would change
    // the text's meaning.
    std::stable_sort(d.begin() + static_cast<std::ptrdiff_t>(i),
                     d.begin() + static_cast<std::ptrdiff_t>(j),
                     [](char32_t a, char32_t b) { return CombiningClass(a) < CombiningClass(b); });
    i = j;
  }
  // Composition: a character joins the last starter unless one between
  // them has no lower class (the last one has the highest, by the order).
  std::u32string out;
  size_t starter = std::u32string::npos;
  int lastClass = 0;
  for (char32_t c : d) {
    const int cc = CombiningClass(c);
    if (starter != std::u32string::npos) {
      // A character right after the starter is never blocked. Otherwise a mark kept in between
      // blocks it unless that mark's class is lower.
      const bool blocked = out.size() > starter + 1 && (lastClass == 0 || lastClass >= cc);
      if (char32_t k = blocked ? 0 : compose(out[starter], c); k != 0) {
        // The composite stays as starter and can combine again: e, U+0302, U+0301 becomes U+00EA,
        // then U+1EBF. lastClass is left alone because the absorbed character is not in out.
        out[starter] = k;
        continue;
      }
    }
    // Marks before the first starter are copied unchanged, since starter is still npos.
    if (cc == 0) starter = out.size();
    lastClass = cc;
    out += c;
  }
  return out;
}

}  // namespace text
