// The Win32 desktop, shared by the backend's files; portable code sees it
// only as win::Desktop through win::System().
#pragma once

#include <string>

#include "internal/win/win.h"
#include "internal/win/win32.h"

namespace win::detail {

// shell32's ShellExecuteW, looked up when the first link or program is
// opened: shell32 brings much of the shell with it and stays out of
// start-up. The backend's tests put a recorder in this slot.
using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
ShellExecuteFn& ShellExecuteSlot();

class Win32Desktop final : public Desktop {
 public:
  Failure RegisterClass(std::string_view className, int iconId, Colour background) override;
  CreateResult CreateWindow(std::string_view className, std::string_view title) override;
  void SetHandlers(Handle hwnd, Handlers handlers) override;

  void SetWindowText(Handle hwnd, std::string_view text) override;
  void ShowWindow(Handle hwnd, Show how) override;
  void UpdateWindow(Handle hwnd) override;
  void DestroyWindow(Handle hwnd) override;

  void MessageLoop() override;
  void PostQuitMessage(int code) override;
  void HoldSessionEnd(Handle hwnd, std::string_view reason) override;

  void SetWords(Words words) override;
  Answer MessageBox(Handle owner, std::string_view title, std::string_view text, Box box) override;

  bool ActivateOtherInstance(std::string_view className) override;

  void AddSystemMenuItem(Handle hwnd, Command id, std::string_view text, bool checked) override;
  void CheckSystemMenuItem(Handle hwnd, Command id, bool checked) override;
  void EnableSystemMenuItem(Handle hwnd, Command id, bool enabled) override;

  void SetTimer(Handle hwnd, std::uintptr_t id, std::uint32_t ms) override;
  void KillTimer(Handle hwnd, std::uintptr_t id) override;

  Failure OpenURL(std::string_view url) override;
  Failure Run(std::string_view program, std::string_view args, std::string_view dir) override;

  PlacementResult GetPlacement(Handle hwnd) override;
  bool SetPlacement(Handle hwnd, const Rect& r, bool maximized) override;
  std::uint32_t DPI(Handle hwnd) override;
  void MoveTo(Handle hwnd, const Rect& r) override;

  void SetDPIAware() override;
  bool AppsUseDarkTheme() override;
  void SetDarkTitleBar(Handle hwnd, bool dark) override;
};

inline HWND hwndOf(Handle h) { return reinterpret_cast<HWND>(h); }
inline Handle handleOf(HWND h) { return reinterpret_cast<Handle>(h); }
inline const wchar_t* wide(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

}  // namespace win::detail
