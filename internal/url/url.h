// Absolute and relative URLs after RFC 3986, read the way the program's
// address rules need: strict about the host, lenient elsewhere, and able to
// write a parsed URL back out.
#pragma once

#include <string>
#include <string_view>

namespace url {

struct URL {
  std::string scheme;    // lower-cased; empty when the text has none
  std::string opaque;    // "mailto:x@y" -> "x@y": text after "scheme:" not starting with "/"
  bool hasUser = false;  // an "@" stood in the authority, even with an empty name
  std::string user;      // unescaped
  bool hasPassword = false;
  std::string password;     // unescaped
  std::string host;         // unescaped host, with ":port" as written; IPv6 keeps its brackets
  bool omitHost = false;    // "scheme:/path": a rooted path and no authority
  std::string path;         // unescaped
  std::string rawPath;      // the path as written, when it differs from the canonical escaping
  bool forceQuery = false;  // a "?" with nothing after it
  std::string rawQuery;     // as written, without "?"
  std::string fragment;     // unescaped
  std::string rawFragment;  // as written, when it differs from the canonical escaping

  // The URL written back out: scheme in lower case, the other parts as they
  // were written, with percent-escapes where the syntax needs them.
  std::string String() const;

  // Host without its port (brackets of an IPv6 literal removed), and the port.
  std::string Hostname() const;
  std::string Port() const;
};

struct ParseResult {
  URL url;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Rejects: a control character (0-31, 127) anywhere; a text beginning with
// ":"; a "%" not followed by two hexadecimal digits in the path or fragment;
// in the host an ASCII character other than letters, digits and
// - . _ ~ ! $ & ' ( ) * + , ; = : [ ] < > " (non-ASCII bytes are allowed),
// or a percent escape of an ASCII character other than %25; a "[" without
// its "]"; anything but digits after the last colon of the host; bad user
// information; a colon in the first segment of a relative path.
ParseResult Parse(std::string_view text);

// An IPv4 address in dotted decimal (four numbers 0-255, no leading zeros)
// or an IPv6 address in text form, neither with a zone.
bool IsIPv4(std::string_view s);
bool IsIPv6(std::string_view s);
inline bool IsIP(std::string_view s) { return IsIPv4(s) || IsIPv6(s); }

}  // namespace url
