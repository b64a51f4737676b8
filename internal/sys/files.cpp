#include "internal/sys/files.h"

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
  if (i == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, i));
}

std::string BaseName(std::string_view path) {
  std::size_t i = lastSeparator(path);
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

}  // namespace sys
