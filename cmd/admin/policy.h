// The policies an administrator may set for the program, written once: the
// reader, the Group Policy templates' test and the README follow this table.
// On Windows a policy is a registry value under kPolicyKey, in the machine's
// hive and then the user's (the machine's value wins); on Linux it is a
// member of one JSON object in the policy file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The registry key, under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
inline constexpr std::string_view kPolicyKey = "SOFTWARE\\Policies\\Tarvena\\Admin";

// A policy value's type: a text is REG_SZ in the registry and a JSON string
// in the policy file.
enum class PolicyType { Text };

struct PolicyRule {
  std::string_view name;     // the value's name, and the file's member
  PolicyType type;           // what the value must be
  std::string_view governs;  // what it fixes, in a few words
};

inline constexpr std::array kPolicies{
    PolicyRule{"Server", PolicyType::Text,
               "the server's address; when set, the user cannot change it"},
};

// --- Reading the policies -------------------------------------------------
// The system layer reports what it finds where policies are kept; the program
// judges it (judgePolicies), so that every verdict is one the tests see.

// The policy file's size past which it is refused as a wrong policy: a
// policy file holds a few short texts.
inline constexpr std::size_t kPolicyFileLimit = 65536;

// One place where policies are kept, as the system found it.
struct policyStore {
  enum class Kind { Registry, File };
  Kind kind = Kind::Registry;
  // As the log and the boxes name it: the key with its hive, or the file.
  std::string where;
  // The key or the file exists.
  bool present = false;
  // Why it could not be read although it exists, in the system's words.
  std::string failure;

  // A registry key's values. A value of another type than REG_SZ has its
  // type's name in `type` and no text.
  struct value {
    std::string name;
    std::string text;
    std::string type;
  };
  std::vector<value> values;

  // The file's bytes, at most kPolicyFileLimit + 1 of them, and who may
  // change it: the file itself, then each folder above it up to the root.
  std::string content;
  struct link {
    std::string path;
    std::uint32_t owner = 0;  // user id
    std::uint32_t mode = 0;   // permission bits, the sticky bit among them
  };
  std::vector<link> chain;
};

// What the policies fix, or the administrator's error that stops the run.
struct policyVerdict {
  // The server a policy fixes, in normal form, and where it was set; empty
  // when none is.
  std::string server;
  std::string source;
  // A wrong policy: its name (empty when the whole file is wrong), where it
  // is kept and why it was refused. `where` is empty when nothing is wrong.
  std::string wrongName;
  std::string wrongWhere;
  std::string reason;
  // Lines for the log: stores ignored, names this version does not know.
  std::vector<std::string> notes;
  bool wrong() const { return !wrongWhere.empty(); }
};

// Judges the stores, the machine's before the user's: a policy set in an
// earlier store wins over the same policy in a later one.
policyVerdict judgePolicies(const std::vector<policyStore>& stores);

// Why a policy file may not be trusted: its owner or a folder's is not root,
// or someone other than root may change one of them. Empty when it may be.
std::string untrustedFile(const std::vector<policyStore::link>& chain);

// Where the system keeps the policies, as found: the keys under kPolicyKey
// in the machine's hive and then the user's (Windows), and the policy file
// at `path` (Linux).
std::vector<policyStore> readRegistryPolicies();
std::vector<policyStore> readPolicyFile(const std::string& path);
