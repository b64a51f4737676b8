// The policies an administrator may set for the program, written once: the
// reader, the Group Policy templates' test and the README follow this table.
// On Windows a policy is a registry value under kPolicyKey, in the machine's
// hive and then the user's (the machine's value wins); on Linux it is a
// member of one JSON object in the policy file.
#pragma once

#include <array>
#include <string_view>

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
