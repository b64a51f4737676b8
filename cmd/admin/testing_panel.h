// The program on the recording fakes, running with a panel page of
// https://a.ru on show and a log of its own, for the tests of one concern
// that need nothing more of the run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/fakes.h"
#include "cmd/admin/testing.h"
#include "internal/sys/files.h"

class OnPanel : public ::testing::Test {
 protected:
  // Also run again by a test for each of its cases: a new record each time.
  void SetUp() override {
    a = app();
    static int runs = 0;
    const std::string root = scratchFolder(
        "panel", std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     "-" + std::to_string(++runs));
    sys::CreateDirs(root);
    a.files.cfgPath = sys::JoinPath(root, "config.json");
    a.files.dataDir = root;
    a.files.logPath = sys::JoinPath(root, "admin.log");
    sys::RemoveFile(a.files.logPath);
    a.openLog();
    useFakes(a, desktop, &host);
    a.cfg.Server = "https://a.ru";
    a.run();
    desktop.calls.clear();
    host->calls.clear();
  }

  std::vector<std::string> log() { return logMessages(a.files.logPath); }

  app a;
  win::FakeDesktop desktop;
  browser::FakeBrowserHost* host = nullptr;
};
