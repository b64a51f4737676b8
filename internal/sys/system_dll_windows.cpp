/*
 * Resolves procedures from System32 DLLs; the module is never freed here, so returned addresses
 * stay usable.
 */
#include "internal/sys/system_dll_windows.h"

#include <windows.h>

namespace sys {

void* SystemProcAddress(const wchar_t* dll, const char* name) {
  HMODULE m = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (m == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(m, name));
}

}  // namespace sys
