/*
 * Carries out the file operations with POSIX calls, and those that return an Error build it from
 * the errno of the call that failed. Descriptors are held in Fd, which closes them on early
 * returns. Reading and writing loop until all bytes are through, repeating calls that a signal
 * interrupted.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "internal/sys/files.h"

namespace sys {

namespace {

Error failure(Op op, const std::string& path, int code) {
  return Failed(op, path, static_cast<std::uint32_t>(code));
}

// Closes the descriptor on every path out of a function.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(Op::Write, path, errno);
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

ReadResult ReadFile(const std::string& path) {
  ReadResult r;
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    // ENOTDIR means that a file stands where the path needs a folder, so the target cannot exist
    // either.
    r.notFound = errno == ENOENT || errno == ENOTDIR;
    r.error = failure(Op::Read, path, errno);
    return r;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Drops what was read so far, so a failed read does not pass for a shorter file.
      r.data.clear();
      r.error = failure(Op::Read, path, errno);
      return r;
    }
    if (n == 0) break;
    r.data.append(buf, static_cast<std::size_t>(n));
  }
  return r;
}

Error WriteFileSync(const std::string& path, std::string_view data) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.fd < 0) return failure(Op::Create, path, errno);
  if (Error err = writeAll(f.fd, data, path); !err.ok()) return err;
  if (::fsync(f.fd) != 0) return failure(Op::Flush, path, errno);
  int fd = f.fd;
  // Takes the descriptor from Fd before closing it here, where a close error can still be
  // reported. Otherwise the destructor would close the same number again, which might by then
  // belong to another file.
  f.fd = -1;
  if (::close(fd) != 0) return failure(Op::Close, path, errno);
  return {};
}

Error AppendFile(const std::string& path, std::string_view data) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
  if (f.fd < 0) return failure(Op::Open, path, errno);
  return writeAll(f.fd, data, path);
}

Error CreateDirs(const std::string& path) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return failure(Op::CreateFolder, path, ENOTDIR);
  }
  std::string parent = DirName(path);
  // Parents come first: for "a/b/c" the calls reach "a", whose parent is ".", and create the
  // folders on the way back.
  if (parent != path && parent != "." && parent != "/") {
    if (Error err = CreateDirs(parent); !err.ok()) return err;
  }
  // EEXIST is accepted because another process may create the folder after the stat above.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    return failure(Op::CreateFolder, path, errno);
  }
  return {};
}

Error RenameReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failure(Op::Rename, from, errno);
  return {};
}

Error RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return failure(Op::Remove, path, errno);
  return {};
}

long long FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool Missing(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as something at the
  // path.
  if (::lstat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

std::string DownloadMark(const std::string& path) {
  char origin[512];
  ssize_t n = getxattr(path.c_str(), "user.xdg.origin.url", origin, sizeof origin - 1);
  if (n < 0) {
    // A longer address is a mark all the same.
    if (errno == ERANGE) return "user.xdg.origin.url";
    return {};
  }
  // The attribute's value has no terminating NUL, so its length comes from n.
  return "user.xdg.origin.url=" + std::string(origin, static_cast<std::size_t>(n));
}

}  // namespace sys
