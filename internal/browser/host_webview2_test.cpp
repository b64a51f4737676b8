// The loader and the WebView2 host against a test double of the runtime.
// The double's DLL is installed in a fake runtime folder and registered
// where EdgeUpdate registers the real runtime; the loader finds and loads it
// as it would the real one, and the tests read back every call it got.
#include "internal/win/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/browser/com.h"
#include "internal/browser/host_webview2.h"
#include "internal/browser/testdouble/control.h"
#include "internal/browser/webview2.h"
#include "internal/sys/files.h"
#include "internal/sys/guard.h"
#include "internal/sys/process.h"
#include "internal/sys/wine_path.h"

namespace {

using browser::WebView2Host;

constexpr char kVersion[] = "120.0.2210.91";
constexpr char kExternalScript[] =
    "ICoreWebView2::AddScriptToExecuteOnDocumentCreated "
    "\"window.external={invoke:s=>window.chrome.webview.postMessage(s)}\" null";

std::wstring wide(std::string_view s) {
  std::u16string w = browser::Wide(s);
  return std::wstring(w.begin(), w.end());
}

std::string windowsPath(const std::string& p) { return sys::WindowsPathFromHost(p); }

// EdgeUpdate's registration of the runtime, per channel and root.
enum channel { stable, beta, dev, canary };
constexpr const wchar_t* kChannelKeys[] = {
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};

void unregisterAll() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const wchar_t* key : kChannelKeys) RegDeleteKeyExW(root, key, KEY_WOW64_32KEY, 0);
  }
}

// A version folder holding the double as the runtime's DLL.
std::string runtimeFolder(const std::string& version) {
  std::string folder = sys::JoinPath(
      sys::JoinPath(windowsPath(sys::Getenv("TARVENA_TEST_TMP")), "EdgeWebView"), version);
  std::string dllDir = sys::JoinPath(folder, "EBWebView\\x64");
  std::string dll = sys::JoinPath(dllDir, "EmbeddedBrowserWebView.dll");
  // Copied again when the build made a newer double than the one there, so
  // a stale copy from an earlier build is never the one loaded.
  std::string built = windowsPath(sys::Getenv("TARVENA_BROWSER_DOUBLE"));
  WIN32_FILE_ATTRIBUTE_DATA have{}, fresh{};
  bool present = GetFileAttributesExW(wide(dll).c_str(), GetFileExInfoStandard, &have) != 0;
  GetFileAttributesExW(wide(built).c_str(), GetFileExInfoStandard, &fresh);
  if (!present || CompareFileTime(&have.ftLastWriteTime, &fresh.ftLastWriteTime) < 0) {
    EXPECT_EQ(sys::CreateDirs(dllDir), "");
    EXPECT_TRUE(CopyFileW(wide(built).c_str(), wide(dll).c_str(), FALSE)) << built;
  }
  return folder;
}

void registerRuntime(HKEY root, channel ch, const std::string& version) {
  std::wstring folder = wide(runtimeFolder(version));
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, kChannelKeys[ch], 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

const doubleControl* control() {
  static const doubleControl* c = [] {
    std::string dll =
        sys::JoinPath(runtimeFolder(kVersion), "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    // The same file the loader will load, so the same module and state.
    HMODULE m = LoadLibraryW(wide(dll).c_str());
    auto get = reinterpret_cast<testDoubleControlFn>(
        reinterpret_cast<void*>(GetProcAddress(m, "TestDoubleControl")));
    return get != nullptr ? get() : nullptr;
  }();
  return c;
}

std::vector<std::string> calls() {
  int n = control()->calls(nullptr, 0);
  std::string all(static_cast<std::size_t>(n), '\0');
  control()->calls(all.data(), n);
  std::vector<std::string> out;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The calls whose text begins with one of the prefixes, in order.
std::vector<std::string> callsOf(std::initializer_list<std::string_view> prefixes,
                                 std::size_t from = 0) {
  std::vector<std::string> all = calls(), out;
  for (std::size_t i = from; i < all.size(); ++i) {
    for (auto p : prefixes) {
      if (all[i].rfind(p, 0) == 0) {
        out.push_back(all[i]);
        break;
      }
    }
  }
  return out;
}

// The test's main window, recording what reaches its procedure.
std::vector<UINT> g_seen;
bool g_seenBeforeReady = false;
WebView2Host* g_attaching = nullptr;
constexpr UINT kProbe = WM_APP + 7;

LRESULT CALLBACK testProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kProbe) {
    g_seen.push_back(msg);
    g_seenBeforeReady = g_attaching != nullptr && !g_attaching->Ready();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND makeWindow() {
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = testProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrowserHostTest";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"BrowserHostTest", L"test", WS_OVERLAPPEDWINDOW, 10, 10, 800, 600,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The crash path of the death tests: it leaves a mark and ends the process.
[[noreturn]] void crashMarker() {
  std::fputs("crash path reached\n", stderr);
  std::fflush(stderr);
  std::_Exit(3);
}

// A host with recording callbacks and its window. The records live here, so
// they outlive a host that a test destroys.
struct harness {
  std::unique_ptr<WebView2Host> host = std::make_unique<WebView2Host>();
  HWND hwnd = makeWindow();
  std::string profile =
      sys::JoinPath(windowsPath(sys::Getenv("TARVENA_TEST_TMP")), "Профиль\\WebView2");
  std::vector<std::string> errors, logs;
  std::vector<browser::Message> messages;
  std::vector<std::function<void()>> atMessage;  // run inside the message callback
  std::vector<browser::Navigation> navigations;
  std::vector<int> failureKinds;

  harness() {
    host->userDataFolder = profile;
    host->onError = [this](const std::string& m) { errors.push_back(m); };
    host->log = [this](std::string_view l) { logs.emplace_back(l); };
    host->onMessage = [this](const browser::Message& m) {
      messages.push_back(m);
      for (auto& f : atMessage) f();
    };
    host->onNavigationCompleted = [this](const browser::Navigation& n) {
      navigations.push_back(n);
    };
    host->onProcessFailed = [this](int kind) { failureKinds.push_back(kind); };
  }
  ~harness() {
    // The host goes first: its handlers leave the double while both exist.
    host.reset();
    control()->reset();
    DestroyWindow(hwnd);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  bool attach() {
    g_attaching = host.get();
    bool ok = host->Attach(reinterpret_cast<win::Handle>(hwnd));
    g_attaching = nullptr;
    return ok;
  }
};

class Host : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unregisterAll();
    ASSERT_NE(control(), nullptr) << "the test double did not load";
  }
  static void TearDownTestSuite() { unregisterAll(); }
  void SetUp() override {
    unregisterAll();
    registerRuntime(HKEY_LOCAL_MACHINE, stable, kVersion);
    control()->reset();
    g_seen.clear();
  }
};

TEST_F(Host, RuntimeQueryAndAttachFindTheInstalledRuntimeOrReportNone) {
  struct install {
    HKEY root;
    channel ch;
    std::string version;
  };
  struct row {
    const char* name;
    std::vector<install> installs;
    std::string version;
  };
  const HKEY M = HKEY_LOCAL_MACHINE, U = HKEY_CURRENT_USER;
  const row rows[] = {
      {"found", {{M, stable, kVersion}}, kVersion},
      {"absent", {}, ""},
      {"too old", {{M, stable, "86.0.615.99"}}, ""},
      {"oldest accepted", {{M, stable, "86.0.616.0"}}, "86.0.616.0"},
      {"on beta only", {{M, beta, kVersion}}, std::string(kVersion) + " beta"},
      {"per user only", {{U, stable, kVersion}}, kVersion},
      {"too old stable, then canary per user",
       {{M, stable, "86.0.615.99"}, {U, canary, kVersion}},
       std::string(kVersion) + " canary"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    unregisterAll();
    for (const auto& i : r.installs) registerRuntime(i.root, i.ch, i.version);
    browser::RuntimeQuery q = browser::QueryRuntime();
    EXPECT_EQ(q.error, "");
    EXPECT_EQ(q.version, r.version);
    if (!r.version.empty()) continue;
    control()->reset();
    harness h;
    EXPECT_FALSE(h.attach());
    EXPECT_EQ(h.errors,
              std::vector<std::string>{"error calling Webview2Loader: no webview2 found"});
    EXPECT_TRUE(calls().empty());
  }
}

TEST_F(Host, TheRuntimeSeesOurOptionsAndNoneOfTheUsersOverrides) {
  // What a user's environment might hold; none of it may reach the runtime.
  sys::Setenv("WEBVIEW2_USER_DATA_FOLDER", "C:\\elsewhere");
  sys::Setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=9222");
  sys::Setenv("WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", "spy");
  sys::Setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\other");
  sys::Setenv("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1");
  struct row {
    std::vector<std::string> arguments;
    std::string seen;
  };
  const row rows[] = {{{}, "\"\""},
                      {{"--lang=ru", "--disable-gpu"}, "\"--lang=ru --disable-gpu\""}};
  for (const auto& r : rows) {
    control()->reset();
    harness h;
    h.host->additionalArguments = r.arguments;
    ASSERT_TRUE(h.attach());
    EXPECT_EQ(
        callsOf({"CreateWebViewEnvironmentWithOptionsInternal", "env ", "options", "handler"}),
        (std::vector<std::string>{
            "CreateWebViewEnvironmentWithOptionsInternal 1 0 \"" + h.profile + "\" options",
            "env WEBVIEW2_BROWSER_EXECUTABLE_FOLDER absent",
            "env WEBVIEW2_USER_DATA_FOLDER absent",
            "env WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS absent",
            "env WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER absent",
            "env WEBVIEW2_RELEASE_CHANNEL_PREFERENCE \"0\"",
            "options.AdditionalBrowserArguments " + r.seen,
            "options.Language \"\"",
            "options.TargetCompatibleBrowserVersion \"86.0.616.0\"",
            "options.AllowSingleSignOnUsingOSPrimaryAccount 0",
            "options.ExclusiveUserDataFolderAccess 0",
            "options.identity same",
            "options.Options3 80004002 null",
            "options.Options4 80004002 null",
            "options.Options5 80004002 null",
            "options.Options6 80004002 null",
            "options.Options7 80004002 null",
            "options.Options8 80004002 null",
            "handler.QueryInterface 00000000",
        }));
    EXPECT_EQ(h.errors, std::vector<std::string>{});
    EXPECT_EQ(h.host->RuntimeVersion(), kVersion);
  }
  EXPECT_EQ(sys::Getenv("WEBVIEW2_USER_DATA_FOLDER"), "");
}

TEST_F(Host, AttachPumpsMessagesAndSubscribesInOrderBeforeItReturns) {
  harness h;
  PostMessageW(h.hwnd, kProbe, 0, 0);
  EXPECT_FALSE(h.host->HasController());
  ASSERT_TRUE(h.attach());
  // Reached the window procedure while the browser was being made.
  EXPECT_EQ(g_seen, std::vector<UINT>{kProbe});
  EXPECT_TRUE(g_seenBeforeReady);
  EXPECT_TRUE(h.host->Ready());
  EXPECT_TRUE(h.host->HasController());
  EXPECT_EQ(callsOf({"EnvironmentCompleted", "ControllerCompleted", "ICoreWebView2"}),
            (std::vector<std::string>{
                "EnvironmentCompleted",
                "ICoreWebView2Environment::CreateCoreWebView2Controller " +
                    std::to_string(reinterpret_cast<std::uintptr_t>(h.hwnd)),
                "ControllerCompleted",
                "ICoreWebView2Controller::QueryInterface ICoreWebView2Controller3",
                "ICoreWebView2Controller3::put_BoundsMode 0",
                "ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges 0",
                "ICoreWebView2Controller::get_CoreWebView2",
                "ICoreWebView2::add_WebMessageReceived",
                "ICoreWebView2::add_PermissionRequested",
                "ICoreWebView2::add_WebResourceRequested",
                "ICoreWebView2::add_NavigationCompleted",
                "ICoreWebView2::add_ProcessFailed",
                "ICoreWebView2::add_ContainsFullScreenElementChanged",
                "ICoreWebView2Controller::add_AcceleratorKeyPressed",
                "ICoreWebView2::add_NavigationStarting",
                "ICoreWebView2::add_NewWindowRequested",
                kExternalScript,
            }));
  EXPECT_EQ(h.logs, std::vector<std::string>{"[WebView2] Environment created successfully\n"});
  EXPECT_EQ(h.errors, std::vector<std::string>{});
  // The webview the host keeps is the one the controller gave.
  EXPECT_EQ(h.host->DocumentSource().value, "https://panel.example/обзор");
}

TEST_F(Host, AttachGivesUpWhenTheQueueEndsFirstAndLeavesTheQuitForTheCaller) {
  harness h;
  control()->holdCompletions(TRUE);
  PostQuitMessage(3);
  EXPECT_FALSE(h.attach());
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(h.host->Ready());
  EXPECT_EQ(h.errors, std::vector<std::string>{});
}

TEST_F(Host, ScaleAndBoundsModeOnArrivalAndAfterTuningForEachControllerVersion) {
  struct row {
    int version;
    std::vector<std::string> atArrival;
    std::vector<std::string> afterTuning;
  };
  const row rows[] = {
      {1, {}, {}},
      {2, {}, {"ICoreWebView2Controller2::put_DefaultBackgroundColor 255 242 245 241"}},
      {3,
       {"ICoreWebView2Controller3::put_BoundsMode 0",
        "ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges 0"},
       {"ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges 1",
        "ICoreWebView2Controller2::put_DefaultBackgroundColor 255 242 245 241"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.version);
    harness h;
    control()->setControllerVersion(r.version);
    ASSERT_TRUE(h.attach());
    EXPECT_EQ(callsOf({"ICoreWebView2Controller2::", "ICoreWebView2Controller3::"}), r.atArrival);
    std::size_t mark = calls().size();
    h.host->Tune({false, false});
    EXPECT_EQ(callsOf({"ICoreWebView2Controller2::", "ICoreWebView2Controller3::"}, mark),
              r.afterTuning);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

TEST_F(Host, TuneBrowserPutsTheSettingsInOrderAndTheThemesColourAndIgnoresFailures) {
  auto settings = [](const char* devTools) {
    return std::vector<std::string>{
        "ICoreWebView2::get_Settings",
        std::string("ICoreWebView2Settings::put_AreDevToolsEnabled ") + devTools,
        "ICoreWebView2Settings::put_IsStatusBarEnabled 0",
        "ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled 0",
        "ICoreWebView2Settings::put_AreDefaultContextMenusEnabled 1",
        "ICoreWebView2Settings::put_IsZoomControlEnabled 1",
    };
  };
  const std::string dark = "ICoreWebView2Controller2::put_DefaultBackgroundColor 255 15 20 18";
  const std::string light = "ICoreWebView2Controller2::put_DefaultBackgroundColor 255 242 245 241";
  const std::string scale = "ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges 1";
  auto plus = [](std::vector<std::string> v, std::initializer_list<std::string> more) {
    v.insert(v.end(), more);
    return v;
  };
  struct row {
    const char* name;
    bool debug, dark;
    const char* failing;
    std::vector<std::string> want;
  };
  const row rows[] = {
      {"debug, dark", true, true, nullptr, plus(settings("1"), {scale, dark})},
      {"plain, light", false, false, nullptr, plus(settings("0"), {scale, light})},
      {"no settings object",
       false,
       true,
       "ICoreWebView2::get_Settings",
       {"ICoreWebView2::get_Settings", scale, dark}},
      {"a refused setting", true, false, "ICoreWebView2Settings::put_IsStatusBarEnabled",
       plus(settings("1"), {scale, light})},
      {"refused scale and colour", false, false,
       "ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges",
       plus(settings("0"), {scale, light})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    ASSERT_TRUE(h.attach());
    if (r.failing != nullptr) control()->fail(r.failing, E_ACCESSDENIED);
    std::size_t mark = calls().size();
    h.host->Tune({r.debug, r.dark});
    EXPECT_EQ(callsOf({"ICoreWebView2::", "ICoreWebView2Settings::", "ICoreWebView2Controller2::",
                       "ICoreWebView2Controller3::"},
                      mark),
              r.want);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

TEST_F(Host, EveryFailureReachesTheErrorCallbackWithItsText) {
  using browser::ResultText;
  struct row {
    const char* failing;
    HRESULT hr;
    std::function<void(harness&)> then;  // after a successful Attach
    std::string error;
    bool attaches;
  };
  const HRESULT denied = E_ACCESSDENIED, bad = E_INVALIDARG;
  const std::string deniedText = ResultText(denied), badText = ResultText(bad);
  const row rows[] = {
      {"CreateWebViewEnvironmentWithOptionsInternal", denied, nullptr,
       "error calling Webview2Loader: " + deniedText, false},
      {"EnvironmentCompleted", E_FAIL, nullptr,
       "failed to create WebView2 environment: " + ResultText(E_FAIL), false},
      {"ICoreWebView2Environment::CreateCoreWebView2Controller", bad, nullptr, badText, false},
      {"ControllerCompleted", E_ABORT, nullptr,
       "error creating controller with 80004004: " + ResultText(E_ABORT), false},
      {"ICoreWebView2Controller3::put_BoundsMode", bad, nullptr, badText, false},
      {"ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges", bad, nullptr, badText,
       false},
      {"ICoreWebView2Controller::get_CoreWebView2", denied, nullptr, deniedText, false},
      {"ICoreWebView2::add_WebMessageReceived", denied, nullptr, deniedText, false},
      {"ICoreWebView2::add_PermissionRequested", denied, nullptr, deniedText, false},
      {"ICoreWebView2::add_WebResourceRequested", denied, nullptr, deniedText, false},
      {"ICoreWebView2::add_NavigationCompleted", denied, nullptr, deniedText, false},
      {"ICoreWebView2::add_ProcessFailed", denied, nullptr, deniedText, false},
      {"ICoreWebView2::add_ContainsFullScreenElementChanged", denied, nullptr, deniedText, false},
      {"ICoreWebView2Controller::add_AcceleratorKeyPressed", denied, nullptr, deniedText, false},
      {"ICoreWebView2::add_NavigationStarting", denied, nullptr, deniedText, false},
      {"ICoreWebView2::add_NewWindowRequested", denied, nullptr, deniedText, false},
      {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated", denied, nullptr, deniedText, false},
      {"ICoreWebView2::Navigate", bad,
       [](harness& h) { h.host->Navigate("https://panel.example/"); }, badText, true},
      {"ICoreWebView2::NavigateToString", bad, [](harness& h) { h.host->NavigateToString("<p>"); },
       badText, true},
      {"ICoreWebView2::ExecuteScript", bad, [](harness& h) { h.host->ExecuteScript("1"); }, badText,
       true},
      {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated", bad,
       [](harness& h) { h.host->AddScriptToExecuteOnDocumentCreated("1"); }, badText, true},
      {"ICoreWebView2Controller::put_Bounds", bad, [](harness& h) { h.host->FitToWindow(); },
       badText, true},
      {"ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind", bad,
       [](harness&) { control()->firePermissionRequested(COREWEBVIEW2_PERMISSION_KIND_CAMERA); },
       badText, true},
      {"ICoreWebView2PermissionRequestedEventArgs::put_State", bad,
       [](harness&) {
         control()->firePermissionRequested(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE);
       },
       badText, true},
      {"ICoreWebView2NavigationStartingEventArgs::put_Cancel", denied,
       [](harness& h) {
         h.host->onNavigationStarting = [](const browser::NavigationRequest&) { return false; };
         control()->fireNavigationStarting(L"https://elsewhere.example/", TRUE, FALSE);
       },
       deniedText, true},
      {"ICoreWebView2NewWindowRequestedEventArgs::put_Handled", denied,
       [](harness& h) {
         h.host->onNavigationStarting = [](const browser::NavigationRequest&) { return false; };
         control()->fireNewWindowRequested(L"https://elsewhere.example/", TRUE);
       },
       deniedText, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.failing);
    harness h;
    bool afterAttach =
        r.attaches &&
        r.failing == std::string("ICoreWebView2::AddScriptToExecuteOnDocumentCreated");
    if (!afterAttach) control()->fail(r.failing, r.hr);
    EXPECT_EQ(h.attach(), r.attaches);
    if (r.then) {
      if (afterAttach) control()->fail(r.failing, r.hr);
      r.then(h);
    }
    EXPECT_EQ(h.errors, std::vector<std::string>{r.error});
  }

  // The environment's failure also leaves a log line, with the code in
  // decimal.
  {
    harness h;
    control()->fail("EnvironmentCompleted", E_FAIL);
    EXPECT_FALSE(h.attach());
    EXPECT_EQ(h.logs, std::vector<std::string>{
                          "[WebView2] Environment creation failed with error code 2147500037: " +
                          ResultText(E_FAIL) + "\n"});
  }
  // The client rectangle of a window that is gone.
  {
    harness h;
    ASSERT_TRUE(h.attach());
    DestroyWindow(h.hwnd);
    h.host->FitToWindow();
    EXPECT_EQ(h.errors, std::vector<std::string>{
                            ResultText(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE))});
  }
  // Not reported: their callers decide.
  {
    harness h;
    ASSERT_TRUE(h.attach());
    control()->fail("ICoreWebView2Controller::NotifyParentWindowPositionChanged", bad);
    control()->fail("ICoreWebView2Controller::MoveFocus", denied);
    EXPECT_EQ(h.host->NotifyParentWindowPositionChanged(), badText);
    EXPECT_EQ(h.host->MoveFocus(), deniedText);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

TEST_F(Host, OperationsReachTheWebviewAndController) {
  harness h;
  // Before Attach there is nothing to act on, and nothing is reported.
  h.host->ExecuteScript("early()");
  h.host->FitToWindow();
  EXPECT_EQ(h.host->NotifyParentWindowPositionChanged(), "");
  EXPECT_EQ(h.host->DocumentSource().value, "");
  EXPECT_NE(h.host->DocumentSource().error, "");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(h.errors, std::vector<std::string>{});

  ASSERT_TRUE(h.attach());
  std::size_t mark = calls().size();
  RECT client{};
  GetClientRect(h.hwnd, &client);
  h.host->Navigate("https://panel.example/путь?a=1");
  h.host->NavigateToString("<p>Тарвена</p>");
  h.host->AddScriptToExecuteOnDocumentCreated("bridge()");
  h.host->ExecuteScript("ask()");
  h.host->FitToWindow();
  EXPECT_EQ(h.host->NotifyParentWindowPositionChanged(), "");
  EXPECT_EQ(h.host->MoveFocus(), "");
  h.host->SetShuttingDown();
  h.host->ExecuteScript("late()");
  EXPECT_EQ(callsOf({"ICoreWebView2"}, mark),
            (std::vector<std::string>{
                "ICoreWebView2::Navigate \"https://panel.example/путь?a=1\"",
                "ICoreWebView2::NavigateToString \"<p>Тарвена</p>\"",
                "ICoreWebView2::AddScriptToExecuteOnDocumentCreated \"bridge()\" null",
                "ICoreWebView2::ExecuteScript \"ask()\" null",
                "ICoreWebView2Controller::put_Bounds 0 0 " + std::to_string(client.right) + " " +
                    std::to_string(client.bottom),
                "ICoreWebView2Controller::NotifyParentWindowPositionChanged",
                "ICoreWebView2Controller::MoveFocus 0",
            }));
  EXPECT_GT(client.right, 0);
  EXPECT_EQ(h.errors, std::vector<std::string>{});
  browser::TextResult source = h.host->DocumentSource();
  EXPECT_EQ(source.value, "https://panel.example/обзор");
  EXPECT_EQ(source.error, "");
}

TEST_F(Host, EventsReachTheirCallbacksAsRecordsOrAreAnsweredAsTabled) {
  harness h;
  ASSERT_TRUE(h.attach());

  // A string message with the source the runtime reports; a handler may
  // call the host again.
  h.atMessage.push_back([&] { h.host->Navigate("https://panel.example/next"); });
  EXPECT_EQ(
      control()->fireWebMessage(L"https://panel.example/",
                                L"\"{\\\"type\\\":\\\"title\\\",\\\"title\\\":\\\"Обзор\\\"}\"",
                                L"{\"type\":\"title\",\"title\":\"Обзор\"}"),
      S_OK);
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0].text, "{\"type\":\"title\",\"title\":\"Обзор\"}");
  EXPECT_EQ(h.messages[0].source, "https://panel.example/");
  EXPECT_EQ(callsOf({"ICoreWebView2::Navigate"}),
            std::vector<std::string>{"ICoreWebView2::Navigate \"https://panel.example/next\""});
  h.atMessage.clear();

  // A posted object: dropped, without a word.
  std::size_t mark = calls().size();
  EXPECT_EQ(control()->fireWebMessage(L"https://panel.example/", L"{\"type\":\"open\"}", nullptr),
            S_OK);
  EXPECT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.logs.size(), 1u);  // only the environment's line from Attach
  EXPECT_EQ(h.errors, std::vector<std::string>{});
  EXPECT_EQ(callsOf({"ICoreWebView2WebMessageReceivedEventArgs"}, mark),
            std::vector<std::string>{
                "ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString"});

  // A source the runtime cannot tell leaves the message without one.
  control()->fail("ICoreWebView2WebMessageReceivedEventArgs::get_Source", E_FAIL);
  EXPECT_EQ(control()->fireWebMessage(L"https://panel.example/", L"\"x\"", L"x"), S_OK);
  ASSERT_EQ(h.messages.size(), 2u);
  EXPECT_EQ(h.messages[1].text, "x");
  EXPECT_EQ(h.messages[1].source, "");

  // Process failures of every kind; a kind that cannot be read drops the
  // event.
  for (int kind = 0; kind <= 9; ++kind) control()->fireProcessFailed(kind);
  control()->fireProcessFailed(-1);
  control()->fail("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind", E_INVALIDARG);
  control()->fireProcessFailed(1);
  EXPECT_EQ(h.failureKinds, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // Permissions get the runtime's default handling.
  mark = calls().size();
  for (int kind :
       {COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
        COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS}) {
    EXPECT_EQ(control()->firePermissionRequested(kind), S_OK);
  }
  EXPECT_EQ(callsOf({"ICoreWebView2PermissionRequestedEventArgs::put_State"}, mark),
            std::vector<std::string>(4, "ICoreWebView2PermissionRequestedEventArgs::put_State 0"));

  // Accelerators are never marked handled; full screen and resource
  // requests change nothing.
  RECT before{}, after{};
  GetWindowRect(h.hwnd, &before);
  mark = calls().size();
  EXPECT_EQ(control()->fireAcceleratorKeyPressed(), S_OK);
  EXPECT_EQ(control()->fireContainsFullScreenElementChanged(), S_OK);
  EXPECT_EQ(control()->fireWebResourceRequested(), S_OK);
  EXPECT_EQ(calls().size(), mark);
  GetWindowRect(h.hwnd, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_TRUE(callsOf({"ICoreWebView2::AddWebResourceRequestedFilter"}).empty());
  EXPECT_EQ(h.errors, std::vector<std::string>{});
}

TEST_F(Host, NavigationOutcomesAreReadIntoRecordsAndTheSecondArgumentsReleasedOnce) {
  constexpr int cannotConnect = COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  constexpr int timeout = COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT;
  const std::string isSuccess = "ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess";
  const std::string errorStatus = "ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus";
  const std::string query =
      "ICoreWebView2NavigationCompletedEventArgs::QueryInterface "
      "ICoreWebView2NavigationCompletedEventArgs2";
  const std::string httpStatus = "ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode";
  const std::string balanced = "NavigationCompletedEventArgs references left 0";
  using N = browser::Navigation;
  struct row {
    const char* name;
    std::function<void()> setUp;
    BOOL success;
    int status, http;
    std::optional<N> want;  // nothing: the callback is not called
    std::vector<std::string> reads;
  };
  const row rows[] = {
      {"success", [] {}, TRUE, 0, 200, N{true, 0, std::nullopt}, {isSuccess, balanced}},
      {"failure, the server answered",
       [] {},
       FALSE,
       cannotConnect,
       404,
       N{false, cannotConnect, 404},
       {isSuccess, errorStatus, query, httpStatus, balanced}},
      {"failure, no answer",
       [] {},
       FALSE,
       cannotConnect,
       0,
       N{false, cannotConnect, 0},
       {isSuccess, errorStatus, query, httpStatus, balanced}},
      {"an older runtime",
       [] { control()->setNavigationArgs2(FALSE); },
       FALSE,
       timeout,
       0,
       N{false, timeout, std::nullopt},
       {isSuccess, errorStatus, query, balanced}},
      {"the HTTP status cannot be read",
       [&] { control()->fail(httpStatus.c_str(), E_FAIL); },
       FALSE,
       cannotConnect,
       404,
       N{false, cannotConnect, std::nullopt},
       {isSuccess, errorStatus, query, httpStatus, balanced}},
      {"the outcome cannot be read",
       [&] { control()->fail(isSuccess.c_str(), E_FAIL); },
       FALSE,
       cannotConnect,
       0,
       std::nullopt,
       {isSuccess, balanced}},
      {"the web error status cannot be read",
       [&] { control()->fail(errorStatus.c_str(), E_FAIL); },
       FALSE,
       cannotConnect,
       0,
       std::nullopt,
       {isSuccess, errorStatus, balanced}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    ASSERT_TRUE(h.attach());
    r.setUp();
    std::size_t mark = calls().size();
    EXPECT_EQ(control()->fireNavigationCompleted(r.success, r.status, r.http), S_OK);
    EXPECT_EQ(callsOf({"ICoreWebView2NavigationCompletedEventArgs", "NavigationCompletedEventArgs"},
                      mark),
              r.reads);
    ASSERT_EQ(h.navigations.size(), r.want ? 1u : 0u);
    if (r.want) {
      EXPECT_EQ(h.navigations[0].success, r.want->success);
      EXPECT_EQ(h.navigations[0].webErrorStatus, r.want->webErrorStatus);
      EXPECT_EQ(h.navigations[0].httpStatus, r.want->httpStatus);
    }
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

TEST_F(Host, NavigationsAndNewWindowsAreDecidedByThePolicyAndOnlyARefusalIsAnswered) {
  using R = browser::NavigationRequest;
  const std::string startingArgs = "ICoreWebView2NavigationStartingEventArgs::";
  const std::string windowArgs = "ICoreWebView2NewWindowRequestedEventArgs::";
  const std::string away = "https://elsewhere.example/страница?a=1";
  struct row {
    const char* name;
    bool newWindow;
    BOOL user, redirect;
    bool policySet, allow;
    const char* failing;                // an argument that cannot be read
    std::optional<R> asked;             // what the policy was given
    std::vector<std::string> answered;  // the host's put_Cancel / put_Handled
  };
  const row rows[] = {
      {"allowed", false, FALSE, FALSE, true, true, nullptr, R{away, false, false, false}, {}},
      {"cancelled",
       false,
       TRUE,
       TRUE,
       true,
       false,
       nullptr,
       R{away, true, true, false},
       {startingArgs + "put_Cancel 1"}},
      {"new window allowed",
       true,
       TRUE,
       FALSE,
       true,
       true,
       nullptr,
       R{away, true, false, true},
       {}},
      {"new window handled, so none opens",
       true,
       FALSE,
       FALSE,
       true,
       false,
       nullptr,
       R{away, false, false, true},
       {windowArgs + "put_Handled 1"}},
      {"no policy", false, TRUE, FALSE, false, false, nullptr, std::nullopt, {}},
      {"no policy for a new window", true, TRUE, FALSE, false, false, nullptr, std::nullopt, {}},
      {"the address cannot be read",
       false,
       TRUE,
       FALSE,
       true,
       false,
       "ICoreWebView2NavigationStartingEventArgs::get_Uri",
       std::nullopt,
       {}},
      {"the redirect flag cannot be read",
       false,
       TRUE,
       FALSE,
       true,
       false,
       "ICoreWebView2NavigationStartingEventArgs::get_IsRedirected",
       std::nullopt,
       {}},
      {"the new window's initiator cannot be read",
       true,
       TRUE,
       FALSE,
       true,
       false,
       "ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated",
       std::nullopt,
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    ASSERT_TRUE(h.attach());
    std::vector<R> asked;
    if (r.policySet) {
      h.host->onNavigationStarting = [&asked, allow = r.allow](const R& req) {
        asked.push_back(req);
        return allow;
      };
    }
    if (r.failing != nullptr) control()->fail(r.failing, E_FAIL);
    std::size_t mark = calls().size();
    std::u16string url = browser::Wide(away);
    HRESULT hr = r.newWindow ? control()->fireNewWindowRequested(
                                   reinterpret_cast<LPCWSTR>(url.c_str()), r.user)
                             : control()->fireNavigationStarting(
                                   reinterpret_cast<LPCWSTR>(url.c_str()), r.user, r.redirect);
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(asked.size(), r.asked ? 1u : 0u);
    if (r.asked) {
      EXPECT_EQ(asked[0].url, r.asked->url);
      EXPECT_EQ(asked[0].userInitiated, r.asked->userInitiated);
      EXPECT_EQ(asked[0].redirect, r.asked->redirect);
      EXPECT_EQ(asked[0].newWindow, r.asked->newWindow);
    }
    EXPECT_EQ(callsOf({startingArgs + "put_", windowArgs + "put_"}, mark), r.answered);
    // Without a policy the arguments are not even read.
    if (!r.policySet) {
      EXPECT_EQ(callsOf({startingArgs, windowArgs}, mark), std::vector<std::string>{});
    }
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

TEST_F(Host, DestroyingTheHostRemovesEveryHandlerByItsTokenSoLaterEventsReachNothing) {
  // The double hands out tokens from 1001 on, in the order of subscription.
  const std::vector<std::string> all = {
      "ICoreWebView2::remove_WebMessageReceived 1001",
      "ICoreWebView2::remove_PermissionRequested 1002",
      "ICoreWebView2::remove_WebResourceRequested 1003",
      "ICoreWebView2::remove_NavigationCompleted 1004",
      "ICoreWebView2::remove_ProcessFailed 1005",
      "ICoreWebView2::remove_ContainsFullScreenElementChanged 1006",
      "ICoreWebView2Controller::remove_AcceleratorKeyPressed 1007",
      "ICoreWebView2::remove_NavigationStarting 1008",
      "ICoreWebView2::remove_NewWindowRequested 1009",
  };
  struct row {
    const char* name;
    const char* failing;  // a subscription that fails, cutting the rest short
    std::vector<std::string> removed;
  };
  const row rows[] = {
      {"attached", nullptr, all},
      {"subscriptions cut short",
       "ICoreWebView2::add_NavigationCompleted",
       {all[0], all[1], all[2]}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    int decided = 0;
    h.host->onNavigationStarting = [&decided](const browser::NavigationRequest&) {
      ++decided;
      return false;
    };
    if (r.failing != nullptr) control()->fail(r.failing, E_ACCESSDENIED);
    EXPECT_EQ(h.attach(), r.failing == nullptr);
    std::size_t mark = calls().size();
    h.host.reset();
    EXPECT_EQ(callsOf({"ICoreWebView2::remove_", "ICoreWebView2Controller::remove_"}, mark),
              r.removed);
    EXPECT_EQ(control()->handlers(), 0);

    mark = calls().size();
    control()->fireWebMessage(L"https://panel.example/", L"\"x\"", L"x");
    control()->fireNavigationCompleted(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0);
    control()->fireProcessFailed(1);
    control()->firePermissionRequested(COREWEBVIEW2_PERMISSION_KIND_CAMERA);
    control()->fireAcceleratorKeyPressed();
    control()->fireContainsFullScreenElementChanged();
    control()->fireWebResourceRequested();
    control()->fireNavigationStarting(L"https://elsewhere.example/", TRUE, FALSE);
    control()->fireNewWindowRequested(L"https://elsewhere.example/", TRUE);
    EXPECT_EQ(
        callsOf({"ICoreWebView2WebMessageReceivedEventArgs",
                 "ICoreWebView2NavigationCompletedEventArgs", "ICoreWebView2ProcessFailedEventArgs",
                 "ICoreWebView2PermissionRequestedEventArgs",
                 "ICoreWebView2NavigationStartingEventArgs",
                 "ICoreWebView2NewWindowRequestedEventArgs"},
                mark),
        std::vector<std::string>{});
    EXPECT_EQ(decided, 0);
    EXPECT_TRUE(h.messages.empty());
    EXPECT_TRUE(h.navigations.empty());
    EXPECT_TRUE(h.failureKinds.empty());
  }
}

TEST_F(Host, AnExceptionInACallbackEndsInTheCrashPathNotInTheRuntime) {
  harness h;
  ASSERT_TRUE(h.attach());
  h.host->onMessage = [](const browser::Message&) { throw std::runtime_error("boom"); };
  EXPECT_DEATH(
      {
        sys::SetCrashPath(&crashMarker);
        control()->fireWebMessage(L"about:blank", L"\"x\"", L"x");
      },
      "crash path reached");
}

}  // namespace
