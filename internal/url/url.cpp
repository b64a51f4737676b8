/*
 * Splits URL text into the fields of a URL, writes such a URL back as text, and recognises IPv4
 * and IPv6 literals. Parse cuts off the fragment, then the scheme and the query, and hands the
 * rest to the authority and path helpers, which percent-decode each part under its own Mode. Where
 * escaping the decoded path or fragment would not give back the written text, the raw form is
 * stored as well. String() uses that raw form only while it still decodes to the current field, so
 * a later change to the field wins.
 */
#include "internal/url/url.h"

#include <array>
#include <cstdint>

namespace url {
namespace {

enum class Mode { Path, Host, Zone, UserPassword, Fragment };

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Precondition: isHex(c). Other characters give a meaningless number instead of an error.
unsigned char unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Used for writing and for checking: unescape rejects raw ASCII characters in a host for which
// this returns true, so a change here also changes which hosts parse. Bytes from 0x80 up match no
// case and are escaped in every mode.
bool shouldEscape(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
  if (mode == Mode::Host || mode == Mode::Zone) {
    // The host keeps its ":port" and IPv6 brackets; < > " are let through
    // because a host cannot percent-escape ASCII, so escaping them would
    // make the written URL unreadable.
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"': return false;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~': return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      // Each part escapes the delimiters that would end it or split it: '?' would start the query
      // after a path, and '@', '/', '?' or ':' would cut user information short. Hosts fall out of
      // the switch and get these characters escaped, apart from those already let through above.
      switch (mode) {
        case Mode::Path: return c == '?';
        case Mode::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::Fragment: return false;
        default: break;
      }
      break;
  }
  if (mode == Mode::Fragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*': return false;
    }
  }
  return true;
}

std::string escape(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The unsigned type matters: with a signed char, a byte such as 0xD0 would be negative and c >>
  // 4 would index before kHex. Here it gives 13 and 0, written "%D0".
  for (unsigned char c : s) {
    if (shouldEscape(c, mode)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Checks the escapes (and, for hosts, the characters) and decodes them.
bool unescape(std::string_view s, Mode mode, std::string& out) {
  // The first pass checks the whole text before `out` is touched, so a failure leaves `out` as it
  // was. The second pass can then read two digits after each '%' without checking bounds.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      bool pct25 = s.substr(i, 3) == "%25";
      // A host may escape only non-ASCII bytes, and "%25" which starts an
      // IPv6 zone.
      if (mode == Mode::Host && unhex(s[i + 1]) < 8 && !pct25) return false;
      if (mode == Mode::Zone) {
        // A zone may escape what it could hold as written (non-ASCII bytes
        // included, which String() escapes), and spaces.
        unsigned char v = unhex(s[i + 1]) << 4 | unhex(s[i + 2]);
        // "%20" passes as a space and "%41" as a letter that could stand unescaped, while "%2F"
        // fails because a host may not hold '/'.
        if (!pct25 && v != ' ' && v < 0x80 && shouldEscape(v, Mode::Host)) return false;
      }
      i += 3;
    } else {
      // Raw non-ASCII bytes are accepted in a host, but a raw space or '/' is not. The other modes
      // make no check of raw characters here.
      if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && shouldEscape(c, mode))
        return false;
      ++i;
    }
  }
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return true;
}

// Whether a written path or fragment may be kept as written.
bool validEncoded(std::string_view s, Mode mode) {
  for (unsigned char c : s) {
    // These characters may stand raw even where shouldEscape would escape them, so a path written
    // "/a!b" is not turned into "/a%21b". '%' passes without a look at its digits; the callers run
    // unescape afterwards, which checks them.
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
      case '[':
      case ']':
      case '%': break;
      default:
        if (shouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// `port` includes its colon. Both an empty text and a lone ":" count as valid.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Runs on the text before decoding. '%' is let through because unescape checks the digits later,
// and '@' because parseAuthority splits at the last one: "a@b@host" has the user "a@b".
bool validUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (isAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@': continue;
      default: return false;
    }
  }
  return true;
}

// The port is checked on the written text, before decoding. On success `out` holds the decoded
// host together with any brackets and port; splitHostPort separates them when asked.
bool parseHost(std::string_view host, std::string& out, std::string& err) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) {
      err = "missing ']' in host";
      return false;
    }
    if (!validOptionalPort(host.substr(close + 1))) {
      err = "invalid port after host";
      return false;
    }
    // The zone of a scoped IPv6 literal ("%25" and on) may escape more.
    size_t zone = host.substr(0, close).find("%25");
    // "[fe80::1%25en0]:80" is decoded in the pieces "[fe80::1", "%25en0" and "]:80", giving
    // "[fe80::1%en0]:80". When written, the '%' is escaped to "%25" again.
    if (zone != std::string_view::npos) {
      // Three strings are needed because unescape clears its output on each call.
      std::string a, b, c;
      if (!unescape(host.substr(0, zone), Mode::Host, a) ||
          !unescape(host.substr(zone, close - zone), Mode::Zone, b) ||
          !unescape(host.substr(close), Mode::Host, c)) {
        err = "invalid host";
        return false;
      }
      out = a + b + c;
      return true;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    // Without brackets, whatever follows the last colon must be a port, so "example.com:80x" is
    // refused.
    if (!validOptionalPort(host.substr(colon))) {
      err = "invalid port after host";
      return false;
    }
  }
  if (!unescape(host, Mode::Host, out)) {
    err = "invalid host";
    return false;
  }
  return true;
}

// The host starts after the last '@', but the password starts after the first ':' of the user
// information, so "u:p:q@h" has the password "p:q".
bool parseAuthority(std::string_view authority, URL& u, std::string& err) {
  size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!parseHost(host, u.host, err)) return false;
  if (at == std::string_view::npos) return true;
  std::string_view info = authority.substr(0, at);
  if (!validUserinfo(info)) {
    err = "invalid user information";
    return false;
  }
  u.hasUser = true;
  size_t colon = info.find(':');
  if (!unescape(info.substr(0, colon), Mode::UserPassword, u.user)) {
    err = "invalid escape in user information";
    return false;
  }
  if (colon != std::string_view::npos) {
    // Set even when the password is empty, so that "u:@h" is written back with its colon.
    u.hasPassword = true;
    if (!unescape(info.substr(colon + 1), Mode::UserPassword, u.password)) {
      err = "invalid escape in user information";
      return false;
    }
  }
  return true;
}

// Splits off a leading scheme; an error only for a text beginning with ":".
bool getScheme(std::string_view s, std::string& scheme, std::string_view& rest) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A digit, '+', '-' or '.' cannot begin a scheme, so the whole text goes to `rest`. Parse
      // then refuses "1a:b" because of the colon in its first segment.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;
      scheme.assign(s.substr(0, i));
      for (char& ch : scheme) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      rest = s.substr(i + 1);
      return true;
    }
    break;
  }
  rest = s;
  return true;
}

bool setPath(URL& u, std::string_view p) {
  if (!unescape(p, Mode::Path, u.path)) return false;
  // "/a%2Fb" decodes to "/a/b", which would be written with a plain slash, so the raw text is
  // kept. "/a%20b" comes back unchanged from escape, and rawPath stays empty.
  if (escape(u.path, Mode::Path) != p) u.rawPath.assign(p);
  return true;
}

std::string escapedPath(const URL& u) {
  if (!u.rawPath.empty() && validEncoded(u.rawPath, Mode::Path)) {
    std::string p;
    if (unescape(u.rawPath, Mode::Path, p) && p == u.path) return u.rawPath;
  }
  // Path mode would escape the asterisk to "%2A".
  if (u.path == "*") return "*";
  return escape(u.path, Mode::Path);
}

std::string escapedFragment(const URL& u) {
  if (!u.rawFragment.empty() && validEncoded(u.rawFragment, Mode::Fragment)) {
    std::string f;
    if (unescape(u.rawFragment, Mode::Fragment, f) && f == u.fragment) return u.rawFragment;
  }
  return escape(u.fragment, Mode::Fragment);
}

// The host and port of a host text: the port only when what follows the
// last colon is digits (or nothing).
void splitHostPort(std::string_view hostPort, std::string_view& host, std::string_view& port) {
  // "[::1]:80" gives "::1" and "80". In "[::1]" the text after the last colon is "1]", which is no
  // port, so the host stays whole until its brackets are removed.
  host = hostPort;
  port = {};
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  // Must come after the port is cut off, as only then is ']' the last character.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
}

// The result starts afresh, so fields filled before the error are not handed back.
ParseResult fail(std::string msg) {
  ParseResult r;
  r.error = std::move(msg);
  return r;
}

// Parses the IPv4 text in s into 4 bytes.
bool parseIPv4(std::string_view s, uint8_t* out) {
  int fields = 0;
  int val = 0;
  int digits = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      // Refuses "01" but accepts "0", since one digit must already have been read.
      if (digits == 1 && val == 0) return false;  // leading zero
      val = val * 10 + (c - '0');
      if (val > 255) return false;
      ++digits;
    } else if (c == '.') {
      if (digits == 0 || fields == 3) return false;
      out[fields++] = static_cast<uint8_t>(val);
      val = 0;
      digits = 0;
    } else {
      return false;
    }
  }
  // Three dots must have been seen and a digit must follow the last, so "1.2.3" and "1.2.3." both
  // fail. On failure `out` may already be partly written.
  if (digits == 0 || fields != 3) return false;
  out[3] = static_cast<uint8_t>(val);
  return true;
}

}  // namespace

ParseResult Parse(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");
  }
  ParseResult r;
  URL& u = r.url;
  std::string_view s = text;
  std::string_view frag;
  bool hasFrag = false;
  // Goes first because a fragment may hold '?', '/' or ':'; "/a#b?c" has no query.
  if (size_t hash = s.find('#'); hash != std::string_view::npos) {
    frag = s.substr(hash + 1);
    hasFrag = true;
    s = s.substr(0, hash);
  }

  if (s == "*") {
    u.path = "*";
  } else {
    std::string_view rest;
    if (!getScheme(s, u.scheme, rest)) return fail("missing protocol scheme");

    size_t q = rest.find('?');
    // A lone trailing '?' leaves an empty query, which rawQuery cannot tell from none; forceQuery
    // makes String() write it back.
    if (q != std::string_view::npos && q + 1 == rest.size()) {
      u.forceQuery = true;
      rest = rest.substr(0, q);
    } else if (q != std::string_view::npos) {
      u.rawQuery.assign(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }

    bool rooted = !rest.empty() && rest[0] == '/';
    if (!rooted && !u.scheme.empty()) {
      // A rootless path after a scheme ("mailto:x@y") is kept as written.
      u.opaque.assign(rest);
    } else {
      // Without a scheme, "a:b" would be mistaken for one.
      if (!rooted && rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        return fail("first path segment in URL cannot contain colon");
      }
      bool authority = rest.starts_with("//") && (!u.scheme.empty() || !rest.starts_with("///"));
      if (authority) {
        std::string_view a = rest.substr(2);
        size_t slash = a.find('/');
        // `rest` must be taken before `a` is cut at the slash, which drops the path from it.
        rest = slash == std::string_view::npos ? std::string_view{} : a.substr(slash);
        a = a.substr(0, slash);
        std::string err;
        if (!parseAuthority(a, u, err)) return fail(err);
      } else if (!u.scheme.empty()) {
        u.omitHost = true;
      }
      if (!setPath(u, rest)) return fail("invalid escape in path");
    }
  }

  if (hasFrag && !frag.empty()) {
    if (!unescape(frag, Mode::Fragment, u.fragment)) return fail("invalid escape in fragment");
    if (escape(u.fragment, Mode::Fragment) != frag) u.rawFragment.assign(frag);
  }
  return r;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (!opaque.empty()) {
    out += opaque;
  } else {
    bool authority = false;
    if (!scheme.empty() || !host.empty() || hasUser) {
      // omitHost holds only while host and user are absent; setting either one later brings the
      // "//" back.
      if (!(omitHost && host.empty() && !hasUser)) {
        authority = !host.empty() || !path.empty() || hasUser;
        if (authority) out += "//";
        if (hasUser) {
          out += escape(user, Mode::UserPassword);
          if (hasPassword) {
            out += ':';
            out += escape(password, Mode::UserPassword);
          }
          out += '@';
        }
        out += escape(host, Mode::Host);
      }
    }
    std::string p = escapedPath(*this);
    // Keeps a rootless path from running into the host: "h" and "a" are written "h/a".
    if (!p.empty() && p[0] != '/' && !host.empty()) out += '/';
    // Without an authority, a path starting "//" would read as one.
    if (!authority && p.starts_with("//") && (!scheme.empty() || !p.starts_with("///")))
      p.replace(0, 2, "/%2F");
    // A relative path whose first segment holds a colon would read as a
    // scheme.
    if (out.empty() && p.substr(0, p.find('/')).find(':') != std::string::npos) out += "./";
    out += p;
  }
  if (forceQuery || !rawQuery.empty()) {
    out += '?';
    out += rawQuery;
  }
  if (!fragment.empty()) {
    out += '#';
    out += escapedFragment(*this);
  }
  return out;
}

// Brackets are removed but a zone stays: "[fe80::1%en0]:80" gives "fe80::1%en0".
std::string URL::Hostname() const {
  std::string_view h, p;
  splitHostPort(host, h, p);
  return std::string(h);
}

// Empty both when there is no port and when the host ends in a bare colon.
std::string URL::Port() const {
  std::string_view h, p;
  splitHostPort(host, h, p);
  return std::string(p);
}

bool IsIPv4(std::string_view s) {
  uint8_t b[4];
  return parseIPv4(s, b);
}

// Takes one group at a time off the front of s. Brackets and zones are refused, since '[' and '%'
// are neither hex digits nor separators.
bool IsIPv6(std::string_view s) {
  int groups = 0;  // 16-bit groups written out, an embedded IPv4 counting two
  bool ellipsis = false;
  if (s.starts_with("::")) {
    ellipsis = true;
    s.remove_prefix(2);
    if (s.empty()) return true;
  }
  while (groups < 8) {
    size_t n = 0;
    while (n < s.size() && isHex(s[n])) {
      if (++n > 4) return false;
    }
    if (n == 0) return false;
    if (n < s.size() && s[n] == '.') {
      // An embedded IPv4 address takes the last two groups.
      if ((!ellipsis && groups != 6) || groups + 2 > 8) return false;
      uint8_t b[4];
      if (!parseIPv4(s, b)) return false;
      groups += 2;
      s = {};
      break;
    }
    ++groups;
    s.remove_prefix(n);
    if (s.empty()) break;
    // A single colon at the end, as in "1:", separates nothing and is refused, while "1::" goes on
    // to the next check.
    if (s[0] != ':' || s.size() == 1) return false;
    s.remove_prefix(1);
    if (s[0] == ':') {
      // Two "::" would leave the number of zeros in each undefined.
      if (ellipsis) return false;
      ellipsis = true;
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  // Text left after eight groups, such as the "9" of "1:2:3:4:5:6:7:8:9", makes the address too
  // long.
  if (!s.empty()) return false;
  // "::" stands for at least one group of zeros.
  return ellipsis ? groups < 8 : groups == 8;
}

}  // namespace url
