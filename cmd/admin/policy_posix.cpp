// The Linux policy file as the system has it: its bytes and who may change
// it. Opened for reading only; nothing is ever written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "internal/sys/files.h"

std::vector<policyStore> readPolicyFile(const std::string& path) {
  policyStore s;
  s.kind = policyStore::Kind::File;
  s.where = path;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {s};
    s.present = true;
    s.failure = systemText(static_cast<std::uint32_t>(errno));
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      s.chain.push_back({path, st.st_uid, static_cast<std::uint32_t>(st.st_mode & 07777)});
    } else {
      s.chain.push_back({path, 0, 0});
    }
  } else {
    s.present = true;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      s.failure = systemText(static_cast<std::uint32_t>(errno));
    } else {
      s.chain.push_back({path, st.st_uid, static_cast<std::uint32_t>(st.st_mode & 07777)});
      if (!S_ISREG(st.st_mode)) {
        s.failure = "это не обычный файл";
      } else {
        // One byte past the bound tells a file that is too large.
        char buf[8192];
        while (s.content.size() <= kPolicyFileLimit) {
          const ssize_t n = read(fd, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            s.failure = systemText(static_cast<std::uint32_t>(errno));
            break;
          }
          if (n == 0) break;
          s.content.append(buf, static_cast<std::size_t>(n));
        }
        if (s.content.size() > kPolicyFileLimit + 1) s.content.resize(kPolicyFileLimit + 1);
      }
    }
    close(fd);
  }
  // Every folder on the way to the file: whoever may change one of them may
  // put another file in its place.
  std::string dir = path;
  while (true) {
    const std::string up = sys::DirName(dir);
    if (up.empty() || up == dir) break;
    dir = up;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
      // Unknown: counted as a folder anyone may change.
      s.chain.push_back({dir, static_cast<std::uint32_t>(-1), 0777});
      break;
    }
    s.chain.push_back({dir, st.st_uid, static_cast<std::uint32_t>(st.st_mode & 07777)});
  }
  return {s};
}
