// Where Microsoft Edge is installed, for opening the panel in its app mode
// when the runtime is missing: its App Paths entry, the user's before the
// machine's, when the file is there.
#include "internal/win/win32.h"

#include <string>

#include "cmd/admin/edge_windows.h"
#include "internal/win/win.h"

namespace {

bool exists(const std::string& path) {
  std::u16string w = win::Utf16(path);
  return GetFileAttributesW(reinterpret_cast<const wchar_t*>(w.c_str())) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string edgePath() {
  for (win::RegRoot root : {win::RegRoot::CurrentUser, win::RegRoot::LocalMachine}) {
    win::RegValue v = win::ReadRegistry(
        root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", "");
    if (v.ok && (v.type == REG_SZ || v.type == REG_EXPAND_SZ) && !v.text.empty() &&
        exists(v.text)) {
      return v.text;
    }
  }
  return {};
}
