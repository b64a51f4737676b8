/*
 * Runs tables of texts through the JSON reader and writer and compares the results with exact
 * expected values. Parse is checked for what it accepts, what it refuses, where it places an error
 * and how deep it nests. Accepted documents are largely judged by writing them back with
 * json::Write, so a wrong result there may come from either side. Number conversion, name
 * matching, quoting and the Writer are then tested without the reader, and a round trip joins both
 * halves again. The tests share no state and can run in any order.
 */
#include "internal/json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using json::Kind;
using std::string_literals::operator""s;

TEST(Parse, ValidDocuments) {
  // Each document is written back compactly; `want` is that form.
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"null", "null"},
      {"true", "true"},
      {" \t\r\nfalse\n", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"-12.5e+3", "-12.5e+3"},
      {"1E-7", "1E-7"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"\"\"", "\"\""},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {"[1,[2,[3]],{}]", "[1,[2,[3]],{}]"},
      {" { \"a\" : 1 , \"b\" : [ true , null ] } ", "{\"a\":1,\"b\":[true,null]}"},
      {"{\"\":\"\"}", "{\"\":\"\"}"},
      {"\"\\/\"", "\"/\""},
      {"\"\\u0041\\u00e9\\u0416\"", "\"Aé\u0416\""},
      {"\"\x7F\"", "\"\x7F\""},
  };
  for (const auto& c : cases) {
    const auto r = json::Parse(c.in);
    // A refused document ends the whole test here, because its value would be Null and the
    // comparison below would only add a misleading second failure.
    ASSERT_TRUE(r.ok()) << c.in << ": problem " << static_cast<int>(r.error.problem) << " at "
                        << r.error.offset;
    EXPECT_EQ(json::Write(r.value), c.want) << c.in;
  }
}

TEST(Parse, InvalidDocuments) {
  // The s suffix on the rows with \0 keeps the NUL inside the string. Without it "{}\0" would
  // shrink to "{}", a valid document, and the row would fail; the quoted NUL would shrink to a
  // lone quote and be refused for another reason than the one meant.
  const std::vector<std::string> cases = {
      "",
      " ",
      "nul",
      "nulll",
      "True",
      "NaN",
      "Infinity",
      "-Infinity",
      "undefined",
      "01",
      "-01",
      "00",
      "+1",
      ".5",
      "1.",
      "1.e5",
      "-",
      "1e",
      "1e+",
      "0x10",
      "'a'",
      "\"a",
      "\"\\\"",
      "\"\\x41\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\U0041\"",
      "\"a\tb\"",
      "\"a\nb\"",
      "\"\x01\"",
      "\"\0\""s,
      "[1,]",
      "[,1]",
      "[1 2]",
      "[1,,2]",
      "[",
      "]",
      "[1}",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{a:1}",
      "{'a':1}",
      "{1:1}",
      "{\"a\":1",
      "{\"a\":1]",
      "1 2",
      "{} {}",
      "[]x",
      "// c\n1",
      "/* c */1",
      "1 // c",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "\xC2\xA0{}",      // no-break space is not JSON white space
      "\f1",
      "\v1",
      "{}\0"s,
  };
  for (const auto& c : cases) {
    const auto r = json::Parse(c);
    EXPECT_FALSE(r.ok()) << "accepted: " << c;
    // A failed parse must hand back a Null value, not what was read so far: "[1,]" may not leave
    // an array holding 1 for a caller that forgets ok().
    EXPECT_EQ(r.value.kind, Kind::Null) << c;
  }
}

TEST(Parse, ErrorNamesTheProblemAndItsPlace) {
  using json::Problem;
  struct Case {
    std::string in;
    Problem problem;
    std::size_t offset;
    unsigned char byte;
  };
  // The offset depends on the problem. A bad escape is placed at its backslash, not at the wrong
  // character after it, and a bad number at its first byte. Text that ends too soon is placed one
  // past its last byte, with byte 0: "[1" gives 2. In "[1, 2,]" the bracket that stands where a
  // value should is byte 6. With kMaxDepth + 1 brackets, the first one too many is at offset
  // kMaxDepth.
  const std::vector<Case> cases = {
      {"[1, 2,]", Problem::UnexpectedByte, 6, ']'},
      {"1 2", Problem::TrailingText, 2, '2'},
      {"[1", Problem::UnexpectedEnd, 2, 0},
      {"", Problem::UnexpectedEnd, 0, 0},
      {"\x01", Problem::UnexpectedByte, 0, 0x01},
      {"\"abc", Problem::UnclosedString, 4, 0},
      {R"("\u12x4")", Problem::BadUnicodeEscape, 1, '\\'},
      {R"("\q")", Problem::BadEscape, 1, '\\'},
      {"\"a\nb\"", Problem::ControlCharacter, 2, '\n'},
      {"{1:1}", Problem::NameExpected, 1, '1'},
      {std::string(json::kMaxDepth + 1, '['), Problem::TooDeep, json::kMaxDepth, '['},
      {"-", Problem::BadNumber, 0, '-'},
      {"{\"a\":1]", Problem::CommaOrBraceExpected, 6, ']'},
      {"[1}", Problem::CommaOrBracketExpected, 2, '}'},
  };
  for (const auto& c : cases) {
    // The trace is cut to 20 bytes because the TooDeep row is over a thousand brackets long.
    SCOPED_TRACE(c.in.substr(0, 20));
    const auto r = json::Parse(c.in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error.problem, c.problem);
    EXPECT_EQ(r.error.offset, c.offset);
    EXPECT_EQ(r.error.byte, c.byte);
  }
}

TEST(Parse, Strings) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u0000")", "\0"s},
      {R"("Тарвена")", "Тарвена"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\uD83D\uDE00")", "\U0001F600"},
      // Lone surrogate escapes read as U+FFFD; what follows is kept.
      {R"("\ud83d")", "\uFFFD"},
      {R"("\ude00")", "\uFFFD"},
      {R"("\ud83dx")", "\uFFFDx"},
      {R"("\ud83d\u0041")", "\uFFFDA"},
      {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\ude00\ud83d")", "\uFFFD\uFFFD"},
      {R"("\ud83d\n")", "\uFFFD\n"},
      // Invalid UTF-8 in the input: each bad byte reads as U+FFFD.
      {"\"a\xFF"
       "b\"",
       "a\uFFFDb"},
      {"\"\xED\xA0\x80\"", "\uFFFD\uFFFD\uFFFD"},
      {"\"\xC0\xAF\"", "\uFFFD\uFFFD"},
      {"\"\xE2\x82\"", "\uFFFD\uFFFD"},
      {"\"\xEF\xBF\xBD\"", "\uFFFD"},
  };
  for (const auto& c : cases) {
    const auto r = json::Parse(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": problem " << static_cast<int>(r.error.problem) << " at "
                        << r.error.offset;
    ASSERT_EQ(r.value.kind, Kind::String) << c.in;
    EXPECT_EQ(r.value.string, c.want) << c.in;
  }
}

TEST(Parse, Values) {
  const auto r =
      json::Parse(R"({"s":"x","n":-1.5,"t":true,"f":false,"z":null,"a":[1,"2"],"o":{}})");
  ASSERT_TRUE(r.ok()) << static_cast<int>(r.error.problem);
  const auto& o = r.value.object;
  // Stops the test on a wrong count, since the members are indexed without a check below.
  ASSERT_EQ(o.size(), 7u);
  EXPECT_EQ(o[0].second.kind, Kind::String);
  EXPECT_EQ(o[1].second.kind, Kind::Number);
  EXPECT_EQ(o[1].second.number, "-1.5");
  EXPECT_EQ(o[2].second.kind, Kind::Bool);
  EXPECT_TRUE(o[2].second.boolean);
  // The kind is checked as well as the value: boolean is false by default, so a member read as
  // Null would pass the second check alone.
  EXPECT_EQ(o[3].second.kind, Kind::Bool);
  EXPECT_FALSE(o[3].second.boolean);
  EXPECT_EQ(o[4].second.kind, Kind::Null);
  ASSERT_EQ(o[5].second.kind, Kind::Array);
  ASSERT_EQ(o[5].second.array.size(), 2u);
  EXPECT_EQ(o[5].second.array[1].string, "2");
  EXPECT_EQ(o[6].second.kind, Kind::Object);
  EXPECT_TRUE(o[6].second.object.empty());
}

TEST(Parse, DuplicateMembersKeptInOrder) {
  // The reader neither merges nor overwrites repeated names, and "b" and "B" are separate members.
  // Which one counts is left to the code that decodes the value.
  const auto r = json::Parse(R"({"b":1,"a":2,"b":3,"B":4})");
  ASSERT_TRUE(r.ok()) << static_cast<int>(r.error.problem);
  const auto& o = r.value.object;
  ASSERT_EQ(o.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"b", "1"}, {"a", "2"}, {"b", "3"}, {"B", "4"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(o[i].first, want[i].first);
    EXPECT_EQ(o[i].second.number, want[i].second);
  }
}

TEST(Parse, Nesting) {
  auto nested = [](int depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // The limit is inclusive: kMaxDepth open brackets are accepted and one more is refused.
  EXPECT_TRUE(json::Parse(nested(json::kMaxDepth, '[', ']')).ok());
  EXPECT_FALSE(json::Parse(nested(json::kMaxDepth + 1, '[', ']')).ok());

  std::string objects;
  for (int i = 0; i < json::kMaxDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(json::kMaxDepth, '}');
  EXPECT_TRUE(json::Parse(objects).ok());
  // Arrays and objects count towards one limit: the objects alone just fit, so a single array
  // around them is one level too many.
  EXPECT_FALSE(json::Parse("[" + objects + "]").ok());

  // Far too deep, closed or not: rejected, never a stack overflow.
  EXPECT_FALSE(json::Parse(std::string(100000, '[')).ok());
  EXPECT_FALSE(json::Parse(nested(100000, '[', ']')).ok());
  std::string deepObjects;
  for (int i = 0; i < 100000; ++i) deepObjects += "{\"\":";
  EXPECT_FALSE(json::Parse(deepObjects).ok());

  // The deepest accepted value is written back, and read again, too.
  const auto r = json::Parse(nested(json::kMaxDepth, '[', ']'));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json::Write(r.value), nested(json::kMaxDepth, '[', ']'));
}

TEST(ToInt32, Edges) {
  struct Case {
    std::string number;
    std::optional<int32_t> want;
  };
  // These values are built by hand, so ToInt32 also meets texts that Parse would refuse, such as
  // "007", "+1" and the empty string, and must reject them itself. 1.0 and 1e2 are whole numbers
  // by value but are refused for the way they are written.
  const std::vector<Case> cases = {
      {"0", 0},
      {"-0", 0},
      {"7", 7},
      {"-15", -15},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1.5", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {"1E2", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"007", std::nullopt},
      {"+1", std::nullopt},
  };
  for (const auto& c : cases) {
    json::Value v;
    v.kind = Kind::Number;
    v.number = c.number;
    EXPECT_EQ(json::ToInt32(v), c.want) << c.number;
  }
  json::Value s;
  s.kind = Kind::String;
  s.string = "1";
  // The kind decides: a string holding 1 is not taken for a number, and neither is a default
  // Value, which is Null.
  EXPECT_EQ(json::ToInt32(s), std::nullopt);
  EXPECT_EQ(json::ToInt32(json::Value{}), std::nullopt);
}

TEST(Names, NameMatches) {
  struct Case {
    std::string_view field, name;
    bool want;
  };
  // Matching names may differ in length: "kind" has 4 bytes, but with the Kelvin sign, 3 bytes in
  // UTF-8, the name has 6. A shortcut that compares byte lengths first would break these rows.
  // Letters that only look alike, as in the last row, do not match.
  const std::vector<Case> cases = {
      {"server", "server", true},   {"server", "Server", true},
      {"server", "SERVER", true},   {"canCancel", "cancancel", true},
      {"сервер", "СЕРВЕР", true},   {"token", "\u212Aen", false},  // Kelvin sign is k, not t
      {"kind", "\u212Aind", true},  {"seven", "\u017Feven", true},
      {"server", "server ", false}, {"server", "serv", false},
      {"view", "viеw", false},  // Cyrillic е
  };
  for (const auto& c : cases) EXPECT_EQ(json::NameMatches(c.field, c.name), c.want) << c.name;
}

TEST(Names, FieldIndexPrefersExactMatch) {
  const std::vector<std::string_view> fields = {"x", "X", "max", "w"};
  struct Case {
    std::string_view name;
    int want;
  };
  const std::vector<Case> cases = {
      {"x", 0},   {"X", 1},  // exact match beats the earlier case-insensitive one
      {"MAX", 2}, {"Max", 2}, {"W", 3}, {"y", -1}, {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(json::FieldIndex(fields, c.name), c.want) << c.name;
  // With no exact match the first field that matches without regard to case wins, so the order of
  // the list matters; the next line shows an exact match further on taking precedence.
  EXPECT_EQ(json::FieldIndex({"Вид", "вид"}, "ВИД"), 0);
  EXPECT_EQ(json::FieldIndex({"Вид", "вид"}, "вид"), 1);
  EXPECT_EQ(json::FieldIndex({}, "x"), -1);
}

TEST(Quote, Escaping) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1F\0"s, R"("\u0001\u001f\u0000")"},
      {"\x7F", "\"\x7F\""},
      {"</script>", R"("\u003c/script\u003e")"},
      {"a&b", R"("a\u0026b")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"/", R"("/")"},
      {"Тарвена: Админка", "\"Тарвена: Админка\""},
      {"\U0001F600", "\"\U0001F600\""},
      {"\uFFFD", "\"\uFFFD\""},  // a well-formed U+FFFD stays as it is
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xE2\x80", R"("\ufffd\ufffd")"},  // a truncated U+2028
  };
  for (const auto& c : cases) EXPECT_EQ(json::Quote(c.in), c.want) << c.in;
}

TEST(Writer, CompactForm) {
  json::Writer w;
  // Every call returns the writer, so calls chain. The caller gives a Key before each member's
  // value, and the writer places the commas and colons.
  w.BeginObject()
      .Key("token")
      .String("abc")
      .Key("retry")
      .Int(15)
      .Key("canCancel")
      .Bool(true)
      .Key("none")
      .Null()
      .Key("list")
      .BeginArray()
      .Int(-1)
      .String("<b>")
      .BeginObject()
      .EndObject()
      .EndArray()
      .Key("empty")
      .BeginArray()
      .EndArray()
      .EndObject();
  EXPECT_EQ(w.str(), R"({"token":"abc","retry":15,"canCancel":true,"none":null,)"
                     R"("list":[-1,"\u003cb\u003e",{}],"empty":[]})");
}

TEST(Writer, IndentedForm) {
  json::Writer w("  ");
  w.BeginObject()
      .Key("server")
      .String("x")
      .Key("window")
      .BeginObject()
      .Key("x")
      .Int(1)
      .Key("max")
      .Bool(false)
      .EndObject()
      .Key("list")
      .BeginArray()
      .Int(1)
      .BeginArray()
      .EndArray()
      .BeginObject()
      .EndObject()
      .EndArray()
      .EndObject();
  // Empty containers stay closed on one line even in the indented form; only a container with
  // something in it puts its closing bracket on a new line.
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"server\": \"x\",\n"
            "  \"window\": {\n"
            "    \"x\": 1,\n"
            "    \"max\": false\n"
            "  },\n"
            "  \"list\": [\n"
            "    1,\n"
            "    [],\n"
            "    {}\n"
            "  ]\n"
            "}");

  json::Writer empty("  ");
  empty.BeginObject().EndObject();
  EXPECT_EQ(empty.str(), "{}");

  json::Writer tab("\t");
  tab.BeginArray().Int(1).EndArray();
  EXPECT_EQ(tab.str(), "[\n\t1\n]");
}

TEST(Writer, Numbers) {
  json::Writer w;
  // Both ends of the 64-bit range must come out digit for digit. The last three texts are not JSON
  // numbers and become 0, so the output can still be parsed.
  w.BeginArray()
      .Int(INT64_MIN)
      .Int(INT64_MAX)
      .Number("-1.5e+10")
      .Number("01")
      .Number("")
      .Number("NaN")
      .EndArray();
  EXPECT_EQ(w.str(), "[-9223372036854775808,9223372036854775807,-1.5e+10,0,0,0]");
}

TEST(Writer, StrayClosersAreDropped) {
  json::Writer w;
  // A closer with nothing open writes nothing, whether it comes before the first value or after
  // the last container is closed.
  w.EndObject().EndArray().BeginArray().EndArray().EndArray();
  EXPECT_EQ(w.str(), "[]");
}

TEST(RoundTrip, ParseWriteParse) {
  const std::vector<std::string> docs = {
      R"({"server":"https://админ.example","view":"compact","window":{"x":-8,"y":0,"w":1936,"h":1056,"max":true}})",
      R"([null,true,false,0,-0.0,1e300,"</script>","\u2028\u2029","\u0000\u001f","\ud83d\ude00",{"a":{"a":[]}},{"k":1,"k":2}])",
      R"("tab\tquote\"backslash\\")",
      "\"bad \xFF byte\"",
  };
  for (const auto& doc : docs) {
    const auto first = json::Parse(doc);
    ASSERT_TRUE(first.ok()) << doc << ": problem " << static_cast<int>(first.error.problem);
    for (const std::string indent : {"", "  "}) {
      const std::string written = json::Write(first.value, indent);
      const auto second = json::Parse(written);
      ASSERT_TRUE(second.ok()) << written << ": problem " << static_cast<int>(second.error.problem);
      // Writing the re-read value again gives the same bytes: nothing lost.
      EXPECT_EQ(json::Write(second.value, indent), written);
    }
  }
}

}  // namespace
