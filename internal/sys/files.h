// Whole-file operations on UTF-8 paths. Every function reports failure as an
// Error (ok() on success) instead of throwing; on Windows the paths go
// to the wide-character API, so any user name or folder works.
#pragma once

#include <string>
#include <string_view>

#include "internal/sys/error.h"

namespace sys {

struct ReadResult {
  std::string data;
  Error error;
  bool notFound = false;  // the file, or a folder on its path, does not exist
  bool ok() const { return error.ok(); }
};

ReadResult ReadFile(const std::string& path);

// Creates or truncates the file, writes all bytes and flushes them to disk
// before returning.
Error WriteFileSync(const std::string& path, std::string_view data);

// Appends bytes to the file, creating it when missing.
Error AppendFile(const std::string& path, std::string_view data);

// Creates the folder with every missing parent (0755 where kept); an existing
// folder is no error.
Error CreateDirs(const std::string& path);

// Renames `from` to `to`, replacing an existing `to` in one step.
Error RenameReplace(const std::string& from, const std::string& to);

Error RemoveFile(const std::string& path);

// -1 when the file cannot be examined.
long long FileSize(const std::string& path);

// True only when nothing is at the path: it, or a folder on the way, does
// not exist. A path that cannot be examined counts as taken.
bool Missing(const std::string& path);

// The mark a browser leaves on a file it downloaded from the internet, in
// words for the log; empty when the file carries none. On Windows the
// Zone.Identifier stream with a zone of 3 (internet) or more, elsewhere the
// "user.xdg.origin.url" attribute.
std::string DownloadMark(const std::string& path);
// The zone of a Zone.Identifier stream's text; -1 when it names none.
int ZoneId(std::string_view zoneIdentifier);

// Path helpers; both separators are accepted on Windows.
std::string JoinPath(std::string_view dir, std::string_view name);
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

}  // namespace sys
