/*
 * Splits and joins paths and reads a zone number from ini text, working on the strings alone
 * without touching the disk. The path helpers share one separator test, so a backslash separates
 * on Windows and is part of a name elsewhere.
 */
#include "internal/sys/files.h"

#include <cctype>

namespace sys {

namespace {

bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::size_t lastSeparator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // An empty folder gets no separator, which would turn a relative name into an absolute path.
  if (!out.empty() && !isSeparator(out.back())) {
#ifdef _WIN32
    out += '\\';
#else
    out += '/';
#endif
  }
  out += name;
  return out;
}

std::string DirName(std::string_view path) {
  std::size_t i = lastSeparator(path);
  if (i == std::string_view::npos) return ".";
  // Keeps the root: "/a" gives "/", not an empty string.
  if (i == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, i));
}

std::string BaseName(std::string_view path) {
  std::size_t i = lastSeparator(path);
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

int ZoneId(std::string_view text) {
  // An ini text: "[ZoneTransfer]", then "ZoneId=3" and other keys.
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    constexpr std::string_view key = "zoneid=";
    // Keeps line[i] below in range, and also skips a key without a value.
    if (line.size() <= key.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < key.size(); ++i) {
      match = match && std::tolower(static_cast<unsigned char>(line[i])) == key[i];
    }
    if (!match) continue;
    int zone = 0;
    for (char c : line.substr(key.size())) {
      // The bound is checked before each digit, so zone cannot pass 1000 * 10 + 9 = 10009 or
      // overflow.
      if (c < '0' || c > '9' || zone > 1000) return -1;
      zone = zone * 10 + (c - '0');
    }
    return zone;
  }
  return -1;
}

}  // namespace sys
