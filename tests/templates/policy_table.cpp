// Prints the program's policy table, one policy a line: its name, its type
// and the registry key, separated by tabs. The Group Policy templates' check
// (check_policy_templates.py) reads the table from here, so that it follows
// the code rather than a copy of it.
#include <iostream>
#include <string_view>

#include "cmd/admin/policy.h"

namespace {

// The type as the check names it; a new type stops the build here until the
// check knows what the templates must say for it.
std::string_view typeName(PolicyType type) {
  switch (type) {
    case PolicyType::Text: return "text";
  }
  return "?";
}

}  // namespace

int main() {
  for (const PolicyRule& rule : kPolicies) {
    std::cout << rule.name << '\t' << typeName(rule.type) << '\t' << kPolicyKey << '\n';
  }
  return 0;
}
