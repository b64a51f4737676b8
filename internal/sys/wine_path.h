// For Windows tests run under Wine: ctest hands over Unix paths, and Wine
// shows the Unix root as drive Z:.
#pragma once

#include <string>

namespace sys {

inline std::string WindowsPathFromHost(const std::string& p) {
  if (p.empty() || p[0] != '/') return p;
  std::string out = "Z:";
  for (char c : p) out += c == '/' ? '\\' : c;
  return out;
}

}  // namespace sys
