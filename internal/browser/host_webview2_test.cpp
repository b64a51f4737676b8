// The loader and the WebView2 host against a test double of the runtime
// (testing_webview2.h); its pop-ups are tested in popup_webview2_test.cpp.
#include "internal/win/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/browser/com_webview2.h"
#include "internal/browser/host_webview2.h"
#include "internal/browser/testdouble/control.h"
#include "internal/browser/testing_webview2.h"
#include "internal/browser/webview2.h"
#include "internal/sys/files.h"
#include "internal/sys/guard.h"
#include "internal/sys/process.h"
#include "internal/sys/wine_path.h"

namespace {

using namespace browsertest;

// The whole record of the call is compared, not a part of it, so a change to the script text the
// host adds in Attach has to be made here too, down to the closing word. That word tells that a
// completion handler was passed; the record for ExecuteScript ends with null instead.
constexpr char kExternalScript[] =
    "ICoreWebView2::AddScriptToExecuteOnDocumentCreated "
    "\"window.external={invoke:s=>window.chrome.webview.postMessage(s)}\" handler";

// The virtual display has no window manager, and Wine, destroying a shown
// window that one would manage, waits two seconds for it to let go: every
// pop-up a test closes would cost that. Wine manages this binary's windows
// itself, as Windows does. Its X11 driver reads the setting once, when it
// loads, so it is set before anything in the process makes a window.
const bool kWineManagesOurWindows = [] {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // GetModuleFileNameW returns 0 when it fails and the buffer's size when the path was cut short.
  // Both are refused, since a cut path would yield the wrong program name and so a key that
  // nothing reads.
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring exe(path, n);
  // For C:\t\host.exe the last separator is at index 4, so the substring from 5 is host.exe.
  // Without a separator find_last_of gives npos, npos + 1 wraps to 0 and the whole string is kept.
  exe = exe.substr(exe.find_last_of(L"\\/") + 1);
  // The key is named after this executable, so the setting changes how Wine treats this binary
  // alone and leaves other programs in the same prefix as they are.
  std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe + L"\\X11 Driver";
  HKEY k = nullptr;
  // Opens the key when it exists and creates it otherwise, missing parents included, so a second
  // run takes the same path as the first.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // The size of a REG_SZ value is in bytes and counts the terminator: the letter N and the closing
  // null, 2 * 2 = 4 bytes with Windows' two-byte wchar_t.
  LONG set = RegSetValueExW(k, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"),
                            2 * sizeof(wchar_t));
  RegCloseKey(k);
  // A failure does not stop the tests: they run with pop-ups that are slower to close.
  return set == ERROR_SUCCESS;
}();

// Runs the thread's queue, timers included, until `done` holds; false when
// it still does not after `bound` ms, which only a broken host reaches.
bool pumpUntil(const std::function<bool()>& done, DWORD bound = 20000) {
  // The end is fixed once, so messages that keep arriving cannot stretch the wait. The 64-bit tick
  // count also avoids the wrap of the 32-bit one after about 49.7 days.
  const ULONGLONG end = GetTickCount64() + bound;
  // The condition is tested before the first wait, so one that already holds returns true without
  // waiting and without running the queue.
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    // Sleeps until input arrives or the rest of the bound runs out: 15000 ms into a bound of 20000
    // it waits 5000 at most. The difference is above zero because of the check before it and no
    // larger than the bound, so it fits a DWORD. The result is ignored, since either way the queue
    // is run and the condition tested again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    pump();
  }
  return true;
}

// The crash path of the death tests: it leaves a mark and ends the process.
[[noreturn]] void crashMarker() {
  // The mark goes to stderr because a death test matches its pattern against what the child
  // process wrote there.
  std::fputs("crash path reached\n", stderr);
  std::fflush(stderr);
  // _Exit runs no destructors and no exit handlers, so nothing can fail or hang after the mark.
  // The code must not be zero, since EXPECT_DEATH does not count an exit with 0 as a death.
  std::_Exit(3);
}

// Each row writes its installs into the registry, asks QueryRuntime, and where no version is
// expected also checks that Attach fails with a single error before the runtime is called. Both
// the query and Attach have to agree on what counts as absent.
TEST_F(Host, RuntimeQueryAndAttachFindTheInstalledRuntimeOrReportNone) {
  struct install {
    HKEY root;
    channel ch;
    std::string version;
  };
  // An empty version stands for a query that finds nothing usable, which is what selects the
  // Attach half of the loop.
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
    // Rows share one registry, so an install left from the row before would be found by this one.
    unregisterAll();
    for (const auto& i : r.installs) registerRuntime(i.root, i.ch, i.version);
    browser::RuntimeQuery q = browser::QueryRuntime();
    // Finding no runtime is an answer, not a failure of the query: the error stays empty and just
    // the version tells.
    EXPECT_EQ(q.error, "");
    EXPECT_EQ(q.version, r.version);
    if (!r.version.empty()) continue;
    // Starts the double afresh, so that the empty call list checked after Attach speaks of this
    // attempt.
    control()->reset();
    harness h;
    EXPECT_FALSE(h.attach());
    EXPECT_EQ(h.errors,
              std::vector<std::string>{"error calling Webview2Loader: no webview2 found"});
    EXPECT_TRUE(calls().empty());
  }
}

// Sets five variables the WebView2 runtime would honour, attaches, and reads back from the double
// what it saw at the moment of the creation call. Four have to be absent. The channel preference
// is not removed but replaced: 1 is set here and 0 is what the runtime sees.
TEST_F(Host, TheRuntimeSeesOurOptionsAndNoneOfTheUsersOverrides) {
  // What a user's environment might hold; none of it may reach the runtime.
  sys::Setenv("WEBVIEW2_USER_DATA_FOLDER", "C:\\elsewhere");
  // An argument like this would reach the browser's command line and open a debugging port on it,
  // so the record must show the variable absent and the host's own argument string empty.
  sys::Setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=9222");
  sys::Setenv("WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", "spy");
  sys::Setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\other");
  sys::Setenv("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1");
  {
    control()->reset();
    harness h;
    ASSERT_TRUE(h.attach());
    // The list is complete and ordered, so an extra option or a changed order fails as well. The
    // code 80004002 is E_NOINTERFACE: the options object refuses the newer option interfaces and
    // hands back null with the refusal. The target version equals the oldest one the runtime query
    // accepts.
    EXPECT_EQ(
        callsOf({"CreateWebViewEnvironmentWithOptionsInternal", "env ", "options", "handler"}),
        (std::vector<std::string>{
            "CreateWebViewEnvironmentWithOptionsInternal 1 0 \"" + h.profile + "\" options",
            "env WEBVIEW2_BROWSER_EXECUTABLE_FOLDER absent",
            "env WEBVIEW2_USER_DATA_FOLDER absent",
            "env WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS absent",
            "env WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER absent",
            "env WEBVIEW2_RELEASE_CHANNEL_PREFERENCE \"0\"",
            "options.AdditionalBrowserArguments \"\"",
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
  }
  // The variable is still gone after the host has been destroyed: it is taken out of this
  // process's environment, not hidden for the length of one call and put back.
  EXPECT_EQ(sys::Getenv("WEBVIEW2_USER_DATA_FOLDER"), "");
}

// The events of the main browser the host hears.
constexpr const char* kMainEvents[] = {
    "WebMessageReceived",    "PermissionRequested", "WebResourceRequested",
    "NavigationCompleted",   "ProcessFailed",       "ContainsFullScreenElementChanged",
    "AcceleratorKeyPressed", "NavigationStarting",  "NewWindowRequested",
    "DownloadStarting",
};

// Attach blocks its caller, so it has to run the thread's queue itself while the browser is being
// made. The test checks that, and then that the host returned with its subscriptions, its own
// document script and the right webview in place.
TEST_F(Host, AttachPumpsMessagesAndHearsEveryEventBeforeItReturns) {
  harness h;
  // PostMessageW merely queues the message, and nothing between here and the check runs the queue
  // but Attach, so its arrival proves the pumping.
  PostMessageW(h.hwnd, kProbe, 0, 0);
  EXPECT_FALSE(h.host->Ready());
  ASSERT_TRUE(h.attach());
  // Reached the window procedure while the browser was being made.
  EXPECT_EQ(g_seen, std::vector<UINT>{kProbe});
  // Tells the order apart: a message delivered after the browser was ready would also be in
  // g_seen.
  EXPECT_TRUE(g_seenBeforeReady);
  EXPECT_TRUE(h.host->Ready());
  // The browser is the program's window's.
  EXPECT_EQ(callsOf({"ICoreWebView2Environment::CreateCoreWebView2Controller"}),
            std::vector<std::string>{"ICoreWebView2Environment::CreateCoreWebView2Controller " +
                                     std::to_string(reinterpret_cast<std::uintptr_t>(h.hwnd))});
  // Every event has reached the host from the moment it is ready, each
  // once (a second handler would act on it twice), and no other.
  for (const char* event : kMainEvents) {
    SCOPED_TRACE(event);
    EXPECT_EQ(control()->handlersOn(0, event), 1);
  }
  // With one handler on each of the ten names, a total of ten leaves no room for a handler on some
  // other event. A new subscription in the host needs its name added to the list.
  EXPECT_EQ(control()->handlersOf(0), static_cast<int>(std::size(kMainEvents)));
  // Every page can also post through window.external.invoke.
  EXPECT_EQ(callsOf({"ICoreWebView2::AddScriptToExecuteOnDocumentCreated"}),
            std::vector<std::string>{kExternalScript});
  EXPECT_EQ(h.logs, std::vector<std::string>{"[WebView2] Environment created successfully\n"});
  EXPECT_EQ(h.errors, std::vector<std::string>{});
  // The webview the host keeps is the one the controller gave.
  EXPECT_EQ(h.host->DocumentURI().value, "https://panel.example/обзор");
}

// The double records this text when a navigation starts before the document scripts have been
// added. It is matched as a prefix, and the name of the offending call follows it.
constexpr char kEarlyNavigation[] = "navigation before the document scripts were in place";

// A document script takes effect for pages created after the runtime has added it, so the first
// navigation has to wait for the completions. The rows cover success, an add that fails later and
// an add refused on the spot; after either failure the waiting callback must not run.
TEST_F(Host, WhatWaitsForTheDocumentScriptsComesOnceTheRuntimeHasAddedThem) {
  using browser::ResultText;
  struct row {
    const char* name;
    std::function<void()> arrange;  // after Attach, before the bridge is added
    std::vector<std::string> errors;
  };
  const row rows[] = {
      {"both added", [] {}, {}},
      {"an add that completes with a failure",
       [] { control()->failTimes("AddScriptCompleted", E_ACCESSDENIED, 1); },
       {ResultText(E_ACCESSDENIED)}},
      {"an add refused at once",
       [] { control()->fail("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", E_INVALIDARG); },
       {ResultText(E_INVALIDARG)}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    control()->reset();
    harness h;
    ASSERT_TRUE(h.attach());
    // The failure is arranged after Attach because Attach adds a script of its own, and a refusal
    // of that one would make Attach itself fail.
    r.arrange();
    h.host->AddDocumentScript("bridge()");
    bool next = false;
    // Navigates from inside the callback, as a program would, so an early call of the callback
    // also leaves the double's record of an early navigation.
    h.host->AfterDocumentScripts([&] {
      next = true;
      h.host->Navigate("https://panel.example/");
    });
    // Not at once: the runtime completes the adds later.
    EXPECT_FALSE(next);
    // On success two completions are expected, one for the script Attach added and one for the
    // bridge. On failure the error is what ends the wait.
    if (r.errors.empty()) {
      ASSERT_TRUE(pumpUntil([&] { return next; }));
      EXPECT_EQ(callsOf({"AddScriptCompleted"}),
                (std::vector<std::string>{"AddScriptCompleted", "AddScriptCompleted"}));
    } else {
      ASSERT_TRUE(pumpUntil([&] { return !h.errors.empty(); }));
      // Runs the queue once more after the error, so that a callback which wrongly came late would
      // be seen by the check that follows.
      pump();
      EXPECT_FALSE(next);
    }
    EXPECT_EQ(h.errors, r.errors);
    EXPECT_EQ(callsOf({kEarlyNavigation}), std::vector<std::string>{});
    // Once they are in, what waits for them comes at once.
    if (!r.errors.empty()) continue;
    bool again = false;
    h.host->AfterDocumentScripts([&] { again = true; });
    // Checked without running the queue: the callback has to run inside the call itself once no
    // add is outstanding.
    EXPECT_TRUE(again);
  }
  // The double catches a program that does not wait.
  control()->reset();
  harness h;
  ASSERT_TRUE(h.attach());
  // Navigates right after Attach, while the host's own script is still being added. The record
  // this leaves proves that the double does notice, which gives the empty lists in the rows above
  // their meaning.
  h.host->Navigate("https://panel.example/");
  EXPECT_EQ(callsOf({kEarlyNavigation}),
            std::vector<std::string>{std::string(kEarlyNavigation) + " ICoreWebView2::Navigate"});
}

// Creation fails in one of several ways, the host asks onCreationFailed what to do, and the answer
// decides whether it starts over. Attach stays inside the call through the retries and returns the
// final result. Failures that a retry gets past are not reported; just the last one, which ends
// the attempt, reaches the error callback.
TEST_F(Host, AFailedCreationIsTriedAgainFromANewEnvironmentAsTheProgramAnswers) {
  using browser::CreationError;
  using browser::ResultText;
  // ERROR_INVALID_STATE is 5023, or 139f in hexadecimal, which the macro turns into the 8007139f
  // of the text below. The host tells the program of this code as ProfileInUse.
  constexpr HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  const std::string heldText =
      "error creating controller with 8007139f: " + ResultText(kInvalidState);
  // Holds what the host told the program at each failure; the defaulted comparison lets whole
  // vectors be compared in order.
  struct seen {
    CreationError error;
    int attempt, exitWaits;
    bool operator==(const seen&) const = default;
  };
  struct row {
    const char* name;
    std::function<void()> arrange;
    // The program's answer; `end` ends the old browser process when the
    // program is asked.
    std::function<browser::CreationAnswer(const browser::CreationFailure&)> answer;
    bool ready;
    int environments;  // made in all
    std::vector<seen> asked;
    std::vector<std::string> errors;
  };
  // The program's rule: three attempts, ERROR_INVALID_STATE waited for
  // once, for as long as `wait` ms.
  auto rule = [](std::uint32_t wait, bool endOld = false) {
    // An empty answer ends the attempts. Otherwise the answer asks for another one after a pause
    // in milliseconds, and its last field says whether the end of the old browser process may cut
    // that pause short.
    return [wait, endOld](const browser::CreationFailure& f) -> browser::CreationAnswer {
      if (f.error == CreationError::WindowGone) return {};
      if (f.error == CreationError::ProfileInUse) {
        // The old process is waited for once. When it holds on, the program is asked at attempt 1
        // with 0 waits and at attempt 2 with 1, and the second answer ends it: two environments in
        // all.
        if (f.exitWaits > 0) return {};
        // Ends the old process while the program is still answering, so the host has to notice an
        // end that comes at about the moment its wait begins.
        if (endOld) control()->setOldBrowser(FALSE);
        return {true, wait, true};
      }
      // Attempts 1 and 2 are followed by another, attempt 3 is not, so a lasting failure makes
      // three environments, three questions and one error.
      if (f.attempt >= 3) return {};
      return {true, 50, false};
    };
  };
  // The pause of 600000 ms is ten minutes, far beyond what the test could sit through, so that row
  // passes only if the exit event wakes the host. In the row for a runtime without that event the
  // pause is 50 ms, because its running out is the one thing that can start the second attempt.
  const row rows[] = {
      {"the controller fails once",
       [] { control()->failTimes("ControllerCompleted", E_FAIL, 1); },
       rule(50),
       true,
       2,
       {{CreationError::Other, 1, 0}},
       {}},
      {"the environment fails once",
       [] { control()->failTimes("EnvironmentCompleted", E_FAIL, 1); },
       rule(50),
       true,
       2,
       {{CreationError::Other, 1, 0}},
       {}},
      {"the controller fails for good",
       [] { control()->fail("ControllerCompleted", E_FAIL); },
       rule(50),
       false,
       3,
       {{CreationError::Other, 1, 0}, {CreationError::Other, 2, 0}, {CreationError::Other, 3, 0}},
       {"error creating controller with 80004005: " + ResultText(E_FAIL)}},
      {"the window is gone",
       [] { control()->fail("ControllerCompleted", E_ABORT); },
       rule(50),
       false,
       1,
       {{CreationError::WindowGone, 1, 0}},
       {"error creating controller with 80004004: " + ResultText(E_ABORT)}},
      // The pause is long: only the end of the old process can cut it short.
      {"the old browser ends while the program waits for it",
       [] { control()->setOldBrowser(TRUE); },
       rule(600000, true),
       true,
       2,
       {{CreationError::ProfileInUse, 1, 0}},
       {}},
      {"the old browser never ends",
       [] { control()->setOldBrowser(TRUE); },
       rule(50),
       false,
       2,
       {{CreationError::ProfileInUse, 1, 0}, {CreationError::ProfileInUse, 2, 1}},
       {heldText}},
      {"a runtime that cannot tell the end: the pause runs out",
       [] {
         control()->setEnvironment5(FALSE);
         control()->setOldBrowser(TRUE);
       },
       rule(50, true),
       true,
       2,
       {{CreationError::ProfileInUse, 1, 0}},
       {}},
      {"without an answer, the first failure is reported",
       [] { control()->fail("ControllerCompleted", E_FAIL); },
       nullptr,
       false,
       1,
       {},
       {"error creating controller with 80004005: " + ResultText(E_FAIL)}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    control()->reset();
    harness h;
    r.arrange();
    std::vector<seen> asked;
    // Without an answer the callback is left unset rather than set to an empty function, which
    // would throw when called.
    if (r.answer) {
      h.host->onCreationFailed = [&](const browser::CreationFailure& f) {
        asked.push_back({f.error, f.attempt, f.exitWaits});
        return r.answer(f);
      };
    }
    // Attach's result and Ready have to agree, whether the browser came at the first attempt, at a
    // later one or not at all.
    EXPECT_EQ(h.attach(), r.ready);
    EXPECT_EQ(h.host->Ready(), r.ready);
    EXPECT_EQ(asked, r.asked);
    EXPECT_EQ(h.errors, r.errors);
    // Each attempt from a new environment.
    EXPECT_EQ(callsOf({"CreateWebViewEnvironmentWithOptionsInternal"}).size(),
              static_cast<std::size_t>(r.environments));
  }
}

TEST_F(Host, AttachGivesUpWhenTheQueueEndsFirstAndLeavesTheQuitForTheCaller) {
  harness h;
  // Holds back the creation, so the quit message is certain to be met first and the result does
  // not depend on timing.
  control()->holdCompletions(TRUE);
  // The code 3 is checked further down: the message posted again has to carry the caller's exit
  // code, not a fresh zero.
  PostQuitMessage(3);
  EXPECT_FALSE(h.attach());
  MSG m{};
  // Looks for WM_QUIT alone and takes it out of the queue, since one left behind would end the
  // wait of the next test that runs this thread's queue.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(h.host->Ready());
  // Giving up for a quit is not a failure, so Attach returns false without a word to the error
  // callback.
  EXPECT_EQ(h.errors, std::vector<std::string>{});
}

// The controller's interfaces grew by version: the background colour needs the second, the bounds
// mode and the scale detection the third. The host uses what is there and reports nothing for what
// is missing. With version 3 the scale detection is off from creation until Tune turns it on.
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
    // Remembers the length of the call list, so that the next query covers what Tune adds and not
    // what Attach did.
    std::size_t mark = calls().size();
    // The colour has red in its lowest byte: 0xF1F5F2 is red F2 = 242, green F5 = 245 and blue F1
    // = 241. The record shows the opaque alpha of 255 first, then red, green and blue. Swapped
    // bytes would give 241 245 242.
    h.host->Tune({false, false, {}, 0xF1F5F2u});
    EXPECT_EQ(callsOf({"ICoreWebView2Controller2::", "ICoreWebView2Controller3::"}, mark),
              r.afterTuning);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// Tune is a best effort: a setting that fails neither stops the ones after it nor reaches the
// error callback. The settings come first, then the scale detection, then the colour.
TEST_F(Host, TuneBrowserPutsTheSettingsInOrderAndTheThemesColourAndIgnoresFailures) {
  // Of the five settings only the developer tools follow a flag of the tuning, the debug one; the
  // other values are fixed.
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
  // Takes the vector by value, so the list built for one row can be extended without touching
  // another.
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
  // A refused call is recorded like one that worked, so the rows with a refused setting expect the
  // full list. Without the settings object there is nothing to put them on: the five are skipped,
  // while scale and colour, which belong to the controller, still come.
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
    // Set after Attach, because Attach also calls the scale setting and treats its failure as
    // fatal, which would end the row before Tune is reached.
    if (r.failing != nullptr) control()->fail(r.failing, E_ACCESSDENIED);
    std::size_t mark = calls().size();
    // The dark colour 0x12140F reads from its low byte up as 0F = 15, 14 = 20 and 12 = 18, the 15
    // 20 18 expected in the rows.
    h.host->Tune({r.debug, r.dark, {}, r.dark ? 0x12140Fu : 0xF1F5F2u});
    EXPECT_EQ(callsOf({"ICoreWebView2::", "ICoreWebView2Settings::", "ICoreWebView2Controller2::",
                       "ICoreWebView2Controller3::"},
                      mark),
              r.want);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// A table of runtime calls, each made to fail in turn. A failure during creation makes Attach
// return false; one in a later operation or event leaves the host attached. In both cases the
// callback must get exactly one text, so a failure reported twice on its way up fails the test
// too.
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
  // The rows with attaches false follow the order of the creation steps. Three of them put words
  // before the system's text (the loader, the environment and the controller's completion); the
  // rest pass on the bare text. The rows after them name an operation or fire an event that leads
  // to the failing call.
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
      {"ICoreWebView2::NavigateToString", bad, [](harness& h) { h.host->ShowHTML("<p>"); }, badText,
       true},
      {"ICoreWebView2::ExecuteScript", bad, [](harness& h) { h.host->ExecuteScript("1"); }, badText,
       true},
      {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated", bad,
       [](harness& h) { h.host->AddDocumentScript("1"); }, badText, true},
      {"ICoreWebView2Controller::put_Bounds", bad, [](harness& h) { h.host->FitToWindow(); },
       badText, true},
      {"ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind", bad,
       [](harness&) {
         control()->firePermissionRequested(COREWEBVIEW2_PERMISSION_KIND_CAMERA,
                                            COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
       },
       badText, true},
      {"ICoreWebView2PermissionRequestedEventArgs::put_State", bad,
       [](harness&) {
         control()->firePermissionRequested(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
                                            COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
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
    // Attach adds a document script too, so in the row about AddDocumentScript the failure has to
    // be set after Attach. The failing calls of the other rows that attach are not made by Attach,
    // so they can be set beforehand.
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
    // The log writes the code as an unsigned decimal: E_FAIL is 80004005 in hexadecimal,
    // 2147483648 + 16389 = 2147500037.
    EXPECT_EQ(h.logs, std::vector<std::string>{
                          "[WebView2] Environment creation failed with error code 2147500037: " +
                          ResultText(E_FAIL) + "\n"});
  }
  // The client rectangle of a window that is gone.
  {
    harness h;
    ASSERT_TRUE(h.attach());
    // With the window destroyed, GetClientRect fails before the controller is asked for anything,
    // so the text comes from the system's last error and not from a result of the runtime.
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
    // These two methods hand the text back as their result. An empty string means success, so a
    // caller that drops the result loses the failure.
    EXPECT_EQ(h.host->FollowWindow(), badText);
    EXPECT_EQ(h.host->Focus(), deniedText);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// Runs the operations in three states: before Attach, attached, and shutting down. The middle
// state compares the full list of calls, in order and with their arguments.
TEST_F(Host, OperationsReachTheWebviewAndController) {
  harness h;
  // Before Attach there is nothing to act on, and nothing is reported.
  h.host->ExecuteScript("early()");
  h.host->FitToWindow();
  EXPECT_EQ(h.host->FollowWindow(), "");
  EXPECT_EQ(h.host->DocumentURI().value, "");
  EXPECT_NE(h.host->DocumentURI().error, "");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(h.errors, std::vector<std::string>{});

  ASSERT_TRUE(h.attach());
  std::size_t mark = calls().size();
  RECT client{};
  // Read before the operations so that the expected put_Bounds can be built from the window's real
  // size, whatever borders and caption take from it.
  GetClientRect(h.hwnd, &client);
  h.host->Navigate("https://panel.example/путь?a=1");
  h.host->ShowHTML("<p>Тарвена</p>");
  h.host->AddDocumentScript("bridge()");
  h.host->ExecuteScript("ask()");
  h.host->FitToWindow();
  EXPECT_EQ(h.host->FollowWindow(), "");
  EXPECT_EQ(h.host->Focus(), "");
  // From here on scripts are dropped silently: late() must be missing from the list, and no error
  // may tell of it.
  h.host->SetShuttingDown();
  h.host->ExecuteScript("late()");
  EXPECT_EQ(callsOf({"ICoreWebView2"}, mark),
            (std::vector<std::string>{
                "ICoreWebView2::Navigate \"https://panel.example/путь?a=1\"",
                "ICoreWebView2::NavigateToString \"<p>Тарвена</p>\"",
                "ICoreWebView2::AddScriptToExecuteOnDocumentCreated \"bridge()\" handler",
                "ICoreWebView2::ExecuteScript \"ask()\" null",
                "ICoreWebView2Controller::put_Bounds 0 0 " + std::to_string(client.right) + " " +
                    std::to_string(client.bottom),
                "ICoreWebView2Controller::NotifyParentWindowPositionChanged",
                "ICoreWebView2Controller::MoveFocus 0",
            }));
  // Guards the comparison of the bounds, which would prove little if the client area were empty.
  EXPECT_GT(client.right, 0);
  EXPECT_EQ(h.errors, std::vector<std::string>{});
  browser::TextResult source = h.host->DocumentURI();
  EXPECT_EQ(source.value, "https://panel.example/обзор");
  EXPECT_EQ(source.error, "");
}

TEST_F(Host, EventsReachTheirCallbacksAsRecords) {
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
  // Without this the messages fired below would navigate again and add calls to the list.
  h.atMessage.clear();

  // A posted object: dropped, without a word.
  std::size_t mark = calls().size();
  // The null text stands for a message that is not a string. The host asks for the source, tries
  // the string once, and on its refusal stops: it does not fall back to the JSON form, so a page
  // has to post strings to be heard.
  EXPECT_EQ(control()->fireWebMessage(L"https://panel.example/", L"{\"type\":\"open\"}", nullptr),
            S_OK);
  EXPECT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.logs.size(), 1u);  // only the environment's line from Attach
  EXPECT_EQ(h.errors, std::vector<std::string>{});
  EXPECT_EQ(callsOf({"ICoreWebView2WebMessageReceivedEventArgs"}, mark),
            (std::vector<std::string>{
                "ICoreWebView2WebMessageReceivedEventArgs::get_Source",
                "ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString"}));

  // A document the program does not hear: its source is asked about, and
  // nothing of its text is read, copied or logged.
  std::vector<std::string> asked;
  // The source is judged before the text is fetched. The order matters: the list of calls below
  // ends at get_Source, which shows that a refused document's message costs no reading, however
  // large it is.
  h.host->acceptsSource = [&](const std::string& source) {
    asked.push_back(source);
    return false;
  };
  mark = calls().size();
  EXPECT_EQ(control()->fireWebMessage(L"https://evil.example/x", L"\"x\"", L"x"), S_OK);
  EXPECT_EQ(asked, std::vector<std::string>{"https://evil.example/x"});
  EXPECT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.logs.size(), 1u);
  EXPECT_EQ(callsOf({"ICoreWebView2WebMessageReceivedEventArgs"}, mark),
            std::vector<std::string>{"ICoreWebView2WebMessageReceivedEventArgs::get_Source"});
  // An unset acceptsSource lets messages through, which the next step needs: it expects a message
  // with an empty source to arrive.
  h.host->acceptsSource = nullptr;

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
  // Twelve events were fired and ten are listed: neither the -1 nor the kind whose reading failed
  // leaves an entry.
  EXPECT_EQ(h.failureKinds, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  using enum browser::ProcessFailure;
  EXPECT_EQ(h.failures, (std::vector<browser::ProcessFailure>{BrowserExited, PageExited,
                                                              PageUnresponsive, Other, Other, Other,
                                                              Other, Other, Other, Other}));
  EXPECT_EQ(h.errors, std::vector<std::string>{});
}

// The program is told of a key as it goes down, with the modifiers held at
// that moment, and a key it takes is marked handled, so that neither the
// runtime nor the page acts on it; a release, and every key it leaves,
// stays the runtime's.
TEST_F(Host, AKeyTheProgramTakesIsMarkedHandledOnlyAsItGoesDown) {
  const std::string own = "AcceleratorKeyPressed outcome the browser's own";
  const std::string handled = "AcceleratorKeyPressed outcome handled, the browser does nothing";
  constexpr int down = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  constexpr int up = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  constexpr int sysDown = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  constexpr int sysUp = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  // Bits of the double's modifier argument, joined with or: Ctrl and Shift together are 1 | 2 = 3.
  constexpr int ctrl = 1, shift = 2, alt = 4;
  struct row {
    const char* name;
    UINT key;
    int kind, modifiers;
    // Without a value the program must not be told of the event at all, which is the case for the
    // releases.
    std::optional<browser::KeyPress> wantTold;
    std::string wantOutcome;
  };
  // Being told and taking the key are separate: Alt+F5 and Ctrl+P are reported to the program,
  // which declines them, so their outcome is the browser's own. The releases have that outcome
  // without the program being asked.
  const row rows[] = {
      {"F5", VK_F5, down, 0, browser::KeyPress{VK_F5, false, false, false}, handled},
      {"F5 released", VK_F5, up, 0, std::nullopt, own},
      {"Ctrl+R", 'R', down, ctrl, browser::KeyPress{'R', true, false, false}, handled},
      {"Ctrl+Shift+R", 'R', down, ctrl | shift, browser::KeyPress{'R', true, true, false}, handled},
      {"Ctrl+R released", 'R', up, ctrl, std::nullopt, own},
      {"Alt+F5", VK_F5, sysDown, alt, browser::KeyPress{VK_F5, false, false, true}, own},
      {"Alt+F5 released", VK_F5, sysUp, alt, std::nullopt, own},
      {"Ctrl+P", 'P', down, ctrl, browser::KeyPress{'P', true, false, false}, own},
  };
  harness h;
  std::vector<browser::KeyPress> told;
  // The program's part, as a test plays it: F5 without Alt, and Ctrl+R.
  h.host->onAcceleratorKey = [&](const browser::KeyPress& k) {
    // Recorded before the decision, so that keys the program declines are listed as well.
    told.push_back(k);
    return (k.key == VK_F5 && !k.alt) || (k.key == 'R' && k.ctrl);
  };
  ASSERT_TRUE(h.attach());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    told.clear();
    std::size_t mark = calls().size();
    EXPECT_EQ(control()->fireAcceleratorKey(r.key, r.kind, r.modifiers), S_OK);
    EXPECT_EQ(callsOf({"AcceleratorKeyPressed outcome"}, mark),
              std::vector<std::string>{r.wantOutcome});
    // Has to be an assertion that stops the test, since the lines after it read the first entry.
    ASSERT_EQ(told.size(), r.wantTold ? 1U : 0U);
    if (r.wantTold) {
      EXPECT_EQ(told[0].key, r.wantTold->key);
      EXPECT_EQ(told[0].ctrl, r.wantTold->ctrl);
      EXPECT_EQ(told[0].shift, r.wantTold->shift);
      EXPECT_EQ(told[0].alt, r.wantTold->alt);
    }
  }
  EXPECT_EQ(h.errors, std::vector<std::string>{});

  // Arguments that cannot be read leave the key to the runtime, unreported
  // and without an error.
  for (const char* call : {"ICoreWebView2AcceleratorKeyPressedEventArgs::get_VirtualKey",
                           "ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind"}) {
    SCOPED_TRACE(call);
    told.clear();
    // The failure is used up by a single event, so the second round of the loop meets just its
    // own.
    control()->failTimes(call, E_FAIL, 1);
    std::size_t mark = calls().size();
    control()->fireAcceleratorKey(VK_F5, down, 0);
    EXPECT_EQ(callsOf({"AcceleratorKeyPressed outcome"}, mark), std::vector<std::string>{own});
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// What the program leaves to the runtime stays the runtime's: a page's
// request for a permission gets the runtime's own handling (as a rule it
// asks the user), whatever state it arrives with; the browser's own keys
// keep working; an element that goes full screen fills the browser area
// while the window keeps its size and frame; a request for a resource goes
// to the network.
TEST_F(Host, PermissionsKeysFullScreenAndResourcesAreLeftToTheRuntime) {
  const std::string permission = "PermissionRequested outcome the runtime's own";
  const std::string key = "AcceleratorKeyPressed outcome the browser's own";
  const std::string resource = "WebResourceRequested outcome the network's";
  // These helpers return a closure instead of firing at once: the event has to happen inside the
  // loop, after the mark is taken, and not while the table is built.
  auto asks = [](int kind, int state) {
    return [kind, state] { return control()->firePermissionRequested(kind, state); };
  };
  auto press = [](UINT vk) { return [vk] { return control()->fireAcceleratorKeyPressed(vk); }; };
  auto fullScreen = [](BOOL on) {
    return [on] { return control()->fireContainsFullScreenElementChanged(on); };
  };
  struct row {
    const char* name;
    std::function<HRESULT()> fire;
    std::vector<std::string> outcome;
  };
  const row rows[] = {
      {"camera",
       asks(COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DEFAULT),
       {permission}},
      {"microphone, arriving allowed",
       asks(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_ALLOW),
       {permission}},
      {"geolocation, arriving denied",
       asks(COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DENY),
       {permission}},
      {"notifications, arriving allowed",
       asks(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_ALLOW),
       {permission}},
      {"reload", press(VK_F5), {key}},
      {"developer tools", press(VK_F12), {key}},
      {"print", press('P'), {key}},
      {"full screen", fullScreen(TRUE), {}},
      {"full screen left", fullScreen(FALSE), {}},
      {"a resource", [] { return control()->fireWebResourceRequested(); }, {resource}},
  };
  harness h;
  ASSERT_TRUE(h.attach());
  RECT frame{};
  GetWindowRect(h.hwnd, &frame);
  // The style is compared along with the rectangle, because a window can lose its frame and keep
  // its size.
  const LONG_PTR style = GetWindowLongPtrW(h.hwnd, GWL_STYLE);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::size_t mark = calls().size();
    EXPECT_EQ(r.fire(), S_OK);
    EXPECT_EQ(callsOf({"PermissionRequested outcome", "AcceleratorKeyPressed outcome",
                       "WebResourceRequested outcome"},
                      mark),
              r.outcome);
    // The window and the browser in it stay as they are.
    RECT now{};
    GetWindowRect(h.hwnd, &now);
    EXPECT_TRUE(EqualRect(&frame, &now));
    EXPECT_EQ(GetWindowLongPtrW(h.hwnd, GWL_STYLE), style);
    // The prefix with the colons matches calls on the webview itself and not on the event
    // arguments, whose names begin alike. An event may thus be looked at, but it must not lead the
    // host to act on the browser, nor to a call the double does not implement.
    EXPECT_EQ(callsOf({"ICoreWebView2::", "ICoreWebView2Controller",
                       "ICoreWebView2Settings::", "not implemented"},
                      mark),
              std::vector<std::string>{});
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
  // No filter is ever added: the runtime asks the host about no request.
  EXPECT_EQ(callsOf({"ICoreWebView2::AddWebResourceRequestedFilter"}), std::vector<std::string>{});
}

// The rows check the calls as well as the record. IsSuccess is read first and a success ends
// there. A failure goes on to the web error status and then, through a second interface of the
// arguments, to the HTTP status. If one of the first two cannot be read, the program is told
// nothing.
TEST_F(Host, NavigationOutcomesAreReadIntoRecordsAndTheSecondArgumentsReleasedOnce) {
  constexpr int cannotConnect = COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  constexpr int timeout = COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT;
  const std::string isSuccess = "ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess";
  const std::string errorStatus = "ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus";
  const std::string query =
      "ICoreWebView2NavigationCompletedEventArgs::QueryInterface "
      "ICoreWebView2NavigationCompletedEventArgs2";
  const std::string httpStatus = "ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode";
  // The double's count of references after the event. Zero means that the second interface, had
  // through QueryInterface, was released once: a missing release would leave the count above zero.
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
  // An HTTP status of 0 and no status at all are different answers: 0 was read from the runtime
  // and means that no server replied, while nullopt means that nobody could tell. The program must
  // not treat the two alike.
  const row rows[] = {
      {"success",
       [] {},
       TRUE,
       0,
       200,
       N{true, browser::LoadFailure::Unknown, std::nullopt},
       {isSuccess, balanced}},
      {"failure, the server answered",
       [] {},
       FALSE,
       cannotConnect,
       404,
       N{false, browser::LoadFailure::CannotConnect, 404},
       {isSuccess, errorStatus, query, httpStatus, balanced}},
      {"failure, no answer",
       [] {},
       FALSE,
       cannotConnect,
       0,
       N{false, browser::LoadFailure::CannotConnect, 0},
       {isSuccess, errorStatus, query, httpStatus, balanced}},
      {"an older runtime",
       [] { control()->setNavigationArgs2(FALSE); },
       FALSE,
       timeout,
       0,
       N{false, browser::LoadFailure::TimedOut, std::nullopt},
       {isSuccess, errorStatus, query, balanced}},
      {"the HTTP status cannot be read",
       [&] { control()->fail(httpStatus.c_str(), E_FAIL); },
       FALSE,
       cannotConnect,
       404,
       N{false, browser::LoadFailure::CannotConnect, std::nullopt},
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
    // The handler returns S_OK even where the arguments cannot be read, so its own trouble is not
    // passed to the runtime as a result.
    EXPECT_EQ(control()->fireNavigationCompleted(r.success, r.status, r.http), S_OK);
    EXPECT_EQ(callsOf({"ICoreWebView2NavigationCompletedEventArgs", "NavigationCompletedEventArgs"},
                      mark),
              r.reads);
    ASSERT_EQ(h.navigations.size(), r.want ? 1u : 0u);
    if (r.want) {
      EXPECT_EQ(h.navigations[0].success, r.want->success);
      EXPECT_EQ(h.navigations[0].failure, r.want->failure);
      EXPECT_EQ(h.navigations[0].httpStatus, r.want->httpStatus);
    }
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// The runtime's events of several navigations interleave; the host passes
// on the id each event carries, the program's own navigations' included,
// whose start the runtime reports after the call, through the queue.
// Minimised, the browser is hidden and keeps its bounds; restored, it is
// shown again and fitted to the window as it was.
TEST_F(Host, AMinimisedWindowHidesTheBrowserAndKeepsItsBounds) {
  harness h;
  ASSERT_TRUE(h.attach());
  ShowWindow(h.hwnd, SW_SHOWNORMAL);
  h.host->FitToWindow();
  RECT client{};
  GetClientRect(h.hwnd, &client);
  const std::string bounds = "ICoreWebView2Controller::put_Bounds 0 0 " +
                             std::to_string(client.right) + " " + std::to_string(client.bottom);
  std::size_t mark = calls().size();
  ShowWindow(h.hwnd, SW_MINIMIZE);
  // A minimised window has an empty client area. Passing that on as bounds would shrink the page
  // to nothing, so the host hides the browser and returns without touching them.
  h.host->FitToWindow();
  h.host->FitToWindow();  // WM_SIZE may come more than once
  // One entry for two calls: the host remembers that the browser is hidden and does not hide it
  // again.
  EXPECT_EQ(callsOf({"ICoreWebView2Controller::put_"}, mark),
            std::vector<std::string>{"ICoreWebView2Controller::put_IsVisible 0"});
  mark = calls().size();
  ShowWindow(h.hwnd, SW_RESTORE);
  h.host->FitToWindow();
  // The order is part of the check: the browser is made visible first and then fitted, and the
  // bounds are the ones from before the minimising.
  EXPECT_EQ(callsOf({"ICoreWebView2Controller::put_"}, mark),
            (std::vector<std::string>{"ICoreWebView2Controller::put_IsVisible 1", bounds}));
  EXPECT_GT(client.right, 0);
  EXPECT_EQ(h.errors, std::vector<std::string>{});
}

// A navigation replaced by a newer one completes after the newer one has started, so the program
// can match completions to starts by the id alone. The loop repeats the sequence for both statuses
// a replaced navigation may end with.
TEST_F(Host, NavigationIdsReachTheProgramFromStartAndCompletionAlike) {
  constexpr int aborted = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  constexpr int cancelled = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  for (int replacedStatus : {aborted, cancelled}) {
    SCOPED_TRACE(replacedStatus);
    harness h;
    ASSERT_TRUE(h.attach());
    h.policy([](const browser::NavigationRequest&) { return true; });
    h.host->Navigate("https://panel.example/");
    // The start arrives through the queue, so a program that sets up its state right after calling
    // Navigate is still in time for it.
    EXPECT_TRUE(h.requests.empty()) << "reported before the call returned";
    pump();
    ASSERT_EQ(h.requests.size(), 1u);
    const std::uint64_t own = h.requests[0].id;
    EXPECT_NE(own, 0u);
    EXPECT_EQ(control()->navigationId(), own);

    control()->fireNavigationStarting(L"https://panel.example/a", TRUE, FALSE);
    control()->fireNavigationStarting(L"https://panel.example/b", TRUE, FALSE);
    control()->fireNavigationStarting(L"https://panel.example/b2", FALSE, TRUE);
    ASSERT_EQ(h.requests.size(), 4u);
    const std::uint64_t first = h.requests[1].id, second = h.requests[2].id;
    // The double numbers navigations one after another: if the program's own is 5, the two links
    // are 6 and 7, and the redirect of the second is 7 again.
    EXPECT_EQ(first, own + 1);
    EXPECT_EQ(second, own + 2);
    EXPECT_EQ(h.requests[3].id, second) << "a redirect keeps its navigation's id";

    // Completes the first link although the second is the current one. The call after it names no
    // id and completes the current navigation, so the ids must come back as first, then second.
    control()->fireNavigationCompletedFor(first, FALSE, replacedStatus, 0);
    control()->fireNavigationCompleted(TRUE, 0, 200);
    ASSERT_EQ(h.navigations.size(), 2u);
    EXPECT_EQ(h.navigations[0].id, first);
    EXPECT_FALSE(h.navigations[0].success);
    EXPECT_EQ(h.navigations[1].id, second);
    EXPECT_TRUE(h.navigations[1].success);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// A link that downloads a file: its navigation completes as a failure and
// the download is told of only afterwards. The host reports both as the
// runtime tells them and leaves the download alone; a runtime without the
// event tells of no download.
TEST_F(Host, ADownloadIsReportedByItsAddressAfterItsNavigationFailedAndStaysTheRuntimes) {
  struct row {
    const char* name;
    // The event belongs to the fourth version of the webview interface. Version 1 lacks it, and
    // the host must still attach there without an error.
    int webviewVersion;
    bool told;
  };
  const row rows[] = {
      {"with DownloadStarting", 4, true},
      {"an older runtime", 1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Set before the host attaches, since the host subscribes during Attach and finds out then
    // whether the event exists.
    control()->setWebviewVersion(r.webviewVersion);
    harness h;
    struct download {
      std::string url;
      // How many completions the program had heard when the download was told. The expected 1
      // proves the order, which the two separate lists could not.
      std::size_t completionsBefore;
    };
    std::vector<download> downloads;
    h.host->onDownloadStarting = [&](const std::string& url) {
      downloads.push_back({url, h.navigations.size()});
    };
    ASSERT_TRUE(h.attach());
    EXPECT_EQ(control()->handlersOn(0, "DownloadStarting"), r.told ? 1 : 0);
    h.host->Navigate("https://panel.example/");
    pump();

    std::size_t mark = calls().size();
    control()->fireDownloadNavigation(L"https://panel.example/выгрузка.csv?период=май");
    ASSERT_EQ(h.navigations.size(), 1u);
    EXPECT_FALSE(h.navigations[0].success);
    EXPECT_EQ(h.navigations[0].failure, browser::LoadFailure::ConnectionAborted);
    // The optional holds 0 rather than nothing: the status was read, and it says that no HTTP
    // answer belongs to the navigation.
    EXPECT_EQ(h.navigations[0].httpStatus, std::optional<int>(0));
    EXPECT_EQ(h.navigations[0].id, control()->navigationId());
    EXPECT_TRUE(downloads.empty()) << "the download comes after the completion's event";
    pump();
    if (r.told) {
      ASSERT_EQ(downloads.size(), 1u);
      EXPECT_EQ(downloads[0].url, "https://panel.example/выгрузка.csv?период=май");
      EXPECT_EQ(downloads[0].completionsBefore, 1u);
      EXPECT_EQ(callsOf({"DownloadStarting outcome"}, mark),
                std::vector<std::string>{"DownloadStarting outcome the runtime's own"});
    } else {
      EXPECT_TRUE(downloads.empty());
    }
    // A deferral or a changed property would take the download out of the runtime's hands, so
    // neither may appear in the list.
    EXPECT_EQ(callsOf({"ICoreWebView2DownloadStartingEventArgs::put_",
                       "ICoreWebView2DownloadStartingEventArgs::GetDeferral"},
                      mark),
              std::vector<std::string>{});
    EXPECT_EQ(h.navigations.size(), 1u);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// An address that cannot be read is reported empty: the download is still
// one.
TEST_F(Host, ADownloadWhoseAddressCannotBeReadIsReportedEmpty) {
  // The address takes two steps, from the arguments to the operation and from there to its
  // address. A failure at either has to end in the same empty string, with the callback still
  // called.
  const char* const failing[] = {
      "ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation",
      "ICoreWebView2DownloadOperation::get_Uri",
  };
  for (const char* call : failing) {
    SCOPED_TRACE(call);
    harness h;
    std::vector<std::string> downloads;
    h.host->onDownloadStarting = [&](const std::string& url) { downloads.push_back(url); };
    ASSERT_TRUE(h.attach());
    control()->fail(call, E_FAIL);
    control()->fireDownloadNavigation(L"https://panel.example/выгрузка.csv");
    pump();
    EXPECT_EQ(downloads, std::vector<std::string>{""});
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// The same policy callback decides links and new windows, and newWindow tells it which is asked.
// The rows check what it is given, what the host then answers to the runtime, and what happens
// when an argument cannot be read.
TEST_F(Host, NavigationsAndNewWindowsAreDecidedByThePolicyWithTheDocumentTheyCameFrom) {
  const std::string startingArgs = "ICoreWebView2NavigationStartingEventArgs::";
  const std::string windowArgs = "ICoreWebView2NewWindowRequestedEventArgs::";
  const std::string away = "https://elsewhere.example/страница?a=1";
  const std::string document = "https://panel.example/обзор";  // what the main browser shows
  const std::string noWindow = "NewWindowRequested outcome none";
  // What the policy is given.
  struct asked {
    std::string url, source;
    bool userInitiated, redirect, newWindow;
  };
  struct row {
    const char* name;
    bool newWindow;
    BOOL user, redirect;
    bool policySet, allow;
    const char* failing;                // a call that fails
    std::optional<asked> want;          // nothing: the policy is not asked
    std::vector<std::string> answered;  // the host's put_Cancel / put_Handled
  };
  // An allowed link gets no answer at all, since going on is the runtime's default; a refusal sets
  // put_Cancel. A document that cannot be read does not stop the question: the source is empty and
  // the policy still decides. When an argument of the event itself cannot be read the policy is
  // not asked, and a new window is then answered with put_Handled and no window.
  const row rows[] = {
      {"allowed",
       false,
       FALSE,
       FALSE,
       true,
       true,
       nullptr,
       asked{away, document, false, false, false},
       {}},
      {"cancelled",
       false,
       TRUE,
       TRUE,
       true,
       false,
       nullptr,
       asked{away, document, true, true, false},
       {startingArgs + "put_Cancel 1"}},
      {"the document cannot be read",
       false,
       TRUE,
       FALSE,
       true,
       false,
       "ICoreWebView2::get_Source",
       asked{away, "", true, false, false},
       {startingArgs + "put_Cancel 1"}},
      {"new window refused, so none opens",
       true,
       FALSE,
       FALSE,
       true,
       false,
       nullptr,
       asked{away, document, false, false, true},
       {windowArgs + "put_Handled 1"}},
      {"new window, the opener's document cannot be read",
       true,
       TRUE,
       FALSE,
       true,
       false,
       "ICoreWebView2::get_Source",
       asked{away, "", true, false, true},
       {windowArgs + "put_Handled 1"}},
      {"no policy", false, TRUE, FALSE, false, false, nullptr, std::nullopt, {}},
      // Nobody to let a window through: none opens.
      {"no policy for a new window",
       true,
       TRUE,
       FALSE,
       false,
       false,
       nullptr,
       std::nullopt,
       {windowArgs + "put_Handled 1"}},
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
       true,
       "ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated",
       std::nullopt,
       {windowArgs + "put_Handled 1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    ASSERT_TRUE(h.attach());
    if (r.policySet)
      h.policy([allow = r.allow](const browser::NavigationRequest&) { return allow; });
    if (r.failing != nullptr) control()->fail(r.failing, E_FAIL);
    std::size_t mark = calls().size();
    // Kept in a variable because the pointers passed below must stay valid through the call. The
    // cast is between two 16-bit character types, as wchar_t has that size on Windows.
    std::u16string url = browser::Wide(away);
    HRESULT hr = r.newWindow ? control()->fireNewWindowRequested(
                                   reinterpret_cast<LPCWSTR>(url.c_str()), r.user)
                             : control()->fireNavigationStarting(
                                   reinterpret_cast<LPCWSTR>(url.c_str()), r.user, r.redirect);
    EXPECT_EQ(hr, S_OK);
    // Runs what the event may have left in the queue, so that the counts below also catch a
    // question or an answer that comes later.
    pump();
    ASSERT_EQ(h.requests.size(), r.want ? 1u : 0u);
    if (r.want) {
      EXPECT_EQ(h.requests[0].url, r.want->url);
      EXPECT_EQ(h.requests[0].source, r.want->source);
      EXPECT_EQ(h.requests[0].userInitiated, r.want->userInitiated);
      EXPECT_EQ(h.requests[0].redirect, r.want->redirect);
      EXPECT_EQ(h.requests[0].newWindow, r.want->newWindow);
      EXPECT_FALSE(h.requests[0].popup);
      EXPECT_FALSE(h.requests[0].form);
    }
    EXPECT_EQ(callsOf({startingArgs + "put_", windowArgs + "put_"}, mark), r.answered);
    // Without a policy the arguments are not even read.
    if (!r.policySet) {
      EXPECT_EQ(callsOf({startingArgs + "get_", windowArgs + "get_"}, mark),
                std::vector<std::string>{});
    }
    // A new window that is not let through is answered with none, never
    // left to the runtime's own window.
    if (r.newWindow) {
      EXPECT_EQ(callsOf({"NewWindowRequested outcome"}, mark), std::vector<std::string>{noWindow});
      // Just the main browser exists and the program's window owns no other, so the refusal left
      // no hidden pop-up behind.
      EXPECT_EQ(control()->browsers(), 1);
      EXPECT_EQ(ownedBy(h.hwnd), std::vector<HWND>{});
    }
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// A new window is judged by the frame that asked: the host reads it from
// OriginalSourceFrameInfo where the runtime has it, and names nobody where
// it cannot tell.
TEST_F(Host, ANewWindowNamesTheFrameThatAskedWhereTheRuntimeTellsIt) {
  const std::string top = "https://panel.example/отчёты";
  struct row {
    const char* name;
    // Chooses between two ways of firing: as the top document's own request, or with the source
    // given by the frame field. In the latter case a null there means that the event carries no
    // frame information.
    bool fromTop;          // fired as the top document's own request
    const wchar_t* frame;  // otherwise the frame's source; null: no frame info
    bool args3;            // the runtime offers the third arguments interface
    const char* failing;   // a call that fails
    std::optional<std::string> want;
  };
  const row rows[] = {
      {"the top document", true, nullptr, true, nullptr, top},
      {"a frame of another site", false, L"https://ad.example/f?id=1", true, nullptr,
       "https://ad.example/f?id=1"},
      {"an empty frame", false, L"about:blank", true, nullptr, "about:blank"},
      {"no frame info", false, nullptr, true, nullptr, std::nullopt},
      {"a runtime without the third interface", true, nullptr, false, nullptr, std::nullopt},
      {"the frame info cannot be had", true, nullptr, true,
       "ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo", std::nullopt},
      {"the frame's address cannot be read", false, L"https://ad.example/", true,
       "ICoreWebView2FrameInfo::get_Source", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    ASSERT_TRUE(h.attach());
    // Refuses the window, which is enough here: the request is recorded on the way to the
    // decision, and no pop-up has to be cleaned up.
    h.policy([](const browser::NavigationRequest&) { return false; });
    control()->setSource(0, reinterpret_cast<LPCWSTR>(browser::Wide(top).c_str()));
    control()->setNewWindowArgs3(r.args3);
    if (r.failing != nullptr) control()->fail(r.failing, E_FAIL);
    HRESULT hr = r.fromTop ? control()->fireNewWindowRequested(L"", FALSE)
                           : control()->fireNewWindowFromFrame(0, L"", FALSE, r.frame);
    EXPECT_EQ(hr, S_OK);
    pump();
    ASSERT_EQ(h.requests.size(), 1u);
    // An empty frame is still a known one, named about:blank, whereas nullopt means that the host
    // could not tell. Reading nullopt as the top document would credit it with a request that may
    // have come from a frame.
    EXPECT_EQ(h.requests[0].frame, r.want);
    // The source remains the document of the window that was asked, whatever the frame is, so the
    // two can be compared to see whether an embedded page asked.
    EXPECT_EQ(h.requests[0].source, top);
    // Number 0 is the main browser, the opener in these rows.
    EXPECT_EQ(h.requests[0].window, 0u);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

TEST_F(Host, DestroyingTheHostRemovesEveryHandlerByItsTokenSoLaterEventsReachNothing) {
  struct row {
    const char* name;
    const char* failing;  // a subscription that fails, cutting the rest short
  };
  // In the second row Attach fails in the middle of subscribing, so the destructor meets a host
  // with some handlers added and others not. It may remove just those the runtime took.
  const row rows[] = {
      {"attached", nullptr},
      {"subscriptions cut short", "ICoreWebView2::add_NavigationCompleted"},
  };
  // The removal of each subscription the runtime took, by its event.
  auto removals = [](const char* failing) {
    // Builds the expected removals from the recorded adds: ICoreWebView2::add_ProcessFailed
    // becomes ICoreWebView2::remove_ProcessFailed. The loop works on a copy of each record because
    // replace edits it in place. A refused add is recorded as well, but gave no token, so it is
    // left out.
    std::vector<std::string> out;
    for (std::string add : callsOf(
             {"ICoreWebView2::add_", "ICoreWebView2_4::add_", "ICoreWebView2Controller::add_"})) {
      if (failing != nullptr && add == failing) continue;
      out.push_back(add.replace(add.find("::add_"), 6, "::remove_"));
    }
    // Sorted here and below, so the order in which the destructor removes its handlers is free to
    // change.
    std::sort(out.begin(), out.end());
    return out;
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
    const std::vector<std::string> taken = removals(r.failing);
    std::size_t mark = calls().size();
    // Destroys the host alone. The harness, its window and the double's browser stay, so events
    // can still be fired at what is left.
    h.host.reset();
    // Each removed once, and none the runtime did not take.
    std::vector<std::string> removed;
    for (std::string call : callsOf({"ICoreWebView2::remove_", "ICoreWebView2_4::remove_",
                                     "ICoreWebView2Controller::remove_"},
                                    mark)) {
      // The record goes on after the name, separated by a space; cutting there leaves the name, in
      // the form of the expected list.
      removed.push_back(call.substr(0, call.find(' ')));
    }
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, taken);
    // A removal by any token but the one the runtime gave leaves its
    // handler in place.
    EXPECT_EQ(control()->handlers(), 0);

    mark = calls().size();
    // Fires the main browser's events at a host that no longer exists. A handler left behind would
    // show itself by reading its arguments or by reaching one of the callbacks.
    control()->fireWebMessage(L"https://panel.example/", L"\"x\"", L"x");
    control()->fireNavigationCompleted(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0);
    control()->fireProcessFailed(1);
    control()->firePermissionRequested(COREWEBVIEW2_PERMISSION_KIND_CAMERA,
                                       COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
    control()->fireAcceleratorKeyPressed(VK_F5);
    control()->fireContainsFullScreenElementChanged(TRUE);
    control()->fireWebResourceRequested();
    control()->fireNavigationStarting(L"https://elsewhere.example/", TRUE, FALSE);
    control()->fireNewWindowRequested(L"https://elsewhere.example/", TRUE);
    control()->fireDownloadNavigation(L"https://panel.example/выгрузка.csv");
    // The download is told through the queue, after its navigation's completion, so without this
    // its event would not have been fired yet when the checks run.
    pump();
    EXPECT_EQ(
        callsOf(
            {"ICoreWebView2WebMessageReceivedEventArgs", "ICoreWebView2DownloadStartingEventArgs",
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

// The runtime calls the handlers through COM, which has no way to carry a C++ exception, so one
// must not leave the handler. It has to end in the crash path set for the process.
TEST_F(Host, AnExceptionInACallbackEndsInTheCrashPathNotInTheRuntime) {
  harness h;
  ASSERT_TRUE(h.attach());
  h.host->onMessage = [](const browser::Message&) { throw std::runtime_error("boom"); };
  // The statement runs in a child process, so the crash path is set there and the parent's stays
  // as it was. The pattern is matched against the child's stderr, where crashMarker writes it; a
  // death from another cause would not match.
  EXPECT_DEATH(
      {
        sys::SetCrashPath(&crashMarker);
        control()->fireWebMessage(L"about:blank", L"\"x\"", L"x");
      },
      "crash path reached");
}

// Once the browser process is gone, calls on its objects can only fail. The host has to remember
// the event and keep the program's further requests from reaching the runtime, apart from the
// Close calls that release what is left.
TEST_F(Host, AfterTheBrowserProcessExitsNothingButCloseIsAsked) {
  // Run with and without the runtime's exit event, because that decides whether CloseBrowser's
  // callback can come at all.
  for (BOOL environment5 : {TRUE, FALSE}) {
    SCOPED_TRACE(environment5 ? "the runtime tells of the end" : "the runtime cannot tell");
    control()->reset();
    control()->setEnvironment5(environment5);
    harness h;
    ASSERT_TRUE(h.attach());
    HWND popup = openPopup(h);
    ASSERT_NE(popup, nullptr);
    std::size_t mark = calls().size();
    control()->fireProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    ASSERT_EQ(h.failures,
              std::vector<browser::ProcessFailure>{browser::ProcessFailure::BrowserExited});
    // What the program may still ask while its box is shown, or before
    // the relaunch.
    h.host->FitToWindow();
    // Resizes real windows, so the resize paths of the main window and of the pop-up are exercised
    // by messages too, not just by direct calls.
    SetWindowPos(h.hwnd, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(popup, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(h.host->FollowWindow(), "");
    // Focus and DocumentURI give an error, as they have no result to offer, while FollowWindow
    // just before them counts having nothing to do as success. None of the three goes through the
    // error callback.
    EXPECT_NE(h.host->Focus(), "");
    EXPECT_NE(h.host->DocumentURI().error, "");
    h.host->Navigate("https://panel.example/");
    h.host->ShowHTML("<p>x</p>");
    h.host->ExecuteScript("x()");
    h.host->AddDocumentScript("y()");
    h.host->Tune({true, true, {}});
    bool next = false;
    // The scripts can no longer be added, so what waits for them is dropped: the callback is not
    // run late and not run as a consolation.
    h.host->AfterDocumentScripts([&] { next = true; });
    bool exited = false;
    h.host->CloseBrowser([&] { exited = true; });
    // Of the many requests above just the two Close calls may remain, the pop-up's before the main
    // browser's.
    EXPECT_EQ(
        callsOf({"ICoreWebView2::", "ICoreWebView2Controller", "ICoreWebView2Settings", "popup"},
                mark),
        (std::vector<std::string>{"popup1 ICoreWebView2Controller::Close",
                                  "ICoreWebView2Controller::Close"}));
    EXPECT_FALSE(IsWindow(popup)) << "the pop-up goes with its browser";
    EXPECT_EQ(h.errors, std::vector<std::string>{});
    EXPECT_FALSE(next);
    if (environment5) {
      // With the event the callback comes through the queue, some time after Close has returned,
      // so the test waits for it.
      EXPECT_TRUE(pumpUntil([&] { return exited; }));
    } else {
      pump();
      EXPECT_FALSE(exited) << "nothing tells of the end";
    }
  }
}

}  // namespace
