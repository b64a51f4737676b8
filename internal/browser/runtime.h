// The WebView2 loader's runtime query, written from the documented registry
// layout: which installed Evergreen runtime the program would use, and its
// version text. The loader and browser::QueryRuntime build on this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/browser/host.h"

// The four numbers of a version text "a.b.c.d", or nothing.
constexpr std::optional<std::array<std::uint32_t, 4>> parseRuntimeVersion(std::string_view v) {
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

// Oldest runtime the program accepts, as numbers.
inline constexpr std::array<std::uint32_t, 4> kMinRuntime =
    *parseRuntimeVersion(browser::kMinRuntimeVersion);

// The version folder's last path component, the version of that runtime.
std::string versionOfFolder(std::string_view folder);

struct RuntimeFound {
  std::string version;  // "a.b.c.d", then " beta", " dev" or " canary" off the stable channel
  std::string folder;   // the version folder (the EBWebView value)
  std::string dll;      // EmbeddedBrowserWebView.dll for this process's architecture
  std::string error;    // a failure of the query itself; none when nothing is installed
};

// Searches the channels (stable, beta, dev, canary), each per-machine then
// per-user, for a runtime of kMinRuntime or later whose DLL exists. An empty
// version and no error when none is installed.
RuntimeFound FindRuntime();
