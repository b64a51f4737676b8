#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/sys/random.h"

namespace {

TEST(Random, FillsEveryByteFromTheSystemSource) {
  // 64 bytes that all stay zero, or two draws that agree, would mean the
  // source was never reached.
  std::set<std::string> draws;
  for (int i = 0; i < 2; i++) {
    std::string buf(64, '\0');
    ASSERT_TRUE(sys::RandomBytes(buf.data(), buf.size()).ok());
    EXPECT_NE(buf, std::string(64, '\0'));
    draws.insert(buf);
  }
  EXPECT_EQ(draws.size(), 2u);
  EXPECT_TRUE(sys::RandomBytes(nullptr, 0).ok());
}

}  // namespace
