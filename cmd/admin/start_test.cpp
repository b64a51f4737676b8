/*
 * Checks how the program starts: it parses the command line, finds its folders, opens and rotates
 * its log, loads or writes settings, and then brings an earlier window forward, tells the user
 * what is wrong, or runs. Pure functions go through tables of input and expected result. File
 * tests build an app record over a scratch folder with freshApp, seed files, call one step and
 * read the files and log back. The StartUp fixture also swaps the system calls for recording
 * functions, so the order of calls can be compared as text. Seeding comes before openLog or after
 * the log is closed, because an open log cannot be replaced on Windows.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/xattr.h>
#endif

#include <deque>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "cmd/admin/fakes.h"
#include "cmd/admin/testing.h"
#include "internal/sys/files.h"
#include "internal/sys/process.h"
#include "internal/browser/host_fake.h"
#include "internal/win/desktop_fake.h"

namespace {

using sys::JoinPath;

// Rules shown by the rows: a leading run of dashes and slashes is dropped and may be missing
// altogether, names ignore case, spaces around the argument go, and the value starts after the
// first '=' with its case kept. So "--server=a=b" gives "a=b". The last argument wins, even an
// empty one: "--server=x" followed by "--server" leaves no server.
TEST(ParseArgs, ReadsEachArgumentByItself) {
  // Only the options a row can change are compared; the preset options are checked after the loop.
  struct Want {
    std::string server, view;
    bool setup, debug, afterCrash;
  };
  struct Case {
    std::vector<std::string> args;
    Want want;
  };
  // A flag counts by its presence, so "--debug=no" still turns debugging on. --full and --compact
  // write the same field as --view, which is why their order matters. Unknown names are passed
  // over without an error, and near misses such as "--after_crash" or "--servers" match nothing.
  // An unknown view word is kept as typed.
  const Case cases[] = {
      {{}, {"", "", false, false, false}},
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
      {{"--unknown=1", "--", "", "-", "=x"}, {"", "", false, false, false}},
      {{"--after_crash", "--servers=x"}, {"", "", false, false, false}},
  };
  for (const auto& c : cases) {
    // The trace prints the arguments of the row, since the rows have no names of their own.
    SCOPED_TRACE(testing::PrintToString(c.args));
    options got = parseArgs(c.args);
    EXPECT_EQ(got.server, c.want.server);
    EXPECT_EQ(got.view, c.want.view);
    EXPECT_EQ(got.setup, c.want.setup);
    EXPECT_EQ(got.debug, c.want.debug);
    EXPECT_EQ(got.afterCrash, c.want.afterCrash);
  }
  // Parsing leaves the address as typed, capital letters included; writePreset brings it to normal
  // form later. The request is a flag apart from the address, so it can be told from an ordinary
  // run, where the flag stays false.
  options preset = parseArgs({"--write-preset=Panel.Company"});
  EXPECT_TRUE(preset.writePreset);
  EXPECT_EQ(preset.preset, "Panel.Company");
  EXPECT_EQ(preset.presetFolder, "");
  EXPECT_FALSE(parseArgs({"--server=x"}).writePreset);
  // As the installer gives them: the folder keeps its final separator.
  options installer =
      parseArgs({"--write-preset=a.ru", R"(--preset-folder=C:\Program Files\Tarvena Admin\)"});
  EXPECT_EQ(installer.preset, "a.ru");
  // The raw literal ends in a backslash that belongs to the path; parsing must not trim it or take
  // it for an escape of a closing quote.
  EXPECT_EQ(installer.presetFolder, R"(C:\Program Files\Tarvena Admin\)");
}

// Help and version are flags like the others: a value after '=' is ignored, and both can be set in
// one run, leaving the choice between them to answerCommandLine. The option name is matched whole,
// so "--helps" is not help, and "--server=--help" is a server because the split at the first '='
// comes first.
TEST(ParseArgs, HelpAndVersionAreAskedForInEveryOptionSpelling) {
  struct Case {
    std::vector<std::string> args;
    bool help, version;
  };
  const Case cases[] = {
      {{"--help"}, true, false},
      {{"-h"}, true, false},
      {{"/?"}, true, false},
      {{"/HELP"}, true, false},
      {{"--help=no"}, true, false},
      {{"--version"}, false, true},
      {{"-Version"}, false, true},
      {{"--server=x", "--version", "--help"}, true, true},
      {{"--helps", "--versions", "--v", "--?x"}, false, false},
      {{"--server=--help"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    options got = parseArgs(c.args);
    EXPECT_EQ(got.help, c.help);
    EXPECT_EQ(got.version, c.version);
  }
  // What else the line holds still counts, for a run that is no answer.
  EXPECT_EQ(parseArgs({"--server=--help"}).server, "--help");
}

// The browser host's words are one record with a default for each: a word
// the program forgets to give stays the host's English one on screen.
TEST(BrowserWords, TheProgramGivesEveryOne) {
  // A default-constructed record holds the host's own words, the ones the program's words must
  // differ from.
  const browser::Words host;
  // Pointers to members let one loop read the same word from both records, with the name at hand
  // for a failure message.
  const std::pair<const char*, std::string browser::Words::*> fields[] = {
      {"notMade", &browser::Words::notMade},
      {"noDocument", &browser::Words::noDocument},
      {"noWindow", &browser::Words::noWindow},
      {"noMessageHandler", &browser::Words::noMessageHandler},
      {"systemError", &browser::Words::systemError},
      {"saveTitle", &browser::Words::saveTitle},
      {"save", &browser::Words::save},
      {"cancel", &browser::Words::cancel},
      {"find", &browser::Words::find},
      {"previous", &browser::Words::previous},
      {"next", &browser::Words::next},
      {"close", &browser::Words::close},
  };
  // The record holds nothing but strings, so its size counts its members: twelve rows must equal
  // twelve strings. A thirteenth word added to the record stops the build here until it gets a
  // row.
  static_assert(sizeof(browser::Words) == std::size(fields) * sizeof(std::string),
                "a word is missing from this table");
  for (const auto& [name, field] : fields) {
    SCOPED_TRACE(name);
    // Both checks are needed: an empty word would differ from the host's and still leave a blank
    // on screen.
    EXPECT_FALSE((kBrowserWords.*field).empty());
    EXPECT_NE(kBrowserWords.*field, host.*field);
  }
}

// The two bases fall back separately. Settings go to AppData, else to the program folder. Data and
// log go to LocalAppData, else AppData, else the program folder. Without an executable path the
// current folder stands in for the program folder, so there is a base in the worst case too.
TEST(Paths, FallBackToTheProgramFolder) {
  // Paths are put together with JoinPath so that the expected text has the separators of the
  // system the test runs on; the Cyrillic folder name takes the same way through as a plain one.
  const std::string exeDir = JoinPath(JoinPath("", "opt"), "Тарвена");
  const std::string exe = JoinPath(exeDir, "TarvenaAdmin.exe");
  const std::string roaming = JoinPath(JoinPath("", "home"), "Roaming");
  const std::string local = JoinPath(JoinPath("", "home"), "Local");
  // The same two folder names are added to whichever base was chosen, the program folder included.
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
    // The executable path is passed on unchanged. When it is empty it stays empty, though exeDir
    // then becomes the current folder.
    EXPECT_EQ(p.exePath, c.exe);
    EXPECT_EQ(p.exeDir, c.wantExeDir);
    EXPECT_EQ(p.cfgPath, JoinPath(under(c.wantCfgBase), "config.json"));
    EXPECT_EQ(p.dataDir, under(c.wantDataBase));
    EXPECT_EQ(p.logPath, JoinPath(under(c.wantDataBase), "admin.log"));
  }
}

// The match is on a beginning, without regard to case: the executable's full name and then ".old".
// Whatever follows is accepted, so ".old2", ".old-2" and even ".older" count, while ".ol", ".bak"
// or a letter before the name do not.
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
  // With an empty executable name the beginning to match would shrink to ".old" and take in files
  // that have nothing to do with the program, so an empty name matches nothing.
  EXPECT_FALSE(isLeftover(".old", ""));
}

TEST(Log, QuoteEscapesLikePrintfQ) {
  struct Case {
    std::string in, want;
  };
  // The row with a zero byte gives its length of 3, as a string made from the bare literal would
  // end before its first byte. A byte that is not valid UTF-8 is shown as \xff, whereas a properly
  // encoded U+FFFD is an ordinary character and stays, so the two cannot be confused in the log.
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
  // Month, day, hour, minute and second are all single digits here, so a missing leading zero
  // would show.
  sys::LocalTime t{2026, 3, 7, 9, 5, 4};
  EXPECT_EQ(logEntry(t, "запуск"), "2026/03/07 09:05:04 запуск\n");
  // A line feed is added only when the message does not already end in one. Line feeds inside the
  // message stay, which lets a crash report keep its indented lines under one time stamp.
  EXPECT_EQ(logEntry(t, "готово\n"), "2026/03/07 09:05:04 готово\n");
  EXPECT_EQ(logEntry(t, "сбой: x\n  0x1 a.exe\n"), "2026/03/07 09:05:04 сбой: x\n  0x1 a.exe\n");
  EXPECT_EQ(logEntry(t, ""), "2026/03/07 09:05:04 \n");
  // The year is padded to four digits as well, so the time stamp has the same width for year 999.
  EXPECT_EQ(logEntry({999, 12, 31, 23, 59, 58}, "x"), "0999/12/31 23:59:58 x\n");
}

std::string scratch(const std::string& name) { return scratchFolder("start", name); }

// A fresh folder holding a settings folder, a data folder and a program
// folder, and the app record that points into them.
app freshApp(const std::string& name) {
  std::string root = scratch(name);
  sys::CreateDirs(root);
  // Files left from an earlier run go, but FileNames lists no folders, so subfolders survive. A
  // test that puts a folder in one of these places has to clear it itself.
  for (const char* sub : {"cfg", "data", "exe"}) {
    std::string d = JoinPath(root, sub);
    for (const std::string& f : sys::FileNames(d)) sys::RemoveFile(JoinPath(d, f));
  }
  app a;
  a.files.cfgPath = JoinPath(JoinPath(root, "cfg"), "config.json");
  a.files.dataDir = JoinPath(root, "data");
  a.files.logPath = JoinPath(a.files.dataDir, "admin.log");
  a.files.exeDir = JoinPath(root, "exe");
  // Of the three only the program folder is made, because tests write server.txt and leftovers
  // straight into it. The settings and data folders are left to the code under test, or to a test
  // that seeds files there and calls CreateDirs first.
  sys::CreateDirs(a.files.exeDir);
  return a;
}

// The error is dropped on purpose: a missing file reads as empty text, which is how the tables
// here write "no file".
std::string readFile(const std::string& path) { return sys::ReadFile(path).data; }

// The limit itself is still allowed: a log of exactly kLogLimit bytes is carried on, and one byte
// more moves it aside when the first instance takes over and writes.
TEST(Log, TheFirstInstanceRotatesOnlyPastOneMebibyte) {
  for (long long size : {kLogLimit, kLogLimit + 1}) {
    SCOPED_TRACE(size);
    app a = freshApp("rotate");
    ASSERT_TRUE(sys::CreateDirs(a.files.dataDir).ok());
    ASSERT_TRUE(
        sys::WriteFileSync(a.files.logPath, std::string(static_cast<std::size_t>(size), 'x')).ok());
    // An older generation is there beforehand, so the test can tell a move, which replaces it,
    // from no move, which leaves it as it was.
    ASSERT_TRUE(sys::WriteFileSync(a.files.logPath + ".old", "older").ok());
    logFile log;
    log.open(a.files.logPath);
    // Opening alone does not make an instance the owner of the log. Rotation belongs to the one
    // that has called takeOver.
    log.takeOver();
    log.write("после\n");
    log.close();
    if (size > kLogLimit) {
      EXPECT_EQ(sys::FileSize(a.files.logPath + ".old"), size);
      EXPECT_EQ(readFile(a.files.logPath), "после\n");
    } else {
      EXPECT_EQ(readFile(a.files.logPath + ".old"), "older");
      // The size of the literal includes its closing zero byte, which stands in for the line feed
      // of the entry: ten bytes of UTF-8 for five letters and one more make eleven, as written.
      EXPECT_EQ(sys::FileSize(a.files.logPath), size + static_cast<long long>(sizeof "после"));
    }
  }
}

// Entries of 200 bytes until at least `total` bytes were written; the bytes
// written.
long long flood(logFile& log, long long total) {
  // 199 letters and the line feed make exactly 200 bytes, the figure that kLogBound adds for the
  // last entry.
  const std::string entry = std::string(199, 'x') + "\n";
  long long n = 0;
  // The total is rounded up to whole entries: asking for 1001 bytes writes 1200. Callers that
  // compare exact sizes must use the returned count, not the total they asked for.
  for (; n < total; n += static_cast<long long>(entry.size())) log.write(entry);
  return n;
}

// The most a log file may hold: the limit, the slack that keeps a run in
// one file, and the one entry that crosses it.
constexpr long long kLogBound = kLogLimit + kLogSlack + 200;

// A fresh app whose data folder is there and holds no log, old or new.
app freshLogApp(const std::string& name) {
  app a = freshApp(name);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand
  // in a function that returns one.
  EXPECT_TRUE(sys::CreateDirs(a.files.dataDir).ok());
  sys::RemoveFile(a.files.logPath + ".old");
  sys::RemoveFile(a.files.logPath);
  return a;
}

TEST(Log, ASecondInstanceNeverRotates) {
  app a = freshLogApp("second");
  // One byte past the limit from the beginning, so an instance entitled to rotate would have cause
  // to do so at once.
  const long long size = kLogLimit + 1;
  ASSERT_TRUE(
      sys::WriteFileSync(a.files.logPath, std::string(static_cast<std::size_t>(size), '.')).ok());
  // Both open the log, as every start does; the second learns that it is one
  // and, though it would never write, does not move the log even writing.
  logFile first, second;
  first.open(a.files.logPath);
  second.open(a.files.logPath);
  second.giveWay();
  // Twice the slack is written so that the log has been given ample occasion to examine its size;
  // the answer must still be to leave the file alone.
  const long long written = flood(second, 2 * kLogSlack);
  // A size of -1 stands for a file that does not exist.
  EXPECT_EQ(sys::FileSize(a.files.logPath + ".old"), -1);
  // The exact sum shows that the entries went to the end of the same file and that nothing was cut
  // or moved.
  EXPECT_EQ(sys::FileSize(a.files.logPath), size + written);
  // Closed before the first instance takes over, since on Windows an open handle here would keep
  // the file from being renamed.
  second.close();

  first.takeOver();
  first.write("первый\n");
  first.close();
  // The old generation holds what the second instance appended after the first had opened the log:
  // both wrote to one file, and it is moved whole.
  EXPECT_EQ(sys::FileSize(a.files.logPath + ".old"), size + written);
  EXPECT_EQ(readFile(a.files.logPath), "первый\n");
}

TEST(Log, TheFirstInstanceStaysBoundedWhenTheFileIsMovedUnderIt) {
  app a = freshLogApp("moved");
  logFile log;
  log.open(a.files.logPath);
  log.takeOver();
  // Half the limit stays below the threshold, so no rotation has happened yet and the rename below
  // is the first move of this file.
  flood(log, kLogLimit / 2);
  // Another process renames the log and opens a new one, as a second start
  // of an older version did at its start-up.
  sys::Error moved = sys::RenameReplace(a.files.logPath, a.files.logPath + ".old");
#ifdef _WIN32
  // Windows refuses: the file is open without sharing its deletion.
  EXPECT_FALSE(moved.ok());
#else
  // Elsewhere a rename works under an open handle, and the log goes on writing to the moved file
  // until it looks at the path again.
  ASSERT_TRUE(moved.ok());
#endif
  // Appending nothing creates the new, empty log where the rename left the path free. On Windows,
  // where the file stayed, it changes nothing.
  ASSERT_TRUE(sys::AppendFile(a.files.logPath, "").ok());
  // Past the next examination of the file, not yet past another: the moved
  // file was followed, not moved once more over the older generation.
  flood(log, kLogLimit);
  // About one and a half limits have been written so far. The old file must have taken more than
  // one of them, which leaves less than half a limit for the new one. Had the new file been moved
  // as well, it would have replaced the old generation with a small file and failed the lower
  // bound.
  EXPECT_GT(sys::FileSize(a.files.logPath + ".old"), kLogLimit);
  EXPECT_LE(sys::FileSize(a.files.logPath + ".old"), kLogBound);
  EXPECT_LT(sys::FileSize(a.files.logPath), kLogLimit);

  // Three more limits force ordinary rotations after the disturbance, to show that the bound holds
  // from then on and not just once.
  flood(log, 3 * kLogLimit);
  const std::string last = "последняя\n";
  log.write(last);
  log.close();
  EXPECT_LE(sys::FileSize(a.files.logPath + ".old"), kLogBound);
  EXPECT_LE(sys::FileSize(a.files.logPath), kLogBound);
  // The newest entry is where the path points.
  std::string now = readFile(a.files.logPath);
  // Checked first because the subtraction below is unsigned: with a shorter file it would wrap to
  // a huge position and substr would throw.
  ASSERT_GE(now.size(), last.size());
  EXPECT_EQ(now.substr(now.size() - last.size()), last);
}

TEST(Log, TheFirstInstanceRotatesWhileASecondHasTheLogOpen) {
  app a = freshLogApp("both-open");
  logFile first, second;
  first.open(a.files.logPath);
  first.takeOver();
  second.open(a.files.logPath);
  second.giveWay();
  // Twice the limit is enough for a rotation to fall due while the second instance still holds the
  // file.
  flood(first, 2 * kLogLimit);
#ifndef _WIN32
  EXPECT_LE(sys::FileSize(a.files.logPath), kLogBound);
#endif
  // Windows renames no file that another process holds open; once the
  // second instance has ended, the next examination moves it.
  second.close();
  // A refused rename must not end the attempts. These entries bring the log to its next
  // examination, where the move now succeeds.
  flood(first, 2 * kLogSlack);
  first.close();
  EXPECT_LE(sys::FileSize(a.files.logPath), kLogBound);
  // Only a log past the limit is moved, so the old generation must be larger than the limit.
  EXPECT_GT(sys::FileSize(a.files.logPath + ".old"), kLogLimit);
}

TEST(Log, MissingFoldersAreMadeAndAnUnusableFolderDiscardsEntries) {
  app a = freshApp("folders");
  a.files.dataDir = JoinPath(JoinPath(JoinPath(scratch("folders"), "new"), "Tarvena"), "Admin");
  a.files.logPath = JoinPath(a.files.dataDir, "admin.log");
  // The folders made here can still be there when the test runs again, so the log is removed to
  // let the check below find a single entry.
  sys::RemoveFile(a.files.logPath);
  // openLog is called again after each change of the paths, as the log stays with the file it was
  // opened on.
  a.openLog();
  a.logLine("первая");
  // logMessages gives the entries without their date and time, so the comparison does not depend
  // on the clock.
  EXPECT_EQ(logMessages(a.files.logPath), std::vector<std::string>{"первая"});

  // The data folder's place is taken by a file: no log, and no failure.
  std::string blocker = JoinPath(scratch("folders"), "blocker");
  // A plain file in the middle of a path cannot hold folders, so creating the data folder has to
  // fail, whatever rights the test runs with.
  ASSERT_TRUE(sys::WriteFileSync(blocker, "").ok());
  a.files.dataDir = JoinPath(blocker, "Admin");
  a.files.logPath = JoinPath(a.files.dataDir, "admin.log");
  a.openLog();
  a.logLine("никуда");
  EXPECT_EQ(sys::FileSize(a.files.logPath), -1);

  // The folder is there, but a folder also takes the log file's name.
  a.files.dataDir = JoinPath(scratch("folders"), "taken");
  a.files.logPath = JoinPath(a.files.dataDir, "admin.log");
  ASSERT_TRUE(sys::CreateDirs(JoinPath(a.files.logPath, "inner")).ok());
  a.openLog();
  a.logLine("тоже никуда");
  // FileNames leaves out the folder named admin.log, so an empty list means that no file was made
  // beside it either.
  EXPECT_EQ(sys::FileNames(a.files.dataDir), std::vector<std::string>{});
  EXPECT_EQ(sys::FileNames(a.files.logPath), std::vector<std::string>{});
}

// One row of the settings test: what lies on disk and on the command line before loadConfig, and
// the record, the file and the log expected after it.
struct ConfigCase {
  const char* name;
  std::string file;    // settings file content; empty: no file
  std::string preset;  // server.txt content; empty: no file
  // The rows fill the leading fields in order, the server and then the view, as in {"b.ru:8080",
  // "compact"}; the rest keep their defaults.
  options opt;
  std::string wantServer, wantView;
  // When false, the file must hold the same bytes as before, or still be missing.
  bool wantSaved;
  std::vector<std::string> wantLog;
};

// For the server, a valid one on the command line comes first, then the settings file, then
// server.txt. With a.ru in the file and c.ru in the preset, a.ru stays and nothing is saved. The
// file is written when the command line or the preset contributed something; values merely brought
// to normal form while reading do not cause a write.
TEST(Settings, LoadConfigCombinesFileCommandLineAndPreset) {
  // Normal form drops the default port and the path and lowers the case, and the view words "m"
  // and "mobile" both mean compact. The preset may start with a byte order mark and hold comments
  // and blank lines. One bad value, here a fraction for x, discards the whole settings file, its
  // sound server included. Expected reasons are taken from the conf functions, so the rows do not
  // repeat their wording.
  const ConfigCase cases[] = {
      {"nothing at all", "", "", {}, "", "full", false, {}},
      {"settings file only",
       R"({"server":"HTTPS://A.ru:443/x","view":"m"})",
       "",
       {},
       "https://a.ru",
       "compact",
       false,
       {}},
      {"command line server and view",
       R"({"server":"https://a.ru"})",
       "",
       {"b.ru:8080", "compact"},
       "https://b.ru:8080",
       "compact",
       true,
       {}},
      {"rejected command line server",
       R"({"server":"https://a.ru","view":"full"})",
       "",
       {"http://", ""},
       "https://a.ru",
       "full",
       false,
       {"адрес из командной строки не подошёл: " + conf::NormalizeServer("http://").error}},
      {"command line view only",
       R"({"server":"https://a.ru"})",
       "",
       {"", "mobile"},
       "https://a.ru",
       "compact",
       true,
       {}},
      {"preset when nothing else names a server",
       "",
       "\xEF\xBB\xBF# комментарий\n\nc.ru\r\n",
       {},
       "https://c.ru",
       "full",
       true,
       {}},
      {"preset ignored when the file has a server",
       R"({"server":"https://a.ru"})",
       "c.ru\n",
       {},
       "https://a.ru",
       "full",
       false,
       {}},
      {"unreadable settings file",
       R"({"server":"https://a.ru","window":{"x":1.5}})",
       "",
       {},
       "",
       "full",
       false,
       {"настройки не прочитаны (" +
        conf::DecodeConfig(R"({"server":"https://a.ru","window":{"x":1.5}})").error +
        ") — начинаем с чистых, прежний файл останется как config.json.bad"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app a = freshApp("config");
    sys::RemoveFile(a.files.cfgPath);
    sys::RemoveFile(JoinPath(a.files.exeDir, "server.txt"));
    sys::RemoveFile(a.files.logPath);
    // The log is opened before loadConfig, which reports rejected addresses and unreadable files
    // through it.
    a.openLog();
    if (!c.file.empty()) {
      ASSERT_TRUE(sys::CreateDirs(sys::DirName(a.files.cfgPath)).ok());
      ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath, c.file).ok());
    }
    if (!c.preset.empty()) {
      ASSERT_TRUE(sys::WriteFileSync(JoinPath(a.files.exeDir, "server.txt"), c.preset).ok());
    }
    a.opt = c.opt;
    a.loadConfig();
    EXPECT_EQ(a.cfg.Server, c.wantServer);
    EXPECT_EQ(conf::ViewName(a.cfg.View), c.wantView);
    std::string after = readFile(a.files.cfgPath);
    if (c.wantSaved) {
      // The file must be the exact encoding of the record in memory, so that the next start reads
      // back what this one uses.
      EXPECT_EQ(after, conf::EncodeConfig(a.cfg));
    } else {
      // This also covers the unreadable file: loading alone leaves it in place, and it is kept
      // aside only when something is saved.
      EXPECT_EQ(after, c.file);
    }
    EXPECT_EQ(logMessages(a.files.logPath), c.wantLog);
  }
}

// An address is checked and normalised before the file is touched, so a refusal leaves an earlier
// preset working. Text with a line break is refused whole: "a.ru\nb.ru" writes nothing, not even
// its first line.
TEST(Settings, TheInstallersPresetIsWrittenWholeInNormalForm) {
  struct Case {
    const char* name;
    std::string before;  // server.txt before; empty: none
    std::string address;
    // 0 means written. 2 stands both for a rejected address and for a folder that cannot take the
    // file.
    int wantCode;
    std::string wantRead;  // what the program then takes from the file
  };
  const Case cases[] = {
      {"new preset", "", "Panel.Company", 0, "https://panel.company"},
      {"replaces the earlier one", "old.ru\n", "https://new.ru:8443/", 0, "https://new.ru:8443"},
      {"rejected address keeps the earlier one", "old.ru\n", "http://", 2, "https://old.ru"},
      {"empty address writes nothing", "", "", 2, ""},
      {"a line break cannot add a line", "", "a.ru\nb.ru", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratch("preset");
    ASSERT_TRUE(sys::CreateDirs(dir).ok());
    const std::string file = JoinPath(dir, "server.txt");
    sys::RemoveFile(file);
    if (!c.before.empty()) {
      ASSERT_TRUE(sys::WriteFileSync(file, c.before).ok());
    }
    EXPECT_EQ(writePreset(c.address, dir), c.wantCode);
    // Read back with the reader for server files instead of comparing bytes, so what counts is the
    // address that the file yields.
    EXPECT_EQ(conf::ReadServerFile(file), c.wantRead);
    // The full listing also catches a temporary file left behind. It is empty only when there was
    // no preset before and the new one was refused.
    EXPECT_EQ(sys::FileNames(dir), c.before.empty() && c.wantCode != 0
                                       ? std::vector<std::string>{}
                                       : std::vector<std::string>{"server.txt"});
  }

  // A folder that cannot take the file: the code says so, and nothing is
  // left half written.
  ASSERT_TRUE(sys::CreateDirs(scratch("preset-blocked")).ok());
  const std::string blocker = JoinPath(scratch("preset-blocked"), "not-a-folder");
  ASSERT_TRUE(sys::WriteFileSync(blocker, "x").ok());
  EXPECT_EQ(writePreset("a.ru", blocker), 2);
  EXPECT_EQ(sys::FileNames(scratch("preset-blocked")), std::vector<std::string>{"not-a-folder"});
}

TEST(Settings, APresetDownloadedFromTheInternetIsIgnored) {
  app a = freshApp("preset-mark");
  sys::RemoveFile(a.files.cfgPath);
  sys::RemoveFile(a.files.logPath);
  a.openLog();
  const std::string preset = JoinPath(a.files.exeDir, "server.txt");
  // The address in the file is well formed, so only the mark of its origin can be the reason to
  // ignore it.
  ASSERT_TRUE(sys::WriteFileSync(preset, "evil.example\n").ok());
#ifdef _WIN32
  // The mark a browser leaves: the file's Zone.Identifier stream, zone 3
  // (internet).
  if (!sys::WriteFileSync(preset + ":Zone.Identifier",
                          "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://evil.example/\r\n")
           .ok()) {
    // The mark cannot be set on some file systems, and the test would then see a plain preset and
    // fail for the wrong reason, so it is skipped.
    GTEST_SKIP() << "no alternate data streams on this file system";
  }
  // The log entry names the mark that was found, so the expected text differs by system.
  const std::string mark = "Zone.Identifier, ZoneId=3";
#else
  const std::string origin = "https://evil.example/server.txt";
  if (setxattr(preset.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  const std::string mark = "user.xdg.origin.url=" + origin;
#endif
  a.loadConfig();
  EXPECT_EQ(a.cfg.Server, "");
  // The address must not get in by way of the settings either: nothing was taken over, so no
  // settings file is written.
  EXPECT_EQ(sys::FileSize(a.files.cfgPath), -1);
  EXPECT_EQ(logMessages(a.files.logPath),
            std::vector<std::string>{"файл server.txt скачан из интернета (" + mark +
                                     ") — не используется"});
}

TEST(Settings, AFailedSaveIsLoggedAndTheValuesStay) {
  app a = freshApp("save");
  sys::RemoveFile(a.files.logPath);
  a.openLog();
  std::string blocker = JoinPath(scratch("save"), "blocker");
  ASSERT_TRUE(sys::WriteFileSync(blocker, "").ok());
  // The settings folder would have to lie inside a plain file, so creating it fails before any
  // settings file is written.
  a.files.cfgPath = JoinPath(JoinPath(blocker, "Admin"), "config.json");
  // A view from the command line is what makes loadConfig save, and so run into the blocked
  // folder.
  a.opt.view = "compact";
  a.loadConfig();
  EXPECT_EQ(a.cfg.View, conf::View::Compact);
  // Saving once more by hand yields the same error as a value, whose path and system code build
  // the expected log line. This call goes round the app and logs nothing itself.
  sys::Error err = a.cfg.Save(a.files.cfgPath);
  ASSERT_EQ(err.op, sys::Op::CreateFolder);
  EXPECT_EQ(logMessages(a.files.logPath),
            std::vector<std::string>{"настройки не сохранены: создание папки " + err.path + ": " +
                                     sys::SystemMessage(err.code)});
}

// The broken file may be the user's only copy of the settings. The first save after a failed load
// has to move it to the .bad name, and as long as that fails no save may overwrite it.
TEST(Settings, AnUnreadableFileIsNeverReplacedBeforeItIsKeptAside) {
  const std::string broken = R"({"server":"https://a.ru","window":{"x":"1"}})";
  app a = freshApp("keep-bad");
  const std::string bad = a.files.cfgPath + ".bad";
  // An interrupted run can leave a folder under this name, and freshApp removes plain files only.
  std::filesystem::remove_all(std::filesystem::u8path(bad));
  sys::RemoveFile(a.files.logPath);
  a.openLog();
  ASSERT_TRUE(sys::CreateDirs(sys::DirName(a.files.cfgPath)).ok());
  ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath, broken).ok());
  // A folder that is not empty takes the name: no system renames a file
  // over it, not even for root.
  ASSERT_TRUE(sys::CreateDirs(JoinPath(bad, "inner")).ok());
  a.loadConfig();
  a.cfg.View = conf::View::Compact;
  // Saved twice on purpose: the first refusal must not clear the note that the file is still to be
  // kept, or the second save would overwrite it.
  a.saveConfig();
  a.saveConfig();
  EXPECT_EQ(readFile(a.files.cfgPath), broken);
  std::vector<std::string> log = logMessages(a.files.logPath);
  // One entry from the load and one from each refused save. The count is asserted before the
  // entries are read by index.
  ASSERT_EQ(log.size(), 3u);
  for (std::size_t i : {1, 2}) {
    // rfind with position 0 tests only the beginning; the text in the brackets comes from the
    // system and varies.
    EXPECT_EQ(log[i].rfind("настройки не сохранены: прежний файл не удалось оставить как "
                           "config.json.bad (",
                           0),
              0u)
        << log[i];
  }

  // Once the name is free, the next save keeps the file and writes.
  std::filesystem::remove_all(std::filesystem::u8path(bad));
  a.saveConfig();
  EXPECT_EQ(readFile(bad), broken);
  EXPECT_EQ(readFile(a.files.cfgPath), conf::EncodeConfig(a.cfg));
  // The successful save adds no entry, so the count stays at three.
  EXPECT_EQ(logMessages(a.files.logPath).size(), 3u);

  // A file that has gone meanwhile needs no keeping.
  sys::RemoveFile(bad);
  ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath, broken).ok());
  // Loading again sets the duty to keep the broken file once more, this time with the file about
  // to vanish.
  a.loadConfig();
  ASSERT_TRUE(sys::RemoveFile(a.files.cfgPath).ok());
  a.cfg.View = conf::View::Compact;
  a.saveConfig();
  EXPECT_EQ(readFile(a.files.cfgPath), conf::EncodeConfig(a.cfg));
  // With nothing to move, the save goes straight to writing and leaves no .bad file.
  EXPECT_EQ(sys::FileSize(bad), -1);
}

TEST(Leftovers, RemovedBesideTheExecutableOnly) {
  app a = freshApp("leftovers");
  std::string exe = JoinPath(a.files.exeDir, "TarvenaAdmin.exe");
  const char* removed[] = {"TarvenaAdmin.exe.old", "TarvenaAdmin.exe.old2",
                           "TarvenaAdmin.exe.old-2"};
  // The running executable itself is among the files that must stay.
  const char* kept[] = {"TarvenaAdmin.exe", "TarvenaAdmin.old", "TarvenaAdmin.exe.bak"};
  for (const char* n : removed)
    ASSERT_TRUE(sys::WriteFileSync(JoinPath(a.files.exeDir, n), "x").ok());
  for (const char* n : kept) ASSERT_TRUE(sys::WriteFileSync(JoinPath(a.files.exeDir, n), "x").ok());
  removeLeftovers(exe);
  for (const char* n : removed) EXPECT_EQ(sys::FileSize(JoinPath(a.files.exeDir, n)), -1) << n;
  // Each file was written with one byte, so a size of 1 means present and untouched.
  for (const char* n : kept) EXPECT_EQ(sys::FileSize(JoinPath(a.files.exeDir, n)), 1) << n;
  removeLeftovers("");  // no executable path: nothing to do
}

// Start-up against a fake desktop and runtime: a fresh app whose folders lie
// in the scratch folder, a runtime that answers as `runtime` says, and a
// single-instance mutex of a name of its own.
class StartUp : public ::testing::Test {
 protected:
  static constexpr const char* kTestMutex = "Local\\Tarvena.StartUpTest";

  // Tests with several rows also call this for each row. It renews the desktop, the app record and
  // the files, but not the counters, the recorded names and sleeps or the prepared answers, so a
  // row that depends on those has to set them itself.
  void SetUp() override {
    desktop = win::FakeDesktop();
    a = freshApp("startup");
    // Settings saved by one row would otherwise give the next row a server or a view it did not
    // ask for.
    sys::RemoveFile(a.files.cfgPath);
    sys::RemoveFile(a.files.logPath);
    a.files.exePath = JoinPath(a.files.exeDir, "TarvenaAdmin.exe");
    a.openLog();
    useFakes(a, desktop, nullptr);
    // Assigned after useFakes, so that the fixture's own functions are the ones that stay in
    // place.
    a.os.queryRuntime = [this] {
      ++queries;
      return runtime;
    };
    // The name asked for is recorded, but the mutex made is the one under the test name. It is a
    // real one, so a test can check that it was given back.
    a.os.createMutex = [this](std::string_view name) {
      mutexNames.emplace_back(name);
      // Another instance holds the mutex: it exists already, this process gets no hold on it, and
      // there is no error.
      if (mutexTaken) return sys::MutexResult{sys::NamedMutex(), true, {}};
      return sys::CreateNamedMutex(kTestMutex);
    };
    // The pause is recorded, not waited for; thirty looks at 100 ms each would otherwise cost
    // three seconds.
    a.os.sleep = [this](std::uint32_t ms) { sleeps.push_back(ms); };
    // A real exit would end the test program with it, so a call counts as a failure and then
    // returns.
    a.os.exit = [](int) { FAIL() << "the process ended"; };
    a.os.edgePath = [this] { return edge; };
  }
  // Windows keeps an open file from being replaced or deleted.
  void TearDown() override { closeLog(); }
  void closeLog() { a.os.log->close(); }

  // Whether the mutex of this run is still held, by asking for it again.
  static bool mutexHeld() {
    // Asks the system instead of the app record, so a mutex forgotten outside the record would be
    // noticed too.
    sys::MutexResult again = sys::CreateNamedMutex(kTestMutex);
#ifdef _WIN32
    return again.alreadyExists;
#else
    // Here an attempt that obtained no lock also counts as held, even if it was not reported as
    // already existing.
    return again.alreadyExists || !again.mutex.Held();
#endif
  }

  std::vector<std::string> log() { return logMessages(a.files.logPath); }

  app a;
  win::FakeDesktop desktop;
  // A version and an error text. By default a version is found and the error is empty, which lets
  // start-up go on to the message loop.
  browser::RuntimeQuery runtime{"120.0.2210.91", ""};
  int queries = 0;
  bool mutexTaken = false;
  std::vector<std::string> mutexNames;
  std::vector<std::uint32_t> sleeps;
  std::string edge;
};

// The first log entry of a run without settings: an empty server in quotes, the default view, and
// no note of where an address came from.
constexpr char kStartLine[] = "запуск 1.0.0, сервер \"\", вид full";

TEST_F(StartUp, ARunningWindowIsBroughtForwardAndNothingElseHappens) {
  // The desktop answers its looks for another window from this list, one entry each; here the very
  // first look succeeds.
  desktop.others = {true};
  EXPECT_EQ(a.startUp(), 0);
  // Comparing the whole list shows that nothing else reached the desktop. The checks below do the
  // same for the mutex, the runtime, the log and the settings.
  EXPECT_EQ(desktop.calls,
            (std::vector<std::string>{"DPI aware", "activate other TarvenaAdminWindow"}))
      << desktop.Calls();
  EXPECT_TRUE(mutexNames.empty());
  EXPECT_EQ(queries, 0);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(sys::FileSize(a.files.cfgPath), -1);
}

TEST_F(StartUp, ASecondStartWaitsForTheFirstInstancesWindowThenEnds) {
  struct Case {
    const char* name;
    // An empty list means that no look finds a window. In the first row the sixth answer is true:
    // one look before the mutex and five after it.
    std::deque<bool> others;  // the first is the look before the mutex
    int looks;                // after the mutex
    bool activated;
  };
  const Case cases[] = {
      {"window on the fifth look", {false, false, false, false, false, true}, 5, true},
      {"no window after thirty looks", {}, 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop = win::FakeDesktop();
    desktop.others = c.others;
    // The rows share one app without another SetUp, so the pauses of the row before have to be
    // dropped.
    sleeps.clear();
    mutexTaken = true;
    EXPECT_EQ(a.startUp(), 0);
    EXPECT_EQ(mutexNames.back(), "Local\\Tarvena.Admin");
    // Count goes by how a call begins and takes in failed looks, which end in ": none"; Saw wants
    // the exact text and so means success. The rows give 6 and 31 looks.
    EXPECT_EQ(desktop.Count("activate other TarvenaAdminWindow"), 1 + c.looks);
    EXPECT_EQ(desktop.Saw("activate other TarvenaAdminWindow"), c.activated);
    // 100 ms after every look that found nothing.
    EXPECT_EQ(sleeps, std::vector<std::uint32_t>(c.activated ? c.looks - 1 : c.looks, 100));
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(log().empty());
  }
}

TEST_F(StartUp, AMutexThatFailsOtherwiseLeavesThisProcessTheOnlyOne) {
  // No protection then, and no message: the program runs all the same.
  a.os.createMutex = [this](std::string_view name) {
    mutexNames.emplace_back(name);
    // Neither held nor already existing, only an error: start-up must not take this for a second
    // instance, or the program could not be started at all.
    return sys::MutexResult{sys::NamedMutex(), false,
                            sys::Failed(sys::Op::CreateMutex, std::string(name), 5)};
  };
  EXPECT_EQ(a.startUp(), 0);
  EXPECT_EQ(mutexNames, std::vector<std::string>{"Local\\Tarvena.Admin"});
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(desktop.Count("box"), 0) << desktop.Calls();
  EXPECT_TRUE(desktop.Saw("message loop")) << desktop.Calls();
  // Asserted because front() of an empty list is undefined.
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front(), kStartLine);
}

TEST_F(StartUp, OnlyTheFirstInstanceMovesALogPastTheLimitAside) {
  struct Case {
    const char* name;
    std::deque<bool> others;
    bool mutexTaken;
    bool rotated;
  };
  const Case cases[] = {
      {"a running window", {true}, false, false},
      {"the mutex held by another", {}, true, false},
      {"the first instance", {}, false, true},
  };
  const long long size = kLogLimit + 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app for each row, as the program has run to its end on the previous one.
    SetUp();
    // SetUp has opened the log already. It is closed so that the oversized file can be put in its
    // place, and opened again afterwards.
    closeLog();
    sys::RemoveFile(a.files.logPath + ".old");
    ASSERT_TRUE(
        sys::WriteFileSync(a.files.logPath, std::string(static_cast<std::size_t>(size), '.')).ok());
    a.openLog();
    desktop.others = c.others;
    mutexTaken = c.mutexTaken;
    EXPECT_EQ(a.startUp(), 0);
    closeLog();
    if (c.rotated) {
      // The old file has exactly the seeded size, so rotation came before the first entry of this
      // run, and the start line opens the new log.
      EXPECT_EQ(sys::FileSize(a.files.logPath + ".old"), size);
      EXPECT_EQ(log().front(), kStartLine);
    } else {
      EXPECT_EQ(sys::FileSize(a.files.logPath + ".old"), -1);
      // An unchanged size shows that an instance which gives way writes nothing, not even its
      // start line.
      EXPECT_EQ(sys::FileSize(a.files.logPath), size);
    }
  }
}

TEST_F(StartUp, TheFirstInstanceLoadsTheSettingsChecksTheRuntimeAndRuns) {
  ASSERT_TRUE(sys::WriteFileSync(JoinPath(a.files.exeDir, "TarvenaAdmin.exe.old"), "x").ok());
  ASSERT_TRUE(sys::WriteFileSync(JoinPath(a.files.exeDir, "server.txt"), "a.ru\n").ok());
  a.opt.view = "compact";
  EXPECT_EQ(a.startUp(), 0);
  EXPECT_EQ(sys::FileSize(JoinPath(a.files.exeDir, "TarvenaAdmin.exe.old")), -1);
  EXPECT_EQ(a.cfg.Server, "https://a.ru");
  // The single entry shows that the address, in normal form, and the view were settled before the
  // start line was written; it also names server.txt as the source.
  EXPECT_EQ(log(), std::vector<std::string>{
                       "запуск 1.0.0, сервер \"https://a.ru\", вид compact, адрес из server.txt"});
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(a.runtime, "120.0.2210.91");
  // The token is 32 lower-case hexadecimal digits. Its value is not compared, only its form.
  ASSERT_EQ(a.token.size(), 32u);
  EXPECT_EQ(a.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(desktop.Count("box"), 0) << desktop.Calls();
  // The run sequence ran with the mutex held, and gave it back at its end.
  EXPECT_TRUE(desktop.Saw("message loop")) << desktop.Calls();
  // The app's own record and the system are asked in turn: the first shows that the app let go,
  // the second that the name is free again.
  EXPECT_FALSE(a.mutex.Held());
  EXPECT_FALSE(mutexHeld());
}

TEST_F(StartUp, AMissingRuntimeIsLoggedAndTheUserAsked) {
  // The whole box is compared, with its owner, icon, buttons and title, because the buttons must
  // fit what the text says about Yes and No.
  const std::string question =
      "box owner 0 warning yes-no-cancel title Тарвена: Админка text Для работы программы нужен "
      "компонент "
      "Microsoft Edge WebView2. Он есть в Windows 11 и ставится с обновлениями Windows 10, но на "
      "этом компьютере его нет.\n\n«Да» — открыть страницу загрузки WebView2 (установка "
      "занимает минуту, права администратора не нужны). После установки запустите «Тарвена: "
      "Админка» снова.\n«Нет» — открыть «Тарвену» в браузере.";
  const std::string noServer =
      "box owner 0 information ok title Тарвена: Админка text Адрес сервера «Тарвены» ещё не "
      "указан. "
      "Узнайте его у администратора и откройте в браузере.";
  // One state of the runtime with one answer to the question, and what follows from them in the
  // log and on the desktop.
  struct Case {
    const char* name;
    browser::RuntimeQuery runtime;
    std::string server;  // on the command line
    win::Answer answer;
    std::string reason;
    std::vector<std::string> after;  // desktop calls after the question
  };
  // The reason in the log is the query's own error when there is one, else the text about a
  // missing version. An error outweighs a version given with it. Yes opens the download page; No
  // opens the known server in the browser, or tells the user that none is known. Cancel and a box
  // that could not be shown do nothing more.
  const Case cases[] = {
      {"none installed, Yes",
       {"", ""},
       "",
       win::Answer::Yes,
       "нет установленной среды выполнения версии 86.0.616.0 или новее",
       {"open https://developer.microsoft.com/microsoft-edge/webview2/#download-section"}},
      {"query failed, No without a server",
       {"", "Отказано в доступе."},
       "",
       win::Answer::No,
       "Отказано в доступе.",
       {noServer}},
      {"none installed, No with a server",
       {"", ""},
       "b.ru",
       win::Answer::No,
       "нет установленной среды выполнения версии 86.0.616.0 или новее",
       {"open https://b.ru/"}},
      {"a version with an error counts as none, Cancel",
       {"120.0.0.0", "сбой"},
       "",
       win::Answer::Cancel,
       "сбой",
       {}},
      {"no box could be shown",
       {"", ""},
       "",
       win::Answer::NoBox,
       "нет установленной среды выполнения версии 86.0.616.0 или новее",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This also removes the settings saved by the row with a server, so the next row starts
    // without one.
    SetUp();
    runtime = c.runtime;
    a.opt.server = c.server;
    desktop.answers = {c.answer};
    EXPECT_EQ(a.startUp(), 0);
    // Built from the loaded settings, since "b.ru" from the command line appears in the log in its
    // normal form. The note about the source is there only when there is an address.
    std::string startLine = "запуск 1.0.0, сервер " + quote(a.cfg.Server) + ", вид full" +
                            (a.cfg.Server.empty() ? "" : ", адрес из командной строки");
    EXPECT_EQ(log(), (std::vector<std::string>{startLine, "WebView2 не найден: " + c.reason}));
    // The list ends with the calls that follow the answer, so a window made or a message loop
    // entered in spite of the missing runtime would fail the comparison.
    std::vector<std::string> want = {"DPI aware", "activate other TarvenaAdminWindow: none",
                                     question};
    want.insert(want.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(desktop.calls, want) << desktop.Calls();
    // The token is not made on this path, and the mutex is free again, so the program can be
    // started once more after the installation.
    EXPECT_EQ(a.token, "");
    EXPECT_FALSE(mutexHeld());
  }
}

TEST_F(StartUp, HelpAndVersionArePrintedOrShownInTheAboutBoxAndNothingElseHappens) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool canPrint;
    std::string printed;
    std::vector<std::string> calls;
  };
  const std::string version = "Тарвена: Админка, версия 1.0.0";
  const std::string help = helpText();
  const Case cases[] = {
      {"version printed", {"--version"}, true, version + "\n", {}},
      {"help printed", {"-h"}, true, help + "\n", {}},
      {"both: help, which names the version", {"--version", "/?"}, true, help + "\n", {}},
      {"version in a box",
       {"--version"},
       false,
       "",
       {"box owner 0 information ok title О программе text " + version}},
      {"help in a box",
       {"--help", "--server=b.ru"},
       false,
       "",
       {"box owner 0 information ok title О программе text " + help}},
      {"no question, no answer", {"--server=b.ru"}, true, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string printed;
    // No print function means that there is no terminal to write to; the answer then goes into a
    // box.
    a.os.print = nullptr;
    if (c.canPrint) a.os.print = [&printed](std::string_view t) { printed += t; };
    a.opt = parseArgs(c.args);
    // The return value tells the caller to stop: true when something was printed or shown, false
    // for a command line without such a question.
    EXPECT_EQ(a.answerCommandLine(), !c.printed.empty() || !c.calls.empty());
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(desktop.calls, c.calls) << desktop.Calls();
  }
  // The help names every option a user can give.
  for (const char* option : {"--server=", "--view=", "--full", "--compact", "--setup", "--debug",
                             "--write-preset=", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // The help begins with the version line, and so printing the help alone answers both questions
  // at once.
  EXPECT_EQ(help.rfind(version, 0), 0u);
}

// The same answers, but through the program's entry function, to show that they come before the
// mutex, the runtime query and the log.
TEST(Program, HelpAndVersionEndWithZeroBeforeAnyWindowLockOrLog) {
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  };
  const Case cases[] = {
      {{"--version"}, "Тарвена: Админка, версия 1.0.0\n"},
      {{"--server=b.ru", "--help"}, helpText() + "\n"},
  };
  // The program's record lives until the process ends; so does its desktop.
  static win::FakeDesktop desktop;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    desktop = win::FakeDesktop();
    // Held by shared pointers and captured by value: the program's record outlives this test, so
    // functions stored in it must not refer to locals.
    auto printed = std::make_shared<std::string>();
    auto touched = std::make_shared<std::vector<std::string>>();
    platform os;
    os.desktop = &desktop;
    os.print = [printed](std::string_view t) { *printed += t; };
    os.createMutex = [touched](std::string_view) {
      touched->emplace_back("mutex");
      return sys::MutexResult{};
    };
    os.queryRuntime = [touched] {
      touched->emplace_back("runtime");
      return browser::RuntimeQuery{};
    };
    // A second hold on the log, taken before the platform record is moved away, so its state can
    // still be asked afterwards.
    std::shared_ptr<logFile> log = os.log;
    EXPECT_EQ(runProgram(c.args, std::move(os)), 0);
    EXPECT_FALSE(log->isOpen());
    EXPECT_EQ(*printed, c.printed);
    // Any call to the mutex or runtime function leaves its name in this list, so an empty list
    // proves that neither was reached.
    EXPECT_TRUE(touched->empty()) << testing::PrintToString(*touched);
    EXPECT_TRUE(desktop.calls.empty()) << desktop.Calls();
  }
}

TEST_F(StartUp, ARejectedCommandLineServerIsToldAndTheRunGoesOn) {
  struct Case {
    const char* name;
    bool canPrint;
  };
  const Case cases[] = {{"a terminal reads it too", true}, {"a box only", false}};
  // The same reason is used for the box, the terminal and the log, so it is taken from the
  // function that rejects the address.
  const std::string why = conf::NormalizeServer("http://").error;
  const std::string text = "Адрес сервера из командной строки не подошёл: «http://»\n" + why +
                           ".\n\nАдрес не запомнен, программа запускается без него.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_TRUE(sys::CreateDirs(sys::DirName(a.files.cfgPath)).ok());
    ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath, R"({"server":"https://a.ru"})").ok());
    std::string printed;
    // Without a function for error output there is only the box. With one, the text goes to both,
    // since a terminal may be out of sight.
    a.os.printError = nullptr;
    if (c.canPrint) a.os.printError = [&printed](std::string_view t) { printed += t; };
    a.opt = parseArgs({"--server=http://"});
    EXPECT_EQ(a.startUp(), 0);
    EXPECT_EQ(printed, c.canPrint ? text + "\n" : "");
    EXPECT_EQ(desktop.Count("box"), 1) << desktop.Calls();
    EXPECT_TRUE(desktop.Saw("box owner 0 warning ok title Тарвена: Админка text " + text))
        << desktop.Calls();
    // A rejected address does not replace a good one: the server from the settings file is used,
    // and the log gives the settings as its source.
    EXPECT_EQ(a.cfg.Server, "https://a.ru");
    EXPECT_EQ(log(), (std::vector<std::string>{"адрес из командной строки не подошёл: " + why,
                                               "запуск 1.0.0, сервер \"https://a.ru\", вид full, "
                                               "адрес из настроек"}));
    EXPECT_TRUE(desktop.Saw("message loop")) << desktop.Calls();
  }
}

// The view decides the page: compact adds "m" to the address. Edge gets the address in quotes
// after --app=. When there is no Edge path, or starting it fails, the same address goes to the
// default browser.
TEST_F(StartUp, OpenInBrowserPrefersEdgesAppModeThenTheDefaultBrowser) {
  struct Case {
    const char* name;
    std::string server, view, edge;
    win::Failure runError;
    std::vector<std::string> want;
  };
  // A Windows path on each system is fine here, as the fake desktop only records it.
  const std::string edgeExe = "C:\\Edge\\msedge.exe";
  const Case cases[] = {
      {"Edge in app mode",
       "https://a.ru",
       "compact",
       edgeExe,
       {},
       {"run " + edgeExe + " args --app=\"https://a.ru/m\" dir "}},
      {"Edge fails to start",
       "https://a.ru",
       "full",
       edgeExe,
       win::SystemFailure(2),
       {"run " + edgeExe + " args --app=\"https://a.ru/\" dir ", "open https://a.ru/"}},
      {"no Edge", "http://a.ru:8080", "full", "", {}, {"open http://a.ru:8080/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop = win::FakeDesktop();
    a.cfg.Server = c.server;
    a.cfg.View = conf::ParseView(c.view);
    edge = c.edge;
    desktop.runError = c.runError;
    desktop.openError = win::SystemFailure(5);  // ignored
    a.openInBrowser();
    // The order matters: the failed Edge start comes first and the default browser after it, and
    // with a successful start there is no second call.
    EXPECT_EQ(desktop.calls, c.want) << desktop.Calls();
  }
}

// Left plus width and top plus height must fit into 32 bits. kMax - 1000 plus 1000 is just kMax
// and is accepted; kMax - 999 plus 1000 is one more and gives no rectangle. Signed overflow is
// undefined in C++, so the sum has to be checked before it is used.
TEST(Placement, TheRectangleIsSummedWithoutOverflow) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* name;
    conf::Placement p;
    std::optional<win::Rect> want;
  };
  // One side out of range is enough to refuse the whole rectangle, at either end: kMin plus a
  // height of -1 falls below the range. Negative sizes are not refused here, only sums that do not
  // fit; kMin plus kMax is -1 and passes.
  const Case cases[] = {
      {"ordinary", {100, 50, 1280, 800, false}, win::Rect{100, 50, 1380, 850}},
      {"left of the main monitor",
       {-1920, -200, 1600, 900, true},
       win::Rect{-1920, -200, -320, 700}},
      {"right edge at the largest number",
       {kMax - 1000, 0, 1000, 800, false},
       win::Rect{kMax - 1000, 0, kMax, 800}},
      {"right edge past it", {kMax - 999, 0, 1000, 800, false}, std::nullopt},
      {"both at the largest number", {kMax, kMax, kMax, kMax, false}, std::nullopt},
      {"bottom edge below the smallest number", {0, kMin, 1000, -1, false}, std::nullopt},
      {"negative size within the range",
       {kMin, kMin, kMax, kMax, false},
       win::Rect{kMin, kMin, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<win::Rect> got = placementRect(c.p);
    // Asserted, because the comparisons below read both values and an empty optional has none.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->Left, c.want->Left);
    EXPECT_EQ(got->Top, c.want->Top);
    EXPECT_EQ(got->Right, c.want->Right);
    EXPECT_EQ(got->Bottom, c.want->Bottom);
  }
}

TEST_F(StartUp, APlacementBeyondTheNumbersOpensTheWindowMaximised) {
  ASSERT_TRUE(sys::CreateDirs(sys::DirName(a.files.cfgPath)).ok());
  // 2147483000 + 1280 is 2147484280, past the largest 32-bit number, 2147483647, although each
  // value fits by itself and the file therefore loads.
  ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath,
                                 R"({"server":"https://a.ru","window":)"
                                 R"({"x":2147483000,"y":0,"w":1280,"h":800,"max":false}})")
                  .ok());
  EXPECT_EQ(a.startUp(), 0);
  // The placement stays in the settings as it was read; it is just not applied. The window opens
  // maximised even though "max" is false in the file.
  ASSERT_TRUE(a.cfg.Window);
  EXPECT_EQ(desktop.Count("set placement"), 0) << desktop.Calls();
  EXPECT_TRUE(desktop.Saw("show maximized")) << desktop.Calls();
}

TEST(Describe, WhatTheSystemRefusedInTheLogsWords) {
  // Code 2 is "file not found" on both systems; the system words it.
  const std::string missing = sys::SystemMessage(2);
  struct Case {
    sys::Error error;
    std::string want;
  };
  // The form is the operation, the path and, after a colon, the cause. Without a path the
  // operation stands alone, and no error at all gives empty text. The cause is either a system
  // number, worded by the system, or one of the program's own with a fixed wording. The number in
  // the Windows row, 0x2FFFFFFF, is 805306367 in decimal and is printed that way for want of a
  // text.
  const Case cases[] = {
      {{}, ""},
      {sys::Failed(sys::Op::Read, "C:\\c.json", 2), "чтение C:\\c.json: " + missing},
      {sys::Failed(sys::Op::Create, "c.tmp", 2), "создание c.tmp: " + missing},
      {sys::Failed(sys::Op::CreateFolder, "d", 2), "создание папки d: " + missing},
      {sys::Failed(sys::Op::Rename, "a", 2), "переименование a: " + missing},
      {sys::Failed(sys::Op::Write, "", sys::Cause::NotOpen), "запись: файл не открыт"},
      {sys::Failed(sys::Op::Examine, "/run/u", sys::Cause::OthersFolder),
       "проверка папки /run/u: папка другого пользователя"},
#ifdef _WIN32
      // A number the system has no text for.
      {sys::Failed(sys::Op::Remove, "x", 0x2FFFFFFF), "удаление x: системная ошибка 805306367"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.error), c.want);

  // Window failures carry no operation or path: the text is the system's wording for a number, a
  // text passed through as given, or the wording of one of the program's own faults.
  struct WinCase {
    win::Failure failure;
    std::string want;
  };
  const WinCase winCases[] = {
      {{}, ""},
      {win::SystemFailure(2), missing},
      {win::SystemFailure("Operation not supported"), "Operation not supported"},
      {win::Failed(win::Fault::NoDisplay), "нет связи с графическим экраном (переменная DISPLAY)"},
      {win::Failed(win::Fault::ClassTaken), "класс окна уже зарегистрирован"},
      {win::Failed(win::Fault::Unknown), "система не назвала причину"},
  };
  for (const auto& c : winCases) EXPECT_EQ(describe(c.failure), c.want);
}

TEST(Crash, MessageNamesTheFailureAndTheLog) {
  // The failure text and the log path are put in unchanged, each on a line of its own.
  EXPECT_EQ(crashMessage("std::out_of_range: vector", "C:\\L\\admin.log"),
            "Программа остановилась из-за ошибки:\nstd::out_of_range: vector\n\nПодробности — в "
            "журнале:\nC:\\L\\admin.log");
}

// --- the settings file, as the running program reads and writes it ---

TEST_F(App, SettingsThatCouldNotBeReadAreKeptBesideTheNewOnes) {
  // The quotes around the 1 are what breaks the file: x has to be a number.
  const std::string broken = R"({"server":"https://a.ru","window":{"x":"1"}})";
  ASSERT_TRUE(sys::CreateDirs(sys::DirName(a.files.cfgPath)).ok());
  ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath, broken).ok());
  // An earlier kept file is in the way. A plain file under that name is replaced, unlike the
  // folder in the test above, which blocked the rename.
  ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath + ".bad", "older").ok());
  a.loadConfig();
  EXPECT_EQ(a.cfg.Server, "");
  EXPECT_EQ(log().back().rfind("настройки не прочитаны (", 0), 0u);
  // Untouched until something is saved; then kept as .bad.
  EXPECT_EQ(sys::ReadFile(a.files.cfgPath).data, broken);
  a.saveConfig();
  EXPECT_EQ(sys::ReadFile(a.files.cfgPath + ".bad").data, broken);
  EXPECT_EQ(saved(), conf::EncodeConfig(a.cfg));
  // The second save must not move again: the settings file is a good one by now, and moving it
  // would replace the kept original.
  a.saveConfig();
  EXPECT_EQ(sys::ReadFile(a.files.cfgPath + ".bad").data, broken);
}

}  // namespace
