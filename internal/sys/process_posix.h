// The folder that holds this user's single-instance lock and the socket by
// which a second start finds the first (POSIX only). Another user must never
// be able to create, replace or read what is in it, so it is taken only when
// it is a real folder (not a link) of this user that nobody else may enter.
#pragma once

#include <string>
#include <string_view>

#include "internal/sys/error.h"

namespace sys {

struct DirResult {
  std::string dir;
  Error error;
};

// ok() when `path` is a folder, not a symbolic link, owned by `uid`, with
// no permission bits for group or others; otherwise why it is not.
Error CheckPrivateDir(const std::string& path, unsigned uid);

// The user's runtime folder: `runtimeDir` ($XDG_RUNTIME_DIR) when it is an
// absolute path that passes CheckPrivateDir; otherwise the folder
// "Tarvena-runtime" in `cacheHome` ($XDG_CACHE_HOME when absolute, else
// ~/.cache), created 0700 where missing and then checked the same way. A
// world-writable place such as /tmp is never used: another user could take
// a name there first.
DirResult PrivateRuntimeDir(std::string_view runtimeDir, std::string_view cacheHome,
                            std::string_view home, unsigned uid);
// The same from this process's environment and user.
DirResult PrivateRuntimeDir();

}  // namespace sys
