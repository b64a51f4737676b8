// A procedure of a Windows DLL that the program loads only when it needs
// it: from the system folder alone, since a DLL that is not one of the
// KnownDLLs would otherwise be searched for in the program's own folder
// first, where anyone who can write there could plant one.
#pragma once

namespace sys {

// The procedure's address, or null when the DLL or the procedure is missing.
void* SystemProcAddress(const wchar_t* dll, const char* name);

template <typename Fn>
Fn SystemProc(const wchar_t* dll, const char* name) {
  return reinterpret_cast<Fn>(SystemProcAddress(dll, name));
}

}  // namespace sys
