// The promises the program makes under load and faults, under Wine: one
// instance however many starts come at once, and a settings file that
// survives a writer killed at any moment.
#include "cmd/admin/testing_windows.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "internal/conf/conf.h"

namespace {

using namespace admintest;

// Collects the top-level windows of one class, hidden ones included. The callback has no captures,
// as the system needs a plain function, so the class name and the result list travel through the
// LPARAM.
std::vector<HWND> windowsOfClass(const wchar_t* cls) {
  std::vector<HWND> found;
  struct search {
    const wchar_t* cls;
    std::vector<HWND>* found;
  } s{cls, &found};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<search*>(lp);
        wchar_t name[64] = {};
        GetClassNameW(h, name, 64);
        if (wcscmp(name, s->cls) == 0) s->found->push_back(h);
        // Goes on to the next window; FALSE would end the search at the first match and hide a
        // second window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return found;
}

TEST(Reliability, TwentySimultaneousStartsLeaveOneWindowAndTheRestEndWithZero) {
  // The runtime's test double as the installed runtime; it never finishes a
  // navigation, so the first instance stays up with its page loading.
  const wchar_t* stableKey =
      L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  std::string runtime = JoinPath(
      JoinPath(windowsPath(sys::Getenv("TARVENA_TEST_TMP")), "many-runtime"), "120.0.2210.91");
  std::string dllDir = JoinPath(runtime, "EBWebView\\x64");
  ASSERT_TRUE(sys::CreateDirs(dllDir).ok());
  CopyFileW(wide(envPath("TARVENA_BROWSER_DOUBLE")).c_str(),
            wide(JoinPath(dllDir, "EmbeddedBrowserWebView.dll")).c_str(), FALSE);
  RegistryGuard reg;
  reg.set(HKEY_CURRENT_USER, stableKey, L"EBWebView", runtime, KEY_WOW64_32KEY);
  // An instance left from before would hold the lock, and all twenty starts would then end instead
  // of nineteen.
  ASSERT_EQ(windowsOfClass(L"TarvenaAdminWindow"), std::vector<HWND>{}) << "one left running";

  constexpr int kStarts = 20;
  std::vector<std::unique_ptr<Program>> runs;
  for (int i = 0; i < kStarts; ++i) {
    // Each run has a root and a settings file of its own, so they do not meet over files.
    auto p = std::make_unique<Program>("many-" + std::to_string(i), envPath("TARVENA_ADMIN_EXE"));
    ASSERT_TRUE(sys::CreateDirs(sys::DirName(p->cfgPath())).ok());
    ASSERT_TRUE(sys::WriteFileSync(p->cfgPath(), "{\"server\": \"https://panel.example\"}\n").ok());
    runs.push_back(std::move(p));
  }
  std::vector<HANDLE> processes;
  // All the preparation is done by now, so the starts follow each other closely and compete for
  // the lock.
  for (auto& p : runs) {
    p->start();
    processes.push_back(p->process);
  }

  // Every start but one ends; a hang check, not a timing.
  DWORD begin = GetTickCount();
  auto running = [&] {
    int n = 0;
    // A wait of zero just asks: a process handle is signalled once the process has ended, so a
    // timeout means it is still running.
    for (HANDLE h : processes) n += WaitForSingleObject(h, 0) == WAIT_TIMEOUT ? 1 : 0;
    return n;
  };
  while (running() > 1 && GetTickCount() - begin < 15000) pumpFor(20);
  DWORD lastEnded = GetTickCount() - begin;
  // Exactly one: zero would mean that every start took another for the first.
  ASSERT_EQ(running(), 1) << "after " << lastEnded << " ms";
  RecordProperty("others_ended_within_ms", static_cast<int>(lastEnded));

  std::vector<HWND> windows;
  // The surviving process can exist well before its window does, so the window is waited for. The
  // difference of two tick counts stays right even if the counter wraps.
  for (DWORD t = GetTickCount(); windows.empty() && GetTickCount() - t < 15000; pumpFor(20)) {
    windows = windowsOfClass(L"TarvenaAdminWindow");
  }
  ASSERT_EQ(windows.size(), 1u);
  DWORD owner = 0;
  GetWindowThreadProcessId(windows[0], &owner);
  for (auto& p : runs) {
    if (p->pid == owner) {
      EXPECT_EQ(WaitForSingleObject(p->process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      continue;
    }
    // Preset to a value other than zero, so a failed query does not pass for a clean end.
    DWORD code = 99;
    GetExitCodeProcess(p->process, &code);
    EXPECT_EQ(code, 0u) << p->root;
  }
  // Gives a second window time to appear after the first count.
  pumpFor(500);
  EXPECT_EQ(windowsOfClass(L"TarvenaAdminWindow").size(), 1u) << "a late second window";
}

TEST(Reliability, SettingsSavedByAKilledWriterAreWholeAndOldOrNew) {
  const std::string dir = JoinPath(windowsPath(sys::Getenv("TARVENA_TEST_TMP")), "kill");
  Program::wipe(dir);
  ASSERT_TRUE(sys::CreateDirs(dir).ok());
  const std::string path = JoinPath(dir, "config.json");
  const std::string first = JoinPath(dir, "first.json"), second = JoinPath(dir, "second.json");
  // The two settings differ in every field, so a mixture of both equals neither and is caught.
  conf::Config a{"https://a.example", conf::View::Full, conf::Placement{1, 2, 800, 600, false}};
  conf::Config b{"https://b.example:8443", conf::View::Compact,
                 conf::Placement{-5, 0, 1920, 1080, true}};
  ASSERT_TRUE(a.Save(first).ok());
  ASSERT_TRUE(b.Save(second).ok());
  ASSERT_TRUE(a.Save(path).ok());

  const wchar_t* eventName = L"Local\\TarvenaSettingsWriterStarted";
  // A manual-reset event: it stays signalled once the writer sets it, and is cleared at the head
  // of each round.
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, eventName);
  ASSERT_NE(started, nullptr);
  std::wstring cmdLine = L"\"" + wide(envPath("TARVENA_SETTINGS_WRITER_EXE")) + L"\" \"" +
                         wide(path) + L"\" \"" + wide(first) + L"\" \"" + wide(second) + L"\" " +
                         eventName;

  // The fixed seed repeats the same pauses in every run, though the moment of the kill still
  // varies with the system.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> pause(0, 12);  // ms after the first save
  int sawA = 0, sawB = 0, staleLeft = 0;
  for (int round = 0; round < 100; ++round) {
    ResetEvent(started);
    std::wstring cmd = cmdLine;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // A fresh copy for each round, because CreateProcessW may write into the command line it is
    // given.
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(pi.hThread);
    // The loop has begun, so the kill lands in the middle of saving; had
    // the first save failed (a stale temporary file in its way), the
    // writer would have ended by itself.
    HANDLE both[] = {started, pi.hProcess};
    // If both handles are signalled the lower index is reported, so this result alone does not
    // prove that the writer is still alive. The exit code below settles that.
    DWORD woke = WaitForMultipleObjects(2, both, FALSE, 15000);
    if (woke == WAIT_OBJECT_0) {
      int ms = pause(rng);
      if (ms > 0) Sleep(static_cast<DWORD>(ms));
    }
    TerminateProcess(pi.hProcess, 99);
    // Termination is not complete when the call returns. Without this wait the exit code could be
    // read too early and the file checked while the writer still held it.
    WaitForSingleObject(pi.hProcess, 15000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(woke, WAIT_OBJECT_0) << "round " << round << ": the writer ended with " << code;
    // Ending a process that is already gone does not change its code, so 99 shows that the kill is
    // what ended it.
    ASSERT_EQ(code, 99u) << "round " << round << ": the writer ended by itself";

    // Checked after every kill: the file must load, and must equal one of the two settings as a
    // whole.
    conf::LoadResult r = conf::Load(path);
    ASSERT_TRUE(r.ok()) << "round " << round;
    ASSERT_TRUE(r.cfg == a || r.cfg == b) << "round " << round << ": " << conf::EncodeConfig(r.cfg);
    (r.cfg == a ? sawA : sawB)++;
    // A leftover temporary file is counted for the report but is no failure; the next round has to
    // cope with it.
    staleLeft += GetFileAttributesW(wide(path + ".tmp").c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  CloseHandle(started);
  RecordProperty("stale_temporary_files_left", staleLeft);
  // Both settings must turn up over the hundred rounds, or the test would not have shown that the
  // writer replaces the file at all.
  EXPECT_GT(sawA, 0);
  EXPECT_GT(sawB, 0);
  // A half-written temporary file left behind does not stop the next save.
  ASSERT_TRUE(sys::WriteFileSync(path + ".tmp", "{\"server\":").ok());
  EXPECT_TRUE(b.Save(path).ok());
  EXPECT_EQ(conf::Load(path).cfg, b);
  // The save has used up the temporary file, the broken one included, and leaves none behind.
  EXPECT_EQ(GetFileAttributesW(wide(path + ".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
