/*
 * Turns JSON text into a tree of Value and builds JSON text from values, in both directions with
 * explicit stacks instead of recursion. The parser moves one position through the text; on failure
 * it records the fault at that position, and Parse then discards what was built. Numbers stay as
 * text in the tree until ToInt32 converts them, and one scanner decides what a number is for
 * parsing, converting and writing. Writer places commas and indentation from a count for each open
 * container, so its Begin, Key and End calls have to be properly nested.
 */
#include "internal/json/json.h"

#include <cstdio>

#include "internal/text/text.h"

namespace json {
namespace {

// Cannot be mistaken for an end position, since no text is that long.
constexpr std::size_t kNoMatch = std::string_view::npos;

// Works for negative char values too, for which std::isdigit is undefined.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// End of the JSON number that starts at pos (RFC 8259 grammar: no leading
// zeros, no "+", digits on both sides of the point), or kNoMatch.
std::size_t scanNumber(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size();
  if (pos < n && s[pos] == '-') ++pos;
  if (pos >= n) return kNoMatch;
  // A leading zero is the whole integer part. For "012" the scan ends at 1, and the caller then
  // trips over the 1 that follows.
  if (s[pos] == '0') {
    ++pos;
  } else if (s[pos] >= '1' && s[pos] <= '9') {
    while (pos < n && isDigit(s[pos])) ++pos;
  } else {
    return kNoMatch;
  }
  if (pos < n && s[pos] == '.') {
    ++pos;
    // "1." is no match at all, rather than a 1 followed by a stray point. The exponent below is
    // treated the same way.
    if (pos >= n || !isDigit(s[pos])) return kNoMatch;
    while (pos < n && isDigit(s[pos])) ++pos;
  }
  if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < n && (s[pos] == '+' || s[pos] == '-')) ++pos;
    if (pos >= n || !isDigit(s[pos])) return kNoMatch;
    while (pos < n && isDigit(s[pos])) ++pos;
  }
  return pos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Good for one document: the position and the error are never reset. It keeps only a view, so the
// text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool parseDocument(Value& out) {
    skipSpace();
    if (!parseValue(out)) return false;
    skipSpace();
    // parseValue stops right after the value, so "{} x" gets here with the position at 3, on the
    // x.
    if (pos_ != s_.size()) return fail(Problem::TrailingText);
    return true;
  }

  const ParseError& error() const { return error_; }

 private:
  // The key matters only for objects; in an array's frame it stays empty.
  struct Frame {
    Value value;      // the array or object being filled
    std::string key;  // name of the member whose value comes next
  };

  bool fail(Problem what) {
    // Takes the byte at the current position, so a caller moves pos_ to the place it wants
    // reported before calling. At the end of the text the byte is 0.
    error_ = {what, pos_, static_cast<unsigned char>(pos_ < s_.size() ? s_[pos_] : '\0')};
    return false;
  }

  bool unexpected() {
    return fail(pos_ >= s_.size() ? Problem::UnexpectedEnd : Problem::UnexpectedByte);
  }

  void skipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Needs at <= s_.size(), or the subtraction would wrap around; both callers have checked that.
  // It leaves pos_ alone, so a failed look ahead costs nothing.
  bool readHex4(std::size_t at, char32_t& out) const {
    if (s_.size() - at < 4) return false;
    out = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int h = hexValue(s_[at + k]);
      if (h < 0) return false;
      out = out * 16 + static_cast<char32_t>(h);
    }
    return true;
  }

  // At a '\\' inside a string.
  bool parseEscape(std::string& out) {
    ++pos_;
    if (pos_ >= s_.size()) return fail(Problem::UnclosedString);
    const char e = s_[pos_];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t c = 0;
        if (!readHex4(pos_ + 1, c)) {
          // Steps back from the u to the backslash, so the error points at the start of the
          // escape.
          --pos_;
          return fail(Problem::BadUnicodeEscape);
        }
        // Passes the u and its four digits.
        pos_ += 5;
        if (c >= 0xD800 && c <= 0xDBFF) {
          // Only a low surrogate escape right after completes the pair; any
          // other escape there is read on its own.
          char32_t low = 0;
          if (s_.size() - pos_ >= 6 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u' &&
              readHex4(pos_ + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            pos_ += 6;
          } else {
            c = text::kReplacement;
          }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
          c = text::kReplacement;
        }
        text::AppendRune(out, c);
        // Returns directly, because pos_ is already past the escape and the shared step below
        // would swallow a character.
        return true;
      }
      default: --pos_; return fail(Problem::BadEscape);
    }
    ++pos_;
    return true;
  }

  // At the opening quote.
  bool parseString(std::string& out) {
    // Appends to out without clearing it, so callers hand in an empty string.
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return fail(Problem::UnclosedString);
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!parseEscape(out)) return false;
      } else if (c < 0x20) {
        return fail(Problem::ControlCharacter);
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
      } else {
        // Decoding and encoding again turns invalid UTF-8 into U+FFFD instead of refusing the
        // document. DecodeRune also moves pos_ on.
        text::AppendRune(out, text::DecodeRune(s_, pos_));
      }
    }
  }

  // A member name and its colon; leaves pos_ at the member's value.
  bool parseKey(std::string& key) {
    if (pos_ >= s_.size() || s_[pos_] != '"') {
      // A brace here follows a comma, as in {"a":1,}, and is reported as an unexpected byte;
      // anything else that is not a quote gets the error about a missing name.
      if (pos_ < s_.size() && s_[pos_] != '}') return fail(Problem::NameExpected);
      return unexpected();
    }
    // The frame's key was moved from when its last member was stored, which leaves its content
    // unspecified.
    key.clear();
    if (!parseString(key)) return false;
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != ':') return unexpected();
    ++pos_;
    skipSpace();
    return true;
  }

  bool parseLiteral(std::string_view word) {
    // substr stops at the end of the text, so a cut word such as "tru" simply differs. The error
    // then points at its first letter.
    if (s_.substr(pos_, word.size()) != word) return unexpected();
    pos_ += word.size();
    return true;
  }

  // Arrays and objects are kept on an explicit stack, so no input can
  // exhaust the machine stack (a Windows main thread has only 1 MB).
  bool parseValue(Value& result) {
    // The outer loop reads one value or opens a container; the inner loop passes a finished value
    // up. For [[1]] the 1 goes into the inner array, which on its bracket becomes cur and goes
    // into the outer one.
    std::vector<Frame> stack;
    Value cur;
    for (;;) {
      if (pos_ >= s_.size()) return unexpected();
      const char c = s_[pos_];
      if (c == '{' || c == '[') {
        // Checked before the push and before pos_ moves, so kMaxDepth containers may be open and
        // the error points at the bracket that would exceed them.
        if (stack.size() >= static_cast<std::size_t>(kMaxDepth)) {
          return fail(Problem::TooDeep);
        }
        stack.emplace_back();
        stack.back().value.kind = c == '{' ? Kind::Object : Kind::Array;
        ++pos_;
        skipSpace();
        const char close = c == '{' ? '}' : ']';
        // An empty container is complete at once. Otherwise the next round would look for a value
        // and stumble over the closing bracket.
        if (pos_ < s_.size() && s_[pos_] == close) {
          ++pos_;
          cur = std::move(stack.back().value);
          stack.pop_back();
        } else {
          if (c == '{' && !parseKey(stack.back().key)) return false;
          continue;
        }
      } else if (c == '"') {
        // cur may still hold an earlier value or be moved from, so each scalar starts from a fresh
        // one.
        cur = Value{};
        cur.kind = Kind::String;
        if (!parseString(cur.string)) return false;
      } else if (c == '-' || isDigit(c)) {
        const std::size_t end = scanNumber(s_, pos_);
        if (end == kNoMatch) return fail(Problem::BadNumber);
        cur = Value{};
        cur.kind = Kind::Number;
        // Keeping the digits as written loses nothing for numbers such as 1.5e300 that no integer
        // can hold.
        cur.number = std::string(s_.substr(pos_, end - pos_));
        pos_ = end;
      } else if (c == 't' || c == 'f') {
        if (!parseLiteral(c == 't' ? "true" : "false")) return false;
        cur = Value{};
        cur.kind = Kind::Bool;
        cur.boolean = c == 't';
      } else if (c == 'n') {
        if (!parseLiteral("null")) return false;
        cur = Value{};
      } else {
        return unexpected();
      }

      // cur is complete: hand it to the enclosing containers, closing those
      // that end here, until one wants another value.
      for (;;) {
        if (stack.empty()) {
          result = std::move(cur);
          return true;
        }
        // The reference stays valid because this loop pushes nothing, and after the pop it goes
        // round for a new one.
        Frame& top = stack.back();
        if (top.value.kind == Kind::Array) {
          top.value.array.push_back(std::move(cur));
        } else {
          // Repeated names are all kept, in the order of the text, so the reader of the tree
          // decides which one counts.
          top.value.object.emplace_back(std::move(top.key), std::move(cur));
        }
        skipSpace();
        if (pos_ >= s_.size()) return unexpected();
        const bool object = top.value.kind == Kind::Object;
        if (s_[pos_] == ',') {
          // A value must follow the comma: for [1,] the outer loop meets the bracket and reports
          // an unexpected byte.
          ++pos_;
          skipSpace();
          if (object && !parseKey(top.key)) return false;
          break;
        }
        if (s_[pos_] == (object ? '}' : ']')) {
          ++pos_;
          // The value has to be moved out before pop_back destroys its frame.
          cur = std::move(top.value);
          stack.pop_back();
          continue;
        }
        return fail(object ? Problem::CommaOrBraceExpected : Problem::CommaOrBracketExpected);
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  ParseError error_;
};

void appendQuoted(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t start = i;
      const char32_t r = text::DecodeRune(s, i);
      if (r == text::kReplacement && i - start == 1) {
        out += "\\ufffd";  // an invalid byte; a real U+FFFD takes three
      } else if (r == 0x2028) {
        out += "\\u2028";
      } else if (r == 0x2029) {
        out += "\\u2029";
      } else {
        out.append(s.substr(start, i - start));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // These three need no escape in JSON. With it, the text cannot form an HTML tag or entity
      // when placed in a page.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

ParseResult Parse(std::string_view text) {
  ParseResult r;
  Parser p(text);
  if (!p.parseDocument(r.value)) {
    // Needed for trailing text, where the value was already complete when the fault was found.
    r.value = Value{};
    r.error = p.error();
  }
  return r;
}

std::optional<int32_t> ToInt32(const Value& v) {
  if (v.kind != Kind::Number) return std::nullopt;
  const std::string_view t = v.number;
  // A Value need not come from the parser, so its text is checked again. This also rules out an
  // empty text before t[0] is read.
  if (scanNumber(t, 0) != t.size()) return std::nullopt;
  const bool negative = t[0] == '-';
  int64_t n = 0;
  for (std::size_t i = negative ? 1 : 0; i < t.size(); ++i) {
    if (!isDigit(t[i])) return std::nullopt;  // fraction or exponent
    n = n * 10 + (t[i] - '0');
    // Stopping at each digit keeps n far below the int64_t limit, however long the number is. The
    // bound is one above the largest int32_t, so that -2147483648 passes; the positive case is
    // refused after the loop.
    if (n > 2147483648LL) return std::nullopt;
  }
  if (negative) return static_cast<int32_t>(-n);
  if (n > 2147483647LL) return std::nullopt;
  return static_cast<int32_t>(n);
}

bool NameMatches(std::string_view field, std::string_view name) {
  return field == name || text::EqualFold(field, name);
}

// Two passes, so an exact name wins over an earlier one that differs in case: with the fields "ID"
// and "id", the name "id" gives 1. Without a match the result is -1.
int FieldIndex(const std::vector<std::string_view>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == name) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (text::EqualFold(fields[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoted(out, s);
  return out;
}

Writer::Writer(std::string indent) : indent_(std::move(indent)) {}

// Runs before each key and value. A value after a key adds nothing, because the key already
// brought the comma and the line break, so a member counts once.
void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back() > 0) out_ += ',';
  ++counts_.back();
  if (!indent_.empty()) {
    out_ += '\n';
    for (std::size_t i = 0; i < counts_.size(); ++i) out_ += indent_;
  }
}

void Writer::open(char bracket) {
  // The container is itself a value of its parent, so its comma must be settled before its own
  // count is pushed.
  beforeValue();
  out_ += bracket;
  counts_.push_back(0);
}

void Writer::close(char bracket) {
  // An End call without an open container writes nothing.
  if (counts_.empty()) return;
  const int n = counts_.back();
  counts_.pop_back();
  // The count is already popped, so the bracket lines up with the line that opened it. An empty
  // container stays on one line, as {} or [].
  if (n > 0 && !indent_.empty()) {
    out_ += '\n';
    for (std::size_t i = 0; i < counts_.size(); ++i) out_ += indent_;
  }
  out_ += bracket;
}

Writer& Writer::BeginObject() {
  open('{');
  return *this;
}

Writer& Writer::EndObject() {
  close('}');
  return *this;
}

Writer& Writer::BeginArray() {
  open('[');
  return *this;
}

Writer& Writer::EndArray() {
  close(']');
  return *this;
}

Writer& Writer::Key(std::string_view name) {
  beforeValue();
  appendQuoted(out_, name);
  out_ += indent_.empty() ? ":" : ": ";
  afterKey_ = true;
  return *this;
}

Writer& Writer::String(std::string_view s) {
  beforeValue();
  appendQuoted(out_, s);
  return *this;
}

Writer& Writer::Int(int64_t n) {
  beforeValue();
  out_ += std::to_string(n);
  return *this;
}

Writer& Writer::Number(std::string_view t) {
  beforeValue();
  // Text that is no complete JSON number is written as 0, which keeps the output parseable.
  if (!t.empty() && scanNumber(t, 0) == t.size()) {
    out_.append(t);
  } else {
    out_ += '0';
  }
  return *this;
}

Writer& Writer::Bool(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::Null() {
  beforeValue();
  out_ += "null";
  return *this;
}

std::string Write(const Value& v, std::string indent) {
  Writer w(std::move(indent));
  // An open container and the index of its next child. The pointer leads into v, which must not
  // change while writing.
  struct Open {
    const Value* value;
    std::size_t next;
  };
  std::vector<Open> stack;  // no recursion: values may be nested deeply
  // Writes a scalar completely, but only opens a container and pushes it; its children follow in
  // the loop below.
  auto start = [&](const Value& x) {
    switch (x.kind) {
      case Kind::Null: w.Null(); break;
      case Kind::Bool: w.Bool(x.boolean); break;
      case Kind::Number: w.Number(x.number); break;
      case Kind::String: w.String(x.string); break;
      case Kind::Array:
        w.BeginArray();
        stack.push_back({&x, 0});
        break;
      case Kind::Object:
        w.BeginObject();
        stack.push_back({&x, 0});
        break;
    }
  };
  start(v);
  while (!stack.empty()) {
    const Value& x = *stack.back().value;
    // The index is taken and advanced before start() runs, since a push there may move the stack's
    // entries. x stays valid because it refers to the value itself and not to the entry.
    const std::size_t i = stack.back().next++;
    if (x.kind == Kind::Array) {
      if (i < x.array.size()) {
        start(x.array[i]);
      } else {
        w.EndArray();
        stack.pop_back();
      }
    } else {
      if (i < x.object.size()) {
        w.Key(x.object[i].first);
        start(x.object[i].second);
      } else {
        w.EndObject();
        stack.pop_back();
      }
    }
  }
  return w.str();
}

}  // namespace json
