/*
 * Implements the file helpers on the Win32 wide-character API. UTF-8 paths pass through wide() on
 * their way into a call, and a failing call's GetLastError code becomes an Error through
 * failure(). Handle closes files on early returns, so functions can leave at the first error.
 * DownloadMark builds on ReadFile, and CreateDirs calls itself for missing parents.
 */
#include <windows.h>

#include "internal/sys/error.h"
#include "internal/sys/files.h"
#include "internal/text/text.h"

namespace sys {

namespace {

std::wstring wide(const std::string& s) {
  std::u16string w = text::ToUTF16(s);
  return std::wstring(w.begin(), w.end());
}

Error failure(Op op, const std::string& path, DWORD code) {
  return Failed(op, path, static_cast<std::uint32_t>(code));
}

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Owns one file handle. INVALID_HANDLE_VALUE means there is nothing to close, so code that closes
// the handle itself must set that value first.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

Error writeAll(HANDLE h, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // WriteFile takes a 32-bit count, so large data goes out in pieces: 2.5 GiB becomes 1, 1 and
    // 0.5 GiB.
    DWORD chunk = data.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr)) {
      return failure(Op::Write, path, GetLastError());
    }
    data.remove_prefix(written);
  }
  return {};
}

}  // namespace

ReadResult ReadFile(const std::string& path) {
  ReadResult r;
  // Sharing write access lets a file be read while AppendFile has it open.
  Handle f{CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    r.notFound = missing(code);
    r.error = failure(Op::Read, path, code);
    return r;
  }
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(f.h, buf, sizeof buf, &n, nullptr)) {
      // Drops what was read so far, so a failed read never hands out part of a file.
      r.data.clear();
      r.error = failure(Op::Read, path, GetLastError());
      return r;
    }
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) break;
    r.data.append(buf, n);
  }
  return r;
}

Error WriteFileSync(const std::string& path, std::string_view data) {
  // Share mode 0 keeps others from opening the file until it is closed. CREATE_ALWAYS empties an
  // existing file at once, so a later failure does not bring the old content back.
  Handle f{CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return failure(Op::Create, path, GetLastError());
  if (Error err = writeAll(f.h, data, path); !err.ok()) return err;
  if (!FlushFileBuffers(f.h)) return failure(Op::Flush, path, GetLastError());
  HANDLE h = f.h;
  // Disarms the destructor before the explicit close, whose result must be reported; otherwise the
  // handle would be closed twice.
  f.h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) return failure(Op::Close, path, GetLastError());
  return {};
}

Error AppendFile(const std::string& path, std::string_view data) {
  // With FILE_APPEND_DATA alone, writes land at the end of the file, and OPEN_ALWAYS creates it
  // when missing. Unlike WriteFileSync, this does not flush.
  Handle f{CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return failure(Op::Open, path, GetLastError());
  return writeAll(f.h, data, path);
}

Error CreateDirs(const std::string& path) {
  if (path.empty()) return {};
  std::wstring w = wide(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return failure(Op::CreateFolder, path, ERROR_DIRECTORY);
  }
  std::string parent = DirName(path);
  // Stop at a drive root ("C:") or a share root; those cannot be created.
  if (parent != path && parent != "." && !(parent.size() == 2 && parent[1] == ':')) {
    if (Error err = CreateDirs(parent); !err.ok()) return err;
  }
  if (!CreateDirectoryW(w.c_str(), nullptr)) {
    DWORD code = GetLastError();
    // Another process may have created the folder since the check above, so this counts as
    // success.
    if (code != ERROR_ALREADY_EXISTS) return failure(Op::CreateFolder, path, code);
  }
  return {};
}

Error RenameReplace(const std::string& from, const std::string& to) {
  // A plain rename refuses to replace an existing file on Windows.
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failure(Op::Rename, from, GetLastError());
  }
  return {};
}

Error RemoveFile(const std::string& path) {
  if (!DeleteFileW(wide(path).c_str())) return failure(Op::Remove, path, GetLastError());
  return {};
}

long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Missing(const std::string& path) {
  if (GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  // Only the two not-found codes count; after a failure such as denied access the path is not
  // reported as missing.
  return missing(GetLastError());
}

std::string DownloadMark(const std::string& path) {
  ReadResult stream = ReadFile(path + ":Zone.Identifier");
  if (!stream.ok()) return {};
  int zone = ZoneId(stream.data);
  // Also covers the -1 that ZoneId gives for text without a usable number.
  if (zone < 3) return {};
  return "Zone.Identifier, ZoneId=" + std::to_string(zone);
}

}  // namespace sys
