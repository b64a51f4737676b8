#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "internal/sys/files.h"
#include "internal/sys/process.h"

namespace {

using sys::JoinPath;

TEST(ParseArgs, ReadsEachArgumentByItself) {
  struct Case {
    std::vector<std::string> args;
    options want;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--Server=x"}, {"x", "", false, false, false}},
      {{"/server=x"}, {"x", "", false, false, false}},
      {{"-/-server=x"}, {"x", "", false, false, false}},
      {{"server=x"}, {"x", "", false, false, false}},
      {{"  --SERVER=Https://Host  "}, {"Https://Host", "", false, false, false}},
      {{"--server=x", "--server"}, {"", "", false, false, false}},
      {{"--server=a=b"}, {"a=b", "", false, false, false}},
      {{"--compact", "--view=full"}, {"", "full", false, false, false}},
      {{"--view=full", "--compact"}, {"", "compact", false, false, false}},
      {{"--view=Компактный"}, {"", "Компактный", false, false, false}},
      {{"--full", "--view"}, {"", "", false, false, false}},
      {{"--debug=no", "--setup=0", "--after-crash=false"}, {"", "", true, true, true}},
      {{"--unknown=1", "--", "", "-", "=x"}, {}},
      {{"--after_crash", "--servers=x"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    options got = parseArgs(c.args);
    EXPECT_EQ(got.server, c.want.server);
    EXPECT_EQ(got.view, c.want.view);
    EXPECT_EQ(got.setup, c.want.setup);
    EXPECT_EQ(got.debug, c.want.debug);
    EXPECT_EQ(got.afterCrash, c.want.afterCrash);
  }
}

TEST(Paths, FallBackToTheProgramFolder) {
  const std::string exeDir = JoinPath(JoinPath("", "opt"), "Тарвена");
  const std::string exe = JoinPath(exeDir, "TarvenaAdmin.exe");
  const std::string roaming = JoinPath(JoinPath("", "home"), "Roaming");
  const std::string local = JoinPath(JoinPath("", "home"), "Local");
  auto under = [](const std::string& base) { return JoinPath(JoinPath(base, "Tarvena"), "Admin"); };
  struct Case {
    const char* name;
    std::string exe, cwd, appData, localAppData;
    std::string wantExeDir, wantCfgBase, wantDataBase;
  };
  const Case cases[] = {
      {"both set", exe, "cwd", roaming, local, exeDir, roaming, local},
      {"no LocalAppData", exe, "cwd", roaming, "", exeDir, roaming, roaming},
      {"no AppData", exe, "cwd", "", local, exeDir, exeDir, local},
      {"neither", exe, "cwd", "", "", exeDir, exeDir, exeDir},
      {"no executable path", "", "cwd", "", "", "cwd", "cwd", "cwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paths p = resolvePaths(c.exe, c.cwd, c.appData, c.localAppData);
    EXPECT_EQ(p.exePath, c.exe);
    EXPECT_EQ(p.exeDir, c.wantExeDir);
    EXPECT_EQ(p.cfgPath, JoinPath(under(c.wantCfgBase), "config.json"));
    EXPECT_EQ(p.dataDir, under(c.wantDataBase));
    EXPECT_EQ(p.logPath, JoinPath(under(c.wantDataBase), "admin.log"));
  }
}

TEST(Leftovers, OnlyTheExecutablesNameFollowedByOld) {
  struct Case {
    const char* name;
    bool leftover;
  };
  const Case cases[] = {
      {"TarvenaAdmin.exe.old", true},   {"TarvenaAdmin.exe.old2", true},
      {"TarvenaAdmin.exe.old-2", true}, {"tarvenaadmin.EXE.OLD", true},
      {"TarvenaAdmin.exe.older", true}, {"TarvenaAdmin.exe", false},
      {"TarvenaAdmin.old", false},      {"TarvenaAdmin.exe.bak", false},
      {"TarvenaAdmin.exe.ol", false},   {"xTarvenaAdmin.exe.old", false},
      {"TarvenaAdmin.exe old", false},  {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLeftover(c.name, "TarvenaAdmin.exe"), c.leftover) << c.name;
  }
  EXPECT_FALSE(isLeftover(".old", ""));
}

TEST(Log, QuoteEscapesLikePrintfQ) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"https://a.ru", R"("https://a.ru")"},
      {"Тарвена", R"("Тарвена")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\a\b\f\v", R"("\n\r\t\a\b\f\v")"},
      {std::string("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"a\u00a0b\u2028\u200b\ufeff", R"("a\u00a0b\u2028\u200b\ufeff")"},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want);
}

TEST(Log, EntryIsDateTimeSpaceMessageAndOneLineFeed) {
  sys::LocalTime t{2026, 3, 7, 9, 5, 4};
  EXPECT_EQ(logEntry(t, "запуск"), "2026/03/07 09:05:04 запуск\n");
  EXPECT_EQ(logEntry(t, "готово\n"), "2026/03/07 09:05:04 готово\n");
  EXPECT_EQ(logEntry(t, "сбой: x\n  0x1 a.exe\n"), "2026/03/07 09:05:04 сбой: x\n  0x1 a.exe\n");
  EXPECT_EQ(logEntry(t, ""), "2026/03/07 09:05:04 \n");
  EXPECT_EQ(logEntry({999, 12, 31, 23, 59, 58}, "x"), "0999/12/31 23:59:58 x\n");
}

std::string scratch(const std::string& name) {
  std::string dir = JoinPath(JoinPath(sys::Getenv("TARVENA_TEST_TMP"), "start"), name);
  return dir;
}

// Points the log at a folder that cannot exist, which closes the log file:
// Windows keeps an open file from being replaced or deleted.
void closeLog() {
  std::string blocker = scratch("not-a-folder");
  sys::CreateDirs(sys::DirName(blocker));
  sys::WriteFileSync(blocker, "");
  app none;
  none.dataDir = JoinPath(blocker, "Admin");
  none.logPath = JoinPath(none.dataDir, "admin.log");
  none.openLog();
}

// A fresh folder holding a settings folder, a data folder and a program
// folder, and the app record that points into them.
app freshApp(const std::string& name) {
  closeLog();
  std::string root = scratch(name);
  sys::CreateDirs(root);
  for (const char* sub : {"cfg", "data", "exe"}) {
    std::string d = JoinPath(root, sub);
    for (const std::string& f : sys::FileNames(d)) sys::RemoveFile(JoinPath(d, f));
  }
  app a;
  a.cfgPath = JoinPath(JoinPath(root, "cfg"), "config.json");
  a.dataDir = JoinPath(root, "data");
  a.logPath = JoinPath(a.dataDir, "admin.log");
  a.exeDir = JoinPath(root, "exe");
  sys::CreateDirs(a.exeDir);
  return a;
}

std::string readFile(const std::string& path) { return sys::ReadFile(path).data; }

// The log's messages without their date and time.
std::vector<std::string> logMessages(const std::string& path) {
  std::vector<std::string> out;
  std::string data = readFile(path);
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    std::string line = data.substr(pos, nl - pos);
    out.push_back(line.size() > 20 ? line.substr(20) : line);
    pos = nl == std::string::npos ? data.size() : nl + 1;
  }
  return out;
}

TEST(Log, RotatedOnlyPastOneMebibyte) {
  for (long long size : {kLogLimit, kLogLimit + 1}) {
    SCOPED_TRACE(size);
    app a = freshApp("rotate");
    ASSERT_EQ(sys::CreateDirs(a.dataDir), "");
    ASSERT_EQ(sys::WriteFileSync(a.logPath, std::string(static_cast<std::size_t>(size), 'x')), "");
    ASSERT_EQ(sys::WriteFileSync(a.logPath + ".old", "older"), "");
    a.openLog();
    logLine("после");
    closeLog();
    if (size > kLogLimit) {
      EXPECT_EQ(sys::FileSize(a.logPath + ".old"), size);
      EXPECT_EQ(logMessages(a.logPath), std::vector<std::string>{"после"});
    } else {
      EXPECT_EQ(readFile(a.logPath + ".old"), "older");
      EXPECT_EQ(sys::FileSize(a.logPath), size + 20 + static_cast<long long>(sizeof "после"));
    }
  }
}

TEST(Log, MissingFoldersAreMadeAndAnUnusableFolderDiscardsEntries) {
  app a = freshApp("folders");
  a.dataDir = JoinPath(JoinPath(JoinPath(scratch("folders"), "new"), "Tarvena"), "Admin");
  a.logPath = JoinPath(a.dataDir, "admin.log");
  sys::RemoveFile(a.logPath);
  a.openLog();
  logLine("первая");
  EXPECT_EQ(logMessages(a.logPath), std::vector<std::string>{"первая"});

  // The data folder's place is taken by a file: no log, and no failure.
  std::string blocker = JoinPath(scratch("folders"), "blocker");
  ASSERT_EQ(sys::WriteFileSync(blocker, ""), "");
  a.dataDir = JoinPath(blocker, "Admin");
  a.logPath = JoinPath(a.dataDir, "admin.log");
  a.openLog();
  logLine("никуда");
  EXPECT_EQ(sys::FileSize(a.logPath), -1);

  // The folder is there, but a folder also takes the log file's name.
  a.dataDir = JoinPath(scratch("folders"), "taken");
  a.logPath = JoinPath(a.dataDir, "admin.log");
  ASSERT_EQ(sys::CreateDirs(JoinPath(a.logPath, "inner")), "");
  a.openLog();
  logLine("тоже никуда");
  EXPECT_EQ(sys::FileNames(a.dataDir), std::vector<std::string>{});
  EXPECT_EQ(sys::FileNames(a.logPath), std::vector<std::string>{});
}

struct ConfigCase {
  const char* name;
  std::string file;      // settings file content; empty: no file
  std::string preset;    // server.txt content; empty: no file
  options opt;
  std::string wantServer, wantView;
  bool wantSaved;
  std::vector<std::string> wantLog;
};

TEST(Settings, LoadConfigCombinesFileCommandLineAndPreset) {
  const ConfigCase cases[] = {
      {"nothing at all", "", "", {}, "", "full", false, {}},
      {"settings file only", R"({"server":"HTTPS://A.ru:443/x","view":"m"})", "", {},
       "https://a.ru", "compact", false, {}},
      {"command line server and view",
       R"({"server":"https://a.ru"})", "", {"b.ru:8080", "compact"}, "https://b.ru:8080",
       "compact", true, {}},
      {"rejected command line server", R"({"server":"https://a.ru","view":"full"})", "",
       {"http://", ""}, "https://a.ru", "full", false,
       {"адрес из командной строки не подошёл: " + conf::NormalizeServer("http://").error}},
      {"command line view only", R"({"server":"https://a.ru"})", "", {"", "mobile"},
       "https://a.ru", "compact", true, {}},
      {"preset when nothing else names a server", "", "\xEF\xBB\xBF# комментарий\n\nc.ru\r\n",
       {}, "https://c.ru", "full", true, {}},
      {"preset ignored when the file has a server", R"({"server":"https://a.ru"})", "c.ru\n",
       {}, "https://a.ru", "full", false, {}},
      {"unreadable settings file", R"({"server":"https://a.ru","window":{"x":1.5}})", "", {},
       "", "full", false,
       {"настройки не прочитаны (" +
        conf::DecodeConfig(R"({"server":"https://a.ru","window":{"x":1.5}})").error +
        ") — начинаем с чистых"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app a = freshApp("config");
    sys::RemoveFile(a.cfgPath);
    sys::RemoveFile(JoinPath(a.exeDir, "server.txt"));
    sys::RemoveFile(a.logPath);
    a.openLog();
    if (!c.file.empty()) {
      ASSERT_EQ(sys::CreateDirs(sys::DirName(a.cfgPath)), "");
      ASSERT_EQ(sys::WriteFileSync(a.cfgPath, c.file), "");
    }
    if (!c.preset.empty()) {
      ASSERT_EQ(sys::WriteFileSync(JoinPath(a.exeDir, "server.txt"), c.preset), "");
    }
    a.opt = c.opt;
    a.loadConfig();
    EXPECT_EQ(a.cfg.Server, c.wantServer);
    EXPECT_EQ(a.cfg.View, c.wantView);
    std::string after = readFile(a.cfgPath);
    if (c.wantSaved) {
      EXPECT_EQ(after, conf::EncodeConfig(a.cfg));
    } else {
      EXPECT_EQ(after, c.file);
    }
    EXPECT_EQ(logMessages(a.logPath), c.wantLog);
  }
}

TEST(Settings, AFailedSaveIsLoggedAndTheValuesStay) {
  app a = freshApp("save");
  sys::RemoveFile(a.logPath);
  a.openLog();
  std::string blocker = JoinPath(scratch("save"), "blocker");
  ASSERT_EQ(sys::WriteFileSync(blocker, ""), "");
  a.cfgPath = JoinPath(JoinPath(blocker, "Admin"), "config.json");
  a.opt.view = "compact";
  a.loadConfig();
  EXPECT_EQ(a.cfg.View, "compact");
  std::string err = a.cfg.Save(a.cfgPath);
  ASSERT_NE(err, "");
  EXPECT_EQ(logMessages(a.logPath), std::vector<std::string>{"настройки не сохранены: " + err});
}

TEST(Leftovers, RemovedBesideTheExecutableOnly) {
  app a = freshApp("leftovers");
  std::string exe = JoinPath(a.exeDir, "TarvenaAdmin.exe");
  const char* removed[] = {"TarvenaAdmin.exe.old", "TarvenaAdmin.exe.old2", "TarvenaAdmin.exe.old-2"};
  const char* kept[] = {"TarvenaAdmin.exe", "TarvenaAdmin.old", "TarvenaAdmin.exe.bak"};
  for (const char* n : removed) ASSERT_EQ(sys::WriteFileSync(JoinPath(a.exeDir, n), "x"), "");
  for (const char* n : kept) ASSERT_EQ(sys::WriteFileSync(JoinPath(a.exeDir, n), "x"), "");
  removeLeftovers(exe);
  for (const char* n : removed) EXPECT_EQ(sys::FileSize(JoinPath(a.exeDir, n)), -1) << n;
  for (const char* n : kept) EXPECT_EQ(sys::FileSize(JoinPath(a.exeDir, n)), 1) << n;
  removeLeftovers("");  // no executable path: nothing to do
}

TEST(Crash, MessageNamesTheFailureAndTheLog) {
  EXPECT_EQ(crashMessage("std::out_of_range: vector", "C:\\L\\admin.log"),
            "Программа остановилась из-за ошибки:\nstd::out_of_range: vector\n\nПодробности — в "
            "журнале:\nC:\\L\\admin.log");
}

}  // namespace
