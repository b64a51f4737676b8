// The settings file "config.json" and the preset file "server.txt".
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/conf/conf.h"
#include "internal/json/json.h"
#include "internal/sys/files.h"
#include "internal/text/text.h"

namespace conf {
namespace {

// The reader's problem in the words of the log: what and where.
std::string describe(const json::ParseError& e) {
  std::string what;
  switch (e.problem) {
    case json::Problem::None: return {};
    case json::Problem::TrailingText: what = "лишний текст после значения"; break;
    case json::Problem::UnexpectedEnd: what = "неожиданный конец текста"; break;
    case json::Problem::UnexpectedByte:
      if (e.byte > 0x20 && e.byte < 0x7F) {
        what = std::string("неожиданный символ '") + static_cast<char>(e.byte) + "'";
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", e.byte);
        what = std::string("неожиданный байт ") + buf;
      }
      break;
    case json::Problem::UnclosedString: what = "незакрытая строка"; break;
    case json::Problem::BadUnicodeEscape: what = "неверная escape-последовательность \\u"; break;
    case json::Problem::BadEscape: what = "неверная escape-последовательность"; break;
    case json::Problem::ControlCharacter: what = "управляющий символ в строке"; break;
    case json::Problem::NameExpected: what = "ожидалось имя члена в двойных кавычках"; break;
    case json::Problem::TooDeep:
      what = "вложенность глубже " + std::to_string(json::kMaxDepth) + " уровней";
      break;
    case json::Problem::BadNumber: what = "неверное число"; break;
    case json::Problem::CommaOrBraceExpected: what = "ожидалась ',' или '}'"; break;
    case json::Problem::CommaOrBracketExpected: what = "ожидалась ',' или ']'"; break;
  }
  return "JSON: " + what + " (смещение " + std::to_string(e.offset) + ")";
}

LoadResult failure(std::string error) {
  LoadResult r;
  r.error = std::move(error);
  return r;
}

std::string wrongType(std::string_view member, std::string_view expected) {
  return "член «" + std::string(member) + "»: ожидается " + std::string(expected);
}

// A member value: null leaves the field as it was (the caller decides what
// that means), anything but `kind` is an error.
bool checkKind(const json::Value& v, json::Kind kind, std::string_view member,
               std::string_view expected, std::string& error) {
  if (v.kind == json::Kind::Null || v.kind == kind) return true;
  error = wrongType(member, expected);
  return false;
}

bool decodePlacement(const json::Value& v, Placement& p, std::string& error) {
  static const std::vector<std::string_view> fields = {"x", "y", "w", "h", "max"};
  int32_t* numbers[] = {&p.X, &p.Y, &p.W, &p.H};
  for (const auto& [name, value] : v.object) {
    const int i = json::FieldIndex(fields, name);
    if (i < 0 || value.kind == json::Kind::Null) continue;
    if (i == 4) {
      if (!checkKind(value, json::Kind::Bool, "window.max", "true или false", error)) return false;
      p.Max = value.boolean;
      continue;
    }
    const std::optional<int32_t> n = json::ToInt32(value);
    if (!n) {
      error =
          wrongType("window." + std::string(fields[i]), "целое число от -2147483648 до 2147483647");
      return false;
    }
    *numbers[i] = *n;
  }
  return true;
}

}  // namespace

std::string_view ViewName(View v) { return v == View::Compact ? "compact" : "full"; }

View ParseView(std::string_view s) {
  static const std::string_view compact[] = {"m", "mobile", "compact", "компактный", "компактная"};
  const std::string word = text::ToLower(text::TrimSpace(s));
  for (std::string_view c : compact) {
    if (word == c) return View::Compact;
  }
  return View::Full;
}

std::string DescribeJSON(const json::ParseError& e) { return describe(e); }

LoadResult DecodeConfig(std::string_view data) {
  // Common editors save UTF-8 with a byte-order mark.
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  const json::ParseResult doc = json::Parse(data);
  if (!doc.ok()) return failure("неверный JSON: " + describe(doc.error));
  const json::Value& root = doc.value;
  // A bare null decodes to nothing, as for a member: empty settings.
  if (root.kind != json::Kind::Object && root.kind != json::Kind::Null) {
    return failure("ожидается объект JSON");
  }

  static const std::vector<std::string_view> fields = {"server", "view", "window"};
  LoadResult r;
  Config& cfg = r.cfg;
  std::string error;
  std::string view;
  for (const auto& [name, value] : root.object) {
    switch (json::FieldIndex(fields, name)) {
      case 0:
        if (!checkKind(value, json::Kind::String, "server", "текст", error)) return failure(error);
        if (value.kind == json::Kind::String) cfg.Server = value.string;
        break;
      case 1:
        if (!checkKind(value, json::Kind::String, "view", "текст", error)) return failure(error);
        if (value.kind == json::Kind::String) view = value.string;
        break;
      case 2: {
        if (!checkKind(value, json::Kind::Object, "window", "объект", error)) return failure(error);
        if (value.kind == json::Kind::Null) {
          cfg.Window.reset();
          break;
        }
        Placement p;
        if (!decodePlacement(value, p, error)) return failure(error);
        cfg.Window = p;
        break;
      }
      default: break;
    }
  }

  if (!cfg.Server.empty()) cfg.Server = NormalizeServer(cfg.Server).server;
  cfg.View = ParseView(view);
  return r;
}

std::string EncodeConfig(const Config& cfg) {
  json::Writer w("  ");
  w.BeginObject();
  w.Key("server").String(cfg.Server);
  w.Key("view").String(ViewName(cfg.View));
  if (cfg.Window) {
    const Placement& p = *cfg.Window;
    w.Key("window").BeginObject();
    w.Key("x").Int(p.X);
    w.Key("y").Int(p.Y);
    w.Key("w").Int(p.W);
    w.Key("h").Int(p.H);
    w.Key("max").Bool(p.Max);
    w.EndObject();
  }
  w.EndObject();
  return w.str() + "\n";
}

LoadResult Load(const std::string& path) {
  const sys::ReadResult file = sys::ReadFile(path);
  if (file.notFound) return {};
  if (!file.ok()) {
    LoadResult r;
    r.file = file.error;
    return r;
  }
  return DecodeConfig(file.data);
}

sys::Error Config::Save(const std::string& path) const {
  if (sys::Error err = sys::CreateDirs(sys::DirName(path)); !err.ok()) return err;
  const std::string tmp = path + ".tmp";
  if (sys::Error err = sys::WriteFileSync(tmp, EncodeConfig(*this)); !err.ok()) return err;
  return sys::RenameReplace(tmp, path);
}

std::string ReadServerFile(const std::string& path) {
  const sys::ReadResult file = sys::ReadFile(path);
  if (!file.ok()) return {};
  std::string_view rest = file.data;
  if (rest.size() >= 3 && rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (true) {
    const size_t lf = rest.find('\n');
    const std::string_view line = text::TrimSpace(rest.substr(0, lf));
    if (!line.empty() && line[0] != '#') return NormalizeServer(line).server;
    if (lf == std::string_view::npos) return {};
    rest.remove_prefix(lf + 1);
  }
}

}  // namespace conf
