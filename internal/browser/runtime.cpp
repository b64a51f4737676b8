#include "internal/browser/runtime.h"

std::optional<std::array<std::uint32_t, 4>> parseRuntimeVersion(std::string_view v) {
  std::array<std::uint32_t, 4> out{};
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= v.size() || v[i] != '.') return std::nullopt;
      ++i;
    }
    std::size_t start = i;
    std::uint64_t n = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9' && i - start < 10) {
      n = n * 10 + static_cast<std::uint64_t>(v[i] - '0');
      ++i;
    }
    if (i == start || n > 0xFFFFFFFFu) return std::nullopt;
    out[part] = static_cast<std::uint32_t>(n);
  }
  if (i != v.size()) return std::nullopt;
  return out;
}

std::string versionOfFolder(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  std::size_t slash = folder.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}
