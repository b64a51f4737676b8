/*
 * Checks how settings text is decoded, encoded, saved and loaded, and how the server address file
 * is read. The decoding tests hand text straight to DecodeConfig, and a failure must leave a
 * default Config beside a non-empty error. The file tests go through Save and Load in a folder
 * from scratch() and compare the raw bytes on disk with EncodeConfig or a literal. Expected
 * records come from make(), which stores the server as given, so expectations have to be spelled
 * in normal form. Scratch folders are not emptied between runs, so a test that needs a file to be
 * absent has to remove it or never create it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "internal/conf/conf.h"
#include "internal/sys/files.h"

namespace {

using conf::Config;
using conf::DecodeConfig;
using conf::Placement;

// A scratch folder per test, below the one ctest hands us.
std::string scratch(const char* name) {
  // An unset and an empty variable are treated alike: both fall back to conf_test.tmp, relative to
  // the current directory.
  const char* base = std::getenv("TARVENA_TEST_TMP");
  std::string dir = sys::JoinPath(base && *base ? base : "conf_test.tmp", name);
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so compiles only
  // in functions returning void. If the folder cannot be made, the test is marked failed but still
  // runs on with the path.
  EXPECT_TRUE(sys::CreateDirs(dir).ok());
  return dir;
}

Config make(std::string server, std::string view, std::optional<Placement> window = std::nullopt) {
  Config c;
  c.Server = std::move(server);
  c.View = conf::ParseView(view);
  c.Window = window;
  return c;
}

TEST(DecodeConfig, ReadingRules) {
  const struct {
    std::string in;
    Config want;
  } cases[] = {
      {"{}", make("", "full")},
      {" \r\n\t{ }\n", make("", "full")},
      // A bare null decodes to nothing: empty settings, as for a member.
      {"null", make("", "full")},
      {R"({"server":"https://panel.example","view":"compact"})",
       make("https://panel.example", "compact")},
      {R"({"SERVER":"https://panel.example"})", make("https://panel.example", "full")},
      {R"({"Server":"srv01","VIEW":"Mobile"})", make("http://srv01", "compact")},
      {R"({"view":"Компактный"})", make("", "compact")},
      {R"({"view":"mobile"})", make("", "compact")},
      {R"({"view":"полный"})", make("", "full")},
      {R"({"view":""})", make("", "full")},
      // Stored servers are brought into normal form; rejected ones are dropped.
      {R"({"server":"HTTPS://Panel.Example:443/admin?x#y"})",
       make("https://panel.example", "full")},
      {R"({"server":"ftp://panel.example"})", make("", "full")},
      {R"({"server":"a\u003cb.example"})", make("", "full")},
      {R"({"server":""})", make("", "full")},
      // The later of two members wins; null leaves server and view alone.
      {R"({"server":"a.example","Server":"b.example"})", make("https://b.example", "full")},
      {R"({"server":"a.example","server":null})", make("https://a.example", "full")},
      {R"({"view":"compact","view":null})", make("", "compact")},
      {R"({"view":null})", make("", "full")},
      // Unknown members of any kind are ignored.
      {R"({"extra":[1,{"a":null,"b":[true,"x"]}],"server":"srv01","z":1.5e300})",
       make("http://srv01", "full")},
      {R"({"window":{"x":1,"y":-2,"w":800,"h":600,"max":true}})",
       make("", "full", Placement{1, -2, 800, 600, true})},
      {R"({"window":{}})", make("", "full", Placement{})},
      {R"({"window":{"X":5,"MAX":true,"other":"text"}})",
       make("", "full", Placement{5, 0, 0, 0, true})},
      {R"({"window":{"x":null,"max":null}})", make("", "full", Placement{})},
      {R"({"window":{"x":-2147483648,"y":2147483647,"w":-0}})",
       make("", "full", Placement{INT32_MIN, INT32_MAX, 0, 0, false})},
      {R"({"window":{"x":1,"x":2}})", make("", "full", Placement{2, 0, 0, 0, false})},
      {R"({"window":null})", make("", "full")},
      {R"({"window":{"x":5},"window":null})", make("", "full")},
      // A later window replaces the earlier one whole.
      {R"({"window":{"x":5},"window":{"y":6}})", make("", "full", Placement{0, 6, 0, 0, false})},
      // As saved by editors that write a byte-order mark.
      {"\xEF\xBB\xBF{\"server\":\"https://panel.example\",\"view\":\"compact\"}",
       make("https://panel.example", "compact")},
  };
  for (const auto& c : cases) {
    const conf::LoadResult r = DecodeConfig(c.in);
    // Comparing with the empty string instead of asking ok() makes a failing row print the error
    // it got.
    EXPECT_EQ(r.error, "") << c.in;
    EXPECT_EQ(r.cfg, c.want) << c.in;
  }
}

// Covers text that is no JSON as well as valid JSON of the wrong shape, such as a number for the
// server or 1.0 for a coordinate. The limits are tight: 2147483648 is refused here, while
// -2147483648 and 2147483647 are accepted in the reading rules.
TEST(DecodeConfig, RejectsTheWholeFile) {
  // The last two rows pass an explicit length because they hold zero bytes, at which a plain C
  // string would end. The 16 counts every byte of {"server":"a?b"}, with the zero byte in the
  // place of the question mark.
  const std::string bad[] = {
      "",
      "   ",
      "{",
      R"({"server":)",
      R"({"server":"a")",
      R"({"server":"a",})",
      R"({'server':'a'})",
      "{}x",
      "{}{}",
      "{} null",
      // One byte-order mark is read past; a second one is not.
      "\xEF\xBB\xBF\xEF\xBB\xBF{}",
      "\xEF\xBB{}",
      "[]",
      "\"text\"",
      "1",
      "true",
      R"({"server":1})",
      R"({"server":true})",
      R"({"server":{}})",
      R"({"server":["x"]})",
      R"({"view":[]})",
      R"({"view":1})",
      R"({"window":1})",
      R"({"window":"x"})",
      R"({"window":[]})",
      R"({"window":true})",
      R"({"window":{"x":1.5}})",
      R"({"window":{"x":1.0}})",
      R"({"window":{"x":1e2}})",
      R"({"window":{"x":2147483648}})",
      R"({"window":{"y":-2147483649}})",
      R"({"window":{"w":"1"}})",
      R"({"window":{"h":{}}})",
      R"({"window":{"max":"true"}})",
      R"({"window":{"max":1}})",
      // Nothing decoded before the fault is used.
      R"({"server":"https://panel.example","view":"compact","window":{"x":1.5}})",
      R"({"server":"https://panel.example","view":"compact","window":{"x":1}, "server":2})",
      std::string("{\"server\":\"a\0b\"}", 16),
      std::string("\x00\x01\x02\xff\xfe", 5),
  };
  for (const auto& in : bad) {
    const conf::LoadResult r = DecodeConfig(in);
    EXPECT_NE(r.error, "") << in;
    // A default record is required even when good members came before the fault, so a caller never
    // sees a half-filled one.
    EXPECT_EQ(r.cfg, Config{}) << in;
  }
}

// What the log says of a file that is no JSON: the fault and where it is.
TEST(DecodeConfig, NamesTheJSONFaultAndItsPlace) {
  // Offsets in the expected messages count bytes from zero. In {"server":x} the brace is 0, the
  // quoted name 1 to 8 and the colon 9, so the x is at 10. When the text ends too early, the
  // offset equals its length.
  struct Case {
    std::string in, error;
  };
  // For a bad escape the place is its backslash, not the character that spoiled it: in {"a":"\x"}
  // that is 6. For nesting it is the first bracket too many, so 1001 brackets report offset 1000.
  const std::vector<Case> cases = {
      {"{\"server\":x}", "неверный JSON: JSON: неожиданный символ 'x' (смещение 10)"},
      {"{\"server\":\x01}", "неверный JSON: JSON: неожиданный байт 0x01 (смещение 10)"},
      {"{\"server\":", "неверный JSON: JSON: неожиданный конец текста (смещение 10)"},
      {"{\"server\":\"a", "неверный JSON: JSON: незакрытая строка (смещение 12)"},
      {"{\"a\":\"\\u00\"}",
       "неверный JSON: JSON: неверная escape-последовательность \\u (смещение 6)"},
      {"{\"a\":\"\\x\"}", "неверный JSON: JSON: неверная escape-последовательность (смещение 6)"},
      {"{\"a\":\"\t\"}", "неверный JSON: JSON: управляющий символ в строке (смещение 6)"},
      {"{a:1}", "неверный JSON: JSON: ожидалось имя члена в двойных кавычках (смещение 1)"},
      {std::string(1001, '['),
       "неверный JSON: JSON: вложенность глубже 1000 уровней (смещение 1000)"},
      {"{\"a\":-}", "неверный JSON: JSON: неверное число (смещение 5)"},
      {"{\"a\":1]", "неверный JSON: JSON: ожидалась ',' или '}' (смещение 6)"},
      {"[1}", "неверный JSON: JSON: ожидалась ',' или ']' (смещение 2)"},
      {"{} x", "неверный JSON: JSON: лишний текст после значения (смещение 3)"},
  };
  for (const auto& c : cases) {
    // The whole message is compared, so rewording an error or moving the reported position in the
    // parser means changing these rows too.
    EXPECT_EQ(DecodeConfig(c.in).error, c.error) << c.in;
  }
}

// Damaged files of every kind give empty settings and an error, never a crash.
TEST(DecodeConfig, SurvivesDamagedFiles) {
  // The sample sets every member, so that cuts and flips can land in each kind of value.
  const std::string good =
      conf::EncodeConfig(make("https://panel.example", "compact", Placement{1, 2, 3, 4, true}));
  // An ASSERT, because the damage tests below would prove nothing if the undamaged text were
  // already refused.
  ASSERT_TRUE(DecodeConfig(good).ok());

  // Every truncation short of the closing brace.
  const size_t close = good.rfind('}');
  // n stops at close, so the longest prefix holds everything but the final brace. Going one
  // further would cut off only the trailing newline and leave a valid document.
  for (size_t n = 0; n < close + 1; ++n) {
    const conf::LoadResult r = DecodeConfig(good.substr(0, n));
    EXPECT_NE(r.error, "") << n;
    EXPECT_EQ(r.cfg, Config{}) << n;
  }

  // Deep nesting, at the top and inside an unknown member.
  const std::string deep(200000, '[');
  // The first text never closes its brackets, while the next two are balanced, so their depth
  // alone must get them refused. A parser that called itself for each level could run out of stack
  // here.
  EXPECT_NE(DecodeConfig(deep).error, "");
  EXPECT_NE(DecodeConfig(deep + std::string(200000, ']')).error, "");
  EXPECT_NE(DecodeConfig("{\"x\":" + deep + std::string(200000, ']') + "}").error, "");

  // Huge: an unterminated text and a long valid one.
  const std::string big(4 << 20, 'a');
  // Four MiB of letters. The unclosed text must fail, and the closed one must come through whole,
  // since no length limit applies to the server.
  EXPECT_NE(DecodeConfig("{\"server\":\"" + big).error, "");
  const conf::LoadResult longServer = DecodeConfig("{\"server\":\"" + big + "\"}");
  EXPECT_EQ(longServer.error, "");
  EXPECT_EQ(longServer.cfg.Server, "http://" + big);

  // Byte flips of a good file: whatever comes out is either an error with
  // empty settings or settings in the forms the program relies on.
  uint32_t seed = 12345;
  // A small linear congruential generator with a fixed seed, so a failing round fails again on the
  // next run. Its arithmetic is unsigned and wraps around by definition.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    std::string s = good;
    // Changes one to three bytes, depending on i % 3. The same place may be hit twice and a byte
    // may be replaced by its own value, so a damaged text can still be a good one.
    for (int k = 0; k < 1 + i % 3; ++k) s[next() % s.size()] = static_cast<char>(next() >> 16);
    const conf::LoadResult r = DecodeConfig(s);
    // Both outcomes are allowed, because a flip inside a string or a number can leave the JSON
    // valid. The test checks only what must hold in either case.
    if (r.ok()) {
      if (!r.cfg.Server.empty()) {
        // Normalizing has to leave an accepted server unchanged. An empty server is passed over,
        // being what a missing or refused address leaves behind.
        EXPECT_EQ(conf::NormalizeServer(r.cfg.Server).server, r.cfg.Server) << s;
      }
    } else {
      EXPECT_EQ(r.cfg, Config{}) << s;
    }
  }
}

// Fixes the written bytes exactly: member order, two spaces for each level, a space after the
// colon and a newline at the end.
TEST(EncodeConfig, WrittenForm) {
  EXPECT_EQ(conf::EncodeConfig(
                make("https://panel.example", "compact", Placement{-8, 10, 1280, 720, true})),
            "{\n"
            "  \"server\": \"https://panel.example\",\n"
            "  \"view\": \"compact\",\n"
            "  \"window\": {\n"
            "    \"x\": -8,\n"
            "    \"y\": 10,\n"
            "    \"w\": 1280,\n"
            "    \"h\": 720,\n"
            "    \"max\": true\n"
            "  }\n"
            "}\n");
  // No placement: no window member.
  EXPECT_EQ(conf::EncodeConfig(make("", "full")),
            "{\n"
            "  \"server\": \"\",\n"
            "  \"view\": \"full\"\n"
            "}\n");
  EXPECT_EQ(conf::EncodeConfig(make("a<b>&\xe2\x80\xa8\xe2\x80\xa9\"\\\n/ю", "full", Placement{})),
            "{\n"
            "  \"server\": \"a\\u003cb\\u003e\\u0026\\u2028\\u2029\\\"\\\\\\n/ю\",\n"
            "  \"view\": \"full\",\n"
            "  \"window\": {\n"
            "    \"x\": 0,\n"
            "    \"y\": 0,\n"
            "    \"w\": 0,\n"
            "    \"h\": 0,\n"
            "    \"max\": false\n"
            "  }\n"
            "}\n");
}

// Holds only for servers already in normal form, since decoding normalizes them. The placement
// limits and the negative width show that numbers are carried over without being corrected.
TEST(EncodeConfig, DecodesBackToTheSameRecord) {
  const Config cases[] = {
      make("", "full"),
      make("https://panel.example", "compact"),
      make("http://[::1]:8443", "full", Placement{INT32_MIN, INT32_MAX, -1, 0, false}),
      make("https://админка.компания.рф:8443", "compact", Placement{10, 20, 1024, 768, true}),
  };
  for (const auto& c : cases) {
    const conf::LoadResult r = DecodeConfig(conf::EncodeConfig(c));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.cfg, c) << c.Server;
  }
}

// The second path lacks its parent folder as well, and both must count as a first start without
// settings. Nothing in this test may create a file in that folder, or a later run would find it.
TEST(SettingsFile, MissingFileIsNoError) {
  const std::string dir = scratch("missing");
  for (const std::string& path : {sys::JoinPath(dir, "config.json"),
                                  sys::JoinPath(sys::JoinPath(dir, "no"), "config.json")}) {
    const conf::LoadResult r = conf::Load(path);
    EXPECT_EQ(r.error, "") << path;
    EXPECT_EQ(r.cfg, Config{}) << path;
  }
}

TEST(SettingsFile, SaveReplacesThroughATemporaryFile) {
  const std::string dir = sys::JoinPath(sys::JoinPath(scratch("save"), "Tarvena"), "Admin");
  const std::string path = sys::JoinPath(dir, "config.json");
  // Clears what an earlier run left, so that the first Save creates the file and the second
  // replaces one. The result is ignored because the file may well be absent.
  sys::RemoveFile(path);

  const Config first = make("https://panel.example", "full");
  ASSERT_TRUE(first.Save(path).ok());  // makes the missing folders too
  EXPECT_EQ(sys::ReadFile(path).data, conf::EncodeConfig(first));
  // After a successful save the temporary name must be gone, which separates a rename from a copy.
  EXPECT_TRUE(sys::ReadFile(path + ".tmp").notFound);

  const Config second = make("http://srv01:8080", "compact", Placement{-8, -8, 1936, 1056, true});
  ASSERT_TRUE(second.Save(path).ok());
  EXPECT_EQ(sys::ReadFile(path).data, conf::EncodeConfig(second));
  EXPECT_TRUE(sys::ReadFile(path + ".tmp").notFound);

  const conf::LoadResult back = conf::Load(path);
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.cfg, second);
}

TEST(SettingsFile, FailedSaveLeavesNoHalfWrittenFile) {
  const std::string dir = scratch("fail");

  // The folder cannot be made below a regular file.
  const std::string blocker = sys::JoinPath(dir, "plain");
  // A regular file in the place of a parent folder makes creating the folder fail without
  // depending on access rights, which a privileged user would pass.
  ASSERT_TRUE(sys::WriteFileSync(blocker, "not a folder").ok());
  const std::string below = sys::JoinPath(sys::JoinPath(blocker, "Admin"), "config.json");
  // The operation in the error tells which step of Save gave up, here the one before any file is
  // opened.
  EXPECT_EQ(make("https://panel.example", "full").Save(below).op, sys::Op::CreateFolder);
  EXPECT_FALSE(sys::ReadFile(below).ok());
  EXPECT_EQ(sys::ReadFile(blocker).data, "not a folder");

  // The temporary file cannot be written: the settings file stays as it was.
  const std::string path = sys::JoinPath(dir, "config.json");
  const Config old = make("https://old.example", "full");
  ASSERT_TRUE(sys::WriteFileSync(path, conf::EncodeConfig(old)).ok());
  // A folder under the temporary name keeps a file from being created there, while the settings
  // file itself stays writable. A Save that wrote to the settings file directly would succeed and
  // fail this test.
  ASSERT_TRUE(sys::CreateDirs(path + ".tmp").ok());
  const sys::Error err = make("https://new.example", "compact").Save(path);
  EXPECT_EQ(err.op, sys::Op::Create);
  // The error names the temporary file, the one that could not be created, and not the path passed
  // to Save.
  EXPECT_EQ(err.path, path + ".tmp");
  EXPECT_EQ(sys::ReadFile(path).data, conf::EncodeConfig(old));
}

TEST(SettingsFile, BadFilesGiveEmptySettingsAndAnError) {
  const std::string dir = scratch("bad");
  const std::string path = sys::JoinPath(dir, "config.json");
  for (const std::string& content :
       {std::string(R"({"server":"https://panel.example","window":{"x":1.5}})"),
        std::string("{\"server\":\"https://"), std::string("\x89PNG\r\n\x1a\n\0\0", 10),
        std::string(R"({"view":{}})")}) {
    // Each content overwrites the one before. The row with the PNG bytes gives its length, 10, to
    // keep its two zero bytes.
    ASSERT_TRUE(sys::WriteFileSync(path, content).ok());
    const conf::LoadResult r = conf::Load(path);
    EXPECT_NE(r.error, "") << content;
    EXPECT_EQ(r.cfg, Config{}) << content;
  }

  // A folder where the file should be cannot be read, but is there.
  const std::string folder = sys::JoinPath(dir, "folder.json");
  ASSERT_TRUE(sys::CreateDirs(folder).ok());
  const conf::LoadResult r = conf::Load(folder);
  EXPECT_FALSE(r.ok());
  // Only absence is forgiven: a path that exists but cannot be read is reported through r.file,
  // with the operation that failed.
  EXPECT_EQ(r.file.op, sys::Op::Read);
  EXPECT_EQ(r.cfg, Config{});
}

// Loading normalizes only the record in memory. The file changes with the next Save, which also
// writes the member name in lower case and the Russian view name as "compact".
TEST(SettingsFile, StoredServerIsWrittenBackInNormalForm) {
  const std::string path = sys::JoinPath(scratch("normal"), "config.json");
  ASSERT_TRUE(sys::WriteFileSync(
                  path, R"({"Server":"HTTPS://Panel.Example:443/admin","view":"КОМПАКТНАЯ"})")
                  .ok());
  const conf::LoadResult r = conf::Load(path);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.cfg, make("https://panel.example", "compact"));
  ASSERT_TRUE(r.cfg.Save(path).ok());
  EXPECT_EQ(sys::ReadFile(path).data,
            "{\n  \"server\": \"https://panel.example\",\n  \"view\": \"compact\"\n}\n");
}

// ReadServerFile has no error channel: a missing file, one with comments only and a refused
// address all give an empty string. Blank lines and comments are skipped, but the first other line
// settles the result, so "srv 01" is refused and srv02 below it is not tried. Surrounding space
// includes the no-break space and the em space, not only ASCII blanks.
TEST(ServerFile, FirstAddressLine) {
  const std::string dir = scratch("preset");
  const struct {
    std::string content;
    std::string want;
  } cases[] = {
      {"\xEF\xBB\xBF# адрес сервера\n\n  panel.example\r\n", "https://panel.example"},
      {"\xEF\xBB\xBFsrv01", "http://srv01"},
      {"srv01", "http://srv01"},
      {"  \t\n\r\n  LOCALHOST:8080  \n", "http://localhost:8080"},
      {" # indented comment\nsrv02\nsrv03\n", "http://srv02"},
      {"\xc2\xa0\n\xe2\x80\x83https://Panel.Example:443/x\xc2\xa0\n", "https://panel.example"},
      // The first address decides, even when a later one would do.
      {"# comment\nftp://panel.example\nhttps://ok.example\n", ""},
      {"srv 01\nsrv02\n", ""},
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", ""},
      {"# only\n#comments\n\n", ""},
      {"\n\n\r\n", ""},
  };
  const std::string path = sys::JoinPath(dir, "server.txt");
  for (const auto& c : cases) {
    ASSERT_TRUE(sys::WriteFileSync(path, c.content).ok());
    EXPECT_EQ(conf::ReadServerFile(path), c.want) << c.content;
  }
  EXPECT_EQ(conf::ReadServerFile(sys::JoinPath(dir, "none.txt")), "");
  // Passing the folder itself checks that an unreadable path gives the same empty answer as a
  // missing one.
  EXPECT_EQ(conf::ReadServerFile(dir), "");
}

}  // namespace
