// The window procedure: a thin translator of the messages the program cares
// about into calls of the handlers set for the window. Everything else, and
// every message whose handler is empty, goes to DefWindowProcW unchanged.
#include <map>
#include <memory>

#include "internal/sys/guard.h"
#include "internal/win/desktop_windows.h"

namespace win {

namespace {

// Only the user-interface thread creates windows and sets handlers, and
// Windows calls the procedure on that thread, so no lock is taken.
using HandlerTable = std::map<HWND, std::shared_ptr<const Handlers>>;

HandlerTable& handlerTable() {
  // Never destroyed: windows may still get messages during exit.
  static HandlerTable* const table = new HandlerTable();
  return *table;
}

// The handlers for one message: the table entry is shared, so a handler
// that replaces or clears the window's handlers does not destroy the
// function that is running.
std::shared_ptr<const Handlers> handlersOf(HWND hwnd) {
  const HandlerTable& table = handlerTable();
  auto it = table.find(hwnd);
  return it == table.end() ? nullptr : it->second;
}

LRESULT translate(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<const Handlers> h = handlersOf(hwnd);
  // The last message a window gets: its handle may be reused by a new one.
  if (msg == WM_NCDESTROY) handlerTable().erase(hwnd);
  if (h == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);

  switch (msg) {
    case WM_DESTROY:
      if (!h->onDestroy) break;
      h->onDestroy();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (h->onMove) h->onMove();
      break;
    case WM_SIZE:
      if (h->onSize) h->onSize();
      break;
    case WM_SETFOCUS:
      if (h->onFocus) h->onFocus();
      break;
    case WM_CLOSE:
      if (!h->onClose) break;
      h->onClose();
      return 0;
    case WM_GETMINMAXINFO: {
      if (!h->onMinTrackSize) break;
      Point min = h->onMinTrackSize(System().DPI(detail::handleOf(hwnd)));
      // Only the minimum: the other members keep what Windows filled in.
      reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{min.X, min.Y};
      return 0;
    }
    case WM_SYSCOMMAND: {
      // The system keeps the low four bits of a command for itself, and its
      // own commands start at SC_SIZE.
      auto command = static_cast<Command>(wp & 0xFFF0);
      if (command < SC_SIZE && h->onCommand && h->onCommand(command)) return 0;
      break;
    }
    case WM_TIMER:
      if (!h->onTimer) break;
      h->onTimer(wp);
      return 0;
    case WM_DPICHANGED: {
      if (!h->onDpiChanged) break;
      const RECT& r = *reinterpret_cast<const RECT*>(lp);
      h->onDpiChanged(Rect{r.left, r.top, r.right, r.bottom});
      return 0;
    }
    case WM_QUERYENDSESSION:
      if (!h->onSessionEndQuery) break;
      return h->onSessionEndQuery() ? TRUE : FALSE;
    case WM_ENDSESSION:
      // FALSE: the end was called off after all, by the user or another
      // program; nothing ends.
      if (!h->onSessionEnd || wp == FALSE) break;
      h->onSessionEnd();
      return 0;
    case WM_POWERBROADCAST:
      if (!h->onResume || wp != PBT_APMRESUMEAUTOMATIC) break;
      h->onResume();
      return TRUE;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Windows' frames are below: an exception must not unwind into them.
  return sys::Guarded([&] { return translate(hwnd, msg, wp, lp); });
}

void detail::Win32Desktop::SetHandlers(Handle hwnd, Handlers handlers) {
  // Handlers{} too: an empty handler gets the default handling, as a
  // window without an entry does, and the entry goes with the window.
  handlerTable()[hwndOf(hwnd)] = std::make_shared<const Handlers>(std::move(handlers));
}

}  // namespace win
