// The window procedure against a real window: each message the program
// handles, sent to a window of a class from Desktop::RegisterClass, with and
// without handlers. While a message is sent, DefWindowProcW is replaced by a
// recorder, so the test sees whether and how the message was passed on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/sys/guard.h"
#include "internal/win/testing_windows.h"

extern "C" {
// Sends messages to a real window and compares three results: the calls the handlers noted in
// g_events, the messages that reached recordDefault and were kept in g_passed, and the value
// SendMessageW gave back. Calls to the imported DefWindowProcW go through the pointer declared
// here, which is how a test can put the recorder in its place. Both vectors are shared by the
// tests of the fixture, so SetUp empties them and the loops empty them again before each case. The
// death test stands apart: it makes its own window in a child process.
extern void* __imp_DefWindowProcW;
}

namespace {

using wintest::fn;
using wintest::hwndOf;
using wintest::ImportSwap;
using wintest::Window;

// Compared as a whole vector in most tests, so a missing, doubled or misplaced call fails as well
// as a wrong one.
std::vector<std::string> g_events;

struct DefCall {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<DefCall> g_passed;
// Differs from the 0 and TRUE that rows expect as answers, so a result equal to it can only be the
// recorder's, handed back through the procedure.
constexpr LRESULT kDefault = 0x5EED;

// Records and does nothing more. The real function destroys the window on WM_CLOSE; with this one
// the same window serves the next row.
LRESULT WINAPI recordDefault(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  g_passed.push_back({hwnd, msg, wp, lp});
  return kDefault;
}

std::string hex(std::uintptr_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Every handler set, each recording its call.
win::Handlers recording() {
  win::Handlers h;
  h.onClose = [] { g_events.push_back("close"); };
  h.onMove = [] { g_events.push_back("move"); };
  h.onSize = [] { g_events.push_back("size"); };
  h.onFocus = [] { g_events.push_back("focus"); };
  h.onDpiChanged = [](const win::Rect& r) {
    g_events.push_back("dpi changed " + std::to_string(r.Left) + " " + std::to_string(r.Top) + " " +
                       std::to_string(r.Right) + " " + std::to_string(r.Bottom));
  };
  h.onMinTrackSize = [](std::uint32_t dpi) {
    g_events.push_back("min size at " + std::to_string(dpi));
    // Multiplied before dividing, since 144 / 96 is 1 in integers. At 144 dpi this gives 144 * 640
    // / 96 = 960 and 144 * 420 / 96 = 630, the size the table test expects.
    auto d = static_cast<std::int32_t>(dpi);
    return win::Point{d * 640 / 96, d * 420 / 96};
  };
  h.onTimer = [](std::uintptr_t id) { g_events.push_back("timer " + std::to_string(id)); };
  // Returning true claims the command, so the procedure answers 0; false would send it on to
  // DefWindowProcW.
  h.onCommand = [](win::Command command) {
    g_events.push_back("command " + hex(command));
    return true;
  };
  h.onDestroy = [] { g_events.push_back("destroy"); };
  h.onSessionEndQuery = [] {
    g_events.push_back("session end query");
    return true;
  };
  h.onSessionEnd = [] { g_events.push_back("session end"); };
  h.onResume = [] { g_events.push_back("resume"); };
  return h;
}

// What the message points to.
enum class Param { None, Rect, MinMax };

struct Row {
  const char* name;
  UINT msg;
  WPARAM wp;
  Param param;
  const char* event;              // what the handler records; empty for none
  bool answered;                  // 0 without DefWindowProcW; else passed on after the handler
  // Called in mode ThisOneEmpty only, on a fresh set of handlers, so the other handlers stay
  // filled.
  void (*clear)(win::Handlers&);  // empties this message's handler
  LRESULT answer = 0;             // when answered
};

// The 0x1031 row is masked with 0xFFF0 to 0x1030, which is below SC_SIZE and so reaches onCommand;
// SC_MINIMIZE is above it and goes straight on. WM_DESTROY is merely sent, which does not destroy
// the window, so the rows after it still have one.
const Row kRows[] = {
    {"destroy", WM_DESTROY, 0, Param::None, "destroy", true,
     [](win::Handlers& h) { h.onDestroy = nullptr; }},
    {"move", WM_MOVE, 0, Param::None, "move", false, [](win::Handlers& h) { h.onMove = nullptr; }},
    {"moving", WM_MOVING, 0, Param::Rect, "move", false,
     [](win::Handlers& h) { h.onMove = nullptr; }},
    {"size", WM_SIZE, SIZE_RESTORED, Param::None, "size", false,
     [](win::Handlers& h) { h.onSize = nullptr; }},
    {"focus", WM_SETFOCUS, 0, Param::None, "focus", false,
     [](win::Handlers& h) { h.onFocus = nullptr; }},
    {"close", WM_CLOSE, 0, Param::None, "close", true,
     [](win::Handlers& h) { h.onClose = nullptr; }},
    {"min size", WM_GETMINMAXINFO, 0, Param::MinMax, "min size at 144", true,
     [](win::Handlers& h) { h.onMinTrackSize = nullptr; }},
    {"our command, the system's low bits taken off", WM_SYSCOMMAND, 0x1031, Param::None,
     "command 0x1030", true, [](win::Handlers& h) { h.onCommand = nullptr; }},
    {"Windows' own command never reaches the program", WM_SYSCOMMAND, SC_MINIMIZE, Param::None, "",
     false, [](win::Handlers& h) { h.onCommand = nullptr; }},
    {"timer", WM_TIMER, 7, Param::None, "timer 7", true,
     [](win::Handlers& h) { h.onTimer = nullptr; }},
    {"dpi changed", WM_DPICHANGED, MAKEWPARAM(144, 144), Param::Rect, "dpi changed 10 20 810 620",
     true, [](win::Handlers& h) { h.onDpiChanged = nullptr; }},
    {"the session may end", WM_QUERYENDSESSION, 0, Param::None, "session end query", true,
     [](win::Handlers& h) { h.onSessionEndQuery = nullptr; }, TRUE},
    {"the session ends", WM_ENDSESSION, TRUE, Param::None, "session end", true,
     [](win::Handlers& h) { h.onSessionEnd = nullptr; }},
    {"the end is called off", WM_ENDSESSION, FALSE, Param::None, "", false,
     [](win::Handlers& h) { h.onSessionEnd = nullptr; }},
    {"awake again", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, Param::None, "resume", true,
     [](win::Handlers& h) { h.onResume = nullptr; }, TRUE},
    {"going to sleep", WM_POWERBROADCAST, PBT_APMSUSPEND, Param::None, "", false,
     [](win::Handlers& h) { h.onResume = nullptr; }},
    {"a message of no handler", WM_USER + 5, 3, Param::None, "", false, [](win::Handlers&) {}},
};

// ThisOneEmpty shows that a message without its handler is passed on even while the others are
// set; Disconnected shows the same for a window whose handlers were all replaced by empty ones.
enum class Mode { Set, ThisOneEmpty, Disconnected };

class Translator : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    saved = win::optionalProcs();
    // Fixes the dpi at 144, so the expected sizes do not depend on the monitor the test runs on.
    // The table is shared by the process, hence the copy in saved.
    win::optionalProcs().GetDpiForWindow = [](HWND) -> UINT { return 144; };
    g_events.clear();
    g_passed.clear();
  }
  void TearDown() override {
    win::optionalProcs() = saved;
    // Before the base class's teardown, so that messages it may cause no longer reach lambdas that
    // captured this fixture.
    d.SetHandlers(hwnd, {});
    Window::TearDown();
  }
  win::OptionalProcs saved;
};

// Ten different values, so a write to the wrong member, or a swap of two, changes the bytes
// compared later.
MINMAXINFO sentinelMinMax() {
  MINMAXINFO m;
  m.ptReserved = {1, 2};
  m.ptMaxSize = {3, 4};
  m.ptMaxPosition = {5, 6};
  m.ptMinTrackSize = {7, 8};
  m.ptMaxTrackSize = {9, 10};
  return m;
}

TEST_F(Translator, EachMessageReachesItsHandlerAndGetsItsAnswer) {
  for (Mode mode : {Mode::Set, Mode::ThisOneEmpty, Mode::Disconnected}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.name) + (mode == Mode::Set            ? ", handlers set"
                                            : mode == Mode::ThisOneEmpty ? ", its handler empty"
                                                                         : ", disconnected"));
      win::Handlers handlers = recording();
      if (mode == Mode::ThisOneEmpty) row.clear(handlers);
      if (mode == Mode::Disconnected) {
        // Connected first: Handlers{} must really take them off.
        d.SetHandlers(hwnd, recording());
        handlers = {};
      }
      d.SetHandlers(hwnd, handlers);
      g_events.clear();
      g_passed.clear();

      // The numbers the dpi row expects back in its text. Rect and minMax may be locals, because
      // SendMessageW returns only after the procedure has finished with them.
      RECT rect{10, 20, 810, 620};
      MINMAXINFO minMax = sentinelMinMax();
      LPARAM lp = 0;
      if (row.param == Param::Rect) lp = reinterpret_cast<LPARAM>(&rect);
      if (row.param == Param::MinMax) lp = reinterpret_cast<LPARAM>(&minMax);
      LRESULT result;
      {
        // The inner scope ends the swap before the checks and before the next SetHandlers.
        ImportSwap swap(&__imp_DefWindowProcW, fn(recordDefault));
        result = SendMessageW(h(), row.msg, row.wp, lp);
      }

      // Rows with an empty event, such as the called-off session end, count as unhandled even with
      // all handlers set.
      bool handled = mode == Mode::Set && row.event[0] != '\0';
      std::vector<std::string> want;
      if (handled) want.push_back(row.event);
      EXPECT_EQ(g_events, want);
      // With handlers set, WM_MOVE is handled but not answered: the event is noted and the message
      // is still passed on, giving kDefault. WM_CLOSE is answered, giving 0 and an empty g_passed.
      bool passedOn = !handled || !row.answered;
      EXPECT_EQ(result, passedOn ? kDefault : row.answer);
      if (passedOn) {
        // ASSERT rather than EXPECT, because the next lines read the first element, which an empty
        // vector does not have.
        ASSERT_EQ(g_passed.size(), 1u);
        EXPECT_EQ(g_passed[0].hwnd, h());
        EXPECT_EQ(g_passed[0].msg, row.msg);
        // Passed on as sent: with onCommand empty the recorder must see 0x1031, not the masked
        // 0x1030.
        EXPECT_EQ(g_passed[0].wp, row.wp);
        EXPECT_EQ(g_passed[0].lp, lp);
      } else {
        EXPECT_TRUE(g_passed.empty());
      }

      // Only the minimum tracking size is written, and only by the handler.
      MINMAXINFO wantMinMax = sentinelMinMax();
      if (row.msg == WM_GETMINMAXINFO && handled) wantMinMax.ptMinTrackSize = {960, 630};
      EXPECT_EQ(minMax.ptMinTrackSize.x, wantMinMax.ptMinTrackSize.x);
      EXPECT_EQ(minMax.ptMinTrackSize.y, wantMinMax.ptMinTrackSize.y);
      // Covers the three members not checked by name. MINMAXINFO is five POINTs of LONGs without
      // padding, so comparing bytes compares values.
      EXPECT_EQ(std::memcmp(&minMax, &wantMinMax, sizeof minMax), 0);
    }
  }
}

TEST_F(Translator, ASessionHeldIsAnsweredFalseAndItsReasonSet) {
  win::Handlers handlers;
  handlers.onSessionEndQuery = [this] {
    d.HoldSessionEnd(hwnd, "Не записаны изменения в панели «Тарвены»: Заказ 7");
    return false;
  };
  d.SetHandlers(hwnd, handlers);
  ImportSwap swap(&__imp_DefWindowProcW, fn(recordDefault));
  // FALSE comes from the handler's false; had the message been passed on, the result would be
  // kDefault.
  EXPECT_EQ(SendMessageW(h(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
  EXPECT_TRUE(g_passed.empty());
  // Letting go again, and a second let-go with no reason left, are no
  // failures the program could see.
  d.HoldSessionEnd(hwnd, "");
  d.HoldSessionEnd(hwnd, "");
}

// The second window has no table entry, so its WM_CLOSE goes to the recorder although the first
// window's onClose is set.
TEST_F(Translator, HandlersBelongToTheirWindow) {
  auto other = d.CreateWindow(wintest::kClass, "other");
  ASSERT_NE(other.hwnd, 0u);
  d.SetHandlers(hwnd, recording());
  {
    ImportSwap swap(&__imp_DefWindowProcW, fn(recordDefault));
    EXPECT_EQ(SendMessageW(hwndOf(other.hwnd), WM_CLOSE, 0, 0), kDefault);
    EXPECT_EQ(SendMessageW(h(), WM_CLOSE, 0, 0), 0);
  }
  EXPECT_EQ(g_events, std::vector<std::string>{"close"});
  // After the swap has ended, so the window's last messages get the real DefWindowProcW.
  d.DestroyWindow(other.hwnd);
}

TEST_F(Translator, AHandlerMayDisconnectItsOwnWindow) {
  // The handler is still running when its window's handlers go away: the
  // function and what it holds must outlive that.
  auto note = std::make_shared<std::string>("closed, handlers taken off");
  win::Handlers handlers;
  // SetHandlers replaces the table entry in mid-call; reading note afterwards works only because
  // the procedure holds its own shared pointer to the old handlers.
  handlers.onClose = [this, note] {
    d.SetHandlers(hwnd, {});
    g_events.push_back(*note);
  };
  d.SetHandlers(hwnd, handlers);
  // The test's own copies of the function and of note must go, or they would keep the string alive
  // and hide a handler destroyed too early.
  handlers = {};
  note.reset();
  {
    ImportSwap swap(&__imp_DefWindowProcW, fn(recordDefault));
    EXPECT_EQ(SendMessageW(h(), WM_CLOSE, 0, 0), 0);
    // The entry now holds empty handlers, so the second close is passed on.
    EXPECT_EQ(SendMessageW(h(), WM_CLOSE, 0, 0), kDefault);
  }
  EXPECT_EQ(g_events, std::vector<std::string>{"closed, handlers taken off"});
}

// No recorder here: the real DefWindowProcW has to take part in the sizing.
TEST_F(Translator, WindowsKeepsTheWindowAtTheMinimumTheHandlerGives) {
  win::Handlers handlers;
  handlers.onMinTrackSize = [](std::uint32_t dpi) {
    g_events.push_back("min size at " + std::to_string(dpi));
    return win::Point{640, 420};
  };
  d.ShowWindow(hwnd, win::Show::Normal);
  struct Case {
    bool set;
    LONG width, height;
  };
  for (const Case& c : {Case{true, 640, 420}, Case{false, 300, 200}}) {
    SCOPED_TRACE(c.set ? "with the handler" : "without");
    d.SetHandlers(hwnd, c.set ? handlers : win::Handlers{});
    g_events.clear();
    // Edges, not a size: 400 - 100 by 300 - 100 asks for 300 by 200. That is below the minimum, so
    // Windows enlarges it to 640 by 420 with the handler and leaves it alone without.
    d.MoveTo(hwnd, {100, 100, 400, 300});
    wintest::pump();
    RECT r{};
    GetWindowRect(h(), &r);
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
    EXPECT_EQ(!g_events.empty(), c.set);
    // Windows may ask more than once during a move, so only the first event is looked at, not the
    // count.
    if (!g_events.empty()) {
      EXPECT_EQ(g_events[0], "min size at 144");
    }
  }
}

// The crash path ends the process; the death test runs it in a child.
TEST(WndProcDeathTest, AnExceptionFromAHandlerEndsInTheCrashPath) {
  // Both the exit code 42 and the text on stderr must match. If the exception were swallowed, the
  // block would run to its end without exiting, which fails the test.
  EXPECT_EXIT(
      {
        sys::SetCrashPath([] {
          try {
            // Rethrows the exception being handled, so it works only while the crash path is
            // called from inside a catch; with none active it would call std::terminate.
            throw;
          } catch (const std::exception& e) {
            std::fprintf(stderr, "crash path: %s\n", e.what());
          }
          // _Exit need not flush stdio buffers, so the text is pushed out first.
          std::fflush(stderr);
          std::_Exit(42);
        });
        win::Desktop& d = win::System();
        d.RegisterClass("TarvenaThrowTest", 1, 0);
        auto w = d.CreateWindow("TarvenaThrowTest", "throws");
        win::Handlers handlers;
        handlers.onClose = [] { throw std::runtime_error("the handler failed"); };
        d.SetHandlers(w.hwnd, handlers);
        SendMessageW(hwndOf(w.hwnd), WM_CLOSE, 0, 0);
        std::fprintf(stderr, "the exception was swallowed\n");
      },
      ::testing::ExitedWithCode(42), "crash path: the handler failed");
}

}  // namespace
