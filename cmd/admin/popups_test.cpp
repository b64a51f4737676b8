// The pop-ups' empty page is told by its scheme in any case, as every
// scheme is read: the verdicts on it are the program's, the same for every
// engine however it writes the address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/admin/testing.h"

namespace {

using Popups = App;

TEST_F(Popups, TheEmptyPageIsKnownByItsSchemeInAnyCase) {
  struct Case {
    const char* uri;
    bool cancelled;
    bool keep;
  };
  const Case cases[] = {
      {"about:blank", false, true},    {"ABOUT:blank", false, true}, {"About:blank", false, true},
      {"ABOUT:blank", true, false},   // after a cancelled navigation it would stay empty
      {"about:BLANK", false, false},  // the rest of the address is read as written
      {"about:blank#x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    SetUp();
    onPanel();
    EXPECT_EQ(host->FirePopupDocument({7, c.uri, c.cancelled}), c.keep);
  }
}

TEST_F(Popups, AnEmptyWindowIsTheServersPagesToOpenWhateverTheSchemesCase) {
  for (const char* empty : {"about:blank", "ABOUT:blank"}) {
    SCOPED_TRACE(empty);
    SetUp();
    onPanel();
    browser::NavigationRequest r;
    r.url = empty;
    r.newWindow = true;
    r.source = "https://a.ru/reports";
    r.frame = "https://a.ru/reports";
    EXPECT_TRUE(host->FireNavigationStarting(r));
    r.source = "https://b.ru/ad";
    r.frame = r.source;
    EXPECT_FALSE(host->FireNavigationStarting(r));
    EXPECT_EQ(log(), std::vector<std::string>{"пустое окно со страницы https://b.ru не открыто"});
  }
}

}  // namespace
