// How the system layer reports a failure: as values (what was being done,
// on what, and the system's error number or the cause), never as a text.
// The program words them for its log and boxes. The system's own text for
// a number is here too, since only the system has it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace sys {

// What was being done when the system refused.
enum class Op {
  None,          // nothing failed
  Read,          // a file
  Write,         // to a file
  Create,        // a file, to be written whole
  Flush,         // a file's contents to the disk
  Close,         // a file after writing
  Open,          // a file, to append to it
  CreateFolder,  // a folder or one on its way
  Rename,        // a file onto another name
  Remove,        // a file
  Examine,       // a folder that must be the user's alone
  FindHome,      // the user's home folder
  CreateMutex,   // the single-instance mutex
  Random,        // random bytes from the system
};

// Why, when it is not one of the system's error numbers.
enum class Cause {
  System,        // `code` says
  NotAFolder,    // something else takes a folder's place
  OthersFolder,  // the folder belongs to another user
  OpenToOthers,  // other users may use the folder
  NotFound,      // nothing to be had: no home folder, no source of random bytes
  NotOpen,       // the file was not open
};

struct Error {
  Op op = Op::None;
  std::string path;  // the file or folder concerned; empty when none
  Cause cause = Cause::System;
  // errno, GetLastError() or an NTSTATUS, by the call that failed.
  std::uint32_t code = 0;

  bool ok() const { return op == Op::None; }
  bool operator==(const Error&) const = default;
};

inline Error Failed(Op op, std::string path, std::uint32_t code) {
  return {op, std::move(path), Cause::System, code};
}
inline Error Failed(Op op, std::string path, Cause cause) {
  return {op, std::move(path), cause, 0};
}

// The system's text for an error number (GetLastError's on Windows, errno's
// elsewhere) without trailing white space; empty when the system has none.
std::string SystemMessage(std::uint32_t code);

}  // namespace sys
