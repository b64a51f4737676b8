#include "internal/win/desktop_fake.h"

#include <algorithm>
#include <cstdio>

namespace win {

namespace {

std::string str(std::string_view s) { return std::string(s); }
std::string num(std::int64_t n) { return std::to_string(n); }

std::string hex6(Colour c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

std::string FakeDesktop::Calls() const {
  std::string out;
  for (const auto& c : calls) out += c + "\n";
  return out;
}

bool FakeDesktop::Saw(const std::string& line) const {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}

int FakeDesktop::Count(const std::string& prefix) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}

Failure FakeDesktop::RegisterClass(std::string_view className, int iconId, Colour background) {
  record("register class " + str(className) + " icon " + num(iconId) + " background " +
         hex6(background));
  return registerError;
}

CreateResult FakeDesktop::CreateWindow(std::string_view className, std::string_view title) {
  record("create window " + str(className) + " \"" + str(title) + "\"");
  if (!createError.ok()) return {0, createError};
  return {window, {}};
}

void FakeDesktop::SetHandlers(Handle hwnd, Handlers h) {
  bool any = h.onClose || h.onMove || h.onSize || h.onFocus || h.onDpiChanged || h.onMinTrackSize ||
             h.onTimer || h.onCommand || h.onDestroy || h.onSessionEndQuery || h.onSessionEnd ||
             h.onResume;
  record((any ? "handlers set " : "handlers cleared ") + num(static_cast<std::int64_t>(hwnd)));
  handlers = std::move(h);
}

void FakeDesktop::SetWindowText(Handle, std::string_view text) { record("caption " + str(text)); }

void FakeDesktop::ShowWindow(Handle, Show how) {
  const char* names[] = {"hide", "normal", "maximized", "restore"};
  record(std::string("show ") + names[static_cast<int>(how)]);
}

void FakeDesktop::UpdateWindow(Handle) { record("update"); }

void FakeDesktop::DestroyWindow(Handle) {
  record("destroy");
  destroyed = true;
  if (handlers.onDestroy) handlers.onDestroy();
}

void FakeDesktop::MessageLoop() {
  record("message loop");
  if (duringLoop) duringLoop();
}

void FakeDesktop::PostQuitMessage(int code) { record("quit " + num(code)); }

void FakeDesktop::HoldSessionEnd(Handle, std::string_view reason) {
  record(reason.empty() ? std::string("session end let go") : "session end held: " + str(reason));
  sessionHold = str(reason);
}

Answer FakeDesktop::MessageBox(Handle owner, std::string_view title, std::string_view text,
                               Box box) {
  const char* icons[] = {"plain", "error", "warning", "information"};
  const char* buttons[] = {"ok", "yes-no", "yes-no-cancel"};
  record("box owner " + num(static_cast<std::int64_t>(owner)) + " " +
         icons[static_cast<int>(box.icon)] + " " + buttons[static_cast<int>(box.buttons)] +
         (box.secondIsDefault ? ", second default" : "") + " title " + str(title) + " text " +
         str(text));
  if (whileBoxShown) whileBoxShown(str(text));
  if (answers.empty()) return Answer::NoBox;
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

bool FakeDesktop::ActivateOtherInstance(std::string_view className) {
  bool there = othersAfter;
  if (!others.empty()) {
    there = others.front();
    others.pop_front();
  }
  record("activate other " + str(className) + (there ? "" : ": none"));
  return there;
}

void FakeDesktop::AddSystemMenuItem(Handle, Command id, std::string_view text, bool checked) {
  if (text.empty()) {
    record("menu separator");
    return;
  }
  record("menu item " + num(id) + " " + str(text) + (checked ? " checked" : ""));
}

void FakeDesktop::AddMenuKey(Handle, Command id, std::string_view key) {
  record("menu key " + num(id) + " " + str(key));
}

void FakeDesktop::CheckSystemMenuItem(Handle, std::uint32_t id, bool checked) {
  record("check " + num(id) + (checked ? " on" : " off"));
}

void FakeDesktop::EnableSystemMenuItem(Handle, Command id, bool enabled) {
  record("enable " + num(id) + (enabled ? " on" : " off"));
}

void FakeDesktop::SetTimer(Handle, std::uintptr_t id, std::uint32_t ms) {
  record("timer " + num(static_cast<std::int64_t>(id)) + " " + num(ms) + " ms");
  if (std::find(timers.begin(), timers.end(), id) == timers.end()) timers.push_back(id);
}

void FakeDesktop::KillTimer(Handle, std::uintptr_t id) {
  record("kill timer " + num(static_cast<std::int64_t>(id)));
  timers.erase(std::remove(timers.begin(), timers.end(), id), timers.end());
}

Failure FakeDesktop::OpenURL(std::string_view url) {
  record("open " + str(url));
  return openError;
}

Failure FakeDesktop::Run(std::string_view program, std::string_view args, std::string_view dir) {
  record("run " + str(program) + " args " + str(args) + " dir " + str(dir));
  return runError;
}

PlacementResult FakeDesktop::GetPlacement(Handle) {
  record("get placement");
  return placement;
}

bool FakeDesktop::SetPlacement(Handle, const Rect& r, bool maximized) {
  record("set placement " + num(r.Left) + " " + num(r.Top) + " " + num(r.Right) + " " +
         num(r.Bottom) + (maximized ? " maximized" : ""));
  // The same refusal as the real layer's, so callers see the usual outcome.
  if (std::int64_t{r.Right} - r.Left < 200 || std::int64_t{r.Bottom} - r.Top < 150) return false;
  return placementApplied;
}

std::uint32_t FakeDesktop::DPI(Handle) { return dpi; }

void FakeDesktop::MoveTo(Handle, const Rect& r) {
  record("move to " + num(r.Left) + " " + num(r.Top) + " " + num(r.Right) + " " + num(r.Bottom));
}

void FakeDesktop::SetDPIAware() { record("DPI aware"); }

bool FakeDesktop::AppsUseDarkTheme() { return dark; }

void FakeDesktop::SetDarkTitleBar(Handle, bool d) {
  record(d ? "dark title bar" : "light title bar");
}

}  // namespace win
