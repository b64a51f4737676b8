/*
 * Checks how policy stores become one server address, and what the program then does with it. The
 * small builders make stores by hand. The first tests feed these straight to judgePolicies, or
 * bare owner-and-mode chains to untrustedFile, and compare the verdict word for word. The fixture
 * tests put the same stores behind the fake system's policies call and drive the application:
 * applyPolicies comes first, then loadConfig, then the message loop. The table tests that need a
 * fresh program call SetUp again for each row. The last test, built outside Windows, runs the real
 * reader on a scratch file.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <optional>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/fakes.h"
#include "cmd/admin/testing.h"
#include "internal/browser/host_fake.h"
#include "internal/sys/files.h"
#include "internal/win/desktop_fake.h"

namespace {

using sys::JoinPath;

// These serve both as the place a store claims to come from and as the text expected in sources,
// reasons and log lines. No registry or file is opened under them here.
constexpr char kMachine[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Tarvena\\Admin";
constexpr char kUser[] = "HKEY_CURRENT_USER\\SOFTWARE\\Policies\\Tarvena\\Admin";
constexpr char kFile[] = "/etc/tarvena-admin/policy.json";

// Marks the key as present even when the list is empty, so a key that exists without values
// differs from one that is absent.
policyStore key(const char* where, std::vector<policyStore::value> values) {
  policyStore s;
  s.where = where;
  s.present = true;
  s.values = std::move(values);
  return s;
}
policyStore machine(std::vector<policyStore::value> values) { return key(kMachine, values); }
policyStore user(std::vector<policyStore::value> values) { return key(kUser, values); }
// The empty third field is the type name. The registry reader leaves it empty for plain text and
// fills it for another type, which is what makes a value wrong.
policyStore::value server(const std::string& text) { return {"Server", text, ""}; }

// A policy file where only root may change it: itself, /etc and /.
policyStore file(const std::string& content) {
  policyStore s;
  s.kind = policyStore::Kind::File;
  s.where = kFile;
  s.present = true;
  s.content = content;
  // The order matters: the file, its own folder, then each folder up to the root, as
  // readPolicyFile lists them. A test that loosens chain[1] therefore loosens the folder that
  // holds the file.
  s.chain = {{kFile, 0, 0644}, {"/etc/tarvena-admin", 0, 0755}, {"/etc", 0, 0755}, {"/", 0, 0755}};
  return s;
}

// Each row expects either a server with its source, or a wrong name with a reason, or nothing at
// all. The order of the stores is the order of precedence, the machine's before the user's.
TEST(Policies, TheMachineWinsAndWrongValuesAreNamedInTheAddressRulesWords) {
  // Taken from the address rules themselves, so the policy must give the same words as they do,
  // however those are worded.
  const std::string noPort = conf::NormalizeServer("https://a.ru:0").error;
  struct Case {
    const char* name;
    std::vector<policyStore> stores;
    std::string server, source;     // when the policies hold
    std::string wrongName, reason;  // when one is wrong
  };
  // The value stays in the store on purpose: the row expects an empty verdict, which holds if the
  // judge passes over a store that is not present without looking at its values.
  policyStore absent = machine({server("x")});
  absent.present = false;
  const Case cases[] = {
      {"none", {}, "", "", "", ""},
      {"keys without values", {machine({}), user({})}, "", "", "", ""},
      {"absent keys", {absent}, "", "", "", ""},
      {"machine",
       {machine({server("Panel.Example:443/x")}), user({})},
       "https://panel.example",
       kMachine,
       "",
       ""},
      {"user", {machine({}), user({server("srv01")})}, "http://srv01", kUser, "", ""},
      {"both: the machine wins",
       {machine({server("a.ru")}), user({server("b.ru")})},
       "https://a.ru",
       kMachine,
       "",
       ""},
      {"the name in other letter case",
       {machine({{"SERVER", "a.ru", ""}})},
       "https://a.ru",
       kMachine,
       "",
       ""},
      {"a wrong user value under a machine value",
       {machine({server("a.ru")}), user({{"Server", "", "REG_DWORD"}})},
       "https://a.ru",
       kMachine,
       "",
       ""},
      {"a wrong machine value over a good user value",
       {machine({server("ftp://a.ru")}), user({server("b.ru")})},
       "",
       "",
       "Server",
       "Адрес должен начинаться с https:// или http://"},
      {"empty", {machine({server("")})}, "", "", "Server", "Укажите адрес сервера"},
      {"blank inside",
       {user({server("a .ru")})},
       "",
       "",
       "Server",
       "В адресе не должно быть пробелов"},
      {"port", {user({server("https://a.ru:0")})}, "", "", "Server", noPort},
      {"user information",
       {machine({server("https://me@a.ru")})},
       "",
       "",
       "Server",
       "Уберите из адреса имя пользователя и пароль — вход выполняется в самой программе"},
      {"no host",
       {machine({server("https://")})},
       "",
       "",
       "Server",
       conf::NormalizeServer("https://").error},
      {"bad host",
       {machine({server("https://a..ru")})},
       "",
       "",
       "Server",
       "Имя сервера записано с ошибкой"},
      {"a number in the registry",
       {machine({{"Server", "", "REG_DWORD"}})},
       "",
       "",
       "Server",
       "значение должно быть строкой (REG_SZ), а записано как REG_DWORD"},
      {"an expandable text",
       {user({{"Server", "", "REG_EXPAND_SZ"}})},
       "",
       "",
       "Server",
       "значение должно быть строкой (REG_SZ), а записано как REG_EXPAND_SZ"},
      {"file", {file(R"({"Server": "https://a.ru:8443/"})")}, "https://a.ru:8443", kFile, "", ""},
      {"file with a byte-order mark",
       {file("\xEF\xBB\xBF{\"server\": \"a.ru\"}")},
       "https://a.ru",
       kFile,
       "",
       ""},
      {"file, the later member counts",
       {file(R"({"Server": "ftp://x", "server": "a.ru"})")},
       "https://a.ru",
       kFile,
       "",
       ""},
      {"file, empty object", {file("{}")}, "", "", "", ""},
      {"file, a number",
       {file(R"({"Server": 8443})")},
       "",
       "",
       "Server",
       "значение должно быть строкой, а записано число"},
      {"file, null",
       {file(R"({"Server": null})")},
       "",
       "",
       "Server",
       "значение должно быть строкой, а записано null"},
      {"file, an array", {file(R"(["a.ru"])")}, "", "", "", "в файле должен быть объект JSON"},
      {"file, not JSON",
       {file("Server=a.ru")},
       "",
       "",
       "",
       "неверный JSON: JSON: неожиданный символ 'S' (смещение 0)"},
      {"file, empty",
       {file("")},
       "",
       "",
       "",
       "неверный JSON: JSON: неожиданный конец текста (смещение 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    policyVerdict v = judgePolicies(c.stores);
    // Both stay empty in a row with a wrong policy, so no half-accepted address can go on to the
    // program.
    EXPECT_EQ(v.server, c.server);
    EXPECT_EQ(v.source, c.source);
    // The reason decides whether a verdict is wrong, not the name: a file that is not JSON, or not
    // an object, is wrong as a whole and has a reason but no name.
    EXPECT_EQ(v.wrong(), !c.reason.empty());
    EXPECT_EQ(v.wrongName, c.wrongName);
    EXPECT_EQ(v.reason, c.reason);
    // Notes are for what is skipped without stopping the start. None of these rows has an unknown
    // name or a store to be ignored, so a note here would be noise in the log.
    EXPECT_TRUE(v.notes.empty()) << testing::PrintToString(v.notes);
  }
}

// For a file, trouble with the whole of it stops the start. The next test shows the gentler
// treatment of a registry key that cannot be read.
TEST(Policies, AFileTooLargeOrUnreadableIsWrongWhole) {
  policyStore big = file("{\"Server\": \"a.ru\"" + std::string(kPolicyFileLimit, ' ') + "}");
  // This is the most the reader hands over for a file of any greater size. The cut also removes
  // the closing brace, so the text is no longer valid JSON; the expected reason speaks of the
  // size, hence the size is judged before the text is parsed.
  big.content.resize(kPolicyFileLimit + 1);
  policyVerdict v = judgePolicies({big});
  EXPECT_EQ(v.reason, "файл больше 64 КиБ");
  EXPECT_EQ(v.wrongWhere, kFile);
  EXPECT_EQ(v.wrongName, "");

  // Exactly at the bound it is read.
  policyStore full = file("{\"Server\": \"a.ru\"}");
  // Spaces after the object are allowed in JSON, so the text grows to the exact limit and keeps
  // its meaning.
  full.content += std::string(kPolicyFileLimit - full.content.size(), ' ');
  EXPECT_EQ(judgePolicies({full}).server, "https://a.ru");

  // Empty content would be a JSON error of its own. The reason expected below names the read
  // failure, so that must be looked at before the content.
  policyStore unreadable = file("");
  unreadable.failure = "Отказано в доступе";
  EXPECT_EQ(judgePolicies({unreadable}).reason, "файл не читается: Отказано в доступе");
}

// Three things lead to a note and not to a wrong verdict: a registry key that could not be read, a
// policy name the program does not know, and a file that others than root may change.
TEST(Policies, WhatCannotBeTrustedOrIsUnknownIsLoggedAndIgnored) {
  policyStore denied = machine({server("a.ru")});
  denied.failure = "Отказано в доступе.";
  policyStore others = file(R"({"Server": "a.ru"})");
  // Adds the write bit for the group to the file's own folder (0755 becomes 0775). The file itself
  // stays closed.
  others.chain[1].mode = 0775;
  // The unreadable machine key comes first but is counted as missing, so the user's address is
  // taken. The last store repeats the unknown name in other letters and with a non-text type, yet
  // two notes are expected, not three.
  policyVerdict v = judgePolicies({denied, user({server("b.ru"), {"Proxy", "x", ""}}),
                                   key(kMachine, {{"proxy", "", "REG_DWORD"}})});
  EXPECT_EQ(v.server, "https://b.ru");
  EXPECT_EQ(v.notes, (std::vector<std::string>{
                         "политики в " + std::string(kMachine) +
                             " не прочитаны (Отказано в доступе.) — считаем, что их нет",
                         "политика \"Proxy\" в " + std::string(kUser) +
                             " этой версии программы неизвестна — пропущена"}));
  // The address in this file is good, and still nothing is taken from it: the verdict is neither
  // wrong nor filled, and the start goes on as if there were no policy.
  v = judgePolicies({others});
  EXPECT_FALSE(v.wrong());
  EXPECT_EQ(v.server, "");
  EXPECT_EQ(v.notes, std::vector<std::string>{"файл политик " + std::string(kFile) +
                                              " не действует: папка /etc/tarvena-admin может "
                                              "изменить не только root (права 775)"});
}

// The function answers with an empty text when the chain is acceptable, or else with the reason.
TEST(Policies, OnlyRootMayChangeTheFileAndTheFoldersAboveIt) {
  using link = policyStore::link;
  struct Case {
    const char* name;
    std::vector<link> chain;
    std::string why;
  };
  // The file and its own folder are held to the strict rule: root's, with no write bit for group
  // or others. Folders further up may be open to all if they are root's and have the sticky bit,
  // as it keeps others from renaming or removing entries that are not theirs. The message leaves
  // that bit out: 01777 is shown as 777.
  const Case cases[] = {
      {"root's, closed", {{"/p/f", 0, 0644}, {"/p", 0, 0755}, {"/", 0, 0755}}, ""},
      {"read-only for all", {{"/p/f", 0, 0444}, {"/p", 0, 0555}, {"/", 0, 0755}}, ""},
      {"a user's file",
       {{"/p/f", 1000, 0644}, {"/p", 0, 0755}},
       "файл принадлежит не root (пользователю 1000)"},
      {"group may write the file",
       {{"/p/f", 0, 0664}, {"/p", 0, 0755}},
       "файл может изменить не только root (права 664)"},
      {"others may write the file",
       {{"/p/f", 0, 0646}, {"/p", 0, 0755}},
       "файл может изменить не только root (права 646)"},
      {"a user's folder",
       {{"/p/f", 0, 0644}, {"/p", 1000, 0755}, {"/", 0, 0755}},
       "папка /p принадлежит не root (пользователю 1000)"},
      {"its own folder open even with the sticky bit",
       {{"/p/f", 0, 0644}, {"/p", 0, 01777}, {"/", 0, 0755}},
       "папка /p может изменить не только root (права 777)"},
      {"a shared sticky folder above",
       {{"/t/p/f", 0, 0644}, {"/t/p", 0, 0755}, {"/t", 0, 01777}},
       ""},
      {"an open folder above",
       {{"/t/p/f", 0, 0644}, {"/t/p", 0, 0755}, {"/t", 0, 0777}},
       "папка /t может изменить не только root (права 777)"},
      {"a user's sticky folder above",
       {{"/t/p/f", 0, 0644}, {"/t/p", 0, 0755}, {"/t", 5, 01777}},
       "папка /t принадлежит не root (пользователю 5)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(untrustedFile(c.chain), c.why) << c.name;
  }
}

// --- the application under a policy ---

struct exited {
  // Thrown by the fake exit, so that a call which would end the program unwinds into the test and
  // does not end the test process.
  int code;
};

// An application on fakes, with its files in a scratch folder and its policies taken from stores.
// Fill stores before applyPolicies is called; SetUp does not clear it or queries, so a table row
// must assign its own stores.
class PolicyApp : public ::testing::Test {
 protected:
  // Returned whatever name the program asks for, so the tests do not compete for the lock of a
  // program that is running on the same machine.
  static constexpr const char* kTestMutex = "Local\\Tarvena.PolicyTest";

  void SetUp() override {
    // Everything is put back by assignment because SetUp also runs in the middle of a test, once
    // for each row, where members would otherwise carry over from the row before.
    a = app();
    desktop = win::FakeDesktop();
    host = nullptr;
    // Outlives the fixture objects, so every call gets a folder of its own even when the test name
    // is the same, and one row cannot read the files of another.
    static int runs = 0;
    std::string root = scratchFolder(
        "policy", std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                      "-" + std::to_string(++runs));
    sys::CreateDirs(root);
    // The folder for the settings is not made here. writeSettings makes it, and a test that skips
    // that step starts with no settings file.
    a.files.cfgPath = JoinPath(JoinPath(root, "cfg"), "config.json");
    a.files.dataDir = JoinPath(root, "data");
    a.files.logPath = JoinPath(a.files.dataDir, "admin.log");
    a.files.exeDir = JoinPath(root, "exe");
    a.files.exePath = JoinPath(a.files.exeDir, "TarvenaAdmin.exe");
    sys::CreateDirs(a.files.exeDir);
    // What an earlier run of the tests left.
    for (const std::string& f :
         {a.files.cfgPath, a.files.logPath, JoinPath(a.files.exeDir, "server.txt")}) {
      sys::RemoveFile(f);
    }
    a.openLog();
    // The address of host is passed, not its value, because host is still null here. This goes
    // before the assignments below so that they have the last word.
    useFakes(a, desktop, &host);
    a.os.exit = [](int code) { throw exited{code}; };
    a.os.createMutex = [](std::string_view) { return sys::CreateNamedMutex(kTestMutex); };
    // Counts the lookups, so a test can prove that a start was stopped before the browser runtime
    // was even searched for.
    a.os.queryRuntime = [this] {
      ++queries;
      return browser::RuntimeQuery{"120.0.2210.91", ""};
    };
    a.os.sleep = [](std::uint32_t) {};
    a.os.edgePath = [] { return std::string(); };
    // Reads stores at the time of the call, so a test may fill it after SetUp has run.
    a.os.policies = [this] { return stores; };
    a.token = kToken;
  }
  void TearDown() override { a.os.log->close(); }

  void writeSettings(const std::string& data) {
    ASSERT_TRUE(sys::CreateDirs(sys::DirName(a.files.cfgPath)).ok());
    ASSERT_TRUE(sys::WriteFileSync(a.files.cfgPath, data).ok());
  }
  // No value means the file could not be read, which lets a test tell settings that were not
  // written from settings that are empty.
  std::optional<std::string> settings() {
    sys::ReadResult r = sys::ReadFile(a.files.cfgPath);
    if (!r.ok()) return std::nullopt;
    return r.data;
  }
  std::vector<std::string> log() { return logMessages(a.files.logPath); }
  // The rest goes in as raw JSON after the token, so it must begin with a comma, as in
  // ,"server":"b.ru". Without it the message holds just the type and the token.
  std::string message(const std::string& type, const std::string& rest = "") {
    return R"({"type":")" + type + R"(","token":")" + kToken + "\"" + rest + "}";
  }

  // The program in its message loop under the policies, from start-up.
  void runUnderPolicy() {
    // Policies go before the settings: loadConfig has to know whether the server is already fixed
    // when it chooses among the other sources.
    ASSERT_TRUE(a.applyPolicies());
    a.loadConfig();
    // Set by hand in place of the lookup that a full start makes.
    a.runtime = "120.0.2210.91";
    a.run();
    // Drops what start-up itself did, so a test can compare the calls that follow with an exact
    // list. From here on host must be set, which holds once run has returned.
    desktop.calls.clear();
    host->calls.clear();
  }

  app a;
  win::FakeDesktop desktop;
  // Not owned here. It is null after SetUp and is filled through the pointer given to useFakes.
  browser::FakeBrowserHost* host = nullptr;
  std::vector<policyStore> stores;
  int queries = 0;
};

// The order proved by the rows is machine policy, user policy, command line, the user's settings,
// then the preset beside the program.
TEST_F(PolicyApp, ThePolicyServerComesFirstAndTheStartLineNamesEachSource) {
  // Kept as exact text, since the rows under a policy compare the file byte for byte to show that
  // it was not rewritten.
  const std::string own = "{\n  \"server\": \"https://own.ru\",\n  \"view\": \"full\"\n}\n";
  struct Case {
    const char* name;
    std::vector<policyStore> stores;
    bool settings, preset;
    std::string commandLine;
    std::string want, from;
  };
  const Case cases[] = {
      {"nothing", {}, false, false, "", "", ""},
      {"settings", {}, true, false, "", "https://own.ru", "настроек"},
      {"preset", {}, false, true, "", "https://preset.ru", "server.txt"},
      {"settings over preset", {}, true, true, "", "https://own.ru", "настроек"},
      {"command line", {}, true, true, "cmd.ru", "https://cmd.ru", "командной строки"},
      {"machine",
       {machine({server("m.ru")}), user({})},
       false,
       false,
       "",
       "https://m.ru",
       std::string("политики ") + kMachine},
      {"machine over everything",
       {machine({server("m.ru")}), user({})},
       true,
       true,
       "cmd.ru",
       "https://m.ru",
       std::string("политики ") + kMachine},
      {"user over everything",
       {machine({}), user({server("u.ru")})},
       true,
       true,
       "cmd.ru",
       "https://u.ru",
       std::string("политики ") + kUser},
      {"user over a rejected command line",
       {user({server("u.ru")})},
       true,
       false,
       "http://",
       "https://u.ru",
       std::string("политики ") + kUser},
      {"user over the preset",
       {user({server("u.ru")})},
       false,
       true,
       "",
       "https://u.ru",
       std::string("политики ") + kUser},
      {"both",
       {machine({server("m.ru")}), user({server("u.ru")})},
       true,
       true,
       "cmd.ru",
       "https://m.ru",
       std::string("политики ") + kMachine},
      {"file",
       {file(R"({"Server": "f.ru"})")},
       true,
       true,
       "cmd.ru",
       "https://f.ru",
       std::string("политики ") + kFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application and folder for the row. The files and options below must be set after
    // this, or they would belong to the row before.
    SetUp();
    stores = c.stores;
    if (c.settings) writeSettings(own);
    if (c.preset) {
      ASSERT_TRUE(sys::WriteFileSync(JoinPath(a.files.exeDir, "server.txt"), "preset.ru\n").ok());
    }
    a.opt.server = c.commandLine;
    ASSERT_TRUE(a.applyPolicies());
    a.loadConfig();
    EXPECT_EQ(a.cfg.Server, c.want);
    // With no source the last part of the line is left out, so the first row ends after the view.
    EXPECT_EQ(a.startLine(), "запуск 1.0.0, сервер \"" + c.want + "\", вид full" +
                                 (c.from.empty() ? "" : ", адрес из " + c.from));
    const bool fixed = !c.stores.empty() && c.from.starts_with("политики");
    if (fixed) {
      // Neither the preset nor the command line reaches the settings, and
      // the command line is not even judged: one line, no box.
      EXPECT_EQ(settings(), c.settings ? std::optional<std::string>(own) : std::nullopt);
      EXPECT_EQ(log(), c.commandLine.empty()
                           ? std::vector<std::string>{}
                           : std::vector<std::string>{"адрес из командной строки не взят: сервер "
                                                      "закреплён политикой администратора"});
      EXPECT_EQ(a.rejectedServer, "");
    }
    EXPECT_EQ(desktop.Count("box"), 0) << desktop.Calls();
    // TearDown closes the log of the last row, so each earlier one is closed here before SetUp
    // replaces the application.
    a.os.log->close();
    sys::RemoveFile(a.files.cfgPath);
    sys::RemoveFile(JoinPath(a.files.exeDir, "server.txt"));
  }
}

// A wrong policy must not fall back to any other source, since that would let a user work around
// the administrator by way of a typing error.
TEST_F(PolicyApp, AWrongPolicyIsShownLoggedAndEndsTheStartWithCodeOne) {
  struct Case {
    const char* name;
    std::vector<policyStore> stores;
    std::string box, line;
  };
  const std::string end = "\n\nПрограмма не запущена. Сообщите об этом администратору.";
  // The box and the log carry the same reason in different frames: the box ends it with a full
  // stop and gives the place on a line of its own, the log puts the place in brackets before it.
  const Case cases[] = {
      {"a wrong address",
       {machine({server("https://a.ru:99999")}), user({server("b.ru")})},
       "Политика администратора «Server» задана с ошибкой: Порт должен быть числом от 1 до "
       "65535.\n\n" +
           std::string(kMachine) + end,
       "неверная политика Server (" + std::string(kMachine) +
           "): Порт должен быть числом от 1 до 65535 — программа не запущена"},
      {"a wrong type",
       {machine({}), user({{"Server", "", "REG_BINARY"}})},
       "Политика администратора «Server» задана с ошибкой: значение должно быть строкой "
       "(REG_SZ), а записано как REG_BINARY.\n\n" +
           std::string(kUser) + end,
       "неверная политика Server (" + std::string(kUser) +
           "): значение должно быть строкой (REG_SZ), а записано как REG_BINARY — программа не "
           "запущена"},
      {"a file that is no object",
       {file("\"a.ru\"")},
       "Файл политик администратора записан с ошибкой: в файле должен быть объект JSON.\n\n" +
           std::string(kFile) + end,
       "неверный файл политик (" + std::string(kFile) +
           "): в файле должен быть объект JSON — программа не запущена"},
  };
  const std::string own = R"({"server":"https://own.ru","view":"compact"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    stores = c.stores;
    // Settings, preset and command line all offer a usable address, so a start that ends here
    // shows that none of them was taken as a substitute.
    writeSettings(own);
    ASSERT_TRUE(sys::WriteFileSync(JoinPath(a.files.exeDir, "server.txt"), "preset.ru\n").ok());
    a.opt = parseArgs({"--server=cmd.ru", "--full"});
    // The code is returned, not passed to the fake exit; a call to that would throw and fail the
    // test.
    EXPECT_EQ(a.startUp(), 1);
    EXPECT_EQ(desktop.Count("box"), 1) << desktop.Calls();
    EXPECT_TRUE(desktop.Saw("box owner 0 error ok title Тарвена: Админка text " + c.box))
        << desktop.Calls();
    // The whole log is compared, so the usual start line must be absent too.
    EXPECT_EQ(log(), std::vector<std::string>{c.line});
    // The user's settings are as they were, and nothing else was started.
    EXPECT_EQ(settings(), own);
    // Together with the checks below this shows how early the start ends: no lookup of the
    // runtime, no message loop, and the lock for a single instance not held.
    EXPECT_EQ(queries, 0);
    EXPECT_FALSE(desktop.Saw("message loop"));
    EXPECT_FALSE(a.mutex.Held());
  }
}

// The address from the policy is used for the running program alone, while the file must keep the
// user's own through every later save.
TEST_F(PolicyApp, TheUsersOwnServerStaysInTheFileThroughTogglesAndTheClose) {
  // The file as the program writes it, with the placement the window has.
  desktop.placement = {10, 20, 810, 620, false, true};
  conf::Config own;
  own.Server = "https://own.ru";
  own.View = conf::View::Full;
  // The settings hold a size where the window gives its edges: 810 - 10 = 800 wide and 620 - 20 =
  // 600 high. The numbers must agree, or the last comparison with the first text would fail.
  own.Window = conf::Placement{10, 20, 800, 600, false};
  const std::string before = conf::EncodeConfig(own);
  writeSettings(before);
  stores = {machine({server("m.ru")})};
  runUnderPolicy();
  EXPECT_EQ(a.cfg.Server, "https://m.ru");
  EXPECT_EQ(host->calls.size(), 0u);

  a.toggleView();
  // The page comes from the policy's server, with /m for the compact view, while the file checked
  // next has the new view beside the user's own address.
  EXPECT_EQ(host->calls, std::vector<std::string>{"navigate https://m.ru/m"});
  own.View = conf::View::Compact;
  EXPECT_EQ(settings(), conf::EncodeConfig(own));
  a.toggleView();
  a.saveWindow();
  // Two toggles bring the view back to full and the window has not moved, so the file must be the
  // same to the byte.
  EXPECT_EQ(settings(), before);
  // Lifting the policy brings the user's server back.
  EXPECT_EQ(conf::Load(a.files.cfgPath).cfg.Server, "https://own.ru");
}

TEST_F(PolicyApp, NoRoadLeadsToTheSetupPage) {
  // Asks for the setup page outright, as the strongest wish a user can state at the start.
  a.opt.setup = true;
  stores = {user({server("u.ru")})};
  ASSERT_TRUE(a.applyPolicies());
  a.loadConfig();
  a.run();
  // --setup opens the panel.
  EXPECT_TRUE(host->Saw("navigate https://u.ru/")) << host->Calls();
  EXPECT_EQ(a.nav.page, Page::Panel);
  // The command stays in the menu, greyed, once it is there.
  std::vector<std::string> menu;
  // Uses the calls from start-up, which is why this test does not go through runUnderPolicy: that
  // would have cleared them. The order counts as well, the item being added before it is greyed.
  for (const std::string& call : desktop.calls) {
    if (call.starts_with("menu item 4112") || call == "enable 4112 off") menu.push_back(call);
  }
  EXPECT_EQ(menu, (std::vector<std::string>{"menu item 4112 Адрес сервера…", "enable 4112 off"}));

  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> wantHost, wantLog;
  };
  const std::string refused =
      "команда \"connect\" отклонена: сервер закреплён политикой администратора";
  // The rows share one running application and are not set up anew, so they depend on their order.
  // The last two set the page by hand to reach states that the program should not get into under a
  // policy. A setup message is dropped silently, a connect message with a line in the log.
  const Case cases[] = {
      {"the menu command", [&] { EXPECT_TRUE(desktop.handlers.onCommand(kCmdServer)); }, {}, {}},
      {"the setup message",
       [&] {
         a.onMessage({message("setup"), "about:blank"});
       },
       {},
       {}},
      {"the connect message",
       [&] {
         a.onMessage({message("connect", R"(,"server":"b.ru","view":"compact")"), "about:blank"});
       },
       {},
       {refused}},
      {"a reload before any page",
       [&] {
         a.nav.page = Page::None;
         a.reload();
       },
       {"navigate https://u.ru/"},
       {}},
      {"a reload of the setup page, should one show",
       [&] {
         a.nav.page = Page::Setup;
         a.reload();
       },
       {"navigate https://u.ru/"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host->calls.clear();
    // The log grows over all rows, so its length is taken before the action and just the lines
    // added after it are compared.
    std::size_t logged = log().size();
    c.act();
    EXPECT_EQ(host->calls, c.wantHost);
    std::vector<std::string> now = log();
    EXPECT_EQ(std::vector<std::string>(now.begin() + static_cast<long>(logged), now.end()),
              c.wantLog);
    EXPECT_EQ(a.cfg.Server, "https://u.ru");
    EXPECT_NE(a.nav.page, Page::Setup);
  }
  // No settings file came into being, so the refused connect saved neither its address nor its
  // view.
  EXPECT_EQ(settings(), std::nullopt);
}

TEST_F(PolicyApp, TheOfflinePageOffersNoOtherAddressAndTheAboutBoxSaysWhy) {
  stores = {machine({server("m.ru")})};
  runUnderPolicy();
  a.showOffline("сервер не отвечает", "");
  // Stops the test here if there is no call, because the next check reads the first element.
  ASSERT_EQ(host->calls.size(), 1u);
  // The page learns from "fixed" that the address cannot be changed, and so knows not to offer
  // another.
  EXPECT_NE(host->calls[0].find(R"("retry":15,"fixed":true})"), std::string::npos)
      << host->calls[0];

  desktop.handlers.onCommand(kCmdAbout);
  EXPECT_EQ(desktop.Count("box"), 1) << desktop.Calls();
  // One unbroken piece of text is searched for, so the line about the administrator must stand
  // right between the server and the view.
  EXPECT_NE(desktop.Calls().find("\nСервер: https://m.ru\nАдрес сервера закрепил "
                                 "администратор.\nВид: полная версия\n"),
            std::string::npos)
      << desktop.Calls();
}

#ifndef _WIN32
TEST(PolicyFile, TheReaderReportsTheBytesAndWhoMayChangeThem) {
  const std::string dir = scratchFolder("policy", "file");
  ASSERT_TRUE(sys::CreateDirs(dir).ok());
  const std::string path = JoinPath(dir, "policy.json");
  sys::RemoveFile(path);

  // A missing file is a normal answer, not a failure: one store comes back with its kind and place
  // filled in and present left false.
  std::vector<policyStore> got = readPolicyFile(path);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].present);
  EXPECT_EQ(got[0].where, path);
  EXPECT_EQ(got[0].kind, policyStore::Kind::File);
  // A path whose parent is missing as well counts as absent in the same way.
  EXPECT_FALSE(readPolicyFile(JoinPath(path, "below"))[0].present);

  ASSERT_TRUE(sys::WriteFileSync(path, R"({"Server": "a.ru"})").ok());
  // The modes are set explicitly because those given at creation depend on the umask of whoever
  // runs the tests.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0750), 0);
  got = readPolicyFile(path);
  ASSERT_TRUE(got[0].present);
  EXPECT_EQ(got[0].failure, "");
  EXPECT_EQ(got[0].content, R"({"Server": "a.ru"})");
  // At least the file, its folder and the root must be there. How many lie between depends on
  // where the scratch folder is.
  ASSERT_GE(got[0].chain.size(), 3u);
  EXPECT_EQ(got[0].chain[0].path, path);
  EXPECT_EQ(got[0].chain[0].owner, static_cast<std::uint32_t>(getuid()));
  EXPECT_EQ(got[0].chain[0].mode, 0640u);
  EXPECT_EQ(got[0].chain[1].path, dir);
  EXPECT_EQ(got[0].chain[1].mode, 0750u);
  EXPECT_EQ(got[0].chain.back().path, "/");

  // One byte past the bound is enough to refuse it.
  ASSERT_TRUE(sys::WriteFileSync(path, std::string(3 * kPolicyFileLimit, ' ')).ok());
  // The reader takes 8192 bytes at a time and stops once it is past the limit. At 64 KiB the ninth
  // read brings 73728 bytes, which are then cut to 65537.
  EXPECT_EQ(readPolicyFile(path)[0].content.size(), kPolicyFileLimit + 1);

  // A folder in the file's place cannot be read as one.
  sys::RemoveFile(path);
  // A folder can be opened for reading, so the open succeeds and it is the check of the file type
  // that turns it down. The store is present with a failure, not absent.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  got = readPolicyFile(path);
  EXPECT_TRUE(got[0].present);
  EXPECT_EQ(got[0].failure, "это не обычный файл");
  // Removed so that the next run does not find a folder where it wants to write the file.
  rmdir(path.c_str());
}
#endif

}  // namespace
