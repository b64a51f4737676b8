// The Win32 desktop against a real Win32 (Wine on a virtual display).
#include <string>
#include <vector>

#include "internal/sys/error.h"
#include "internal/text/text.h"
#include "internal/win/desktop_windows.h"
#include "internal/win/testing_windows.h"

namespace {

using wintest::fn;
using wintest::hwndOf;
using wintest::ImportSwap;
using wintest::kClass;
using wintest::pump;
using wintest::Window;

TEST_F(Window, CreatedHiddenWithTheTitleAndStyle) {
  EXPECT_FALSE(IsWindowVisible(h()));
  wchar_t buf[64] = {};
  GetWindowTextW(h(), buf, 64);
  EXPECT_EQ(text::FromUTF16(reinterpret_cast<const char16_t*>(buf)), "Тарвена: Админка");
  auto style = static_cast<DWORD>(GetWindowLongPtrW(h(), GWL_STYLE));
  // WS_OVERLAPPEDWINDOW is 0x00CF0000 and WS_CLIPCHILDREN 0x02000000. The mask leaves out bits
  // that Windows may add by itself.
  EXPECT_EQ(style & (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), DWORD{0x02CF0000});
  EXPECT_EQ(GetParent(h()), nullptr);
  // Its messages go through the translator of handlers.
  EXPECT_EQ(GetClassLongPtrW(h(), GCLP_WNDPROC), reinterpret_cast<LONG_PTR>(&win::WndProc));

  d.SetWindowText(hwnd, "Панель\0хвост");
  GetWindowTextW(h(), buf, 64);
  EXPECT_EQ(text::FromUTF16(reinterpret_cast<const char16_t*>(buf)), "Панель");

  // The fixture's window is found through its class name; a class nobody registered has no window
  // to activate.
  EXPECT_TRUE(d.ActivateOtherInstance(kClass));
  EXPECT_FALSE(d.ActivateOtherInstance("TarvenaNoSuchClass"));
}

TEST(Class, RegisteringTwiceOrCreatingAnUnknownClassReportsTheSystemError) {
  win::Desktop& d = win::System();
  ASSERT_TRUE(d.RegisterClass("TarvenaTwice", 1, 0x12140F).ok());
  // The first registration still holds the name in this process, so the same call must now fail.
  EXPECT_FALSE(d.RegisterClass("TarvenaTwice", 1, 0x12140F).ok());
  auto r = d.CreateWindow("TarvenaNeverRegistered", "x");
  EXPECT_EQ(r.hwnd, 0u);
  EXPECT_FALSE(r.error.ok());
  EXPECT_EQ(win::Instance(), GetModuleHandleW(nullptr));
}

// A plain copy of one menu entry, so that the menu before and after a change can be compared
// without asking Windows again.
struct MenuItem {
  UINT id;
  bool separator;
  bool checked;
  std::string text;
};

// Reads the menu of a window in display order. A null menu has a count of -1, so the loop does not
// run and the list is empty.
std::vector<MenuItem> systemMenu(HWND hwnd) {
  std::vector<MenuItem> items;
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    wchar_t buf[128] = {};
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
    mi.dwTypeData = buf;
    mi.cch = 128;
    // TRUE means by position. Separators share id 0, so a lookup by id could not tell them apart.
    // The buffer is fresh for each entry, which leaves a separator's text empty.
    GetMenuItemInfoW(menu, i, TRUE, &mi);
    items.push_back({mi.wID, (mi.fType & MFT_SEPARATOR) != 0, (mi.fState & MFS_CHECKED) != 0,
                     text::FromUTF16(reinterpret_cast<const char16_t*>(buf))});
  }
  return items;
}

TEST_F(Window, SystemMenuItemsAreAppendedAfterWindowsOwn) {
  // Windows puts its own entries first and their number is not fixed here, so the added ones are
  // addressed relative to this count.
  size_t before = systemMenu(h()).size();
  ASSERT_GT(before, 0u);

  d.AddSystemMenuItem(hwnd, 0x1010, "", true);  // empty text: a separator, whatever else
  d.AddSystemMenuItem(hwnd, 0x1020, "Компактный вид (как в телефоне)", true);
  d.AddSystemMenuItem(hwnd, 0x1030, "Обновить страницу\tF5", false);
  d.AddSystemMenuItem(hwnd, 0, "", false);

  auto items = systemMenu(h());
  // Four calls, four entries. The first was asked for with an id and a check mark, but as a
  // separator it must show neither.
  ASSERT_EQ(items.size(), before + 4);
  EXPECT_TRUE(items[before].separator);
  EXPECT_EQ(items[before].id, 0u);
  EXPECT_FALSE(items[before].checked);
  EXPECT_FALSE(items[before + 1].separator);
  EXPECT_EQ(items[before + 1].id, 0x1020u);
  EXPECT_TRUE(items[before + 1].checked);
  EXPECT_EQ(items[before + 1].text, "Компактный вид (как в телефоне)");
  EXPECT_EQ(items[before + 2].id, 0x1030u);
  EXPECT_FALSE(items[before + 2].checked);
  EXPECT_EQ(items[before + 2].text, "Обновить страницу\tF5");
  EXPECT_TRUE(items[before + 3].separator);

  // Swaps the two check marks by id. The menu is read again afterwards because the earlier list is
  // only a copy.
  d.CheckSystemMenuItem(hwnd, 0x1020, false);
  d.CheckSystemMenuItem(hwnd, 0x1030, true);
  items = systemMenu(h());
  EXPECT_FALSE(items[before + 1].checked);
  EXPECT_TRUE(items[before + 2].checked);

  // No window, no menu: nothing happens.
  d.AddSystemMenuItem(0, 0x1040, "О программе", false);
  d.CheckSystemMenuItem(0, 0x1040, true);
}

TEST(MessageLoop, DispatchesUntilWMQuit) {
  win::Desktop& d = win::System();
  ASSERT_TRUE(d.RegisterClass("TarvenaLoopTest", 1, 0).ok());
  auto r = d.CreateWindow("TarvenaLoopTest", "loop");
  ASSERT_NE(r.hwnd, 0u);
  int seen = 0;
  win::Handlers handlers;
  // Only id 1 counts, so another timer message neither raises the count nor ends the loop early.
  handlers.onTimer = [&](std::uintptr_t id) {
    if (id != 1) return;
    ++seen;
    d.PostQuitMessage(3);
  };
  d.SetHandlers(r.hwnd, handlers);
  // Queued before the loop starts. The loop dispatches it, the handler posts the quit message, and
  // MessageLoop returns on that; without the handler's call this test would hang.
  PostMessageW(hwndOf(r.hwnd), WM_TIMER, 1, 0);
  d.MessageLoop();
  EXPECT_EQ(seen, 1);
  // The handler refers to locals of this test by reference, so it is taken off the window as soon
  // as it has done its work.
  d.SetHandlers(r.hwnd, {});

  // A timer arrives as WM_TIMER at the window and goes through the loop too.
  d.SetTimer(r.hwnd, 7, 10);
  MSG m;
  DWORD start = GetTickCount();
  bool timer = false;
  // The unsigned difference stays right even when GetTickCount wraps round to 0. Messages are only
  // looked at here, not dispatched.
  while (!timer && GetTickCount() - start < 5000) {
    if (GetMessageW(&m, nullptr, 0, 0) > 0) timer = m.message == WM_TIMER && m.wParam == 7;
  }
  EXPECT_TRUE(timer);
  d.KillTimer(r.hwnd, 7);
  d.DestroyWindow(r.hwnd);
}

// The window of the class is found by its class alone, as another start of
// the program finds it.
TEST_F(Window, ActivateRestoresAMinimisedWindowAndKeepsAMaximisedOne) {
  ::ShowWindow(h(), SW_SHOWMINIMIZED);
  pump();
  ASSERT_TRUE(IsIconic(h()));
  ASSERT_TRUE(d.ActivateOtherInstance(kClass));
  pump();
  EXPECT_FALSE(IsIconic(h()));
  EXPECT_TRUE(IsWindowVisible(h()));

  // The second half starts from a maximised window: activating it must not bring it back to its
  // normal size.
  d.ShowWindow(hwnd, win::Show::Maximized);
  pump();
  ASSERT_TRUE(IsZoomed(h()));
  ASSERT_TRUE(d.ActivateOtherInstance(kClass));
  pump();
  EXPECT_TRUE(IsZoomed(h()));
  EXPECT_FALSE(IsIconic(h()));
}

TEST_F(Window, SetPlacementRefusesTooSmallAndOffScreenRectangles) {
  // The screen's right edge is the base for the off-screen case, which starts 5000 pixels beyond
  // it and so does not depend on the display's size.
  RECT screen{};
  GetWindowRect(GetDesktopWindow(), &screen);
  // The cases sit on both sides of the limits: 100 to 299 is 199 wide and refused, 100 to 300 by
  // 100 to 250 is exactly 200 x 150 and accepted. The inverted one has negative sizes. The last is
  // 500 x 500 with its corner off the screen, and touching the screen is enough.
  struct Case {
    const char* name;
    RECT r;
    bool applied;
  };
  const Case cases[] = {
      {"199 wide", {100, 100, 299, 250}, false},
      {"149 high", {100, 100, 300, 249}, false},
      {"on no monitor", {screen.right + 5000, 100, screen.right + 5800, 700}, false},
      {"inverted", {300, 250, 100, 100}, false},
      {"200 x 150", {100, 100, 300, 250}, true},
      {"partly off the screen", {-150, -40, 350, 460}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool got = d.SetPlacement(hwnd, win::Rect{c.r.left, c.r.top, c.r.right, c.r.bottom}, false);
    EXPECT_EQ(got, c.applied);
    // A refused rectangle leaves nothing to read back.
    if (!got) continue;
    pump();
    // The fixture's window starts hidden; applying a placement also shows it.
    EXPECT_TRUE(IsWindowVisible(h()));
    auto p = d.GetPlacement(hwnd);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.rect.Left, c.r.left);
    EXPECT_EQ(p.rect.Top, c.r.top);
    EXPECT_EQ(p.rect.Right, c.r.right);
    EXPECT_EQ(p.rect.Bottom, c.r.bottom);
    EXPECT_FALSE(p.maximized);
  }
}

TEST_F(Window, PlacementKeepsTheNormalRectangleAndTheMaximisedState) {
  // Each round makes its own window, so the state left by the maximised round cannot leak into the
  // normal one.
  for (bool maximized : {true, false}) {
    SCOPED_TRACE(maximized ? "maximised" : "normal");
    auto w = d.CreateWindow(kClass, "placement");
    HWND hw = hwndOf(w.hwnd);
    ASSERT_TRUE(d.SetPlacement(w.hwnd, {40, 30, 840, 630}, maximized));
    pump();
    EXPECT_EQ(IsZoomed(hw) != 0, maximized);
    auto p = d.GetPlacement(w.hwnd);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.maximized, maximized);

    // Minimised, the window is saved in the state it will come back to, and
    // with its normal rectangle.
    ::ShowWindow(hw, SW_MINIMIZE);
    pump();
    ASSERT_TRUE(IsIconic(hw));
    // The show state now says minimised in both rounds. Only the flag for restoring to maximised
    // still tells them apart, and the normal rectangle must have survived both changes.
    p = d.GetPlacement(w.hwnd);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.maximized, maximized);
    EXPECT_EQ(p.rect.Left, 40);
    EXPECT_EQ(p.rect.Top, 30);
    EXPECT_EQ(p.rect.Right, 840);
    EXPECT_EQ(p.rect.Bottom, 630);
    d.DestroyWindow(w.hwnd);
  }
  // Handle 0 is no window, so there is no placement to report.
  EXPECT_FALSE(d.GetPlacement(0).ok);
}

TEST_F(Window, MoveToSetsTheOuterRectangle) {
  d.ShowWindow(hwnd, win::Show::Normal);
  d.UpdateWindow(hwnd);
  // The argument holds corners, not a size: the window must end up 800 wide and 600 high.
  // GetWindowRect measures it with its frame.
  d.MoveTo(hwnd, {120, 80, 920, 680});
  pump();
  RECT r{};
  GetWindowRect(h(), &r);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 80);
  EXPECT_EQ(r.right, 920);
  EXPECT_EQ(r.bottom, 680);
}

// The optional procedures, replaced for one test and put back afterwards.
class Procs : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    // The table is shared by the whole process, so a copy is taken before a test changes it.
    // TearDown writes the copy back through the same reference; otherwise later tests would run
    // into the fakes.
    saved = win::optionalProcs();
    calls.clear();
  }
  void TearDown() override {
    win::optionalProcs() = saved;
    Window::TearDown();
  }
  win::OptionalProcs saved;

 public:
  // One call of the fake DwmSetWindowAttribute. The value itself is copied, because the pointer
  // handed over need not be valid after the call.
  struct Call {
    DWORD attr;
    BOOL value;
    DWORD size;
  };
  // The fakes are lambdas without captures, since they must convert to plain function pointers,
  // and so can reach only static state. That state outlives a test: SetUp clears the calls, and
  // the tests set the other values before they rely on them.
  static inline std::vector<Call> calls;
  static inline HRESULT result20 = S_OK;
  static inline UINT dpi = 0;
  static inline INT_PTR context = 0;
};

TEST_F(Procs, DPIFallsBackTo96) {
  EXPECT_EQ(d.DPI(hwnd), 96u);  // Wine's virtual display
  auto& p = win::optionalProcs();
  // Three ways lead to 96 or past it: no procedure at all, a procedure that answers 0, and one
  // that answers a real value, 144, which must come through unchanged.
  p.GetDpiForWindow = nullptr;
  EXPECT_EQ(d.DPI(hwnd), 96u);
  p.GetDpiForWindow = [](HWND) -> UINT { return Procs::dpi; };
  dpi = 0;
  EXPECT_EQ(d.DPI(hwnd), 96u);
  dpi = 144;
  EXPECT_EQ(d.DPI(hwnd), 144u);
}

TEST_F(Procs, SetDPIAwareAsksForPerMonitorV2WhenAvailable) {
  auto& p = win::optionalProcs();
  p.SetProcessDpiAwarenessContext = [](DPI_AWARENESS_CONTEXT c) -> BOOL {
    Procs::context = reinterpret_cast<INT_PTR>(c);
    // The fake refuses, as Windows does when the awareness is already set; the caller has to take
    // that without complaint.
    return FALSE;
  };
  d.SetDPIAware();
  EXPECT_EQ(context, -4);
  p.SetProcessDpiAwarenessContext = nullptr;
  d.SetDPIAware();  // skipped without a crash
}

TEST_F(Procs, DarkTitleBarTriesAttribute19OnlyWhen20Fails) {
  auto& p = win::optionalProcs();
  p.DwmSetWindowAttribute = [](HWND, DWORD attr, LPCVOID v, DWORD size) -> HRESULT {
    Procs::calls.push_back({attr, *static_cast<const BOOL*>(v), size});
    // Attribute 20 answers what the case asks for and any other one fails, so a failing second
    // attempt must not lead to a third.
    return attr == 20 ? Procs::result20 : E_FAIL;
  };
  // The expected calls in order. With dark set and 20 failing they are {20, 1} and then {19, 1};
  // when 20 succeeds, 19 must not be tried.
  struct Case {
    bool dark;
    HRESULT result20;
    std::vector<std::pair<DWORD, BOOL>> want;
  };
  const Case cases[] = {
      {true, S_OK, {{20, 1}}},
      {false, S_OK, {{20, 0}}},
      {true, E_INVALIDARG, {{20, 1}, {19, 1}}},
      {false, E_INVALIDARG, {{20, 0}, {19, 0}}},
  };
  for (const auto& c : cases) {
    calls.clear();
    result20 = c.result20;
    d.SetDarkTitleBar(hwnd, c.dark);
    // Has to stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(calls.size(), c.want.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].attr, c.want[i].first);
      EXPECT_EQ(calls[i].value, c.want[i].second);
      EXPECT_EQ(calls[i].size, 4u);
    }
  }
  // Without the procedure the request is dropped silently.
  p.DwmSetWindowAttribute = nullptr;
  calls.clear();
  d.SetDarkTitleBar(hwnd, true);
  EXPECT_TRUE(calls.empty());
}

// Registry values under a key of our own in HKCU, removed afterwards.
class Registry : public ::testing::Test {
 protected:
  // This is the user's real theme key, not a private one. The tests overwrite AppsUseLightTheme in
  // it, so whatever they do must be undone in TearDown.
  static constexpr wchar_t kPersonalize[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD size = sizeof saved;
    hadValue = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &savedType, saved, &size) ==
               ERROR_SUCCESS;
    savedSize = size;
  }
  // Puts the theme value back with its old type and bytes, or deletes it when there was none
  // before. The private key goes with everything below it; when no test made it, the call finds
  // nothing to delete.
  void TearDown() override {
    if (hadValue) {
      RegSetValueExW(key, L"AppsUseLightTheme", 0, savedType, saved, savedSize);
    } else {
      RegDeleteValueW(key, L"AppsUseLightTheme");
    }
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TarvenaWinTest");
  }
  // Replaces the value together with its type, so the cases need no cleaning in between. A failed
  // assertion leaves only this helper, while the calling test goes on.
  void set(DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(
        RegSetValueExW(key, L"AppsUseLightTheme", 0, type, static_cast<const BYTE*>(data), size),
        ERROR_SUCCESS);
  }
  HKEY key = nullptr;
  bool hadValue = false;
  DWORD savedType = 0, savedSize = 0;
  BYTE saved[64] = {};
};

TEST_F(Registry, AppsUseDarkThemeOnlyForAZeroIntegerValue) {
  RegDeleteValueW(key, L"AppsUseLightTheme");
  EXPECT_FALSE(win::System().AppsUseDarkTheme()) << "missing value";

  // Both are 8 bytes wide and stored low byte first, so their first 2 or 4 bytes serve the shorter
  // cases too: the first 4 bytes of one still read as 1.
  const uint64_t zero = 0, one = 1;
  // Here size is what gets written, not what the type calls for. Only a number of the proper
  // length that equals 0 may count as dark; short numbers, binary zeros and the text "0" (one
  // character and its terminator, 4 bytes) count as light.
  struct Case {
    const char* name;
    DWORD type;
    const void* data;
    DWORD size;
    bool dark;
  };
  const Case cases[] = {
      {"dword 0", REG_DWORD, &zero, 4, true},
      {"dword 1", REG_DWORD, &one, 4, false},
      {"qword 0", REG_QWORD, &zero, 8, true},
      {"qword 1", REG_QWORD, &one, 8, false},
      {"dword of 2 bytes", REG_DWORD, &zero, 2, false},
      {"qword of 4 bytes", REG_QWORD, &zero, 4, false},
      {"binary zeros", REG_BINARY, &zero, 4, false},
      {"text 0", REG_SZ, L"0", 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.type, c.data, c.size);
    EXPECT_EQ(win::System().AppsUseDarkTheme(), c.dark);
  }
}

TEST_F(Registry, ReadsTextsAsStoredAndReportsMissingKeys) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TarvenaWinTest", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // Four characters and no terminator, 8 bytes in all. Reading must take its end from the stored
  // size and still give exactly four characters.
  const wchar_t unterminated[] = {L'C', L':', L'\\', L'ю'};
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
                 sizeof unterminated);
  // Written with its terminator, which must not show up in the text; %ProgramFiles% must come back
  // unexpanded.
  const wchar_t expand[] = L"%ProgramFiles%\\x.exe";
  RegSetValueExW(k, L"expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand),
                 sizeof expand);
  RegCloseKey(k);

  // The empty name reaches the key's default value, written above with a null name.
  auto def = win::ReadRegistry(win::RegRoot::CurrentUser, "Software\\TarvenaWinTest", "");
  EXPECT_TRUE(def.ok);
  EXPECT_EQ(def.type, DWORD{REG_SZ});
  EXPECT_EQ(def.text, "C:\\ю");
  auto ex = win::ReadRegistry(win::RegRoot::CurrentUser, "Software\\TarvenaWinTest", "expand");
  EXPECT_TRUE(ex.ok);
  EXPECT_EQ(ex.type, DWORD{REG_EXPAND_SZ});
  EXPECT_EQ(ex.text, "%ProgramFiles%\\x.exe");
  // First a missing value in a key that exists, then a missing key; both must give ok = false.
  EXPECT_FALSE(win::ReadRegistry(win::RegRoot::CurrentUser, "Software\\TarvenaWinTest", "none").ok);
  EXPECT_FALSE(win::ReadRegistry(win::RegRoot::LocalMachine, "Software\\TarvenaNoSuchKey", "").ok);
}

// Runs against the real shell, so each target is one that cannot exist: a missing folder, with and
// without arguments, a missing page and a scheme without a handler.
TEST(Shell, RunAndOpenURLReportWhatCannotBeOpened) {
  win::Desktop& d = win::System();
  EXPECT_FALSE(d.Run("C:\\tarvena-no-such-folder\\nothing.exe", "", "").ok());
  EXPECT_FALSE(d.Run("C:\\tarvena-no-such-folder\\nothing.exe", "--app=\"x\"", "C:\\").ok());
  EXPECT_FALSE(d.OpenURL("C:\\tarvena-no-such-folder\\page.html").ok());
  EXPECT_FALSE(d.OpenURL("tarvena-unknown-scheme:whatever").ok());
}

// The exact calls, seen through our own import slots (testing_windows.h).
extern "C" {
// Each slot holds the address through which this program calls the imported function. Pointing it
// at a fake lets a test see the exact arguments. The names need C linkage to match the import
// library's.
extern void* __imp_MessageBoxW;
extern void* __imp_GetMessageW;
extern void* __imp_TranslateMessage;
extern void* __imp_DispatchMessageW;
extern void* __imp_GetSystemMetrics;
extern void* __imp_LoadImageW;
extern void* __imp_SetWindowPlacement;
}

// Keeps null apart from an empty text, a difference Windows cares about and the tests check.
std::string narrowOrNull(const wchar_t* s) {
  return s == nullptr ? "(null)" : text::FromUTF16(reinterpret_cast<const char16_t*>(s));
}

// The texts are copied during the call, as the caller's buffers may be gone by the time the test
// looks.
struct BoxCall {
  HWND owner;
  std::string text, caption;
  UINT flags;
};
// Kept outside the test because the fake has no captures and can reach only globals.
std::vector<BoxCall> g_boxCalls;
int g_boxResult = 0;

// The boxes the program shows, in MessageBoxW's numbers (16, 20, 51, 64 and
// 308), always with MB_SETFOREGROUND (0x10000), and the answers back.
TEST(Calls, MessageBoxAlwaysAddsSetForeground) {
  ImportSwap swap(&__imp_MessageBoxW, fn(+[](HWND o, LPCWSTR t, LPCWSTR c, UINT f) -> int {
    g_boxCalls.push_back({o, narrowOrNull(t), narrowOrNull(c), f});
    return g_boxResult;
  }));
  using win::Answer;
  using win::BoxButtons;
  using win::BoxIcon;
  // The wanted flags are sums: 0x10033 is MB_SETFOREGROUND 0x10000, the warning icon 0x30 and
  // yes-no-cancel 0x3. In 0x10134 the buttons are yes-no, 0x4, and the box's third field adds
  // 0x100, which makes the second button the default.
  struct Case {
    win::Handle owner;
    win::Box box;
    UINT want;
    int result;
    Answer answer;
  };
  const Case cases[] = {
      {0, {BoxIcon::Warning, BoxButtons::YesNoCancel}, 0x10033, IDYES, Answer::Yes},
      {0, {BoxIcon::Warning, BoxButtons::YesNoCancel}, 0x10033, IDCANCEL, Answer::Cancel},
      {0, {BoxIcon::Error}, 0x10010, IDOK, Answer::OK},
      {0, {BoxIcon::Error, BoxButtons::YesNo}, 0x10014, IDYES, Answer::Yes},
      {0x1234, {BoxIcon::Warning, BoxButtons::YesNo, true}, 0x10134, IDNO, Answer::No},
      {0, {BoxIcon::Information}, 0x10040, IDOK, Answer::OK},
      {0, {BoxIcon::Plain}, 0x10000, IDOK, Answer::OK},
      {0, {BoxIcon::Information}, 0x10040, 0, Answer::NoBox},  // no box shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    g_boxCalls.clear();
    g_boxResult = c.result;
    // Our call takes the title first and the text second, MessageBoxW the other way round; the
    // checks on text and caption catch a swap.
    EXPECT_EQ(win::System().MessageBox(c.owner, "Заголовок", "Текст", c.box), c.answer);
    ASSERT_EQ(g_boxCalls.size(), 1u);
    EXPECT_EQ(g_boxCalls[0].owner, reinterpret_cast<HWND>(c.owner));
    EXPECT_EQ(g_boxCalls[0].text, "Текст");
    EXPECT_EQ(g_boxCalls[0].caption, "Заголовок");
    EXPECT_EQ(g_boxCalls[0].flags, c.want);
  }
}

// The loop's calls in the order they happen, and the results GetMessageW is still to give, taken
// from the front.
std::vector<std::string> g_loop;
std::vector<BOOL> g_getResults;

TEST(Calls, MessageLoopEndsOnQuitAndOnFailure) {
  ImportSwap get(&__imp_GetMessageW, fn(+[](LPMSG m, HWND h, UINT lo, UINT hi) -> BOOL {
    // A window or a message range in the call would hold back some of the thread's messages, so
    // such a call is logged under another name and fails the comparison.
    g_loop.push_back(h == nullptr && lo == 0 && hi == 0 ? "get" : "get with a filter");
    // Past the planned results: quit, for a loop that does not stop by itself.
    BOOL r = 0;
    if (!g_getResults.empty()) {
      r = g_getResults.front();
      g_getResults.erase(g_getResults.begin());
    }
    *m = MSG{};
    m->message = r > 0 ? WM_USER : WM_QUIT;
    return r;
  }));
  ImportSwap translate(&__imp_TranslateMessage, fn(+[](const MSG*) -> BOOL {
    g_loop.push_back("translate");
    return FALSE;
  }));
  ImportSwap dispatch(&__imp_DispatchMessageW, fn(+[](const MSG*) -> LRESULT {
    g_loop.push_back("dispatch");
    return 0;
  }));
  // In the last case 1 leads to translate and dispatch, and the -1 after it must end the loop at
  // once. A loop that stops only on 0 would log a further translate and dispatch.
  struct Case {
    const char* name;
    std::vector<BOOL> results;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"quit", {0}, {"get"}},
      {"failure", {-1}, {"get"}},
      {"a message, then quit", {1, 0}, {"get", "translate", "dispatch", "get"}},
      {"a message, then failure", {1, -1}, {"get", "translate", "dispatch", "get"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_loop.clear();
    g_getResults = c.results;
    win::System().MessageLoop();
    EXPECT_EQ(g_loop, c.want);
  }
}

struct ImageCall {
  UINT type;
  int cx, cy;
  UINT flags;
};
std::vector<ImageCall> g_images;
int g_smallIcon = 0;

TEST(Calls, SmallIconFallsBackTo16WhenTheSystemGivesNoSize) {
  // Other metrics answer 0 as well, so the large icon cannot get its size from there.
  ImportSwap metrics(&__imp_GetSystemMetrics,
                     fn(+[](int i) -> int { return i == SM_CXSMICON ? g_smallIcon : 0; }));
  ImportSwap load(&__imp_LoadImageW,
                  fn(+[](HINSTANCE, LPCWSTR, UINT type, int cx, int cy, UINT flags) -> HANDLE {
                    g_images.push_back({type, cx, cy, flags});
                    return nullptr;
                  }));
  struct Case {
    int metric, want;
  };
  // The metric is part of the class name because a name can be registered only once per process.
  // Metric 0 must turn into 16, while 20 and 16 pass through.
  for (const Case& c : {Case{0, 16}, Case{20, 20}, Case{16, 16}}) {
    SCOPED_TRACE(c.metric);
    g_images.clear();
    g_smallIcon = c.metric;
    // A class without icons still registers.
    EXPECT_TRUE(win::System().RegisterClass("TarvenaIcon" + std::to_string(c.metric), 1, 0).ok());
    // The calls are told apart by order: the large icon first, the small one second.
    ASSERT_EQ(g_images.size(), 2u);
    EXPECT_EQ(g_images[0].type, UINT{IMAGE_ICON});
    EXPECT_EQ(g_images[0].cx, 0);
    EXPECT_EQ(g_images[0].cy, 0);
    // 0x8040 is LR_SHARED 0x8000 with LR_DEFAULTSIZE 0x40, which goes with the zero sizes. The
    // small icon names its size and so has LR_SHARED alone.
    EXPECT_EQ(g_images[0].flags, 0x8040u);
    EXPECT_EQ(g_images[1].type, UINT{IMAGE_ICON});
    EXPECT_EQ(g_images[1].cx, c.want);
    EXPECT_EQ(g_images[1].cy, c.want);
    EXPECT_EQ(g_images[1].flags, 0x8000u);
  }
}

struct ShellCall {
  HWND owner;
  std::string verb, file, params, dir;
  INT show;
};
std::vector<ShellCall> g_shell;
INT_PTR g_shellResult = 42;
DWORD g_shellError = 0;

TEST(Calls, RunAndOpenURLPassNullForEmptyTextsAndReportCodesUpTo32) {
  ImportSwap swap(reinterpret_cast<void**>(&win::detail::ShellExecuteSlot()),
                  fn(+[](HWND o, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir,
                         INT show) -> HINSTANCE {
                    g_shell.push_back({o, narrowOrNull(verb), narrowOrNull(file),
                                       narrowOrNull(params), narrowOrNull(dir), show});
                    // Code 0 is left unset, as when the shell fails without giving a reason.
                    // Whatever the code under test left as the last error then stays visible to
                    // it.
                    if (g_shellError != 0) SetLastError(g_shellError);
                    return reinterpret_cast<HINSTANCE>(g_shellResult);
                  }));
  // With url set, only file is used and goes to OpenURL; otherwise all three texts go to Run. The
  // results 33 and 32 are the lowest success and the highest failure.
  struct Case {
    const char* name;
    bool url;
    std::string file, args, dir;
    INT_PTR result;
    DWORD lastError;
    std::string wantParams, wantDir;
    win::Failure wantError;
  };
  const win::Failure notFound = win::SystemFailure(ERROR_FILE_NOT_FOUND);
  // The error expected when the call fails and leaves code 0.
  const win::Failure invalid = win::SystemFailure(ERROR_INVALID_PARAMETER);
  const Case cases[] = {
      {"address", true, "https://a.example/m", "", "", 42, 0, "(null)", "(null)", {}},
      {"program alone", false, "C:\\e.exe", "", "", 33, 0, "(null)", "(null)", {}},
      {"program with all",
       false,
       "C:\\e.exe",
       "--app=\"x\"",
       "C:\\d",
       42,
       0,
       "--app=\"x\"",
       "C:\\d",
       {}},
      {"cut at a NUL",
       false,
       std::string("C:\\e.exe\0x", 10),
       std::string("a\0b", 3),
       "",
       42,
       0,
       "a",
       "(null)",
       {}},
      {"not found", false, "C:\\e.exe", "", "", 2, ERROR_FILE_NOT_FOUND, "(null)", "(null)",
       notFound},
      {"failed without a code", true, "x:y", "", "", 32, 0, "(null)", "(null)", invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_shell.clear();
    g_shellResult = c.result;
    g_shellError = c.lastError;
    SetLastError(ERROR_ACCESS_DENIED);  // left over from earlier: not ours to report
    win::Desktop& d = win::System();
    win::Failure err = c.url ? d.OpenURL(c.file) : d.Run(c.file, c.args, c.dir);
    EXPECT_EQ(err, c.wantError);
    ASSERT_EQ(g_shell.size(), 1u);
    EXPECT_EQ(g_shell[0].owner, nullptr);
    EXPECT_EQ(g_shell[0].verb, "open");
    // Without a NUL, find gives npos and the whole text is expected. In the case with one, 10
    // characters are passed and the first 8 must arrive.
    EXPECT_EQ(g_shell[0].file, c.file.substr(0, c.file.find('\0')));
    EXPECT_EQ(g_shell[0].params, c.wantParams);
    EXPECT_EQ(g_shell[0].dir, c.wantDir);
    EXPECT_EQ(g_shell[0].show, SW_SHOWNORMAL);
  }
}

std::vector<WINDOWPLACEMENT> g_placements;
BOOL g_placementResult = TRUE;

TEST_F(Window, SetPlacementHandsWindowsAPlainRecord) {
  ImportSwap swap(&__imp_SetWindowPlacement, fn(+[](HWND, const WINDOWPLACEMENT* wp) -> BOOL {
    // The record is copied whole, since the pointer is good only during the call.
    g_placements.push_back(*wp);
    return g_placementResult;
  }));
  for (bool maximized : {false, true}) {
    for (BOOL result : {TRUE, FALSE}) {
      SCOPED_TRACE(maximized ? (result ? "maximised, applied" : "maximised, refused")
                             : (result ? "normal, applied" : "normal, refused"));
      g_placements.clear();
      g_placementResult = result;
      // The rectangle is 800 x 600 near the screen's corner, so it passes the checks on size and
      // monitor and the result can only come from the faked call.
      EXPECT_EQ(d.SetPlacement(hwnd, {10, 20, 810, 620}, maximized), result != FALSE);
      ASSERT_EQ(g_placements.size(), 1u);
      const WINDOWPLACEMENT& wp = g_placements[0];
      EXPECT_EQ(wp.length, 44u);
      EXPECT_EQ(wp.flags, 0u);
      // 3 is SW_SHOWMAXIMIZED and 1 is SW_SHOWNORMAL. The minimised and maximised positions below
      // must be zero rather than leftovers from the stack.
      EXPECT_EQ(wp.showCmd, maximized ? 3u : 1u);
      EXPECT_EQ(wp.ptMinPosition.x, 0);
      EXPECT_EQ(wp.ptMinPosition.y, 0);
      EXPECT_EQ(wp.ptMaxPosition.x, 0);
      EXPECT_EQ(wp.ptMaxPosition.y, 0);
      EXPECT_EQ(wp.rcNormalPosition.left, 10);
      EXPECT_EQ(wp.rcNormalPosition.top, 20);
      EXPECT_EQ(wp.rcNormalPosition.right, 810);
      EXPECT_EQ(wp.rcNormalPosition.bottom, 620);
    }
  }
}

// A box from this thread is seen through a CBT hook when it is activated;
// the hook reads it and answers it.
struct BoxSeen {
  // The first fields are filled in by the hook. The test sets answer, the id of the button to
  // press, before it opens the box.
  std::string title, text;
  HWND owner = nullptr;
  int answer = IDOK;
  bool seen = false;
};
BoxSeen g_box;
HHOOK g_hook = nullptr;

// Runs on the thread that opens the box, while MessageBox is still waiting. The seen flag limits
// it to the first activation, so a box is read and answered once.
LRESULT CALLBACK cbt(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE && !g_box.seen) {
    HWND box = reinterpret_cast<HWND>(wp);
    wchar_t buf[512] = {};
    GetWindowTextW(box, buf, 512);
    g_box.title = text::FromUTF16(reinterpret_cast<const char16_t*>(buf));
    // 0xFFFF is the id of the control that holds a message box's text.
    GetDlgItemTextW(box, 0xFFFF, buf, 512);
    g_box.text = text::FromUTF16(reinterpret_cast<const char16_t*>(buf));
    g_box.owner = GetWindow(box, GW_OWNER);
    g_box.seen = true;
    // Posted rather than sent, so the box finishes its activation first and then treats the
    // command as a click on that button.
    PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(g_box.answer), 0);
  }
  return CallNextHookEx(g_hook, code, wp, lp);
}

TEST(Dialog, MessageBoxShowsTitleAndTextAndGivesTheAnswer) {
  // The hook is limited to the current thread, so boxes of other threads and programs are left
  // alone.
  g_hook = SetWindowsHookExW(WH_CBT, cbt, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_hook, nullptr);
  const std::pair<int, win::Answer> answers[] = {
      {IDYES, win::Answer::Yes}, {IDNO, win::Answer::No}, {IDCANCEL, win::Answer::Cancel}};
  for (const auto& [answer, want] : answers) {
    // Resetting clears seen, without which the hook would ignore the next box and the test would
    // wait for ever. The answer is set after it, or it would be lost.
    g_box = {};
    g_box.answer = answer;
    win::Answer got =
        win::System().MessageBox(0, "Тарвена: Админка", "Первая строка\nвторая",
                                 {win::BoxIcon::Warning, win::BoxButtons::YesNoCancel});
    EXPECT_TRUE(g_box.seen);
    EXPECT_EQ(got, want);
    EXPECT_EQ(g_box.title, "Тарвена: Админка");
    EXPECT_EQ(g_box.text, "Первая строка\nвторая");
    EXPECT_EQ(g_box.owner, nullptr);
  }
  UnhookWindowsHookEx(g_hook);
}

}  // namespace
