// A recording fake of the desktop for unit tests: every call is kept as one
// line that reads like what the program did ("caption Тарвена", "box owner 1
// warning yes-no, second default ..."), and the answers the system would give are fields a test
// sets beforehand. Events are fired by calling the handlers the program set.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "internal/win/win.h"

namespace win {

class FakeDesktop : public Desktop {
 public:
  // What happened, one line per call, in order.
  std::vector<std::string> calls;

  // Answers.
  Failure registerError;  // RegisterClass
  Failure createError;    // CreateWindow
  Handle window = 1;      // the window CreateWindow makes
  // ActivateOtherInstance: whether another start's window is there, one
  // per call; then `othersAfter`.
  std::deque<bool> others;
  bool othersAfter = false;
  std::deque<Answer> answers;    // MessageBox, one per box; then None (no box)
  Failure openError;             // OpenURL
  Failure runError;              // Run
  PlacementResult placement;     // GetPlacement
  bool placementApplied = true;  // SetPlacement, for a rectangle it does not refuse
  std::uint32_t dpi = 96;
  bool dark = false;

  // Run while a modal box is up or the loop runs, so a test can deliver
  // events at those moments.
  std::function<void(const std::string& text)> whileBoxShown;
  std::function<void()> duringLoop;

  // The handlers the program set last (empty after a disconnect).
  Handlers handlers;
  // Timers running now.
  std::vector<std::uintptr_t> timers;
  bool destroyed = false;
  // The reason the window holds the end of the session with; empty: none.
  std::string sessionHold;
  // The words the program gave for the window layer's own texts.
  Words words;

  // The calls joined with line feeds, for messages of failed expectations.
  std::string Calls() const;
  // Whether a call line is there, and how many lines start with `prefix`.
  bool Saw(const std::string& line) const;
  int Count(const std::string& prefix) const;

  Failure RegisterClass(std::string_view className, int iconId, Colour background) override;
  CreateResult CreateWindow(std::string_view className, std::string_view title) override;
  void SetHandlers(Handle hwnd, Handlers h) override;
  void SetWindowText(Handle hwnd, std::string_view text) override;
  void ShowWindow(Handle hwnd, Show how) override;
  void UpdateWindow(Handle hwnd) override;
  void DestroyWindow(Handle hwnd) override;
  void MessageLoop() override;
  void PostQuitMessage(int code) override;
  void HoldSessionEnd(Handle hwnd, std::string_view reason) override;
  void SetWords(Words w) override { words = std::move(w); }
  Answer MessageBox(Handle owner, std::string_view title, std::string_view text, Box box) override;
  bool ActivateOtherInstance(std::string_view className) override;
  void AddSystemMenuItem(Handle hwnd, Command id, std::string_view text, bool checked) override;
  void CheckSystemMenuItem(Handle hwnd, Command id, bool checked) override;
  void EnableSystemMenuItem(Handle hwnd, Command id, bool enabled) override;
  void AddMenuKey(Handle hwnd, Command id, std::string_view key) override;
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

 private:
  void record(std::string line) { calls.push_back(std::move(line)); }
};

}  // namespace win
