// A strict JSON reader and writer for the settings file, the built-in pages'
// data and the messages pages post to the program (a trust boundary: nothing
// lenient here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Value {
  // Declared so that clang 14 with libstdc++ 12 does not define it while
  // std::pair<std::string, Value> below is still incomplete.
  Value() = default;
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string number;  // the number's text exactly as written
  std::string string;  // decoded UTF-8; invalid UTF-8 in the input reads as U+FFFD
  std::vector<Value> array;
  std::vector<std::pair<std::string, Value>> object;  // in document order, duplicates kept
};

// The whole text must be exactly one JSON value (RFC 8259), with only white
// space around it. Nesting deeper than kMaxDepth is rejected.
inline constexpr int kMaxDepth = 1000;
// What stopped the reader. The caller words it for its readers.
enum class Problem {
  None,
  TrailingText,    // more than white space after the value
  UnexpectedEnd,   // the text ends inside a value
  UnexpectedByte,  // a byte that starts no value here (`byte`)
  UnclosedString,
  BadUnicodeEscape,  // \u not followed by four hex digits
  BadEscape,         // a backslash before anything else
  ControlCharacter,  // unescaped, inside a string
  NameExpected,      // an object member without a name in double quotes
  TooDeep,           // nesting deeper than kMaxDepth
  BadNumber,
  CommaOrBraceExpected,    // inside an object
  CommaOrBracketExpected,  // inside an array
};
struct ParseError {
  Problem problem = Problem::None;
  std::size_t offset = 0;  // in bytes from the start of the text
  unsigned char byte = 0;  // the byte at `offset`; 0 at the end of the text
};
struct ParseResult {
  Value value;
  ParseError error;
  bool ok() const { return error.problem == Problem::None; }
};
ParseResult Parse(std::string_view text);

// A number that is a whole signed 32-bit integer written without fraction
// or exponent ("-0" is 0); nullopt for anything else.
std::optional<int32_t> ToInt32(const Value& v);

// Whether a document member name selects the field `field`: equal byte for
// byte, or equal without regard to letter case (simple case folding).
bool NameMatches(std::string_view field, std::string_view name);

// For decoders over a fixed set of field names: which field a member name
// selects, preferring an exact match over a case-insensitive one; -1 for none.
int FieldIndex(const std::vector<std::string_view>& fields, std::string_view name);

// A JSON string literal, quotes included: standard escapes (\" \\ \b \f \n
// \r \t, \u00XX for other control characters), and \u003c \u003e \u0026
// \u2028 \u2029 so the text can never end a script element or form markup.
// Invalid UTF-8 is written as \ufffd.
std::string Quote(std::string_view s);

// Builds a document member by member. Compact form, or indented: each member
// and element on its own line, `indent` repeated per level, ": " after names.
class Writer {
 public:
  explicit Writer(std::string indent = {});
  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view name);
  Writer& String(std::string_view s);
  Writer& Int(int64_t n);
  // The text of a JSON number as Value::number holds it, written unchanged;
  // text that is not a JSON number is written as 0.
  Writer& Number(std::string_view text);
  Writer& Bool(bool b);
  Writer& Null();
  const std::string& str() const { return out_; }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  std::string indent_;
  std::string out_;
  std::vector<int> counts_;  // values written per open container
  bool afterKey_ = false;
};

// Writes a whole value (members in their order, duplicates included) as
// Writer would with the same indent.
std::string Write(const Value& v, std::string indent = {});

}  // namespace json
