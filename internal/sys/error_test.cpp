#include <gtest/gtest.h>

#include "internal/sys/error.h"

namespace {

TEST(SystemMessage, TheSystemsTextTrimmed) {
  // Code 2 is "file not found" on both systems.
  const std::string text = sys::SystemMessage(2);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), ' ');
#ifdef _WIN32
  // A code the system has no text for.
  EXPECT_EQ(sys::SystemMessage(0x2FFFFFFF), "");
#endif
}

}  // namespace
