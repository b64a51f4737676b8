// The whole program as a user meets it: the real executable under Wine, with
// the WebView2 runtime's test double installed where EdgeUpdate puts the
// runtime. The double stands in for the browser: it writes every call the
// program makes into a file and fires the browser's events when this test
// leaves it a command (see TARVENA_WEBVIEW2_DOUBLE_DIR in the double). What
// the user sees is read from outside: the window, its caption and state, the
// message boxes, the log, the settings file and the programs started for
// links.
#include "cmd/admin/testing_windows.h"

#include <cctype>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "internal/conf/conf.h"
#include "internal/json/json.h"

namespace {

using namespace admintest;

constexpr char kServer[] = "https://panel.example";
constexpr char kCaption[] = "Тарвена: Админка";
constexpr char kRefused[] = "команда \"connect\" без ключа отклонена";

bool waitUntil(const std::function<bool()>& done, DWORD ms = 10000) {
  for (DWORD start = GetTickCount(); !done();) {
    if (GetTickCount() - start > ms) return false;
    pumpFor(20);
  }
  return true;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The double's side of the runs that share one folder: the calls it got and
// the commands it is left.
class Double {
 public:
  explicit Double(std::string folder) : dir(std::move(folder)) {
    EXPECT_TRUE(sys::CreateDirs(dir).ok());
  }

  // Every complete line so far; a line still being written is left out.
  std::vector<std::string> calls() const {
    std::string data = sys::ReadFile(JoinPath(dir, "calls.txt")).data;
    std::vector<std::string> lines;
    for (std::size_t pos = 0, nl; (nl = data.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      lines.push_back(data.substr(pos, nl - pos));
    }
    return lines;
  }
  std::size_t mark() const { return calls().size(); }
  // The calls from `from` on that begin with `prefix`.
  std::vector<std::string> callsOf(std::string_view prefix, std::size_t from = 0) const {
    std::vector<std::string> all = calls(), out;
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].rfind(prefix, 0) == 0) out.push_back(all[i]);
    }
    return out;
  }
  // The first such call, once it has come; empty when it does not come in
  // time.
  std::string waitFor(std::string_view prefix, std::size_t from = 0, DWORD ms = 10000) const {
    std::string found;
    waitUntil(
        [&] {
          std::vector<std::string> c = callsOf(prefix, from);
          if (!c.empty()) found = c[0];
          return !c.empty();
        },
        ms);
    return found;
  }

  // Leaves a command for the double's next look, without waiting.
  void leave(const std::string& command) const {
    ASSERT_TRUE(waitUntil([&] { return !exists(commands()); })) << "earlier command not taken";
    std::string tmp = JoinPath(dir, "commands.tmp");
    ASSERT_TRUE(sys::WriteFileSync(tmp, command + "\n").ok());
    ASSERT_TRUE(MoveFileW(wide(tmp).c_str(), wide(commands()).c_str()));
  }
  // Hands a command over and waits until the double has taken it. Its
  // effects may come later: a command can end in a modal box.
  void send(const std::string& command) const {
    leave(command);
    EXPECT_TRUE(waitUntil([&] { return !exists(commands()); })) << "not taken: " << command;
  }
  std::string commands() const { return JoinPath(dir, "commands.txt"); }

  std::string dir;
};

// A page's message, as the double fires it.
std::string message(const std::string& source, const std::string& json) {
  return "message " + source + " " + json;
}

// The per-run key in the data of a built-in page.
std::string tokenOf(const std::string& navigateToString) {
  std::smatch m;
  std::regex re("\"token\":\"([0-9a-f]{32})\"");
  return std::regex_search(navigateToString, m, re) ? m[1].str() : std::string();
}

std::string caption(HWND h) {
  wchar_t buf[512] = {};
  GetWindowTextW(h, buf, 512);
  return narrow(buf);
}

// The program's main window of that process; null when none comes in time.
HWND windowOf(DWORD pid, DWORD ms = 15000) {
  struct search {
    DWORD pid;
    HWND found;
  } s{pid, nullptr};
  waitUntil(
      [&] {
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
              auto* s = reinterpret_cast<search*>(lp);
              DWORD owner = 0;
              GetWindowThreadProcessId(h, &owner);
              wchar_t cls[64] = {};
              GetClassNameW(h, cls, 64);
              if (owner != s->pid || wcscmp(cls, L"TarvenaAdminWindow") != 0) return TRUE;
              s->found = h;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&s));
        return s.found != nullptr;
      },
      ms);
  return s.found;
}

// The settings file as JSON; null when it is missing or unreadable.
json::Value settings(const Program& p) {
  json::ParseResult r = json::Parse(sys::ReadFile(p.cfgPath()).data);
  return r.ok() ? r.value : json::Value{};
}
const json::Value* field(const json::Value& v, std::string_view name) {
  for (const auto& [k, value] : v.object) {
    if (k == name) return &value;
  }
  return nullptr;
}
std::string text(const json::Value& v, std::string_view name) {
  const json::Value* f = field(v, name);
  return f != nullptr && f->kind == json::Kind::String ? f->string : "(none)";
}

bool logHas(const Program& p, const std::string& line) {
  for (const auto& m : logMessages(p.logPath())) {
    if (m == line) return true;
  }
  return false;
}
int logCount(const Program& p, std::string_view prefix) {
  int n = 0;
  for (const auto& m : logMessages(p.logPath())) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// One run of the program with the double driven from here.
struct Session {
  explicit Session(const std::string& name)
      : p(name, envPath("TARVENA_ADMIN_EXE")), d(JoinPath(p.root, "double")) {
    p.env["TARVENA_WEBVIEW2_DOUBLE_DIR"] = d.dir;
  }
  // A user who has connected before.
  void configured(const std::string& server = kServer) {
    ASSERT_TRUE(sys::CreateDirs(sys::DirName(p.cfgPath())).ok());
    ASSERT_TRUE(
        sys::WriteFileSync(p.cfgPath(), "{\"server\": \"" + server + "\", \"view\": \"full\"}\n")
            .ok());
  }
  // Starts the program and waits for its window and, unless the browser is
  // held back, its first page.
  void start(bool page = true) {
    p.start();
    hwnd = windowOf(p.pid);
    ASSERT_NE(hwnd, nullptr) << "no window";
    if (!page) return;
    first = d.waitFor("ICoreWebView2::Navigate");
    ASSERT_NE(first, "") << "no page loaded";
  }

  Program p;
  Double d;
  HWND hwnd = nullptr;
  std::string first;  // the first page's Navigate or NavigateToString call
};

// Links go to the recorder, and the test double is the installed runtime.
class EndToEnd : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kStableKey =
      L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

  void SetUp() override {
    recorder = envPath("TARVENA_RECORDER_EXE");
    for (const wchar_t* scheme : {L"http", L"https"}) {
      reg.set(HKEY_LOCAL_MACHINE,
              std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command", L"",
              "\"" + recorder + "\" \"%1\"");
    }
    std::string folder = JoinPath(
        JoinPath(windowsPath(sys::Getenv("TARVENA_TEST_TMP")), "e2e-runtime"), "120.0.2210.91");
    std::string dllDir = JoinPath(folder, "EBWebView\\x64");
    std::string dll = JoinPath(dllDir, "EmbeddedBrowserWebView.dll");
    // Copied once per run of the suite: a program of an earlier case may
    // still be letting go of it, and a copy left by an earlier build must
    // not stand in for the double just built.
    static bool copied = false;
    if (!copied) {
      ASSERT_TRUE(sys::CreateDirs(dllDir).ok());
      ASSERT_TRUE(
          CopyFileW(wide(envPath("TARVENA_BROWSER_DOUBLE")).c_str(), wide(dll).c_str(), FALSE));
      copied = true;
    }
    reg.set(HKEY_CURRENT_USER, kStableKey, L"EBWebView", folder, KEY_WOW64_32KEY);
  }
  void TearDown() override { RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey, KEY_WOW64_32KEY, 0); }
  std::vector<std::string> links(const Session& r) { return recorded(r.p); }
  std::string link(const std::string& url) { return "\"" + recorder + "\" \"" + url + "\""; }
  // The window's system menu as the double reads it, one line an item,
  // once the last of our items is there.
  static std::vector<std::string> systemMenu(Session& r) {
    std::size_t mark = r.d.mark();
    r.d.send("systemmenu");
    std::vector<std::string> menu;
    // The items are written one by one; the system's own items come first.
    waitUntil([&] {
      menu = r.d.callsOf("systemmenu ", mark);
      return !menu.empty() && menu.back().rfind("systemmenu 1040 ", 0) == 0;
    });
    return menu;
  }

  RegistryGuard reg;
  std::string recorder;
};

TEST_F(EndToEnd, AFirstRunOpensMaximisedWithTheMenuAndTheSetupPage) {
  Session r("e2e-first");
  r.start();
  EXPECT_TRUE(IsZoomed(r.hwnd));
  EXPECT_TRUE(IsWindowVisible(r.hwnd));
  EXPECT_EQ(caption(r.hwnd), kCaption);

  // The setup page, its data holding a fresh key.
  ASSERT_EQ(r.first.rfind("ICoreWebView2::NavigateToString ", 0), 0u) << r.first;
  std::regex data(
      "\\{\"token\":\"[0-9a-f]{32}\",\"version\":\"1\\.0\\.0\",\"server\":\"\","
      "\"view\":\"full\"\\}");
  EXPECT_TRUE(std::regex_search(r.first, data)) << r.first.substr(0, 300);
  // Asked for only once the runtime had put both document scripts in place.
  EXPECT_EQ(r.d.callsOf("navigation before the document scripts"), std::vector<std::string>{});
  EXPECT_EQ(r.d.callsOf("AddScriptCompleted").size(), 2u);

  // Our items close the system menu, after a separator of their own.
  std::vector<std::string> menu = systemMenu(r);
  ASSERT_GE(menu.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(menu.end() - 5, menu.end()),
            (std::vector<std::string>{
                "systemmenu 0 0 \"\"",
                "systemmenu 1010 0 \"Адрес сервера…\"",
                "systemmenu 1020 0 \"Компактный вид (как в телефоне)\"",
                "systemmenu 1030 0 \"Обновить страницу\tF5\"",
                "systemmenu 1040 0 \"О программе\"",
            }));
}

TEST_F(EndToEnd, PageMessagesConnectWithTheKeyOnlyAndFollowTheConfiguredServer) {
  Session r("e2e-messages");
  r.start();
  std::string token = tokenOf(r.first);
  ASSERT_EQ(token.size(), 32u) << r.first.substr(0, 300);
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, token) << "a key of digits only cannot be told apart by case";

  // Without the key, or with it in another case: refused and logged.
  std::size_t mark = r.d.mark();
  const std::string connect =
      "{\"type\":\"connect\",\"server\":\"https://Panel.Example:443\",\"view\":\"compact\"";
  r.d.send(message("about:blank", connect + "}"));
  r.d.send(message("about:blank", connect + ",\"token\":\"" + upper + "\"}"));
  EXPECT_TRUE(waitUntil([&] { return logCount(r.p, kRefused) == 2; }));
  EXPECT_EQ(r.d.callsOf("ICoreWebView2::Navigate", mark), std::vector<std::string>{});
  EXPECT_EQ(sys::ReadFile(r.p.cfgPath()).data.find("panel.example"), std::string::npos);

  // With it: stored, and the panel's home for the view opens.
  r.d.send(message("about:blank", connect + ",\"token\":\"" + token + "\"}"));
  EXPECT_EQ(r.d.waitFor("ICoreWebView2::Navigate", mark),
            "ICoreWebView2::Navigate \"https://panel.example/m\"");
  json::Value cfg = settings(r.p);
  EXPECT_EQ(text(cfg, "server"), kServer);
  EXPECT_EQ(text(cfg, "view"), "compact");
  EXPECT_TRUE(logHas(r.p, "сервер https://panel.example, вид compact"));

  // A link from the panel goes to the system's handler; one from elsewhere
  // is dropped.
  r.d.send(message("https://panel.example/m",
                   "{\"type\":\"open\",\"url\":\"https://docs.example/guide?a=1\"}"));
  EXPECT_TRUE(waitUntil([&] { return !links(r).empty(); }, 5000));
  r.d.send(message("https://evil.example/",
                   "{\"type\":\"open\",\"url\":\"https://docs.example/other\"}"));
  EXPECT_TRUE(waitUntil([&] {
    return logHas(
        r.p, "сообщения со страницы https://evil.example пропускаются: это не страница «Тарвены»");
  }));
  pumpFor(500);  // the recorder, had it been started, runs on its own
  EXPECT_EQ(links(r), std::vector<std::string>{link("https://docs.example/guide?a=1")});

  // The panel's title becomes the caption.
  r.d.send(message("https://panel.example/m", "{\"type\":\"title\",\"title\":\"Заказы\"}"));
  EXPECT_TRUE(waitUntil([&] { return caption(r.hwnd) == "Заказы"; })) << caption(r.hwnd);
}

TEST_F(EndToEnd, WithoutConnectionTheOfflinePageRetriesTheFailedAddress) {
  Session r("e2e-offline");
  r.configured();
  r.start();
  EXPECT_EQ(r.first, "ICoreWebView2::Navigate \"https://panel.example/\"");

  // The browser failed to reach the server while showing another page.
  std::size_t mark = r.d.mark();
  r.d.send("source https://panel.example/orders?id=7");
  r.d.send("navigation 0 12 none");
  std::string offline = r.d.waitFor("ICoreWebView2::NavigateToString", mark);
  EXPECT_NE(offline.find("\"error\":\"не удалось установить соединение с сервером\""),
            std::string::npos)
      << offline.substr(0, 300);
  EXPECT_NE(offline.find("\"retry\":15"), std::string::npos);
  EXPECT_TRUE(logHas(r.p,
                     "нет связи с https://panel.example/orders?id=7: не удалось установить "
                     "соединение с сервером (код 12)"));

  // The page's retry, with the key, goes back there.
  std::string token = tokenOf(offline);
  ASSERT_EQ(token.size(), 32u);
  mark = r.d.mark();
  r.d.send(message("about:blank", "{\"type\":\"retry\",\"token\":\"" + token + "\"}"));
  EXPECT_EQ(r.d.waitFor("ICoreWebView2::Navigate", mark),
            "ICoreWebView2::Navigate \"https://panel.example/orders?id=7\"");

  // A failure the server answered is only logged: the connection works.
  mark = r.d.mark();
  r.d.send("navigation 0 12 404");
  EXPECT_TRUE(waitUntil(
      [&] { return logHas(r.p, "переход не завершён (код 12, ответ 404) — связь есть"); }));
  EXPECT_EQ(r.d.callsOf("ICoreWebView2::Navigate", mark), std::vector<std::string>{});
}

// Two clicks in the panel, the first navigation replaced by the second and
// completing as a failure of its own, with either status the runtime is
// seen to give: nothing changes for it. The second's outage still shows.
TEST_F(EndToEnd, AReplacedNavigationsFailureChangesNothing) {
  for (const char* status : {"9", "14"}) {
    SCOPED_TRACE(status);
    Session r(std::string("e2e-replaced-") + status);
    r.configured();
    r.start();
    std::size_t mark = r.d.mark();
    r.d.send("source https://panel.example/orders");
    r.d.send("starting https://panel.example/orders?page=2 1 0");
    r.d.send("starting https://panel.example/clients 1 0");
    r.d.send(std::string("navigation 0 ") + status + " none replaced");
    r.d.send("navigation 0 12 none");
    ASSERT_NE(r.d.waitFor("ICoreWebView2::NavigateToString", mark), "");
    EXPECT_EQ(r.d.callsOf("ICoreWebView2::NavigateToString", mark).size(), 1u);
    EXPECT_EQ(logCount(r.p, "нет связи с "), 1);
    EXPECT_TRUE(logHas(r.p,
                       "нет связи с https://panel.example/orders: не удалось установить "
                       "соединение с сервером (код 12)"));
  }
}

// An export link in the panel: its navigation ends as the runtime ends one
// that turned into a download (failed, connection aborted, no HTTP status),
// and the download is told of afterwards. The panel stays where it is and
// the download stays the runtime's. The same completion with no download
// after it is the outage it looks like.
TEST_F(EndToEnd, ADownloadLeavesThePanelAndTheSameFailureWithoutOneIsAnOutage) {
  struct row {
    const char* name;
    bool download;
  };
  const row rows[] = {
      {"download", true},
      {"no-download", false},
  };
  const std::string url = "https://panel.example/export.csv?period=may";
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    Session r(std::string("e2e-") + c.name);
    r.configured();
    r.start();
    std::size_t mark = r.d.mark();
    r.d.send("source https://panel.example/orders");
    r.d.send("starting " + url + " 1 0");
    if (c.download) {
      r.d.send("download " + url);
      EXPECT_EQ(r.d.waitFor("DownloadStarting outcome", mark),
                "DownloadStarting outcome the runtime's own");
      // The program's wait for the download is a few hundred milliseconds;
      // an offline page it wrongly showed would come well within this bound.
      EXPECT_EQ(r.d.waitFor("ICoreWebView2::NavigateToString", mark, 5000), "");
      EXPECT_EQ(logCount(r.p, "нет связи с "), 0);
    } else {
      r.d.send("navigation 0 9 0");
      ASSERT_NE(r.d.waitFor("ICoreWebView2::NavigateToString", mark), "");
      EXPECT_EQ(r.d.callsOf("DownloadStarting outcome", mark), std::vector<std::string>{});
      EXPECT_TRUE(waitUntil([&] { return logCount(r.p, "нет связи с ") == 1; }));
    }
    EXPECT_EQ(r.d.callsOf("ICoreWebView2::Navigate ", mark), std::vector<std::string>{});
    EXPECT_EQ(links(r), std::vector<std::string>{});
  }
}

TEST_F(EndToEnd, BrowserFailuresReloadThePageOrRelaunchOnceWithinAMinute) {
  Session r("e2e-failures");
  r.configured();
  r.start();

  // The page's renderer: the same page again.
  std::size_t mark = r.d.mark();
  r.d.send("source https://panel.example/orders");
  r.d.send("processfailed 1");
  EXPECT_EQ(r.d.waitFor("ICoreWebView2::Navigate", mark),
            "ICoreWebView2::Navigate \"https://panel.example/orders\"");

  // The browser itself: a new process takes over.
  const std::string startLine = "запуск 1.0.0, сервер \"https://panel.example\", вид full";
  mark = r.d.mark();
  r.d.send("processfailed 0");
  EXPECT_EQ(r.p.wait(10000), 0);
  ASSERT_TRUE(waitUntil([&] { return logCount(r.p, startLine) == 2; }))
      << ::testing::PrintToString(logMessages(r.p.logPath()));
  EXPECT_TRUE(logHas(r.p, "перезапуск программы"));
  ASSERT_NE(r.d.waitFor("ICoreWebView2::Navigate", mark), "") << "the new one loads its page";
  HWND next = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    next = FindWindowW(L"TarvenaAdminWindow", nullptr);
    return next != nullptr;
  }));
  DWORD pid = 0;
  GetWindowThreadProcessId(next, &pid);
  ASSERT_NE(pid, r.p.pid);
  CloseHandle(r.p.process);
  r.p.process =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
  ASSERT_NE(r.p.process, nullptr);
  r.p.pid = pid;

  // Again within the minute: the box, and exit code 1.
  mark = r.d.mark();
  r.d.send("processfailed 0");
  box b = r.p.nextBox(10000);
  ASSERT_NE(b.hwnd, nullptr);
  // The window resized under the box asks nothing of the browser that is
  // gone: no failing call, no second box.
  SetWindowPos(next, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(r.d.callsOf("ICoreWebView2Controller::put_Bounds", mark), std::vector<std::string>{});
  EXPECT_NE(r.d.callsOf("ICoreWebView2Controller::Close", mark), std::vector<std::string>{});
  EXPECT_EQ(b.title, kCaption);
  EXPECT_EQ(b.text.rfind("Встроенный браузер снова завершился с ошибкой.", 0), 0u) << b.text;
  EXPECT_EQ(b.buttons, std::vector<int>{IDOK});
  Program::answer(b, IDOK);
  EXPECT_EQ(r.p.wait(10000), 1);
  EXPECT_EQ(logCount(r.p, startLine), 2);
}

TEST_F(EndToEnd, ClosingAsksThePageForUnsavedWorkAndWaitsForItsAnswerOnlyBriefly) {
  const std::string unsaved = "ICoreWebView2::ExecuteScript \"(function(){var u=[];";
  const std::string items = message("https://panel.example/",
                                    "{\"type\":\"unsaved\",\"items\":[\"Заказ 12\",\"Склад\"]}");
  {
    Session r("e2e-close");
    r.configured();
    r.start();
    std::size_t mark = r.d.mark();
    PostMessageW(r.hwnd, WM_CLOSE, 0, 0);
    ASSERT_NE(r.d.waitFor(unsaved, mark), "");
    r.d.send(items);
    box b = r.p.nextBox(10000);
    ASSERT_NE(b.hwnd, nullptr);
    EXPECT_EQ(b.title, kCaption);
    EXPECT_EQ(b.text,
              "Не записаны изменения:\n• Заказ 12\n• Склад\n\nЗакрыть программу без сохранения?");
    EXPECT_EQ(b.owner, r.hwnd);
    EXPECT_EQ(b.buttons, (std::vector<int>{IDYES, IDNO}));
    // The default button is the one drawn as such (Wine's box answers
    // DM_GETDEFID with its template's button whatever it shows).
    auto buttonStyle = [&](int id) {
      return GetWindowLongW(GetDlgItem(b.hwnd, id), GWL_STYLE) & BS_TYPEMASK;
    };
    EXPECT_EQ(buttonStyle(IDNO), BS_DEFPUSHBUTTON) << "No is the default";
    EXPECT_EQ(buttonStyle(IDYES), BS_PUSHBUTTON);

    // No: the window stays, past the wait for an answer.
    Program::answer(b, IDNO);
    pumpFor(2000);
    EXPECT_TRUE(IsWindowVisible(r.hwnd));
    EXPECT_EQ(WaitForSingleObject(r.p.process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Yes: closed, the placement kept.
    mark = r.d.mark();
    PostMessageW(r.hwnd, WM_CLOSE, 0, 0);
    ASSERT_NE(r.d.waitFor(unsaved, mark), "") << "asked again";
    r.d.send(items);
    b = r.p.nextBox(10000);
    ASSERT_NE(b.hwnd, nullptr);
    Program::answer(b, IDYES);
    EXPECT_EQ(r.p.wait(10000), 0);
    const json::Value* window = field(settings(r.p), "window");
    ASSERT_NE(window, nullptr) << sys::ReadFile(r.p.cfgPath()).data;
    const json::Value* max = field(*window, "max");
    ASSERT_NE(max, nullptr);
    EXPECT_TRUE(max->boolean) << "it was maximised";
  }
  {
    // A page that never answers.
    Session r("e2e-close-silent");
    r.configured();
    r.start();
    PostMessageW(r.hwnd, WM_CLOSE, 0, 0);
    DWORD asked = GetTickCount();
    EXPECT_EQ(r.p.wait(10000), 0);
    EXPECT_GE(GetTickCount() - asked, 1400u);
  }
}

// The runtime's reload keys are the program's: a key going down is taken
// from the runtime and asks the panel first, its release and every other
// key stay the runtime's; the menu's commands that leave the page ask too.
TEST_F(EndToEnd, TheReloadKeysAndTheMenuAskThePanelBeforeTheyLeaveIt) {
  const std::string unsaved = "ICoreWebView2::ExecuteScript \"(function(){var u=[];";
  const std::string reload = "ICoreWebView2::ExecuteScript \"location.reload()\"";
  const std::string taken = "AcceleratorKeyPressed outcome handled, the browser does nothing";
  const std::string own = "AcceleratorKeyPressed outcome the browser's own";
  const std::string items =
      message("https://panel.example/", "{\"type\":\"unsaved\",\"items\":[\"Заказ 12\"]}");
  Session r("e2e-reload-keys");
  r.configured();
  r.start();

  // F5: asked, Yes reloads.
  std::size_t mark = r.d.mark();
  r.d.send("key 74 0 0");
  EXPECT_NE(r.d.waitFor(taken, mark), "");
  ASSERT_NE(r.d.waitFor(unsaved, mark), "");
  r.d.send(items);
  box b = r.p.nextBox(10000);
  ASSERT_NE(b.hwnd, nullptr);
  EXPECT_EQ(b.text, "Не записаны изменения:\n• Заказ 12\n\nОбновить страницу без сохранения?");
  Program::answer(b, IDYES);
  EXPECT_NE(r.d.waitFor(reload, mark), "");

  // Its release, and a key the program leaves, stay the runtime's.
  mark = r.d.mark();
  r.d.send("key 74 1 0");
  r.d.send("key 50 0 1");
  waitUntil([&] { return r.d.callsOf("AcceleratorKeyPressed outcome", mark).size() >= 2; });
  EXPECT_EQ(r.d.callsOf("AcceleratorKeyPressed outcome", mark),
            (std::vector<std::string>{own, own}));

  // Ctrl+R with nothing unsaved reloads at once.
  mark = r.d.mark();
  r.d.send("key 52 0 1");
  ASSERT_NE(r.d.waitFor(unsaved, mark), "");
  r.d.send(message("https://panel.example/", "{\"type\":\"unsaved\",\"items\":[]}"));
  EXPECT_NE(r.d.waitFor(reload, mark), "");

  // The view toggle: No leaves the view and the page as they are.
  mark = r.d.mark();
  PostMessageW(r.hwnd, WM_SYSCOMMAND, 0x1020, 0);
  ASSERT_NE(r.d.waitFor(unsaved, mark), "");
  r.d.send(items);
  b = r.p.nextBox(10000);
  ASSERT_NE(b.hwnd, nullptr);
  EXPECT_EQ(b.text,
            "Не записаны изменения:\n• Заказ 12\n\nПерейти к компактному виду без сохранения?");
  Program::answer(b, IDNO);
  pumpFor(2000);
  EXPECT_EQ(r.d.callsOf("ICoreWebView2::Navigate", mark), std::vector<std::string>{});
  EXPECT_EQ(text(settings(r.p), "view"), "full");
  mark = r.d.mark();
  PostMessageW(r.hwnd, WM_CLOSE, 0, 0);
  ASSERT_NE(r.d.waitFor(unsaved, mark), "") << "the close asks afresh";
  r.d.send(message("https://panel.example/", "{\"type\":\"unsaved\",\"items\":[]}"));
  EXPECT_EQ(r.p.wait(10000), 0);
}

// What Windows answers the program's window when the session is about to
// end; -1 when the window did not answer.
LRESULT askToEndSession(HWND hwnd) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000,
                          &result) == 0) {
    return -1;
  }
  return static_cast<LRESULT>(result);
}

TEST_F(EndToEnd, TheEndOfTheSessionIsACloseAndWakingUpRetriesAtOnce) {
  {
    // A panel page with unsaved work holds the session and asks the
    // question of a close.
    Session r("e2e-session-unsaved");
    r.configured();
    r.start();
    std::size_t mark = r.d.mark();
    EXPECT_EQ(askToEndSession(r.hwnd), FALSE);
    ASSERT_NE(r.d.waitFor("ICoreWebView2::ExecuteScript \"(function(){var u=[];", mark), "");
    r.d.send(message("https://panel.example/", "{\"type\":\"unsaved\",\"items\":[\"Заказ 12\"]}"));
    box b = r.p.nextBox(10000);
    ASSERT_NE(b.hwnd, nullptr);
    EXPECT_EQ(b.text, "Не записаны изменения:\n• Заказ 12\n\nЗакрыть программу без сохранения?");
    EXPECT_TRUE(logHas(r.p, "конец сеанса задержан: не записаны изменения в панели"));
    Program::answer(b, IDYES);
    EXPECT_EQ(r.p.wait(10000), 0);
    EXPECT_NE(field(settings(r.p), "window"), nullptr) << sys::ReadFile(r.p.cfgPath()).data;
  }
  {
    // The offline page: nothing to lose, the placement is kept at once.
    Session r("e2e-session-offline");
    r.configured();
    r.start();
    std::size_t mark = r.d.mark();
    r.d.send("source https://panel.example/orders");
    r.d.send("navigation 0 12 none");
    ASSERT_NE(r.d.waitFor("ICoreWebView2::NavigateToString", mark), "");
    EXPECT_EQ(askToEndSession(r.hwnd), TRUE);
    EXPECT_NE(field(settings(r.p), "window"), nullptr) << sys::ReadFile(r.p.cfgPath()).data;

    // Awake again: the offline page's countdown is not waited out.
    mark = r.d.mark();
    PostMessageW(r.hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(r.d.waitFor("ICoreWebView2::Navigate", mark),
              "ICoreWebView2::Navigate \"https://panel.example/orders\"");

    // The end itself: no question, the program ends.
    mark = r.d.mark();
    PostMessageW(r.hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(r.p.wait(10000), 0);
    EXPECT_EQ(r.d.callsOf("ICoreWebView2::ExecuteScript \"(function(){var u=[];", mark),
              std::vector<std::string>{});
    EXPECT_TRUE(logHas(r.p, "сеанс завершается — программа закрывается"));
  }
}

TEST_F(EndToEnd, ACloseWhileTheBrowserIsMadeHidesTheWindowAndEndsWithoutAPage) {
  Session r("e2e-early-close");
  r.configured();
  r.d.leave("hold 1");
  r.start(false);
  ASSERT_TRUE(waitUntil([&] { return !exists(r.d.commands()); })) << "the double took it";
  ASSERT_TRUE(IsWindowVisible(r.hwnd));
  PostMessageW(r.hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(r.hwnd); }));
  EXPECT_EQ(WaitForSingleObject(r.p.process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  r.d.send("hold 0");
  EXPECT_EQ(r.p.wait(10000), 0);
  EXPECT_NE(r.d.callsOf("ControllerCompleted"), std::vector<std::string>{}) << "the browser came";
  EXPECT_EQ(r.d.callsOf("ICoreWebView2::Navigate"), std::vector<std::string>{});
}

TEST_F(EndToEnd, AWindowClosedWhileTheBrowserNeverComesEndsTheProgramSoon) {
  Session r("e2e-early-close-never");
  r.configured();
  // A creation that never completes.
  r.d.leave("hold 1");
  r.start(false);
  ASSERT_TRUE(waitUntil([&] { return !exists(r.d.commands()); })) << "the double took it";
  PostMessageW(r.hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(r.hwnd); }));
  // Five seconds after the close, and a margin for a loaded machine.
  EXPECT_EQ(r.p.wait(15000), 0);
  EXPECT_TRUE(
      logHas(r.p, "окно закрыто, а встроенный браузер всё ещё не создан — программа завершается"));
  EXPECT_EQ(r.d.callsOf("ICoreWebView2::Navigate"), std::vector<std::string>{});
}

TEST_F(EndToEnd, ASecondStartBringsBackTheFirstWindowAndEnds) {
  Session r("e2e-single");
  r.configured();
  r.start();
  ShowWindow(r.hwnd, SW_MINIMIZE);
  ASSERT_TRUE(waitUntil([&] { return IsIconic(r.hwnd) != FALSE; }));
  Program second("e2e-single-second", envPath("TARVENA_ADMIN_EXE"));
  second.start();
  EXPECT_EQ(second.wait(10000), 0);
  EXPECT_TRUE(waitUntil([&] { return !IsIconic(r.hwnd); }, 3000)) << "restored";
  EXPECT_EQ(WaitForSingleObject(r.p.process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace

namespace {

// The system's reg.exe, as an administrator's tool runs it; its exit code.
int reg(const std::string& args) {
  std::wstring cmd = L"reg.exe " + wide(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    return -1;
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, 30000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// The policy values a case adds with reg add; their keys go with it.
class Policy {
 public:
  ~Policy() {
    for (const std::string& hive : hives_) reg("delete " + key(hive) + " /f");
  }
  void add(const std::string& hive, const std::string& type, const std::string& data) {
    hives_.push_back(hive);
    ASSERT_EQ(reg("add " + key(hive) + " /v Server /t " + type + " /d \"" + data + "\" /f"), 0);
  }

 private:
  static std::string key(const std::string& hive) {
    return hive + "\\SOFTWARE\\Policies\\Tarvena\\Admin";
  }
  std::vector<std::string> hives_;
};

constexpr char kFixedLine[] =
    "адрес из командной строки не взят: сервер закреплён политикой администратора";

}  // namespace

TEST_F(EndToEnd, AServerFixedByPolicyIsOpenedOverTheUsersAndTheCommandLines) {
  Policy policy;
  policy.add("HKLM", "REG_SZ", "Policy.Example:443/x");
  policy.add("HKCU", "REG_SZ", "https://user.example");
  Session r("e2e-policy");
  r.configured();
  const std::string own = sys::ReadFile(r.p.cfgPath()).data;
  r.p.start("--server=https://other.example --setup --compact");
  r.hwnd = windowOf(r.p.pid);
  ASSERT_NE(r.hwnd, nullptr) << "no window";
  EXPECT_EQ(r.d.waitFor("ICoreWebView2::Navigate"),
            "ICoreWebView2::Navigate \"https://policy.example/m\"");
  std::vector<std::string> log = logMessages(r.p.logPath());
  ASSERT_GE(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], kFixedLine);
  EXPECT_EQ(log[1],
            "запуск 1.0.0, сервер \"https://policy.example\", вид compact, адрес из политики "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Tarvena\\Admin");
  // The server's command stays in the menu, greyed.
  std::vector<std::string> menu = systemMenu(r);
  ASSERT_GE(menu.size(), 4u);
  EXPECT_EQ(menu[menu.size() - 4], "systemmenu 1010 0 \"Адрес сервера…\" greyed");
  EXPECT_EQ(menu[menu.size() - 3], "systemmenu 1020 1 \"Компактный вид (как в телефоне)\"");
  // The view was the user's to change; the server stays the user's own.
  conf::LoadResult saved = conf::Load(r.p.cfgPath());
  EXPECT_EQ(saved.cfg.Server, kServer);
  EXPECT_EQ(saved.cfg.View, conf::View::Compact);
  EXPECT_NE(own, sys::ReadFile(r.p.cfgPath()).data);
}

TEST_F(EndToEnd, AWrongPolicyIsShownAndEndsTheProgramWithCodeOne) {
  struct Case {
    const char* name;
    std::string hive, type, data, box;
  };
  const std::string end = "\n\nПрограмма не запущена. Сообщите об этом администратору.";
  const Case cases[] = {
      {"a number", "HKCU", "REG_DWORD", "5",
       "Политика администратора «Server» задана с ошибкой: значение должно быть строкой "
       "(REG_SZ), а записано как REG_DWORD.\n\nHKEY_CURRENT_USER\\SOFTWARE\\Policies\\Tarvena\\"
       "Admin" +
           end},
      {"another scheme", "HKLM", "REG_SZ", "ftp://panel.example",
       "Политика администратора «Server» задана с ошибкой: Адрес должен начинаться с https:// "
       "или http://.\n\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Tarvena\\Admin" +
           end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Policy policy;
    policy.add(c.hive, c.type, c.data);
    Session r(std::string("e2e-policy-wrong-") + c.hive);
    r.configured();
    const std::string own = sys::ReadFile(r.p.cfgPath()).data;
    r.p.start("--compact");
    box b = r.p.nextBox();
    ASSERT_NE(b.hwnd, nullptr);
    EXPECT_EQ(b.title, kCaption);
    EXPECT_EQ(b.text, c.box);
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_EQ(b.buttons, std::vector<int>{IDOK});
    Program::answer(b, IDOK);
    EXPECT_EQ(r.p.wait(), 1);
    EXPECT_EQ(sys::ReadFile(r.p.cfgPath()).data, own);
    EXPECT_EQ(r.d.calls(), std::vector<std::string>{}) << "the browser was never asked for";
  }
}
