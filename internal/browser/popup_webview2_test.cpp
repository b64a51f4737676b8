// The pop-ups of the WebView2 host against the test double of the runtime
// (testing_webview2.h): the windows the program lets a page open, their
// browsers, and how they go.
#include "internal/win/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/browser/com_webview2.h"
#include "internal/browser/testing_webview2.h"

namespace {

using namespace browsertest;

// Returns at most 255 characters, since the buffer of 256 also holds the terminating zero. The
// buffer starts zeroed, so a window that is gone or has no caption gives an empty string.
std::wstring captionOf(HWND w) {
  wchar_t buf[256] = {};
  GetWindowTextW(w, buf, 256);
  return buf;
}

// Builds the line the call log should hold for put_Bounds. A client area starts at 0 0, so just
// its width and height vary. It measures the window at the moment of the call, so a test must
// resize first and ask afterwards. The prefix carries its own trailing space, as in "popup1 ".
std::string clientBounds(const char* prefix, HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return std::string(prefix) + "ICoreWebView2Controller::put_Bounds 0 0 " +
         std::to_string(r.right) + " " + std::to_string(r.bottom);
}

// Follows one allowed request from the event to a shown window. Browser 0 is the main one, and the
// first pop-up is browser 1, which the log calls popup1.
TEST_F(Host, ANewWindowLetThroughOpensAsAPopupOfTheProgramWithNoWayToThePrograms) {
  harness h;
  ASSERT_TRUE(h.attach());
  // Tuned before the request, because a pop-up reads the host's developer tools setting once, when
  // its controller arrives. The settings expected below depend on it.
  h.host->Tune({true, false, {}});
  h.policy([](const browser::NavigationRequest&) { return true; });
  control()->setSource(0, L"https://panel.example/отчёты");
  // Remembers how long the call log is now, so that the comparisons below leave out what attaching
  // the main browser wrote.
  std::size_t mark = calls().size();
  EXPECT_EQ(control()->fireNewWindowRequested(kPrintPage, TRUE), S_OK);
  pump();

  ASSERT_EQ(control()->browsers(), 2);
  HWND popup = control()->parentOf(1);
  // A top-level window owned by the main one, shown once its page is there.
  EXPECT_EQ(ownedBy(h.hwnd), std::vector<HWND>{popup});
  // The same CreateWindowExW argument means owner or parent depending on WS_CHILD, so the style is
  // checked as well as the owner. A child would be clipped to the main window instead of standing
  // above it.
  EXPECT_EQ(GetWindowLongPtrW(popup, GWL_STYLE) & WS_CHILD, 0);
  // The window is created hidden and shown after the deferral has completed, so a visible window
  // means that every step before it succeeded.
  EXPECT_TRUE(IsWindowVisible(popup));
  // The page waited, through the deferral, for the pop-up's own webview,
  // which the runtime then used and sent to the address asked for.
  EXPECT_EQ(callsOf({"ICoreWebView2NewWindowRequestedEventArgs::", "ICoreWebView2Deferral::",
                     "ICoreWebView2Environment::", "NewWindowRequested outcome",
                     "popup1 first navigation"},
                    mark),
            (std::vector<std::string>{
                "ICoreWebView2NewWindowRequestedEventArgs::get_Uri",
                "ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated",
                "ICoreWebView2NewWindowRequestedEventArgs::QueryInterface "
                "ICoreWebView2NewWindowRequestedEventArgs3",
                "ICoreWebView2NewWindowRequestedEventArgs::GetDeferral",
                "ICoreWebView2Environment::CreateCoreWebView2Controller " +
                    std::to_string(reinterpret_cast<std::uintptr_t>(popup)),
                "ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow popup1",
                "ICoreWebView2NewWindowRequestedEventArgs::put_Handled 1",
                "ICoreWebView2Deferral::Complete",
                "NewWindowRequested outcome popup1",
                "popup1 first navigation \"https://panel.example/печать?id=7\"",
            }));
  // Its browser: the tuned developer tools, no message channel, no
  // document script, no message handler; the policy's events, its title and
  // its close.
  EXPECT_EQ(callsOf({"popup1 ICoreWebView2Settings::put_", "popup1 ICoreWebView2::add_",
                     "popup1 ICoreWebView2Controller::add_",
                     "popup1 ICoreWebView2::AddScriptToExecuteOnDocumentCreated"},
                    mark),
            (std::vector<std::string>{
                "popup1 ICoreWebView2Settings::put_AreDevToolsEnabled 1",
                "popup1 ICoreWebView2Settings::put_IsWebMessageEnabled 0",
                "popup1 ICoreWebView2::add_NavigationStarting",
                "popup1 ICoreWebView2::add_NewWindowRequested",
                "popup1 ICoreWebView2::add_DocumentTitleChanged",
                "popup1 ICoreWebView2::add_WindowCloseRequested",
            }));
  // One handler for each add_ call listed above. The same four are undone when the pop-up is
  // forgotten, which is why other tests expect this count to fall from 4 to 0.
  EXPECT_EQ(control()->handlersOf(1), 4);
  // The policy heard of the window with its opener's document, then of the
  // pop-up's first navigation as the pop-up's own, from its empty page.
  ASSERT_EQ(h.requests.size(), 2u);
  // The wide address given to the runtime reaches the policy as UTF-8 with its Cyrillic letters
  // kept, not percent-encoded.
  EXPECT_EQ(h.requests[0].url, "https://panel.example/печать?id=7");
  EXPECT_EQ(h.requests[0].source, "https://panel.example/отчёты");
  EXPECT_TRUE(h.requests[0].newWindow);
  EXPECT_TRUE(h.requests[0].userInitiated);
  // The flag describes who asks, not what will open. This request came from the main browser, so
  // it is false although a pop-up results; the pop-up's own navigation below has it true.
  EXPECT_FALSE(h.requests[0].popup);
  EXPECT_EQ(h.requests[1].url, "https://panel.example/печать?id=7");
  EXPECT_EQ(h.requests[1].source, "about:blank");
  EXPECT_FALSE(h.requests[1].newWindow);
  EXPECT_TRUE(h.requests[1].popup);

  // Its browser fills its client area, also after the window changes size.
  EXPECT_EQ(callsOf({"popup1 ICoreWebView2Controller::put_Bounds"}, mark).at(0),
            clientBounds("popup1 ", popup));
  // SetWindowPos sends WM_SIZE before it returns, and popupProc fits the browser there, so no pump
  // is needed. 640 by 480 is the outer size; the client area is smaller by the frame and caption,
  // so the expected bounds are measured, not written out.
  SetWindowPos(popup, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(callsOf({"popup1 ICoreWebView2Controller::put_Bounds"}, mark).back(),
            clientBounds("popup1 ", popup));

  // The host's browser is still the main one.
  EXPECT_TRUE(h.host->Ready());
  EXPECT_EQ(h.host->DocumentURI().value, "https://panel.example/отчёты");
  // From here on, calls made for the main browser must leave no line that begins with "popup1 ",
  // which shows that the host did not switch to the newer browser.
  mark = calls().size();
  h.host->Navigate("https://panel.example/");
  h.host->FitToWindow();
  EXPECT_EQ(callsOf({"popup1 "}, mark), std::vector<std::string>{});
  EXPECT_EQ(h.errors, std::vector<std::string>{});
}

// A refused navigation in a pop-up is cancelled; then the program says
// whether what the pop-up shows may stay, and the host closes it when not.
TEST_F(Host, APopupsNavigationTheProgramRefusesIsCancelledAndTheProgramSaysWhetherItStays) {
  const std::string cancel = "popup1 ICoreWebView2NavigationStartingEventArgs::put_Cancel 1";
  const std::string page = "https://panel.example/печать?id=7";
  // One refusal or permission and its outcome. The columns cancelled and closed are separate
  // because a refused navigation may leave the pop-up open, when the program keeps what it shows.
  struct row {
    const char* name;
    const wchar_t* shows;  // what the pop-up's get_Source answers
    bool allow;
    bool keep;  // the program's answer about what it shows
    // The runtime call made to fail in this row, or null when all of them work.
    const char* failing;
    std::string source;  // what the policy is told
    // Here cancelled means that put_Cancel was called, not that it worked: in the last row the
    // call is logged and fails, so cancelled is true and the pop-up closes as well.
    bool cancelled, closed;
    std::optional<std::string> asked;  // what the program is asked about
  };
  // The first row sets keep to false yet expects the pop-up to stay, which shows that the question
  // is not put after an allowed navigation. With an unreadable source the policy and the program
  // are still asked, both with an empty address.
  const row rows[] = {
      {"let through", kPrintPage, true, false, nullptr, page, false, false, std::nullopt},
      {"refused, kept", kPrintPage, false, true, nullptr, page, true, false, page},
      {"refused, the address passed as the runtime wrote it", L"HTTP://PANEL.EXAMPLE/", false, true,
       nullptr, "HTTP://PANEL.EXAMPLE/", true, false, "HTTP://PANEL.EXAMPLE/"},
      {"refused, closed", L"about:blank", false, false, nullptr, "about:blank", true, true,
       "about:blank"},
      {"refused, what it shows cannot be read", kPrintPage, false, false,
       "popup1 ICoreWebView2::get_Source", "", true, true, ""},
      // Where it goes must not be shown: closed without asking.
      {"refused, and the runtime will not cancel", kPrintPage, false, true,
       "popup1 ICoreWebView2NavigationStartingEventArgs::put_Cancel", page, true, true,
       std::nullopt},
  };
  // Each row has a harness of its own, so its pop-up is browser 1 again and the log names with
  // popup1 fit every row.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    ASSERT_TRUE(h.attach());
    HWND popup = openPopup(h);
    ASSERT_NE(popup, nullptr);
    // Replaced after the pop-up is open, because a refusing policy would have turned down the
    // window itself and left no pop-up to navigate.
    h.policy([allow = r.allow](const browser::NavigationRequest&) { return allow; });
    std::vector<browser::PopupDocument> asked;
    h.host->onPopupDocument = [&asked, keep = r.keep](const browser::PopupDocument& d) {
      asked.push_back(d);
      return keep;
    };
    control()->setSource(1, r.shows);
    if (r.failing != nullptr) control()->fail(r.failing, E_FAIL);
    std::size_t mark = calls().size();
    // Opening the pop-up already asked the policy, so the list is emptied to make the navigation
    // under test entry 0.
    h.requests.clear();
    EXPECT_EQ(control()->fireNavigationStartingIn(1, L"https://elsewhere.example/", TRUE, FALSE),
              S_OK);
    // closePopup posts WM_CLOSE instead of destroying the window inside the runtime's event, so
    // the window is still there until the queue has run.
    pump();
    ASSERT_EQ(h.requests.size(), 1u);
    EXPECT_EQ(h.requests[0].url, "https://elsewhere.example/");
    EXPECT_EQ(h.requests[0].source, r.source);
    EXPECT_TRUE(h.requests[0].popup);
    // Pop-ups are numbered from 1, because the counter is raised before use. Zero stands for the
    // main window.
    EXPECT_NE(h.requests[0].window, 0u);
    EXPECT_EQ(callsOf({"popup1 ICoreWebView2NavigationStartingEventArgs::put_"}, mark),
              r.cancelled ? std::vector<std::string>{cancel} : std::vector<std::string>{});
    // The program is asked once the cancel has succeeded. When put_Cancel fails,
    // popupNavigationStarting closes the pop-up and returns before the question.
    if (r.asked) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].uri, *r.asked);
      EXPECT_TRUE(asked[0].cancelled);
      // Both calls carry the same number, so the program can tell which pop-up the question is
      // about.
      EXPECT_EQ(asked[0].window, h.requests[0].window);
    } else {
      EXPECT_TRUE(asked.empty());
    }
    EXPECT_EQ(IsWindow(popup) != FALSE, !r.closed);
    // Closing runs from WM_CLOSE through WM_DESTROY to forgetPopup, which removes the handlers and
    // then closes the controller. The count of 1 also rules out a second Close.
    EXPECT_EQ(callsOf({"popup1 ICoreWebView2Controller::Close"}, mark).size(), r.closed ? 1u : 0u);
    EXPECT_EQ(control()->handlersOf(1), r.closed ? 0 : 4);
    // The main window and its browser stay.
    EXPECT_TRUE(IsWindow(h.hwnd));
    EXPECT_TRUE(h.host->Ready());
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// The rows share one pop-up and run in order, so a caption set by one row is what the next must
// keep or replace.
TEST_F(Host, APopupsTitleIsItsCaptionAndAnEmptyOrUnreadableTitleKeepsIt) {
  harness h;
  ASSERT_TRUE(h.attach());
  HWND popup = openPopup(h);
  ASSERT_NE(popup, nullptr);
  struct row {
    const wchar_t* title;
    const char* failing;
    // The caption after the event. The second and third rows expect the first row's text, since an
    // empty title and a failed read both return before SetWindowTextW; the fourth shows that
    // updates go on afterwards.
    std::wstring caption;
  };
  const row rows[] = {
      {L"Отчёт за март", nullptr, L"Отчёт за март"},
      {L"", nullptr, L"Отчёт за март"},
      {L"Другой", "popup1 ICoreWebView2::get_DocumentTitle", L"Отчёт за март"},
      {L"Печать «Отчёта»", nullptr, L"Печать «Отчёта»"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.failing != nullptr ? r.failing : "");
    if (r.failing != nullptr) control()->fail(r.failing, E_FAIL);
    // The handler sets the caption directly, without posting a message, so it can be read as soon
    // as the event returns.
    EXPECT_EQ(control()->fireDocumentTitleChanged(1, r.title), S_OK);
    EXPECT_EQ(captionOf(popup), r.caption);
    // Lifts the failure again, because the next row uses the same browser and must be able to read
    // its title.
    if (r.failing != nullptr) control()->fail(r.failing, S_OK);
  }
  // A pop-up's title goes to its own window, so the main window keeps its caption.
  EXPECT_EQ(captionOf(h.hwnd), L"test");
  EXPECT_EQ(h.errors, std::vector<std::string>{});
}

TEST_F(Host, APopupGoesWithItsPageTheUserTheMainWindowOrTheHostAndIsForgotten) {
  // One way for the first pop-up to go. A second pop-up is open each time, to tell an end that
  // concerns one window from an end that takes them all.
  struct row {
    const char* name;
    std::function<void(harness&, HWND)> end;  // of the first pop-up
    bool all;                                 // the second one goes too
  };
  // The page's close is posted and needs the pump, while SendMessageW handles the user's WM_CLOSE
  // before it returns. Destroying the main window makes the system destroy the windows it owns,
  // and each pop-up is then forgotten in its own WM_DESTROY.
  const row rows[] = {
      {"its page calls window.close()",
       [](harness&, HWND) {
         EXPECT_EQ(control()->fireWindowCloseRequested(1), S_OK);
         pump();
       },
       false},
      {"the user closes it", [](harness&, HWND popup) { SendMessageW(popup, WM_CLOSE, 0, 0); },
       false},
      {"the main window is destroyed", [](harness& h, HWND) { DestroyWindow(h.hwnd); }, true},
      {"the host is destroyed", [](harness& h, HWND) { h.host.reset(); }, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    ASSERT_TRUE(h.attach());
    HWND first = openPopup(h);
    HWND second = openPopup(h, L"https://panel.example/ещё");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::size_t mark = calls().size();
    r.end(h, first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(IsWindow(second) != FALSE, !r.all);
    // A pop-up that went has its handlers removed and its browser closed.
    const std::string closed1 = "popup1 ICoreWebView2Controller::Close";
    const std::string closed2 = "popup2 ICoreWebView2Controller::Close";
    // Written in sorted order, popup1 before popup2, to match the sorted log below.
    std::vector<std::string> closed = {closed1};
    if (r.all) closed.push_back(closed2);
    EXPECT_EQ(control()->handlersOf(1), 0);
    EXPECT_EQ(control()->handlersOf(2), r.all ? 0 : 4);
    // In whatever order the system destroys them.
    std::vector<std::string> seen = callsOf({closed1, closed2}, mark);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, closed);
    // Nothing of it reaches the program any more.
    std::size_t asked = h.requests.size();
    // Events fired at browser 1 now should find no handler. The pop-up's handlers hold a plain
    // pointer to the host's state, so one left behind after the host is destroyed would run on
    // freed memory.
    mark = calls().size();
    control()->fireNavigationStartingIn(1, L"https://elsewhere.example/", TRUE, FALSE);
    control()->fireNewWindowRequestedIn(1, L"https://elsewhere.example/", TRUE);
    EXPECT_EQ(callsOf({"popup1 ICoreWebView2"}, mark), std::vector<std::string>{});
    EXPECT_EQ(h.requests.size(), asked);
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

// The same pop-up asks twice, first under a policy that refuses and then under one that allows, so
// the second window is browser 2, called popup2 in the log.
TEST_F(Host, APopupsNewWindowsAreDecidedAsItsOwnAndOpenOwnedByTheMainWindow) {
  harness h;
  ASSERT_TRUE(h.attach());
  ASSERT_NE(openPopup(h), nullptr);
  control()->setSource(1, kPrintPage);

  h.policy([](const browser::NavigationRequest&) { return false; });
  h.requests.clear();
  std::size_t mark = calls().size();
  EXPECT_EQ(control()->fireNewWindowRequestedIn(1, L"https://elsewhere.example/", TRUE), S_OK);
  pump();
  ASSERT_EQ(h.requests.size(), 1u);
  EXPECT_EQ(h.requests[0].url, "https://elsewhere.example/");
  EXPECT_EQ(h.requests[0].source, "https://panel.example/печать?id=7");
  EXPECT_TRUE(h.requests[0].newWindow);
  // True this time, because newWindowRequested was given the pop-up's number as the asker, not
  // zero.
  EXPECT_TRUE(h.requests[0].popup);
  // A refusal is put_Handled with no put_NewWindow before it. Leaving the event unhandled would
  // let the runtime open a window of its own.
  EXPECT_EQ(
      callsOf({"popup1 ICoreWebView2NewWindowRequestedEventArgs::put_",
               "popup1 NewWindowRequested outcome"},
              mark),
      (std::vector<std::string>{"popup1 ICoreWebView2NewWindowRequestedEventArgs::put_Handled 1",
                                "popup1 NewWindowRequested outcome none"}));
  EXPECT_EQ(control()->browsers(), 2);

  h.policy([](const browser::NavigationRequest&) { return true; });
  mark = calls().size();
  EXPECT_EQ(control()->fireNewWindowRequestedIn(1, L"https://panel.example/ещё", FALSE), S_OK);
  pump();
  ASSERT_EQ(control()->browsers(), 3);
  // The owner is the main window and not the pop-up that asked, so closing the asking pop-up does
  // not take this one with it.
  EXPECT_EQ(GetWindow(control()->parentOf(2), GW_OWNER), h.hwnd);
  EXPECT_EQ(callsOf({"popup1 NewWindowRequested outcome"}, mark),
            std::vector<std::string>{"popup1 NewWindowRequested outcome popup2"});
  EXPECT_EQ(h.errors, std::vector<std::string>{});
}

// Fails one step of the opening at a time. Whatever had been made by then must be undone, and the
// page must still get its answer.
TEST_F(Host, APopupThatCannotBeMadeOpensNothingAndTheProgramGoesOn) {
  struct row {
    const char* failing;
    bool deferred;     // the deferral was taken, so it is completed
    bool browserCame;  // so it is closed
  };
  // The rows follow the order of the steps. When GetDeferral fails there is no window yet, so the
  // pop-up is forgotten directly; later failures destroy the window first.
  // add_WindowCloseRequested is the last of four subscriptions, so its row checks that the three
  // made before it are removed. A browser has to be closed from the moment its controller was
  // received, which starts with the get_CoreWebView2 row.
  const row rows[] = {
      {"ICoreWebView2NewWindowRequestedEventArgs::GetDeferral", false, false},
      {"ICoreWebView2Environment::CreateCoreWebView2Controller", true, false},
      {"popup1 ControllerCompleted", true, false},
      {"popup1 ICoreWebView2Controller::get_CoreWebView2", true, true},
      {"popup1 ICoreWebView2::add_NavigationStarting", true, true},
      {"popup1 ICoreWebView2::add_WindowCloseRequested", true, true},
      {"popup1 ICoreWebView2Controller::put_Bounds", true, true},
      {"ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow", true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.failing);
    harness h;
    ASSERT_TRUE(h.attach());
    h.policy([](const browser::NavigationRequest&) { return true; });
    control()->fail(r.failing, E_ACCESSDENIED);
    std::size_t mark = calls().size();
    EXPECT_EQ(control()->fireNewWindowRequested(kPrintPage, TRUE), S_OK);
    pump();
    // The page's request is answered with no window, and nothing is left.
    std::vector<std::string> answer = {"ICoreWebView2NewWindowRequestedEventArgs::put_Handled 1"};
    // put_Handled comes before Complete, since completing the deferral lets the runtime act on the
    // request, and by then it must say that no window will come.
    if (r.deferred) answer.push_back("ICoreWebView2Deferral::Complete");
    answer.push_back("NewWindowRequested outcome none");
    EXPECT_EQ(callsOf({"ICoreWebView2NewWindowRequestedEventArgs::put_Handled",
                       "ICoreWebView2Deferral::", "NewWindowRequested outcome"},
                      mark),
              answer);
    EXPECT_EQ(ownedBy(h.hwnd), std::vector<HWND>{});
    EXPECT_EQ(control()->handlersOf(1), 0);
    // abandonPopup calls forgetPopup again after destroying the window. That second call finds no
    // entry and does nothing, so the browser is closed once.
    EXPECT_EQ(callsOf({"popup1 ICoreWebView2Controller::Close"}, mark).size(),
              r.browserCame ? 1u : 0u);
    EXPECT_EQ(h.requests.size(), 1u);  // no first navigation to decide
    // Logged, not reported: the program goes on with its main browser.
    EXPECT_EQ(h.errors, std::vector<std::string>{});
    ASSERT_EQ(h.logs.size(), 2u);
    EXPECT_EQ(h.logs[1].rfind("[WebView2] Pop-up not opened, ", 0), 0u) << h.logs[1];
    // The line carries the text of the injected error code, so the log tells why the step failed
    // as well as which one it was.
    EXPECT_NE(h.logs[1].find(browser::ResultText(E_ACCESSDENIED)), std::string::npos) << h.logs[1];
    EXPECT_TRUE(h.host->Ready());
    EXPECT_TRUE(IsWindow(h.hwnd));
  }
}

// Covers the time between the creation of the window and the arrival of its browser, when the page
// is waiting on the deferral.
TEST_F(Host, APopupThatGoesBeforeItsBrowserComesAnswersThePageAndClosesTheLateBrowser) {
  struct row {
    const char* name;
    std::function<void(harness&, HWND)> end;
  };
  const row rows[] = {
      {"the user closes it", [](harness&, HWND popup) { SendMessageW(popup, WM_CLOSE, 0, 0); }},
      {"the host is destroyed", [](harness& h, HWND) { h.host.reset(); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    ASSERT_TRUE(h.attach());
    h.policy([](const browser::NavigationRequest&) { return true; });
    // Holds back the controller's completion, so the window exists and its browser has been asked
    // for, but popupControllerCreated has not run.
    control()->holdCompletions(TRUE);
    std::size_t mark = calls().size();
    control()->fireNewWindowRequested(kPrintPage, TRUE);
    pump();
    ASSERT_EQ(control()->browsers(), 2);
    HWND popup = control()->parentOf(1);
    // Still hidden, because the window is shown at the very end of popupControllerCreated.
    EXPECT_FALSE(IsWindowVisible(popup));
    r.end(h, popup);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(callsOf({"ICoreWebView2NewWindowRequestedEventArgs::put_",
                       "ICoreWebView2Deferral::", "NewWindowRequested outcome"},
                      mark),
              (std::vector<std::string>{"ICoreWebView2NewWindowRequestedEventArgs::put_Handled 1",
                                        "ICoreWebView2Deferral::Complete",
                                        "NewWindowRequested outcome none"}));
    mark = calls().size();
    // Releases the completion after the pop-up has gone. If the user closed it,
    // popupControllerCreated finds no pop-up with that number; if the host is gone, the handler's
    // weak pointer no longer locks. Either way the new controller is closed at once.
    control()->holdCompletions(FALSE);
    pump();
    // Just these two lines: a late browser gets no settings, handlers or bounds before it is
    // closed.
    EXPECT_EQ(callsOf({"popup1 "}, mark),
              (std::vector<std::string>{"popup1 ControllerCompleted",
                                        "popup1 ICoreWebView2Controller::Close"}));
    EXPECT_EQ(h.errors, std::vector<std::string>{});
  }
}

}  // namespace
