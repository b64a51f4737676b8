// Helpers of the program's unit tests: the log as its messages and the
// scratch folders.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "internal/sys/files.h"
#include "internal/sys/process.h"

// Pages print by name in the messages of failed expectations.
inline void PrintTo(Page p, std::ostream* os) { *os << pageName(p); }

namespace testing_log {

// The log's messages without their date and time.
inline std::vector<std::string> messages(const std::string& path) {
  std::vector<std::string> out;
  std::string data = sys::ReadFile(path).data;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    std::string line = data.substr(pos, nl - pos);
    out.push_back(line.size() > 20 ? line.substr(20) : line);
    pos = nl == std::string::npos ? data.size() : nl + 1;
  }
  return out;
}

}  // namespace testing_log

// A folder below the test run's scratch space (TARVENA_TEST_TMP), by the
// area of the tests that use it and a name of the case's; not made here.
inline std::string scratchFolder(const std::string& area, const std::string& name) {
  return sys::JoinPath(sys::JoinPath(sys::Getenv("TARVENA_TEST_TMP"), area), name);
}

inline std::vector<std::string> logMessages(const std::string& path) {
  return testing_log::messages(path);
}
