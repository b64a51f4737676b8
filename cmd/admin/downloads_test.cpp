// Which downloads may begin, and what the log says of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/admin/testing.h"

namespace {

using Downloads = App;

TEST_F(Downloads, OnlyTheUsersOwnBeginAndTheLogNamesTheSiteAlone) {
  struct Case {
    const char* name;
    browser::DownloadRequest asked;
    bool begins;
    std::string wantLog;
  };
  // The braces hold the address, whether the user started the download, and whether the user
  // declined it. The last case sets both flags: the refusal is checked first, so its line names no
  // site.
  const Case cases[] = {
      {"the user's click",
       {"https://a.ru/files/report.csv?key=secret", true, false},
       true,
       "загрузка с https://a.ru начата пользователем"},
      {"a page script's navigation",
       {"https://b.ru:8443/get/x.csv", false, false},
       false,
       "загрузка с https://b.ru:8443 отменена: её начал не пользователь"},
      {"an address the engine could not tell",
       {"", false, false},
       false,
       "загрузка с ? отменена: её начал не пользователь"},
      {"the user closed the box without a file",
       {"https://a.ru/files/report.csv", true, true},
       false,
       "загрузка отменена пользователем"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest has already run this once before the body. It runs again for each case because
    // the log is compared whole below: a line left by an earlier case would fail the next.
    SetUp();
    onPanel();
    EXPECT_EQ(host->FireDownloadRequested(c.asked), c.begins);
    EXPECT_EQ(log(), std::vector<std::string>{c.wantLog});
  }
}

}  // namespace
