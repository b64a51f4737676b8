/*
 * Stores the process-wide crash hook; std::terminate follows if it is unset or returns.
 */
#include "internal/sys/guard.h"

#include <exception>

namespace sys {

namespace {
CrashPath g_crashPath = nullptr;
}  // namespace

void SetCrashPath(CrashPath path) { g_crashPath = path; }

void CrashOnCurrentException() {
  if (g_crashPath != nullptr) g_crashPath();
  std::terminate();
}

}  // namespace sys
