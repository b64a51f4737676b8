// Whose a permission request is, on WebKitGTK: the marks the documents
// leave before they ask, and which of them a request takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/browser/permission_gtk.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000;  // the marks' clock counts microseconds
constexpr char kPanel[] = "http://127.0.0.1:8080/orders";
constexpr char kPanelLog[] = "http://127.0.0.1:8080/log";
constexpr char kFrame[] = "http://127.0.0.2:8080/ad";

struct markAt {
  const char* kind;
  const char* source;
  std::int64_t at;
};

TEST(PermissionMarks, ARequestIsTheOldestWaitingMarksOfItsKindUnlessSeveralSitesWait) {
  struct {
    const char* name;
    std::vector<markAt> marks;
    // Requests, all of kind "notifications" unless named, at 10 s.
    std::vector<std::string> kinds;
    std::vector<std::string> sources;  // what each request is given
  } cases[] = {
      {"one mark, one request; the next has none",
       {{"notifications", kPanel, 10 * kSecond}},
       {"notifications", "notifications"},
       {kPanel, ""}},
      {"no mark: nobody can be named", {}, {"notifications"}, {""}},
      {"a mark of another kind is not taken",
       {{"media", kPanel, 10 * kSecond}},
       {"notifications", "media"},
       {"", kPanel}},
      // A frame's call the engine refused by itself left its mark behind.
      {"a stale mark of another site does not spoil a later one",
       {{"notifications", kFrame, 7 * kSecond}, {"notifications", kPanel, 10 * kSecond}},
       {"notifications"},
       {kPanel}},
      {"a mark a little older than the request still counts",
       {{"notifications", kPanel, 8 * kSecond}},
       {"notifications"},
       {kPanel}},
      {"marks of two sites waiting: neither, and both are spent",
       {{"notifications", kPanel, 10 * kSecond}, {"notifications", kFrame, 10 * kSecond}},
       {"notifications", "notifications"},
       {"", ""}},
      {"the same host on another port is another site",
       {{"notifications", kPanel, 10 * kSecond},
        {"notifications", "http://127.0.0.1:9090/", 10 * kSecond}},
       {"notifications"},
       {""}},
      {"two pages of one site asking: each request takes one mark, oldest first",
       {{"notifications", kPanel, 10 * kSecond}, {"notifications", kPanelLog, 10 * kSecond}},
       {"notifications", "notifications", "notifications"},
       {kPanel, kPanelLog, ""}},
  };
  for (const auto& c : cases) {
    browser::PermissionMarks marks;
    for (const markAt& m : c.marks) marks.Add(m.kind, m.source, m.at);
    std::vector<std::string> got;
    for (const std::string& kind : c.kinds) got.push_back(marks.Take(kind, 10 * kSecond));
    EXPECT_EQ(got, c.sources) << c.name;
  }
}

}  // namespace
