#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal/conf/conf.h"
#include "internal/text/text.h"

namespace {

// What a browser makes of one code point as a host label.
enum class IdnaAnswer { Refused, Same, Delta, Text };

struct IdnaCase {
  uint32_t lo, hi;
  IdnaAnswer answer;
  int32_t delta;         // Delta: the label is the code point plus this
  const char32_t* text;  // Text: the label
};

#include "internal/conf/idna_cases.inc"

// The expected label of `c` by the table, or nothing when refused.
bool expected(const IdnaCase& row, char32_t c, std::u32string& label) {
  switch (row.answer) {
    case IdnaAnswer::Refused: return false;
    case IdnaAnswer::Same: label = c; return true;
    case IdnaAnswer::Delta:
      label = static_cast<char32_t>(static_cast<int32_t>(c) + row.delta);
      return true;
    case IdnaAnswer::Text: label = row.text; return true;
  }
  return false;
}

const IdnaCase* find(const IdnaCase* begin, const IdnaCase* end, char32_t c) {
  for (const IdnaCase* r = begin; r != end; ++r) {
    if (c >= r->lo && c <= r->hi) return r;
  }
  return nullptr;
}

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::AppendRune(out, c);
  return out;
}

// Every code point from U+0080 on, as the label of "<c>.example", against
// node's url.domainToASCII (the browsers' rule): the same host or the same
// refusal. The program takes from ASCII only letters, digits, "-", "_" and
// dots between labels, so a host that node reads as holding other ASCII is
// refused here. The code points new since the program's Unicode version
// (kProgram, with node's answers in kNode) are refused by the program.
TEST(MapHost, EveryCodePointAsABrowserReadsIt) {
  const IdnaCase* browserEnd = kBrowser + sizeof kBrowser / sizeof kBrowser[0];
  const IdnaCase* programEnd = kProgram + sizeof kProgram / sizeof kProgram[0];
  const IdnaCase* nodeEnd = kNode + sizeof kNode / sizeof kNode[0];
  // The two tables name the same code points.
  for (const IdnaCase* r = kProgram; r != programEnd; ++r) {
    for (char32_t c = r->lo; c <= r->hi; ++c)
      ASSERT_NE(find(kNode, nodeEnd, c), nullptr) << static_cast<uint32_t>(c);
  }
  for (const IdnaCase* r = kNode; r != nodeEnd; ++r) {
    for (char32_t c = r->lo; c <= r->hi; ++c)
      ASSERT_NE(find(kProgram, programEnd, c), nullptr) << static_cast<uint32_t>(c);
  }
  int wrong = 0;
  const IdnaCase* row = kBrowser;
  for (char32_t c = 0x80; c <= 0x10FFFF && wrong < 20; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    while (row != browserEnd && c > row->hi) ++row;
    ASSERT_NE(row, browserEnd);
    ASSERT_GE(c, row->lo);
    const IdnaCase* own = find(kProgram, programEnd, c);
    std::u32string label;
    bool ok = expected(own != nullptr ? *own : *row, c, label);
    std::string want = "https://" + utf8(label) + ".example";
    if (ok) {
      // The program's rule for ASCII, on node's answer.
      const std::string host = utf8(label) + ".example";
      if (host.starts_with(".") || host.find("..") != std::string::npos) ok = false;
      for (char ch : host) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80 && !std::isalnum(b) && ch != '-' && ch != '.' && ch != '_') ok = false;
      }
    }
    std::string in = "https://";
    text::AppendRune(in, c);
    in += ".example";
    const conf::Normalized n = conf::NormalizeServer(in);
    // And the normal form is a fixed point, as the settings file keeps it.
    if (n.ok() != ok || (ok && n.server != want) ||
        (n.ok() && conf::NormalizeServer(n.server).server != n.server)) {
      ++wrong;
      ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c) << ": got '" << n.server
                    << "' (" << n.error << "), want " << (ok ? "'" + want + "'" : "a refusal");
    }
  }
}

TEST(MapHost, TheASCIIFormIsWhatTheBrowserReports) {
  const struct {
    const char* in;
    const char* out;  // empty: refused
  } cases[] = {
      {"İstanbul.example", "xn--istanbul-o0e.example"},
      {"ＡＤＭＩＮ．company.ru", "admin.company.ru"},
      {"e\xcc\x81.example", "xn--9ca.example"},
      {"e\xcc\x81\xcc\xa3", "xn--lsa503l"},      // reordered: dot below, then acute
      {"\xe1\x84\x80\xe1\x85\xa1", "xn--o39a"},  // Hangul jamo compose to a syllable
      {"ß", "xn--zca"},
      {"ς", "xn--3xa"},
      {"a\xc2\xad"
       "b",
       "ab"},
      {"xn--ls8h", "xn--ls8h"},
      {"XN--LS8H", "xn--ls8h"},
      {"क\xe0\xa5\x8d\xe2\x80\x8d", "xn--11b6iy14e"},  // a joiner after a virama
      {"\xd9\xa1\xd9\xa2.example", "xn--9hbc.example"},
      // Refused: a joiner where no script needs one, a leading combining
      // mark, disallowed code points, a broken or ASCII punycode label,
      // nothing left after the mapping.
      {"a\xe2\x80\x8d"
       "b",
       ""},
      {"\xcc\x81"
       "a",
       ""},
      {"\xe2\x92\x88", ""},
      {"\xef\xbf\xbd", ""},
      {"xn--a", ""},
      {"xn--", ""},
      {"xn--abc-", ""},
      {"xn--zz\xc3\xa9", ""},
      {"\xc2\xad", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(conf::ToASCII(c.in), c.out) << c.in;
}

}  // namespace
