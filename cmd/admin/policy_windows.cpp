// The policy keys as the registry has them. Opened for reading only.
#include "internal/win/win32.h"

#include <string>
#include <vector>

#include "cmd/admin/app.h"

namespace {

// The name ends up in the message about a value of the wrong type. A type without a case here is
// shown by its number, so 5 gives "тип 5".
std::string typeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_QWORD: return "REG_QWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_NONE: return "REG_NONE";
    default: return "тип " + std::to_string(type);
  }
}

policyStore readKey(win::RegRoot root, const std::string& hive) {
  policyStore s;
  s.kind = policyStore::Kind::Registry;
  s.where = hive + "\\" + std::string(kPolicyKey);
  win::RegKeyValues k = win::ReadRegistryKey(root, kPolicyKey);
  // Copied before the error is looked at, so a store with a failure still says whether its key was
  // found.
  s.present = k.found;
  if (k.error != ERROR_SUCCESS) {
    s.failure = systemText(static_cast<std::uint32_t>(k.error));
    return s;
  }
  for (const auto& v : k.values) {
    policyStore::value out;
    out.name = v.name;
    if (v.type == REG_SZ) {
      out.text = v.text;
    } else {
      // The text stays empty and the type is filled, which marks the value as wrong. Expandable
      // text goes this way too, so its variables are not expanded.
      out.type = typeName(v.type);
    }
    s.values.push_back(std::move(out));
  }
  return s;
}

}  // namespace

std::vector<policyStore> readRegistryPolicies() {
  // The machine's first: its value wins over the user's.
  return {readKey(win::RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE"),
          readKey(win::RegRoot::CurrentUser, "HKEY_CURRENT_USER")};
}
