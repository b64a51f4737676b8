// The Windows-only part of the window layer, for Windows-only code: the Win32
// backend and its tests, the WebView2 runtime search and the entry point.
//
// Windows files include <windows.h> through this header. It removes the
// Unicode macros of <windows.h> whose names are methods of win::Desktop
// (CreateWindow would otherwise become CreateWindowW, and so on), so this
// header and win.h can be included in either order. Code that wants the
// Win32 call itself names its W form (MessageBoxW, FindWindowW ...).
#pragma once

#include <windows.h>

#undef CreateWindow
#undef FindWindow
#undef MessageBox
#undef RegisterClass
#undef SetWindowText

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/win/win.h"

namespace win {

// The module handle of the program's own executable.
HINSTANCE Instance();

// Registry reads: the theme, Microsoft Edge's App Paths entry and the
// WebView2 runtime.
enum class RegRoot { CurrentUser, LocalMachine };

struct RegValue {
  DWORD type = REG_NONE;     // the stored type, also when it is not one we read
  std::string text;          // REG_SZ and REG_EXPAND_SZ, as stored (not expanded)
  std::uint64_t number = 0;  // REG_DWORD (4 bytes) and REG_QWORD (8 bytes)
  bool ok = false;           // the key opened and a value of those types was read
};
// Reads one value; an empty name reads the key's default value. The key is
// opened with KEY_QUERY_VALUE plus `view` (0, or KEY_WOW64_32KEY for the
// 32-bit view).
RegValue ReadRegistry(RegRoot root, std::string_view key, std::string_view name, REGSAM view = 0);

// All values of one key, as stored: their names, types and, for REG_SZ and
// REG_EXPAND_SZ, texts. `found` is false when the key does not exist;
// `error` is the system's error number when it exists but could not be
// opened or read (no values then).
struct RegKeyValues {
  bool found = false;
  LSTATUS error = ERROR_SUCCESS;
  struct Entry {
    std::string name;
    DWORD type = REG_NONE;
    std::string text;
  };
  std::vector<Entry> values;
};
RegKeyValues ReadRegistryKey(RegRoot root, std::string_view key);

// The portable words in Win32's numbers, at the backend's edge.
int ShowCommand(Show how);
// The MessageBoxW style of a box, without MB_SETFOREGROUND.
UINT BoxFlags(const Box& box);
// MessageBoxW's answer; NoBox for 0 (no box) and answers no box of ours has.
Answer BoxAnswer(int id);

// The window procedure of every class that Desktop::RegisterClass registers:
// it turns the messages of a window into calls of the handlers set for it.
LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The procedures that older Windows versions lack, looked up once in the
// system directory; null when missing, and the operation that needs one is
// skipped. Tests replace them to take the paths the real system does not show.
struct OptionalProcs {
  decltype(&::GetDpiForWindow) GetDpiForWindow = nullptr;
  decltype(&::SetProcessDpiAwarenessContext) SetProcessDpiAwarenessContext = nullptr;
  // dwmapi's; spelled out so that no file needs <dwmapi.h> and the import
  // it invites.
  HRESULT(WINAPI* DwmSetWindowAttribute)(HWND, DWORD, LPCVOID, DWORD) = nullptr;
};
OptionalProcs& optionalProcs();

}  // namespace win
