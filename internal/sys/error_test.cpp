#include <gtest/gtest.h>

#include "internal/sys/error.h"

namespace {

TEST(SystemError, TheSystemsTextTrimmedOrTheCode) {
  // Code 2 is "file not found" on both systems.
  const std::string text = sys::SystemError(2);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), ' ');
  EXPECT_EQ(sys::SystemMessage(2), text);
#ifdef _WIN32
  // A code the system has no text for: the message names the code instead.
  EXPECT_EQ(sys::SystemMessage(0x2FFFFFFF), "");
  EXPECT_EQ(sys::SystemError(0x2FFFFFFF), "системная ошибка 805306367");
#endif
}

}  // namespace
