// The built-in pages filled with their data and the bridge script with its
// values; and the rules for what pages post: reading a message, its source
// and its key, the links it hands over and the caption it asks for.
#include "cmd/admin/pages.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <type_traits>
#include <variant>

#include "cmd/admin/pages_text.h"
#include "internal/conf/conf.h"
#include "internal/json/json.h"
#include "internal/sys/random.h"
#include "internal/text/text.h"
#include "internal/url/url.h"

namespace {

constexpr std::string_view kDataPlaceholder = "/*DATA*/null";
constexpr std::string_view kVersionPlaceholder = "'@VERSION@'";
constexpr std::string_view kPlatformPlaceholder = "'@PLATFORM@'";
constexpr std::string_view kEmptyTitleCaption = "Тарвена: Админка";

std::string_view bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::string replaceFirst(std::string_view s, std::string_view what, std::string_view with) {
  std::size_t at = s.find(what);
  if (at == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size() - what.size() + with.size());
  out.append(s.substr(0, at));
  out.append(with);
  out.append(s.substr(at + what.size()));
  return out;
}

std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 0xf];
  }
  return out;
}

// Reads a string member: a text, or null for an empty field.
bool readText(const json::Value& v, std::string& field) {
  if (v.kind == json::Kind::Null) {
    field.clear();
    return true;
  }
  if (v.kind != json::Kind::String) return false;
  field = v.string;
  return true;
}

bool readList(const json::Value& v, std::vector<std::string>& field) {
  field.clear();
  if (v.kind == json::Kind::Null) return true;
  if (v.kind != json::Kind::Array) return false;
  field.reserve(v.array.size());
  for (const auto& item : v.array) {
    if (item.kind != json::Kind::String) return false;
    field.push_back(item.string);
  }
  return true;
}

// ASCII characters that no URI holds as written. Windows puts a link into
// the command line of the program that handles its scheme, often inside
// quotes, so a quote or a blank could end the argument and start others.
bool notInURI(char c) {
  return c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
         c == '{' || c == '|' || c == '}';
}

std::string escapeNotInURI(const std::string& s) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!notInURI(c)) {
      out += c;
      continue;
    }
    out += '%';
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

}  // namespace

std::string_view setupPage() { return bytes(pagetext::kSetupPage, pagetext::kSetupPageSize); }
std::string_view offlinePage() { return bytes(pagetext::kOfflinePage, pagetext::kOfflinePageSize); }
std::string_view bridgeTemplate() {
  return bytes(pagetext::kBridgeScript, pagetext::kBridgeScriptSize);
}
std::string_view unsavedScript() {
  return bytes(pagetext::kUnsavedScript, pagetext::kUnsavedScriptSize);
}

std::string pageJSON(const pageData& d) {
  json::Writer w;
  w.BeginObject();
  for (const pageField& f : kPageFields) {
    std::visit(
        [&](auto member) {
          const auto& value = d.*member;
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (f.always || !value.empty()) w.Key(f.name).String(value);
          } else if constexpr (std::is_same_v<T, bool>) {
            if (f.always || value) w.Key(f.name).Bool(value);
          } else {
            if (f.always || value != 0) w.Key(f.name).Int(value);
          }
        },
        f.member);
  }
  w.EndObject();
  return w.str();
}

std::string renderPage(std::string_view tmpl, const pageData& d) {
  std::string data;
  try {
    data = pageJSON(d);
  } catch (const std::exception&) {
    data.clear();
  }
  if (data.empty()) data = "null";
  return replaceFirst(tmpl, kDataPlaceholder, data);
}

std::string bridgeScript(std::string_view version, std::string_view system) {
  std::string s = replaceFirst(bridgeTemplate(), kPlatformPlaceholder, json::Quote(system));
  return replaceFirst(s, kVersionPlaceholder, json::Quote(version));
}

messageResult parseMessage(std::string_view text) {
  messageResult r;
  if (text.size() > kMaxMessage) return r;
  json::ParseResult doc = json::Parse(text);
  if (!doc.ok() || doc.value.kind != json::Kind::Object) return r;

  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const messageField& f : kMessageFields) out.push_back(f.name);
    return out;
  }();
  hostMessage& m = r.msg;
  for (const auto& [name, value] : doc.value.object) {
    int i = json::FieldIndex(names, name);
    if (i < 0) continue;
    const json::Value& v = value;
    bool ok = std::visit(
        [&](auto member) {
          auto& field = m.*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            return readText(v, field);
          } else {
            return readList(v, field);
          }
        },
        kMessageFields[i].member);
    if (!ok) {
      r.msg = hostMessage{};
      return r;
    }
  }
  r.valid = !m.Type.empty();
  return r;
}

bool trustedSource(std::string_view server, std::string_view source) {
  url::ParseResult p = url::Parse(source);
  if (!p.ok()) return false;
  std::string scheme = text::ToLower(p.url.scheme);
  if (scheme == "about" || scheme == "data") return true;
  if (scheme == "http" || scheme == "https") return conf::SameServer(server, source);
  return false;
}

std::string randomToken(sys::Error (*read)(void* out, std::size_t n), long long nanos) {
  unsigned char buf[16];
  if (read(buf, sizeof buf).ok()) return hex(buf, sizeof buf);
  char out[32];
  std::snprintf(out, sizeof out, "%llx", static_cast<unsigned long long>(nanos));
  return out;
}

std::string randomToken() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return randomToken(sys::RandomBytes, nanos);
}

bool tokenMatches(std::string_view got, std::string_view want) {
  if (got.empty() || got.size() != want.size()) return false;
  // Every byte is looked at, so the time taken tells nothing of the token.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    diff |= static_cast<unsigned char>(got[i] ^ want[i]);
  }
  return diff == 0;
}

namespace {

// The fields of a mail address's query that only fill in a message.
std::string mailFields(std::string_view query) {
  std::string kept;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::string name;
    std::string_view raw = field.substr(0, field.find('='));
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A name may be written with escapes ("%61ttach").
      if (raw[i] == '%' && i + 2 < raw.size() &&
          std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
        name += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        name += raw[i];
      }
    }
    name = text::ToLower(name);
    if (name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body") {
      if (!kept.empty()) kept += '&';
      kept += field;
    }
  }
  return kept;
}

}  // namespace

externalResult externalURL(std::string_view address) {
  externalResult r;
  if (address.empty() || address.size() > 8192) return r;
  if (address.find_first_of(std::string_view("\r\n\0\\", 4)) != std::string_view::npos) return r;
  url::ParseResult p = url::Parse(address);
  if (!p.ok()) return r;
  const url::URL& u = p.url;
  std::string scheme = text::ToLower(u.scheme);
  url::URL out = u;
  if (scheme == "mailto" || scheme == "tel") {
    // Opaque: something after the colon, and not "//".
    if (u.opaque.empty() || u.opaque[0] == '/' || !u.host.empty()) return r;
    // Some mail programs attach a file named in the address ("attach=",
    // "attachment="): only the fields of a plain message go through.
    if (scheme == "mailto") out.rawQuery = mailFields(u.rawQuery);
    if (out.rawQuery.empty()) out.forceQuery = false;
    // A fragment means nothing to a mail or telephone program, but some
    // read fields after "#" as they do after "?".
    out.fragment.clear();
    out.rawFragment.clear();
  } else if (scheme == "http" || scheme == "https") {
    if (u.Hostname().empty() || u.hasUser || !u.opaque.empty()) return r;
    // No real host holds such a character; escaped it would not read back.
    if (std::any_of(u.host.begin(), u.host.end(), notInURI)) return r;
  } else {
    return r;
  }
  r.url = escapeNotInURI(out.String());
  r.ok = true;
  return r;
}

std::string linkSite(std::string_view address) {
  url::ParseResult p = url::Parse(address);
  if (!p.ok() || p.url.scheme.empty()) return "?";
  std::string scheme = text::ToLower(p.url.scheme);
  if (p.url.host.empty()) return scheme + ":";
  return scheme + "://" + p.url.host;
}

bool messageBudget::take(std::int64_t now, std::size_t bytes) {
  constexpr std::int64_t kSecondNs = 1'000'000'000;
  while (!window_.empty() && now - window_.front().at >= kSecondNs) {
    bytes_ -= window_.front().bytes;
    window_.pop_front();
  }
  if (window_.size() >= static_cast<std::size_t>(kMessagesPerSecond) ||
      bytes > kMessageBytesPerSecond - bytes_) {
    return false;
  }
  window_.push_back({now, bytes});
  bytes_ += bytes;
  return true;
}

void messageBudget::reset() {
  window_.clear();
  bytes_ = 0;
}

std::string_view formAnswerScript() { return "try { window.__tarvenaFormAnswer(); } catch (e) {}"; }

std::string pageAddress(std::string_view address) {
  std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme = text::ToLower(address.substr(0, colon));
  if (scheme != "http" && scheme != "https") return {};
  return std::string(address.substr(0, address.find_first_of("?#")));
}

std::string windowTitle(std::string_view title) {
  std::string_view t = text::TrimSpace(title);
  if (t.empty()) return std::string(kEmptyTitleCaption);
  if (text::RuneCount(t) <= 200) return std::string(t);
  std::string out(text::FirstRunes(t, 200));
  out += "\u2026";
  return out;
}
