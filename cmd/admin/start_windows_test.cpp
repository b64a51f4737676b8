// The program's start-up as a black box: the real executable, copied into a
// folder of its own per case, started with its own "AppData" and
// "LocalAppData", its boxes read and answered from here. Also the runtime
// search against registry entries made here.
#include "cmd/admin/testing_windows.h"

#include <tlhelp32.h>

#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "internal/browser/runtime.h"
#include "internal/conf/conf.h"

namespace {

using namespace admintest;

// The first log entry of a run that has no server and no view option. Runs with a server expect a
// longer entry built in their own tests, which ends with where the address came from.
constexpr char kStartLine[] = "запуск 1.0.0, сервер \"\", вид full";
constexpr char kNoRuntimeLine[] =
    "WebView2 не найден: нет установленной среды выполнения версии 86.0.616.0 или новее";
// Compared as a whole, down to the line breaks, so a change to the program's wording has to be
// made here too.
constexpr char kNoRuntimeText[] =
    "Для работы программы нужен компонент Microsoft Edge WebView2. Он есть в Windows 11 и "
    "ставится с обновлениями Windows 10, но на этом компьютере его нет.\n\n«Да» — открыть "
    "страницу загрузки WebView2 (установка занимает минуту, права администратора не нужны). "
    "После установки запустите «Тарвена: Админка» снова.\n«Нет» — открыть «Тарвену» в браузере.";
constexpr char kNoServerText[] =
    "Адрес сервера «Тарвены» ещё не указан. Узнайте его у администратора и откройте в браузере.";

// Pumps this thread's messages until `done` holds or `ms` have passed;
// whether it holds in the end.
template <class Done>
bool pumpUntil(Done done, DWORD ms = 10000) {
  // The condition is tested before each round, so one that already holds costs no pumping. The
  // unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
  // present value of 0x10 give 32 ms.
  for (DWORD start = GetTickCount(); !done() && GetTickCount() - start < ms;) pumpFor(10);
  // Asked once more, because the condition may have come true during the last round before the
  // time ran out. `done` is therefore called repeatedly and must tolerate that.
  return done();
}

// Whether a recorder is still running. A program starts its recorders
// before it ends: once it has ended and none runs, the record is complete.
bool recorderRunning() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W e{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  e.dwSize = sizeof e;
  bool found = false;
  for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e)) {
    // The match is by file name, ignoring case, over the processes of the whole machine. The
    // recorder must keep this name, and one started by somebody else counts as well.
    found = _wcsicmp(e.szExeFile, L"command_recorder.exe") == 0;
  }
  CloseHandle(snap);
  return found;
}

// Under Wine a web address goes to the host's browser. Every test here
// sends web addresses to the recorder instead.
class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string recorder = envPath("TARVENA_RECORDER_EXE");
    // Both schemes get the same command, with Windows putting the address in place of %1. A
    // recorded line is thus the quoted recorder path followed by the quoted address, the form the
    // cases below expect.
    for (const wchar_t* scheme : {L"http", L"https"}) {
      reg.set(HKEY_LOCAL_MACHINE,
              std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command", L"",
              "\"" + recorder + "\" \"%1\"");
    }
  }
  // A member rather than a local of SetUp, so that it lives through the test body, while the
  // programs started there still look up the handlers. GoogleTest builds a new fixture for each
  // test.
  RegistryGuard reg;
};

TEST_F(Start, WithoutRuntimeLogsAsksWithoutOwnerAndEndsWithZeroAfterEveryAnswer) {
  // `commands` is what the recorder must have been started with after the answer, and
  // `noServerBox` tells whether a second box follows it.
  struct Case {
    const char* name;
    int answer;  // 0: the box is closed
    std::vector<std::string> commands;
    bool noServerBox;
  };
  const Case cases[] = {
      {"yes",
       IDYES,
       {"\"" + envPath("TARVENA_RECORDER_EXE") +
        "\" \"https://developer.microsoft.com/microsoft-edge/webview2/#download-section\""},
       false},
      {"no", IDNO, {}, true},
      {"cancel", IDCANCEL, {}, false},
      {"closed", 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p("noruntime", envPath("TARVENA_ADMIN_EXE"));
    p.start();
    box b = p.nextBox();
    // A fatal check: without a box there is nothing to compare or to answer, so the test stops
    // here.
    ASSERT_NE(b.hwnd, nullptr);
    EXPECT_EQ(b.title, "Тарвена: Админка");
    EXPECT_EQ(b.text, kNoRuntimeText);
    EXPECT_EQ(b.owner, nullptr);
    // Cancel has to be among the buttons for the "closed" case: a Windows message box with just
    // Yes and No cannot be closed by its title bar.
    EXPECT_EQ(b.buttons, (std::vector<int>{IDCANCEL, IDYES, IDNO}));
    // Read while the box is still open, which shows that both entries are written before the
    // question is put.
    EXPECT_EQ(logMessages(p.logPath()), (std::vector<std::string>{kStartLine, kNoRuntimeLine}));
    Program::answer(b, c.answer);
    if (c.noServerBox) {
      // "No" without a server: the program says so instead.
      box info = p.nextBox();
      ASSERT_NE(info.hwnd, nullptr);
      EXPECT_EQ(info.text, kNoServerText);
      EXPECT_EQ(info.owner, nullptr);
      EXPECT_EQ(info.buttons, std::vector<int>{IDOK});
      Program::answer(info, IDOK);
    }
    // The order matters: first the program's end, then the end of the recorders it started, and
    // then the reading of the record. Reading sooner could miss a command that is still being
    // written.
    EXPECT_EQ(p.wait(), 0);
    EXPECT_TRUE(pumpUntil([] { return !recorderRunning(); })) << "the recorder has ended";
    EXPECT_EQ(recorded(p), c.commands);
    // A size of -1 means that the file does not exist. A run without options, whatever the answer,
    // leaves no settings file behind.
    EXPECT_EQ(sys::FileSize(p.cfgPath()), -1) << "nothing to save";
  }
}

TEST_F(Start, HelpAndVersionAnswerInTheAboutBoxAndEndWithZeroLeavingNoTrace) {
  struct Case {
    const char* args;
    std::string text;
  };
  // The second case adds a valid server to the help switch. Help wins, and the checks after the
  // box show that the server was not stored on the way.
  const Case cases[] = {
      {"--version", "Тарвена: Админка, версия 1.0.0"},
      {"/? --server=a.ru", helpText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Program p("answers", envPath("TARVENA_ADMIN_EXE"));
    p.start(c.args);
    box b = p.nextBox();
    ASSERT_NE(b.hwnd, nullptr);
    EXPECT_EQ(b.title, "О программе");
    EXPECT_EQ(b.text, c.text);
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_EQ(b.buttons, std::vector<int>{IDOK});
    Program::answer(b, IDOK);
    EXPECT_EQ(p.wait(), 0);
    // Stronger than an empty log: not even the data folder may have been created.
    EXPECT_TRUE(sys::Missing(p.dataDir())) << "no log";
    EXPECT_EQ(sys::FileSize(p.cfgPath()), -1);
  }
}

TEST_F(Start, ARejectedServerIsShownBeforeTheRunGoesOn) {
  Program p("badserver", envPath("TARVENA_ADMIN_EXE"));
  p.start("--server=http://");
  box b = p.nextBox();
  ASSERT_NE(b.hwnd, nullptr);
  EXPECT_EQ(b.title, "Тарвена: Админка");
  // The reason in the middle is taken from NormalizeServer itself, so this test pins the frame
  // around it and not the wording of the reason. The address is quoted as it was typed.
  EXPECT_EQ(b.text, "Адрес сервера из командной строки не подошёл: «http://»\n" +
                        conf::NormalizeServer("http://").error +
                        ".\n\nАдрес не запомнен, программа запускается без него.");
  EXPECT_EQ(b.owner, nullptr);
  EXPECT_EQ(b.buttons, std::vector<int>{IDOK});
  Program::answer(b, IDOK);
  // Then as without the option: here, the question about the runtime.
  box question = p.nextBox();
  // The rejected address ends neither the run nor the start-up sequence: after OK the runtime
  // question appears with its usual text.
  ASSERT_NE(question.hwnd, nullptr);
  EXPECT_EQ(question.text, kNoRuntimeText);
  Program::answer(question, IDCANCEL);
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(Start, NoOpensThePanelInEdgeOrElseTheDefaultBrowser) {
  std::string recorder = envPath("TARVENA_RECORDER_EXE");
  // The recorder is entered here in place of Edge. Which way the program took can then be read
  // from the recorded line: `--app=` before the address means the Edge entry was used, the bare
  // address means the web handler was.
  const std::wstring edgeKey =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  struct Case {
    const char* name;
    // The executable paths written to the Edge entry under the current user and under the local
    // machine.
    std::string userEdge, machineEdge;
    std::string want;
  };
  const Case cases[] = {
      {"no edge", "", "", "\"" + recorder + "\" \"https://panel.example/m\""},
      {"edge for the user", recorder, "", "\"" + recorder + "\" --app=\"https://panel.example/m\""},
      {"user entry points to nothing, machine entry is used", "C:\\nothing\\msedge.exe", recorder,
       "\"" + recorder + "\" --app=\"https://panel.example/m\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Separate from the fixture's guard and created anew for each case, so that the Edge entries
    // of one case are not carried into the next.
    RegistryGuard edge;
    edge.set(HKEY_CURRENT_USER, edgeKey, L"", c.userEdge);
    edge.set(HKEY_LOCAL_MACHINE, edgeKey, L"", c.machineEdge);
    Program p("edge", envPath("TARVENA_ADMIN_EXE"));
    p.start("--server=HTTPS://Panel.Example:443 --compact");
    box b = p.nextBox();
    ASSERT_NE(b.hwnd, nullptr);
    auto log = logMessages(p.logPath());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0],
              "запуск 1.0.0, сервер \"https://panel.example\", вид compact, адрес из командной "
              "строки");
    // With a server known, "No" leads straight to the browser, so no second box is awaited here,
    // unlike in the case without a server.
    Program::answer(b, IDNO);
    EXPECT_EQ(p.wait(), 0);
    EXPECT_TRUE(pumpUntil([] { return !recorderRunning(); })) << "the recorder has ended";
    EXPECT_EQ(recorded(p), std::vector<std::string>{c.want});
    // The command line's server and view are kept.
    EXPECT_NE(sys::ReadFile(p.cfgPath()).data.find("\"server\": \"https://panel.example\""),
              std::string::npos);
  }
}

// Restoring is left to the default handling, so a request from the second start has its normal
// effect on this window.
LRESULT CALLBACK plainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(h, m, wp, lp);
}

// A window of the program's class, as a first instance would have it:
// shown, minimised. A second start may be looking for it at this very
// moment and must never find it before it is minimised, so it is made and
// minimised as the child of a hidden window, where a search for top-level
// windows does not look, and only then becomes a top-level window. A second
// start that restores it at once sends its request to this thread, which
// carries it out after the move.
HWND firstInstanceWindow() {
  // The static makes the registration run once per process. Several tests call this function, and
  // registering the same class name again would fail.
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = plainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarvenaAdminWindow";
    bool ok = RegisterClassExW(&wc) != 0;
    wc.lpszClassName = L"TarvenaTestHolder";
    return ok && RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  HINSTANCE self = GetModuleHandleW(nullptr);
  // Created without WS_VISIBLE and never shown, so its child stays off the screen too.
  HWND holder = CreateWindowExW(0, L"TarvenaTestHolder", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                nullptr, nullptr, self, nullptr);
  // WS_CHILD is what makes the holder a parent. Without it the holder would merely be the owner,
  // and the new window would be top-level and open to a search from the start.
  HWND h = CreateWindowExW(0, L"TarvenaAdminWindow", L"Тарвена: Админка",
                           WS_CHILD | WS_OVERLAPPEDWINDOW | WS_MINIMIZE, 100, 100, 640, 480, holder,
                           nullptr, self, nullptr);
  EXPECT_NE(h, nullptr);
  // Sets the window's own visible and minimised state without taking the focus. The hidden parent
  // keeps it from being seen until the move.
  ShowWindow(h, SW_SHOWMINNOACTIVE);
  // Also shows that no other window of this class is around, which a second start could find
  // instead of this one.
  EXPECT_EQ(FindWindowW(L"TarvenaAdminWindow", nullptr), nullptr) << "not to be found yet";
  // Cleared before the move, so that the window no longer has a child's style at the moment it
  // becomes top-level and can be found.
  SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) & ~WS_CHILD);
  SetParent(h, nullptr);
  // Has to come after the move: destroying a window destroys its children with it.
  DestroyWindow(holder);
  EXPECT_EQ(FindWindowW(L"TarvenaAdminWindow", nullptr), h);
  return h;
}

TEST_F(Start, ASecondStartActivatesTheRunningWindowAndLeavesNoTrace) {
  HWND first = firstInstanceWindow();
  // The precondition of the test. If the window were not minimised now, the later check that it
  // was restored would prove nothing.
  ASSERT_TRUE(IsIconic(first) && IsWindowVisible(first)) << "shown, minimised";
  Program p("second", envPath("TARVENA_ADMIN_EXE"));
  p.start("--view=compact --server=https://other.example");
  EXPECT_EQ(p.wait(), 0);
  // The window belongs to this thread, so its messages are pumped here: the restoring may still be
  // waiting to be carried out when the second program has already ended.
  EXPECT_TRUE(pumpUntil([&] { return !IsIconic(first); })) << "restored";
  EXPECT_EQ(logMessages(p.logPath()), std::vector<std::string>{}) << "no log entry";
  EXPECT_EQ(sys::FileSize(p.cfgPath()), -1) << "settings neither read nor written";
  // A window left behind would be found by the starts of later tests, which would then end as
  // second instances.
  DestroyWindow(first);
}

TEST_F(Start, ASecondStartWhileTheFirstHasNoWindowWaitsAboutThreeSeconds) {
  // Stands in for a first instance that has no window yet. The mutex is created without being
  // owned, and the second start waits nevertheless: that the name exists is enough.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\Tarvena.Admin");
  ASSERT_NE(mutex, nullptr);
  {
    Program p("waiting", envPath("TARVENA_ADMIN_EXE"));
    p.start();
    EXPECT_EQ(p.wait(), 0);
    // Thirty looks have 29 gaps between them, and 29 × 100 ms make 2900 ms, the least such a wait
    // can take.
    EXPECT_GE(p.elapsed, 2900u) << "30 looks, 100 ms apart";
    EXPECT_EQ(logMessages(p.logPath()), std::vector<std::string>{});
  }
  {
    // The first instance's window appears during the wait: it is activated.
    // It appears about a third into the wait, while the second start is
    // still looking, so that it is found by a look of the wait rather than
    // by the one before the mutex (on a machine slow to start a process,
    // that one may find it all the same; the case then tries less, but
    // passes).
    Program p("waiting", envPath("TARVENA_ADMIN_EXE"));
    p.start();
    // Counted from the program's start and not from this line, so the time spent on starting it is
    // part of the second. About two seconds of the wait are then left for the window to be found.
    pumpUntil([&] { return GetTickCount() - p.started >= 1000; });
    // A timeout of 0 asks without waiting, and WAIT_TIMEOUT is the answer for a process that has
    // not ended.
    ASSERT_EQ(WaitForSingleObject(p.process, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the second start still waits";
    HWND first = firstInstanceWindow();
    EXPECT_TRUE(pumpUntil([&] { return !IsIconic(first); })) << "restored";
    EXPECT_EQ(p.wait(), 0);
    DestroyWindow(first);
  }
  // Kept until both parts are done, since each needs the name to exist. Closing the last handle
  // removes the name, so that later tests can start a first instance again.
  CloseHandle(mutex);
}

TEST_F(Start, ASecondStartWhileTheFirstAsksForTheRuntimeWaitsAndSaysNothing) {
  Program first("asking", envPath("TARVENA_ADMIN_EXE"));
  first.start();
  box question = first.nextBox();
  ASSERT_NE(question.hwnd, nullptr);
  // The first instance holds the mutex while it asks.
  Program second("asking-second", envPath("TARVENA_ADMIN_EXE"));
  second.start();
  // Here the empty box is the wanted result: the second start has to end without showing anything
  // of its own.
  EXPECT_EQ(second.nextBox().hwnd, nullptr) << "no message from the second start";
  EXPECT_EQ(second.wait(), 0);
  EXPECT_GE(second.elapsed, 2900u);
  EXPECT_EQ(logMessages(second.logPath()), std::vector<std::string>{});
  // The second start has waited its time and gone, and the first one's box was neither closed nor
  // answered by that.
  EXPECT_TRUE(IsWindow(question.hwnd)) << "the first one still asks";
  Program::answer(question, IDCANCEL);
  EXPECT_EQ(first.wait(), 0);
  // Each program has its own folders and log, so these two entries come from the first start
  // alone.
  EXPECT_EQ(logMessages(first.logPath()), (std::vector<std::string>{kStartLine, kNoRuntimeLine}));
}

TEST_F(Start, FirstInstanceDeletesLeftoversAndRotatesTheLog) {
  // The limit is 1 MiB, 1024 × 1024 = 1048576 bytes. A log of exactly that size is continued, and
  // one byte more makes it rotate.
  for (long long size : {1048576LL, 1048577LL}) {
    SCOPED_TRACE(size);
    Program p("leftovers", envPath("TARVENA_ADMIN_EXE"));
    // What these have in common is the beginning "TarvenaAdmin.exe.old", whatever follows it. The
    // names in `kept` miss that beginning, one by lacking ".exe" and the other by ending in
    // ".bak".
    const char* removed[] = {"TarvenaAdmin.exe.old", "TarvenaAdmin.exe.old2",
                             "TarvenaAdmin.exe.old-2"};
    const char* kept[] = {"TarvenaAdmin.old", "TarvenaAdmin.exe.bak"};
    // One byte of content makes the later check plain: size 1 is an untouched file, size -1 a
    // deleted one.
    for (const char* n : removed) ASSERT_TRUE(sys::WriteFileSync(JoinPath(p.exeDir, n), "x").ok());
    for (const char* n : kept) ASSERT_TRUE(sys::WriteFileSync(JoinPath(p.exeDir, n), "x").ok());
    ASSERT_TRUE(sys::CreateDirs(p.dataDir()).ok());
    ASSERT_TRUE(
        sys::WriteFileSync(p.logPath(), std::string(static_cast<std::size_t>(size), '.')).ok());
    // An older rotated log is already there, so the test shows both outcomes for it: replaced when
    // the log rotates, left alone when it does not.
    ASSERT_TRUE(sys::WriteFileSync(p.logPath() + ".old", "older").ok());

    p.start();
    box b = p.nextBox();
    ASSERT_NE(b.hwnd, nullptr);
    Program::answer(b, IDCANCEL);
    EXPECT_EQ(p.wait(), 0);

    for (const char* n : removed) EXPECT_EQ(sys::FileSize(JoinPath(p.exeDir, n)), -1) << n;
    for (const char* n : kept) EXPECT_EQ(sys::FileSize(JoinPath(p.exeDir, n)), 1) << n;
    std::string log = sys::ReadFile(p.logPath()).data;
    // Rotation moves the full log to ".old", over the previous one, and the run starts a new log
    // that holds just its own two entries. Otherwise the old content must remain at the front,
    // with the new entries after it.
    if (size > 1048576) {
      EXPECT_EQ(sys::FileSize(p.logPath() + ".old"), size);
      EXPECT_EQ(logMessages(p.logPath()), (std::vector<std::string>{kStartLine, kNoRuntimeLine}));
    } else {
      EXPECT_EQ(sys::ReadFile(p.logPath() + ".old").data, "older");
      EXPECT_EQ(log.substr(0, static_cast<std::size_t>(size)),
                std::string(static_cast<std::size_t>(size), '.'));
      EXPECT_GT(log.size(), static_cast<std::size_t>(size));
    }
  }
}

TEST_F(Start, WithoutAppDataTheProgramFolderHoldsSettingsAndLog) {
  struct Case {
    const char* name;
    bool appData, localAppData;
  };
  // The second case has just one folder missing, which shows that the two fall back separately:
  // the settings move to the program's folder while the log stays in its usual place.
  for (const Case& c : {Case{"neither", false, false}, Case{"no AppData", false, true}}) {
    SCOPED_TRACE(c.name);
    Program p("noappdata", envPath("TARVENA_ADMIN_EXE"));
    if (!c.appData) p.env["AppData"] = "";
    if (!c.localAppData) p.env["LocalAppData"] = "";
    // The view option gives the run something to save. Without it no settings file would be
    // written and its place could not be checked.
    p.start("--view=compact");
    box b = p.nextBox();
    ASSERT_NE(b.hwnd, nullptr);
    Program::answer(b, IDCANCEL);
    EXPECT_EQ(p.wait(), 0);
    std::string own = JoinPath(JoinPath(p.exeDir, "Tarvena"), "Admin");
    EXPECT_GT(sys::FileSize(JoinPath(own, "config.json")), 0);
    std::string log = c.localAppData ? p.logPath() : JoinPath(own, "admin.log");
    EXPECT_EQ(logMessages(log).size(), 2u) << log;
  }
}

TEST_F(Start, UnusableFoldersAndFilesAreNoObstacle) {
  {
    Program p("unusable", envPath("TARVENA_ADMIN_EXE"));
    // Files where the settings and data folders would go.
    ASSERT_TRUE(sys::WriteFileSync(JoinPath(p.appData, "Tarvena"), "").ok());
    ASSERT_TRUE(sys::WriteFileSync(JoinPath(p.localAppData, "Tarvena"), "").ok());
    // Besides a valid server the line holds arguments that are no usable options: bare dashes, an
    // unknown switch, a view with an unusable value and a double slash. None of them may stop the
    // start.
    p.start("--server=https://a.example ----- /x=y --view \"--=\" //");
    box b = p.nextBox();
    ASSERT_NE(b.hwnd, nullptr);
    EXPECT_EQ(b.text, kNoRuntimeText);
    Program::answer(b, IDCANCEL);
    EXPECT_EQ(p.wait(), 0);
  }
  {
    // A read-only settings file and a leftover that is still in use.
    Program p("readonly", envPath("TARVENA_ADMIN_EXE"));
    ASSERT_TRUE(sys::CreateDirs(sys::DirName(p.cfgPath())).ok());
    ASSERT_TRUE(sys::WriteFileSync(p.cfgPath(), "{\"server\": \"https://a.example\"}\n").ok());
    ASSERT_TRUE(SetFileAttributesW(wide(p.cfgPath()).c_str(), FILE_ATTRIBUTE_READONLY));
    std::string busy = JoinPath(p.exeDir, "TarvenaAdmin.exe.old");
    ASSERT_TRUE(sys::WriteFileSync(busy, "x").ok());
    // Opened without FILE_SHARE_DELETE, so Windows refuses to delete the file while this handle is
    // open. The handle is kept until the program has ended, which covers its whole clean-up.
    HANDLE held = CreateFileW(wide(busy).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    p.start("--compact");
    box b = p.nextBox();
    ASSERT_NE(b.hwnd, nullptr);
    Program::answer(b, IDCANCEL);
    EXPECT_EQ(p.wait(), 0);
    CloseHandle(held);
    EXPECT_EQ(sys::FileSize(busy), 1) << "kept";
    // Windows refuses to replace a read-only file, which is logged; Wine
    // (running as root here) replaces it. Either way the run goes on with
    // the new view.
    auto log = logMessages(p.logPath());
    // Whether the write went through is read from the file itself, and the expected log follows
    // from that: two entries if saved, three if not, with the failure placed before the start
    // entry.
    bool saved = sys::ReadFile(p.cfgPath()).data.find("compact") != std::string::npos;
    ASSERT_EQ(log.size(), saved ? 2u : 3u);
    if (!saved) {
      EXPECT_EQ(log[0].rfind("настройки не сохранены: ", 0), 0u) << log[0];
    }
    // The two values come from different places: the server from the settings file, as the end of
    // the entry says, and the view from the command line.
    EXPECT_EQ(log[saved ? 0 : 1],
              "запуск 1.0.0, сервер \"https://a.example\", вид compact, адрес из настроек");
    // A read-only file cannot be deleted on Windows, so the attribute is taken off for whatever
    // removes the folder later.
    SetFileAttributesW(wide(p.cfgPath()).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// The runtime, as EdgeUpdate registers it: a version folder per channel.
class Runtime : public Start {
 protected:
  // Indexed by Channel, so the order of this list and that of the enumerators have to stay the
  // same: `stable` is 0 and takes the first key, `canary` is 3 and takes the last.
  static constexpr const wchar_t* kGuids[] = {
      L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
      L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
  enum Channel { stable, beta, dev, canary };
  void TearDown() override { clear(); }
  // Removes the keys of the four channels under both roots. Static and without any record of what
  // was installed, so it can also run between the cases of one test. A key that does not exist
  // just yields an error code, which is ignored.
  static void clear() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      for (const wchar_t* g : kGuids) {
        // The flag selects the 32-bit view of the registry, the same one `install` writes to. With
        // different views the entries would survive the clearing.
        RegDeleteKeyExW(
            root, (std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + g).c_str(),
            KEY_WOW64_32KEY, 0);
      }
    }
  }
  // Registers a version folder; with `dll` it holds the runtime's DLL.
  std::string install(HKEY root, Channel ch, const std::string& version, bool dll = true) {
    // Each root has a branch of its own, so the same version can be installed for the machine and
    // for the user without sharing a folder.
    std::string folder = JoinPath(JoinPath(windowsPath(sys::Getenv("TARVENA_TEST_TMP")),
                                           root == HKEY_LOCAL_MACHINE ? "machine" : "user"),
                                  version);
    std::string dllDir = JoinPath(folder, "EBWebView\\x64");
    // The folder is made even when the DLL is left out, so an incomplete runtime differs from a
    // complete one by that one file.
    EXPECT_TRUE(sys::CreateDirs(dllDir).ok());
    std::string dllPath = JoinPath(dllDir, "EmbeddedBrowserWebView.dll");
    if (dll) {
      // Two bytes are enough for the file to be found but not for it to be loaded as a library,
      // which the test of the browser's failure builds on.
      EXPECT_TRUE(sys::WriteFileSync(dllPath, "MZ").ok());
    } else {
      sys::RemoveFile(dllPath);
    }
    HKEY k = nullptr;
    std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + kGuids[ch];
    EXPECT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    std::wstring v = wide(folder);
    // The length is in bytes and includes the terminating zero: 10 characters give (10 + 1) × 2 =
    // 22.
    RegSetValueExW(k, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return folder;
  }
};

TEST_F(Runtime, SearchPrefersStableThenMachineAndSkipsOldOrIncompleteRuntimes) {
  struct Install {
    HKEY root;
    Channel ch;
    std::string version;
    bool dll;
  };
  struct Case {
    const char* name;
    std::vector<Install> installs;
    // The version as FindRuntime reports it: plain for the stable channel, followed by the
    // channel's name for the others, and empty if nothing suitable is found.
    std::string want;
  };
  const HKEY M = HKEY_LOCAL_MACHINE, U = HKEY_CURRENT_USER;
  const Case cases[] = {
      {"nothing installed", {}, ""},
      {"stable per user", {{U, stable, "120.0.2210.91", true}}, "120.0.2210.91"},
      {"stable before beta",
       {{M, beta, "121.0.1.1", true}, {U, stable, "120.0.1.1", true}},
       "120.0.1.1"},
      {"machine before user",
       {{M, stable, "119.0.1.1", true}, {U, stable, "120.0.1.1", true}},
       "119.0.1.1"},
      {"too old, then dev",
       {{M, stable, "86.0.615.99", true}, {U, dev, "122.0.1.1", true}},
       "122.0.1.1 dev"},
      {"oldest accepted beta", {{U, beta, "86.0.616.0", true}}, "86.0.616.0 beta"},
      {"no DLL, then canary",
       {{M, stable, "120.0.1.1", false}, {U, canary, "123.0.1.1", true}},
       "123.0.1.1 canary"},
      {"only broken ones", {{M, stable, "not-a-version", true}, {U, beta, "120.0.1.1", false}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    std::string folder;
    for (const auto& i : c.installs) {
      std::string f = install(i.root, i.ch, i.version, i.dll);
      if (c.want.rfind(i.version, 0) == 0) folder = f;
    }
    RuntimeFound r = FindRuntime();
    // Finding nothing is an ordinary result and not an error, so this holds for the empty cases
    // too.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.version, c.want);
    if (!c.want.empty()) {
      EXPECT_EQ(r.folder, folder);
      EXPECT_EQ(r.dll, JoinPath(folder, "EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
    }
  }
}

TEST_F(Runtime, WithARuntimeTheProgramGoesOnToItsWindowAndTheBrowser) {
  // A runtime whose DLL cannot be loaded: the program asks no question,
  // makes its window, and the browser's failure ends in the fatal box.
  install(HKEY_CURRENT_USER, stable, "120.0.2210.91");
  Program p("runtime", envPath("TARVENA_ADMIN_EXE"));
  p.start();
  box b = p.nextBox();
  ASSERT_NE(b.hwnd, nullptr);
  wchar_t cls[64] = {};
  // The owner proves that the main window exists by now. The runtime question and the crash box,
  // in contrast, are expected without one.
  ASSERT_NE(b.owner, nullptr);
  GetClassNameW(b.owner, cls, 64);
  EXPECT_EQ(narrow(cls), "TarvenaAdminWindow");
  EXPECT_EQ(b.buttons, std::vector<int>{IDOK});
  const std::string first =
      "Не удалось запустить встроенный браузер (Microsoft Edge WebView2):\nerror calling "
      "Webview2Loader: ";
  // Compared by its beginning, because the reason that follows comes from the failed load.
  EXPECT_EQ(b.text.rfind(first, 0), 0u) << b.text;
  Program::answer(b, IDOK);
  // The exit code tells the outcomes apart: 1 for a browser that could not be started, 0 for a
  // normal end and 2 for a crash.
  EXPECT_EQ(p.wait(), 1);
  auto log = logMessages(p.logPath());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], kStartLine);
  EXPECT_EQ(log[1].rfind("ошибка WebView2: error calling Webview2Loader: ", 0), 0u) << log[1];
}

TEST_F(Start, FailuresEndInTheCrashBoxWithExitCodeTwo) {
  struct Case {
    const char* fault;
    std::string description;  // its start
    std::string frame;        // a function the stack must name
  };
  // The "out_of_range" text is the one of GNU's C++ library, so these expectations are tied to it.
  // The space after 0x0 ends the address, so a longer number does not match. For "null-call" the
  // stack must still name the caller, although execution stopped at address 0.
  const Case cases[] = {
      {"throw", "std::out_of_range: vector::_M_range_check", "outOfRange"},
      {"access-violation", "нарушение доступа: запись по адресу 0x0 ", "fault"},
      {"stack-overflow", "переполнение стека", "overflow"},
      {"null-call", "нарушение доступа: исполнение по адресу 0x0 ", "fault"},
      {"window-throw", "std::out_of_range: vector::_M_range_check", "faultProc"},
      {"window-access-violation", "нарушение доступа: запись по адресу 0x0 ", "faultProc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // A different executable is used here, which picks its failure from the environment variable.
    // The log is still expected to name TarvenaAdmin.exe, so the copy has to run under that name.
    Program p("crash", envPath("TARVENA_FAULTS_EXE"));
    p.env["TARVENA_TEST_FAULT"] = c.fault;
    p.start();
    box b = p.nextBox();
    // The text after the check is evaluated just when it fails, so the extra wait does not slow
    // down a passing run.
    ASSERT_NE(b.hwnd, nullptr) << "no box; the program ended with " << p.wait(1000)
                               << ", its log: " << sys::ReadFile(p.logPath()).data;
    // The failure came after the mutex was made: it is closed first.
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\Tarvena.Admin");
    EXPECT_EQ(m, nullptr);
    if (m != nullptr) CloseHandle(m);
    EXPECT_EQ(b.title, "Тарвена: Админка");
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_EQ(b.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(b.text.rfind("Программа остановилась из-за ошибки:\n" + c.description, 0), 0u)
        << b.text;
    std::string tail = "\n\nПодробности — в журнале:\n" + p.logPath();
    // The minimum guards the subtraction: a text of 10 characters and a tail of 50 give position 0
    // and a plain mismatch, where 10 - 50 would wrap to a huge position and make substr throw.
    EXPECT_EQ(b.text.substr(b.text.size() - std::min(b.text.size(), tail.size())), tail) << b.text;
    Program::answer(b, IDOK);
    EXPECT_EQ(p.wait(), 2);

    auto log = logMessages(p.logPath());
    // The stack spans many lines but counts as one log entry, and no start entry comes before it.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("сбой: " + c.description, 0), 0u) << log[0];
    EXPECT_NE(log[0].find("\n  0x"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("TarvenaAdmin.exe!"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(c.frame), std::string::npos) << log[0];
  }
}

}  // namespace

namespace {

// What Windows shows of the executable: its icon, manifest and version block.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = envPath("TARVENA_ADMIN_EXE");
    // Mapped as data, so none of the program's code runs and its resources can be read without
    // starting it.
    module = LoadLibraryExW(wide(exe).c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override { FreeLibrary(module); }
  // Returns the bytes of the resource with number 1 of the given type, or an empty string if there
  // is none, which then fails the caller's checks. The size is passed explicitly because binary
  // resources contain zeros, and the copy does not depend on the module staying loaded.
  std::string resource(LPCWSTR type) {
    HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(1), type);
    if (r == nullptr) return {};
    HGLOBAL g = LoadResource(module, r);
    return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(module, r));
  }
  std::string exe;
  HMODULE module = nullptr;
};

TEST_F(Resources, GroupIconOneHoldsTenSizesIn32Bits) {
  std::string dir = resource(RT_GROUP_ICON);
  ASSERT_GE(dir.size(), 6u);
  // Reads a little-endian 16-bit number: the bytes 0A 00 give 10. The casts to unsigned char keep
  // bytes from 0x80 up from turning negative.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(dir[at]) |
                                 static_cast<unsigned char>(dir[at + 1]) << 8);
  };
  ASSERT_EQ(u16(2), 1u) << "icon, not cursor";
  ASSERT_EQ(u16(4), 10u);
  // A 6-byte header and 14 bytes per entry make 146. The loop below indexes without checks of its
  // own, so this has to hold first.
  ASSERT_EQ(dir.size(), 6u + 10u * 14u);
  std::vector<unsigned> sizes;
  for (std::size_t i = 0; i < 10; ++i) {
    std::size_t e = 6 + i * 14;
    unsigned w = static_cast<unsigned char>(dir[e]), h = static_cast<unsigned char>(dir[e + 1]);
    EXPECT_EQ(w, h);
    // Width and height take one byte each, and 256 does not fit, so the format stores it as 0.
    sizes.push_back(w == 0 ? 256 : w);
    EXPECT_EQ(u16(e + 6), 32u) << "bits per pixel of " << sizes.back();
  }
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 20, 24, 32, 40, 48, 64, 96, 128, 256}));
  // Windows can draw it at both ends of the range.
  for (int size : {16, 256}) {
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    // The icon is loaded without LR_SHARED, so it belongs to the caller and has to be destroyed.
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  }
}

TEST_F(Resources, ManifestDeclaresIdentityDPIAndLongPaths) {
  std::string m = resource(RT_MANIFEST);
  // Searched for as plain pieces of text, so attribute order and spacing count. The pieces that
  // begin with ">" fix the whole value of an element and not just its end.
  for (const char* want :
       {"name=\"Tarvena.Admin\" version=\"1.0.0.0\" processorArchitecture=\"amd64\"",
        "<description>Tarvena Admin</description>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", ">true/pm</dpiAware>",
        ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true</longPathAware>"}) {
    EXPECT_NE(m.find(want), std::string::npos) << want;
  }
}

TEST_F(Resources, VersionBlockCarriesTheRussianNames) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(wide(exe).c_str(), &ignored);
  ASSERT_GT(size, 0u);
  // VerQueryValueW hands out pointers into this buffer, so it has to outlive every value read
  // below.
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(wide(exe).c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // Two 16-bit parts per number: 0x00010000 is 1 and 0, and the lower number adds 0 and 0,
  // together version 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &len));
  // Language 0x0419 is Russian and code page 1200 is UTF-16, in hexadecimal 04B0. Joined, they
  // give the name 041904B0 under which the strings are looked up below, so the two places must
  // agree.
  EXPECT_EQ(translation[0], 0x0419);
  EXPECT_EQ(translation[1], 1200);
  const std::pair<const wchar_t*, const char*> strings[] = {
      {L"FileDescription", "Тарвена: Админка"},
      {L"ProductName", "Тарвена: Админка"},
      {L"InternalName", "TarvenaAdmin"},
      {L"OriginalFilename", "TarvenaAdmin.exe"},
      {L"FileVersion", "1.0.0.0"},
      {L"ProductVersion", "1.0.0.0"},
  };
  for (const auto& [name, want] : strings) {
    wchar_t* value = nullptr;
    std::wstring path = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
    ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len))
        << narrow(name);
    EXPECT_EQ(narrow(value), want);
  }
}

}  // namespace
