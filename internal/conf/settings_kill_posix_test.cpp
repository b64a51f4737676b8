// The settings file under a killed writer: a process that saves in a loop is
// killed at random moments; the file is always whole and holds one of the
// two records, and a left-over temporary file never stops the next save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "internal/conf/conf.h"
#include "internal/sys/files.h"

namespace {

using conf::Config;

TEST(SettingsUnderKill, TheFileIsAlwaysWholeAndOldOrNew) {
  const char* base = std::getenv("TARVENA_TEST_TMP");
  const std::string dir = sys::JoinPath(base && *base ? base : "conf_test.tmp", "kill");
  ASSERT_TRUE(sys::CreateDirs(dir).ok());
  const std::string path = sys::JoinPath(dir, "config.json");
  Config a{"https://a.example", conf::View::Full, conf::Placement{1, 2, 800, 600, false}};
  Config b{"https://b.example:8443", conf::View::Compact, conf::Placement{-5, 0, 1920, 1080, true}};
  ASSERT_TRUE(a.Save(path).ok());

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pause(0, 3000);  // microseconds
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 200; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) (i % 2 == 0 ? b : a).Save(path);
    }
    usleep(static_cast<useconds_t>(pause(rng)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    conf::LoadResult r = conf::Load(path);
    ASSERT_TRUE(r.ok()) << "round " << round;
    ASSERT_TRUE(r.cfg == a || r.cfg == b) << "round " << round << ": " << conf::EncodeConfig(r.cfg);
    (r.cfg == a ? sawA : sawB)++;
  }
  // Both records were seen: the kills landed in the middle of real work.
  EXPECT_GT(sawA, 0);
  EXPECT_GT(sawB, 0);
  // Whatever the last kill left behind, the next save goes through.
  ASSERT_TRUE(sys::WriteFileSync(path + ".tmp", "{\"server\":").ok());
  EXPECT_TRUE(a.Save(path).ok());
  EXPECT_EQ(conf::Load(path).cfg, a);
}

}  // namespace
