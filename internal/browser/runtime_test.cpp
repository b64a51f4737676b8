/*
 * Checks, with no runtime installed, that folder paths yield their version text and that version
 * texts parse and compare with the minimum.
 */
#include <gtest/gtest.h>

#include "internal/browser/runtime.h"

namespace {

TEST(Runtime, VersionFromTheFolderAndTheMinimum) {
  EXPECT_EQ(versionOfFolder(
                "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"),
            "120.0.2210.91");
  EXPECT_EQ(versionOfFolder("C:\\x\\86.0.616.0\\"), "86.0.616.0");
  EXPECT_EQ(versionOfFolder("86.0.616.0"), "86.0.616.0");

  struct Case {
    const char* v;
    bool valid;
    bool recentEnough;
  };
  // Numbers compare from the left, so 85.9.9999.9 is too old despite its large third part.
  // 99999999999 is refused because its first ten digits already exceed 32 bits.
  const Case cases[] = {
      {"86.0.616.0", true, true},
      {"86.0.615.99", true, false},
      {"85.9.9999.9", true, false},
      {"86.1.0.0", true, true},
      {"120.0.2210.91", true, true},
      {"86.0.616", false, false},
      {"86.0.616.0.1", false, false},
      {"86.0.616.x", false, false},
      {"", false, false},
      {"86..616.0", false, false},
      {"99999999999.0.0.0", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    auto v = parseRuntimeVersion(c.v);
    EXPECT_EQ(v.has_value(), c.valid);
    // The has_value test comes first because an empty optional must not be dereferenced.
    EXPECT_EQ(v.has_value() && *v >= kMinRuntime, c.recentEnough);
  }
}

}  // namespace
