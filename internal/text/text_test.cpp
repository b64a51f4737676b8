/*
 * Table-driven checks of the text functions: decoding and writing UTF-8, counting and cutting by
 * code point, trimming, case mapping, character categories and UTF-16 conversion. Each test loops
 * over a list of inputs held inside the function and compares with EXPECT macros, so a failing row
 * does not stop the rows after it. Since a whole list shares the same check, the text streamed
 * after a check usually names the row or its input. The tests share no state and may run in any
 * order.
 */
#include "internal/text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::string_literals::operator""s;

// The loop has no increment of its own: DecodeRune moves i, and the loop ends because each call
// consumes at least one byte. Testing i first also meets DecodeRune's precondition, so an empty s
// gives an empty result without a call.
std::u32string decodeAll(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out += text::DecodeRune(s, i);
  return out;
}

// The invalid rows pin the one-byte rule: after a bad lead byte, decoding resumes at the very next
// byte. "\xE2\x82z" therefore gives two replacements and then z, not one replacement for the cut
// sequence.
TEST(UTF8, Decode) {
  const char32_t R = text::kReplacement;
  struct Case {
    const char* name;
    // A std::string, because the "nul" row holds a zero byte in the middle; read through a plain
    // char pointer it would end after "a".
    std::string in;
    std::u32string want;
    // Needed beside `want`, because an encoded U+FFFD and a broken byte decode to the same code
    // point. The decoded text alone cannot tell valid input from invalid.
    bool valid;
  };
  // The rejected sequences sit on the limits of the encoding. C0 AF would be an overlong '/'
  // (0x2F), ED A0 80 would be the surrogate D800, and F4 90 80 80 would be 0x110000, one past the
  // largest code point.
  const std::vector<Case> cases = {
      {"ascii", "az", U"az", true},
      {"nul", "a\0b"s, U"a\0b"s, true},
      {"two bytes", "\xD0\x81", U"Ё", true},
      {"three bytes", "\xE2\x82\xAC", U"€", true},
      {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600", true},
      {"largest", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
      {"encoded U+FFFD is valid", "\xEF\xBF\xBD", U"\uFFFD", true},
      {"lone continuation", "a\x80z", {U'a', R, U'z'}, false},
      {"truncated two", "\xD0", {R}, false},
      {"truncated three", "\xE2\x82z", {R, R, U'z'}, false},
      {"truncated four at end", "\xF0\x9F\x98", {R, R, R}, false},
      {"overlong two (C0)", "\xC0\xAF", {R, R}, false},
      {"overlong two (C1)", "\xC1\xBF", {R, R}, false},
      {"overlong three", "\xE0\x80\xAF", {R, R, R}, false},
      {"overlong four", "\xF0\x80\x80\xAF", {R, R, R, R}, false},
      {"surrogate D800", "\xED\xA0\x80", {R, R, R}, false},
      {"surrogate DFFF", "\xED\xBF\xBF", {R, R, R}, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, false},
      {"F5 lead", "\xF5\x80\x80\x80", {R, R, R, R}, false},
      {"FF byte", "\xFF", {R}, false},
      {"lead then ascii", "\xC3(", {R, U'('}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeAll(c.in), c.want) << c.name;
    EXPECT_EQ(text::ValidUTF8(c.in), c.valid) << c.name;
  }
}

TEST(UTF8, AppendRune) {
  struct Case {
    char32_t in;
    std::string want;
  };
  // The values lie on both sides of each change in length: 0x7FF is the last to fit two bytes (DF
  // BF) and 0x800 the first to need three. The surrogate range is tested at both ends, and
  // 0x110000 is the first value above Unicode.
  const std::vector<Case> cases = {
      {U'a', "a"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // A new string for each row, since AppendRune adds to what is already there.
    std::string out;
    text::AppendRune(out, c.in);
    // The cast makes the message show a number; C++20 deletes the output of char32_t to a narrow
    // stream.
    EXPECT_EQ(out, c.want) << std::hex << static_cast<uint32_t>(c.in);
  }
}

// n counts code points while the result is a slice of bytes: two code points of "a\U0001F600b" are
// five bytes. In broken input the cut may fall inside a truncated sequence, as in "a\xF0\x9F\x98",
// where n = 2 keeps "a\xF0".
TEST(UTF8, RuneCountAndFirstRunes) {
  struct Case {
    std::string in;
    std::size_t count;
    std::size_t n;
    std::string first;
  };
  const std::vector<Case> cases = {
      {"", 0, 3, ""},
      {"abc", 3, 2, "ab"},
      {"abc", 3, 5, "abc"},
      {"abc", 3, 0, ""},
      {"Тарвена", 7, 3, "Тар"},
      {"a\U0001F600b", 3, 2, "a\U0001F600"},
      // Each invalid byte counts as one code point.
      {"\xFF\xFE", 2, 1, "\xFF"},
      {"\xE2\x82z", 3, 2, "\xE2\x82"},
      {"a\xF0\x9F\x98", 4, 2, "a\xF0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::RuneCount(c.in), c.count) << c.in;
    EXPECT_EQ(text::FirstRunes(c.in, c.n), c.first) << c.in << " " << c.n;
  }
}

// Both lists hold neighbours, such as 0x0D and 0x0E or 0x200A and 0x200B, so a range that reaches
// one code point too far or stops one short fails here.
TEST(Space, IsSpace) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                     0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(text::IsSpace(c)) << std::hex << static_cast<uint32_t>(c);
  }
  // Format characters and the byte-order mark look blank but are not White_Space.
  for (char32_t c :
       {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x7F, 0x84, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF, 0xFFFD}) {
    EXPECT_FALSE(text::IsSpace(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

// Only the ends are trimmed, so the space inside "x y" stays, and a text made up of white space
// becomes empty.
TEST(Space, TrimSpace) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"x", "x"},
      {" \t\r\n x y \r\n", "x y"},
      {"\u00A0адрес\u00A0", "адрес"},
      {"\u3000全角\u3000", "全角"},
      {"\u2028\u2029a\u205F", "a"},
      {"\u00A0 \u3000", ""},
      // Not space: zero-width space and BOM stay; invalid bytes stay.
      {"\u200Bx", "\u200Bx"},
      {"\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},
      {" \xFF ", "\xFF"},
      // A truncated sequence next to the space is not eaten with it.
      {"x\xC2 ", "x\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::TrimSpace(c.in), c.want) << c.in;
}

// Both directions are checked from the same input because they need not undo each other: ς goes up
// to Σ, but Σ comes down to σ.
TEST(Case, Runes) {
  struct Case {
    char32_t in, lower, upper;
  };
  const std::vector<Case> cases = {
      {U'A', U'a', U'A'},          {U'z', U'z', U'Z'},
      {U'1', U'1', U'1'},          {U'Ё', U'ё', U'Ё'},
      {U'я', U'я', U'Я'},          {U'Ѣ', U'ѣ', U'Ѣ'},  // stride-2 pair in the Cyrillic supplement
      {U'Ā', U'ā', U'Ā'},                               // stride-2 pair in Latin Extended-A
      {U'ā', U'ā', U'Ā'},          {U'Σ', U'σ', U'Σ'},
      {U'ς', U'ς', U'Σ'},          {U'ß', U'ß', U'ß'},      // no simple upper-case mapping
      {U'ſ', U'ſ', U'S'},          {0x212A, U'k', 0x212A},  // Kelvin sign
      {U'İ', U'i', U'İ'},          {U'ǅ', U'ǆ', U'Ǆ'},      // title case
      {0x10400, 0x10428, 0x10400},                          // Deseret, outside the BMP
      {0x1E922, 0x1E922, 0x1E900},                          // Adlam small letter
      {0xFFFD, 0xFFFD, 0xFFFD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::ToLower(c.in), c.lower) << std::hex << static_cast<uint32_t>(c.in);
    EXPECT_EQ(text::ToUpper(c.in), c.upper) << std::hex << static_cast<uint32_t>(c.in);
  }
}

// The result can be longer than the input: in "a\xFFZ" the single bad byte becomes the three bytes
// of U+FFFD, so three bytes turn into five.
TEST(Case, ToLowerString) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"КОМПАКТНЫЙ", "компактный"},
      {"Компактная", "компактная"},
      {"ЁЛКА", "ёлка"},
      {"HTTPS://Example.COM", "https://example.com"},
      {"ÀÉÎ", "àéî"},
      {"a\xFFZ", "a\uFFFDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ToLower(c.in), c.want) << c.in;
}

TEST(Case, EqualFold) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"server", "SERVER", true},
      {"Server", "server", true},
      {"canCancel", "CANCANCEL", true},
      {"сервер", "СЕРВЕР", true},
      {"ёлка", "ЁЛКА", true},
      {"ſ", "s", true},
      {"ſ", "S", true},
      {"\u212A", "k", true},
      {"\u212A", "K", true},
      {"σ", "ς", true},
      {"Σ", "ς", true},
      {"server", "serve", false},
      {"serve", "server", false},
      {"e", "ё", false},
      {"е", "e", false},         // Cyrillic е against Latin e
      {"a\xFF", "a\xFE", true},  // both invalid: equal as U+FFFD
      {"a\xFF", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::EqualFold(c.a, c.b), c.want) << c.a << " / " << c.b;
    // The swapped call checks symmetry, which a comparison that stops at the end of one argument
    // would break for "server" and "serve".
    EXPECT_EQ(text::EqualFold(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

// No row sets two flags, and the rows with none set guard against taking in nearby categories such
// as No and Nl.
TEST(Category, LetterMarkDigit) {
  struct Case {
    char32_t c;
    bool letter, mark, digit;
  };
  const std::vector<Case> cases = {
      {U'a', true, false, false},      {U'Z', true, false, false},    {U'5', false, false, true},
      {U'-', false, false, false},     {U'_', false, false, false},   {U'ж', true, false, false},
      {U'ª', true, false, false},     // Lo
      {U'ʰ', true, false, false},     // Lm
      {U'中', true, false, false},    // inside a First/Last range
      {0x20000, true, false, false},  // CJK extension B, a range too
      {0x0301, false, true, false},   // combining acute, Mn
      {0x0903, false, true, false},   // Devanagari visarga, Mc
      {0x20DD, false, true, false},   // enclosing circle, Me
      {0x0663, false, false, true},   // Arabic-Indic three
      {0xFF19, false, false, true},   // full-width nine
      {0x1D7CE, false, false, true},  // mathematical bold zero
      {0x00B2, false, false, false},  // superscript two is No, not Nd
      {0x2163, false, false, false},  // Roman numeral four is Nl
      {0x3000, false, false, false},   {0xE000, false, false, false},  // private use
      {0x10FFFF, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::IsLetter(c.c), c.letter) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(text::IsMark(c.c), c.mark) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(text::IsDigit(c.c), c.digit) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(UTF16, RoundTrip) {
  // Each input is valid UTF-8; an invalid byte could not survive the trip, as it comes back as an
  // encoded U+FFFD.
  for (std::string s : {"", "abc", "Тарвена: Админка", "a\U0001F600b\U0010FFFF", "\uFFFD"}) {
    EXPECT_EQ(text::FromUTF16(text::ToUTF16(s)), s) << s;
  }
  // Fixed units are compared too, since two conversions wrong in matching ways would still
  // round-trip. 0x1F600 - 0x10000 = 0xF600; its upper bits 0x3D give D83D and its low ten bits
  // 0x200 give DE00.
  EXPECT_EQ(text::ToUTF16("a\U0001F600"), std::u16string(u"a\xD83D\xDE00"));
  EXPECT_EQ(text::ToUTF16("Ё"), std::u16string(u"\x0401"));
}

TEST(UTF16, InvalidInput) {
  struct ToCase {
    std::string in;
    std::u16string want;
  };
  // An encoded surrogate must not pass through as one UTF-16 unit: its three bytes are replaced
  // one by one.
  const std::vector<ToCase> to = {
      {"a\xFF", u"a\xFFFD"},
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
  };
  for (const auto& c : to) EXPECT_EQ(text::ToUTF16(c.in), c.want) << c.in;

  struct FromCase {
    std::u16string in;
    std::string want;
  };
  // A high surrogate without a partner uses up only itself, so the unit after it is still read
  // afresh.
  const std::vector<FromCase> from = {
      {u"\xD83D", "\uFFFD"},                        // high surrogate at the end
      {u"\xD83Dx", "\uFFFDx"},                      // high surrogate before a letter
      {u"\xDE00\xD83D", "\uFFFD\uFFFD"},            // pair in the wrong order
      {u"\xD83D\xD83D\xDE00", "\uFFFD\U0001F600"},  // the second high one pairs
      {u"x\xDE00", "x\uFFFD"},
  };
  for (const auto& c : from) EXPECT_EQ(text::FromUTF16(c.in), c.want);
}

}  // namespace
