// The built-in texts, generated at build time from setup.html, offline.html,
// bridge.js and unsaved.js by embed.cmake; on Linux also the mark as a PNG,
// drawn from mark.svg. Each array ends with an extra NUL that the size
// leaves out.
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
extern const unsigned char kMarkPicture[];
extern const std::size_t kMarkPictureSize;

}  // namespace pagetext
