// Shared by the Win32 files of the window layer. The three procedures that
// older Windows versions lack are looked up once and may be null; tests swap
// in fakes to take the paths the real system does not show.
#pragma once

#include <windows.h>

#include <string>

#include "internal/win/win.h"

namespace win::detail {

struct OptionalProcs {
  UINT(WINAPI* GetDpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* SetProcessDpiAwarenessContext)(HANDLE) = nullptr;
  HRESULT(WINAPI* DwmSetWindowAttribute)(HWND, DWORD, LPCVOID, DWORD) = nullptr;
};

OptionalProcs& optionalProcs();

// The system's message for a Win32 error code, trimmed.
std::string systemMessage(DWORD code);

inline HWND hwndOf(Handle h) { return reinterpret_cast<HWND>(h); }
inline const wchar_t* wide(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

}  // namespace win::detail
