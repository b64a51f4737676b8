// Microsoft Edge's path, which the Windows program opens the panel with when
// the runtime is missing.
#pragma once

#include <string>

// The path of msedge.exe from its App Paths entry, or empty.
std::string edgePath();
