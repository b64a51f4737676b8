// The WebView2 loader's runtime query, written from the documented registry
// layout: which installed Evergreen runtime the program would use, and its
// version text. The loader builds the rest on this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Oldest runtime the program accepts.
inline constexpr std::array<std::uint32_t, 4> kMinRuntime = {86, 0, 616, 0};

// The four numbers of a version text "a.b.c.d", or nothing.
std::optional<std::array<std::uint32_t, 4>> parseRuntimeVersion(std::string_view v);

// The version folder's last path component, the version of that runtime.
std::string versionOfFolder(std::string_view folder);

struct runtimeFound {
  std::string version;  // "a.b.c.d", then " beta", " dev" or " canary" off the stable channel
  std::string folder;   // the version folder (the EBWebView value)
  std::string dll;      // EmbeddedBrowserWebView.dll for this process's architecture
  std::string error;    // a failure of the query itself; none when nothing is installed
};

// Searches the channels (stable, beta, dev, canary), each per-machine then
// per-user, for a runtime of kMinRuntime or later whose DLL exists. An empty
// version and no error when none is installed.
runtimeFound findRuntime();
