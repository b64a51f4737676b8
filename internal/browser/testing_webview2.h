// The WebView2 host's tests run against a test double of the runtime. The
// double's DLL is installed in a fake runtime folder and registered where
// EdgeUpdate registers the real runtime; the loader finds and loads it as it
// would the real one, and the tests read back every call it got. The host's
// tests and its pop-ups' share what is here: the runtime's registration, the
// double's record of calls, the message queue, and a host on its window.
#pragma once

#include "internal/win/win32.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/browser/com_webview2.h"
#include "internal/browser/host_webview2.h"
#include "internal/browser/testdouble/control.h"
#include "internal/browser/webview2.h"
#include "internal/sys/files.h"
#include "internal/sys/process.h"
#include "internal/sys/wine_path.h"

namespace browsertest {

using browser::WebView2Host;

inline constexpr char kVersion[] = "120.0.2210.91";

inline std::wstring wide(std::string_view s) {
  std::u16string w = browser::Wide(s);
  return std::wstring(w.begin(), w.end());
}

inline std::string windowsPath(const std::string& p) { return sys::WindowsPathFromHost(p); }

// EdgeUpdate's registration of the runtime, per channel and root.
enum channel { stable, beta, dev, canary };
inline constexpr const wchar_t* kChannelKeys[] = {
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};

inline void unregisterAll() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const wchar_t* key : kChannelKeys) RegDeleteKeyExW(root, key, KEY_WOW64_32KEY, 0);
  }
}

// A version folder holding the double as the runtime's DLL.
inline std::string runtimeFolder(const std::string& version) {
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
    EXPECT_TRUE(sys::CreateDirs(dllDir).ok());
    EXPECT_TRUE(CopyFileW(wide(built).c_str(), wide(dll).c_str(), FALSE)) << built;
  }
  return folder;
}

inline void registerRuntime(HKEY root, channel ch, const std::string& version) {
  std::wstring folder = wide(runtimeFolder(version));
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, kChannelKeys[ch], 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

inline const doubleControl* control() {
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

inline std::vector<std::string> calls() {
  int n = control()->calls(nullptr, 0);
  std::string all(static_cast<std::size_t>(n), '\0');
  control()->calls(all.data(), n);
  std::vector<std::string> out;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The calls whose text begins with one of the prefixes, in order.
inline std::vector<std::string> callsOf(std::initializer_list<std::string_view> prefixes,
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

// Runs what the thread's queue holds: the double's completions and first
// navigations, the host's posted closes.
inline void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The windows of this thread that `owner` owns.
inline std::vector<HWND> ownedBy(HWND owner) {
  struct search {
    HWND owner;
    std::vector<HWND> found;
  } s{owner, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<search*>(lp);
        if (GetWindow(w, GW_OWNER) == s->owner) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The test's main window, recording what reaches its procedure.
inline std::vector<UINT> g_seen;
inline bool g_seenBeforeReady = false;
inline WebView2Host* g_attaching = nullptr;
inline constexpr UINT kProbe = WM_APP + 7;

inline LRESULT CALLBACK testProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kProbe) {
    g_seen.push_back(msg);
    g_seenBeforeReady = g_attaching != nullptr && !g_attaching->Ready();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

inline HWND makeWindow() {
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
  std::vector<browser::ProcessFailure> failures;
  std::vector<int> failureKinds;                     // the runtime's numbers
  std::vector<browser::NavigationRequest> requests;  // what the policy was asked

  harness() {
    host->userDataFolder = profile;
    host->firstScript = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";
    host->onError = [this](const std::string& m) { errors.push_back(m); };
    host->log = [this](std::string_view l) { logs.emplace_back(l); };
    // The program's size cap; a host never told it hears no message.
    host->SetMessagePolicy({{}, 0, 0, 65536});
    host->onMessage = [this](const browser::Message& m) {
      messages.push_back(m);
      for (auto& f : atMessage) f();
    };
    host->onNavigationCompleted = [this](const browser::Navigation& n) {
      navigations.push_back(n);
    };
    host->onProcessFailed = [this](browser::ProcessFailure kind, int code) {
      failures.push_back(kind);
      failureKinds.push_back(code);
    };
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
  // Sets the host's policy: every request is kept, then decided.
  void policy(std::function<bool(const browser::NavigationRequest&)> decide) {
    host->onNavigationStarting = [this, decide](const browser::NavigationRequest& r) {
      requests.push_back(r);
      return decide(r);
    };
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

// A pop-up opened by the main browser's page, every request let through;
// its window, null when none came.
inline constexpr const wchar_t* kPrintPage = L"https://panel.example/печать?id=7";
inline HWND openPopup(harness& h, const wchar_t* url = kPrintPage) {
  if (!h.host->onNavigationStarting)
    h.policy([](const browser::NavigationRequest&) { return true; });
  int before = control()->browsers();
  control()->fireNewWindowRequested(url, TRUE);
  pump();
  return control()->browsers() == before + 1 ? control()->parentOf(before) : nullptr;
}

}  // namespace browsertest
