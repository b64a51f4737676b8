// The built-in texts, generated at build time from setup.html, offline.html,
// bridge.js, unsaved.js and the mark (mark.svg) by embed.cmake. Each array ends with an extra NUL
// that the size leaves out.
#pragma once

#include <cstddef>

namespace pagetext {

extern const unsigned char kSetupPage[];
extern const std::size_t kSetupPageSize;
extern const unsigned char kOfflinePage[];
extern const std::size_t kOfflinePageSize;
extern const unsigned char kBridgeScript[];
extern const std::size_t kBridgeScriptSize;
extern const unsigned char kUnsavedScript[];
extern const std::size_t kUnsavedScriptSize;
extern const unsigned char kMark[];
extern const std::size_t kMarkSize;

}  // namespace pagetext
