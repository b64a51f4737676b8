// Server addresses: one normal form for whatever the user, the command line,
// the settings file or the preset file gives, and the comparison with it.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/conf/conf.h"
#include "internal/text/text.h"
#include "internal/url/url.h"

namespace conf {
namespace {

Normalized reject(std::string msg) { return {{}, std::move(msg)}; }

std::string badAddress() {
  return "Адрес записан с ошибкой — пример: " + std::string(kExampleServer);
}

// Only what a browser takes in a host name; "a<b.example" and the like pass
// the URL syntax but name no reachable server. The browser also reads a name
// whose last label is a number as an IPv4 address and refuses the whole
// address when it is not a valid one ("1.2.3.256", "srv.123"). Storing any
// of these would lock the user out: every start would fail on the first
// navigation. `name` is mapped already (MapHost), which judged the
// characters beyond ASCII.
bool validHostName(std::string_view name, bool bracketed) {
  if (bracketed) return url::IsIPv6(name);
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || c == '-' || c == '.' || c == '_') continue;
    if (!std::isalnum(b)) return false;
  }
  std::string_view last = name;
  if (last.ends_with('.')) last.remove_suffix(1);
  last = last.substr(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
  const bool hex = last.size() > 2 && (last.starts_with("0x") || last.starts_with("0X")) &&
                   last.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
  const bool numeric =
      !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
  return !(hex || numeric || last == "0x" || last == "0X") || url::IsIPv4(name);
}

size_t countColons(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c == ':';
  return n;
}

bool hasBracket(std::string_view s) { return s.find_first_of("[]") != std::string_view::npos; }

// The ports that browsers never connect to over http or https (the Fetch
// standard's "bad ports": other protocols' ports, where a page could make
// the browser speak to, say, a mail server). Both engines refuse such a load
// before any connection, so an address with one would open a window that
// stays blank.
bool badPort(long port) {
  static constexpr uint16_t kBad[] = {
      1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,    25,   37,
      42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,   109,  110,
      111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,   389,  427,
      465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,   556,  563,
      587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,  4045, 4190,
      5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
  };
  return std::find(std::begin(kBad), std::end(kBad), port) != std::end(kBad);
}

// A normal-form address with its host name in ASCII form, for comparing
// addresses the way the browser reports them.
// The sixteen bytes of an IPv6 address in text form, as eight groups.
std::optional<std::array<uint16_t, 8>> ipv6Groups(std::string_view s) {
  if (!url::IsIPv6(s)) return std::nullopt;
  std::array<uint16_t, 8> g{};
  std::vector<uint16_t> head, tail;
  std::vector<uint16_t>* part = &head;
  size_t i = 0;
  if (s.starts_with("::")) {
    part = &tail;
    i = 2;
  }
  while (i < s.size()) {
    size_t end = s.find(':', i);
    std::string_view piece = s.substr(i, end == std::string_view::npos ? s.npos : end - i);
    if (piece.find('.') != std::string_view::npos) {
      // An IPv4 address in the last 32 bits.
      unsigned a = 0, b = 0, c = 0, d = 0;
      if (std::sscanf(std::string(piece).c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
        return std::nullopt;
      }
      part->push_back(static_cast<uint16_t>(a << 8 | b));
      part->push_back(static_cast<uint16_t>(c << 8 | d));
      break;
    }
    part->push_back(static_cast<uint16_t>(std::stoul(std::string(piece), nullptr, 16)));
    if (end == std::string_view::npos) break;
    i = end + 1;
    if (i < s.size() && s[i] == ':') {
      part = &tail;
      ++i;
    }
  }
  if (head.size() + tail.size() > 8) return std::nullopt;
  std::copy(head.begin(), head.end(), g.begin());
  std::copy(tail.begin(), tail.end(), g.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return g;
}

// An IPv6 address in the one text form that names it (lower-case hex, no
// leading zeros, the longest run of two or more zero groups as "::"), so
// that "[0:0::1]" and "[::1]" compare equal. The browser reports pages in
// such a form whatever form the user typed.
std::string canonicalIPv6(const std::array<uint16_t, 8>& g) {
  int bestStart = -1, bestLen = 1;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i > bestLen) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(g[i]));
    out += buf;
  }
  return out;
}

std::optional<std::string> asciiServer(std::string_view server) {
  size_t sep = server.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view host = server.substr(sep + 3);
  if (host.starts_with("[")) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    auto groups = ipv6Groups(host.substr(1, close - 1));
    if (!groups) return std::nullopt;
    return std::string(server.substr(0, sep + 3)) + "[" + canonicalIPv6(*groups) + "]" +
           std::string(host.substr(close + 1));
  }
  size_t colon = host.find(':');
  std::string name = ToASCII(host.substr(0, colon));
  if (name.empty()) return std::nullopt;
  std::string out(server.substr(0, sep + 3));
  out += name;
  if (colon != std::string_view::npos) out += host.substr(colon);
  return out;
}

}  // namespace

std::string hostName(std::string_view hostPart) {
  if (hostPart.starts_with("[")) {
    size_t close = hostPart.find(']');
    if (close == std::string_view::npos) return {};
    return std::string(hostPart.substr(1, close - 1));
  }
  if (countColons(hostPart) == 1 && !hasBracket(hostPart)) {
    return text::ToLower(hostPart.substr(0, hostPart.find(':')));
  }
  return text::ToLower(hostPart);
}

std::string hostWithoutPort(std::string_view host) {
  if (host.starts_with("[")) {
    size_t close = host.find(']');
    if (close != std::string_view::npos) return std::string(host.substr(0, close + 1));
  }
  if (countColons(host) == 1 && !hasBracket(host))
    return std::string(host.substr(0, host.find(':')));
  return std::string(host);
}

Normalized NormalizeServer(std::string_view input) {
  const std::string_view s = text::TrimSpace(input);
  if (s.empty()) return reject("Укажите адрес сервера");
  if (s.find_first_of(" \t\r\n") != std::string_view::npos)
    return reject("В адресе не должно быть пробелов");

  std::string full(s);
  if (s.find("://") == std::string_view::npos) {
    const std::string name = hostName(s.substr(0, s.find_first_of("/?#")));
    // Names without a dot and addresses of the local network rarely have a
    // certificate.
    const bool plain = name == "localhost" || url::IsIP(name) ||
                       (!name.empty() && name.find('.') == std::string::npos);
    full = (plain ? "http://" : "https://") + full;
  }

  const url::ParseResult parsed = url::Parse(full);
  if (!parsed.ok()) return reject(badAddress());
  const url::URL& u = parsed.url;
  const bool bracketed = u.host.starts_with("[");
  // The name as the browser reads it: full-width and other compatibility
  // forms mapped, letters lower-cased as Unicode folds them, in normal form C;
  // a character that no browser takes in a name is refused here.
  std::string name = u.Hostname();
  if (!name.empty() && !bracketed) {
    std::optional<std::string> mapped = MapHost(name);
    if (!mapped) return reject(badAddress());
    name = std::move(*mapped);
  }
  if (!name.empty() && !validHostName(name, bracketed)) return reject(badAddress());

  if (u.scheme != "http" && u.scheme != "https")
    return reject("Адрес должен начинаться с https:// или http://");
  if (u.hasUser) {
    return reject(
        "Уберите из адреса имя пользователя и пароль — вход выполняется в самой программе");
  }
  if (name.empty())
    return reject("В адресе нет имени сервера — пример: " + std::string(kExampleServer));
  if (name.starts_with(".") || name.find("..") != std::string::npos)
    return reject("Имя сервера записано с ошибкой");

  std::string host = bracketed ? hostWithoutPort(text::ToLower(u.host)) : name;
  const std::string port = u.Port();
  if (!port.empty()) {
    // The parser lets only digits through; leading zeros are read away.
    long value = 0;
    for (char c : port) {
      value = value * 10 + (c - '0');
      if (value > 65535) break;
    }
    if (value < 1 || value > 65535) return reject("Порт должен быть числом от 1 до 65535");
    if (badPort(value)) {
      return reject("Браузер не подключается к порту " + std::to_string(value) +
                    " — укажите другой порт");
    }
    const bool standard =
        (u.scheme == "https" && value == 443) || (u.scheme == "http" && value == 80);
    if (!standard) {
      host += ':';
      host += std::to_string(value);
    }
  }
  return {u.scheme + "://" + host, {}};
}

bool SameServer(std::string_view server, std::string_view address) {
  if (server.empty()) return false;
  // A browser reads "\" in a web address as "/": "https://evil.example\@a.ru/"
  // is evil.example to it, where a reading after RFC 3986 finds a user name
  // and the server. No address a browser reports holds one.
  if (address.find('\\') != std::string_view::npos) return false;
  const url::ParseResult parsed = url::Parse(address);
  if (!parsed.ok()) return false;
  const Normalized n = NormalizeServer(parsed.url.scheme + "://" + parsed.url.host);
  if (!n.ok()) return false;
  if (n.server == server) return true;
  // The browser reports pages of internationalised hosts in ASCII form.
  const auto a = asciiServer(n.server);
  const auto b = asciiServer(server);
  return a && b && *a == *b;
}

std::string StartURL(std::string_view server, View view) {
  return std::string(server) + (view == View::Compact ? "/m" : "/");
}

}  // namespace conf
