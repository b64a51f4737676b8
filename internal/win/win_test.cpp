/*
 * Checks the UTF-16 conversion on empty input, Cyrillic, U+1F600 as a surrogate pair, cuts at the
 * first NUL ("ab\0cd" gives "ab") and the terminator after the text.
 */
#include "internal/win/win.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, ConvertsAndCutsAtTheFirstNul) {
  struct Case {
    std::string_view in;
    std::u16string want;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {""sv, u""},    {"Тарвена: Админка"sv, u"Тарвена: Админка"}, {"ab\0cd"sv, u"ab"},
      {"\0x"sv, u""}, {"a\xF0\x9F\x98\x80"sv, u"a\U0001F600"},
  };
  for (const auto& c : cases) {
    std::u16string got = win::Utf16(c.in);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.c_str()[got.size()], u'\0');
  }
}

}  // namespace
