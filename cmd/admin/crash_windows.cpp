// The Windows crash handler: an unhandled structured exception (an access
// violation, a stack overflow), std::terminate and a C++ exception escaping
// at the edge all take one crash path, which logs the failure with the
// stack of the throw or the fault, shows the box from a thread of its own
// and ends the process with exit code 2.
#include "internal/win/win32.h"

#include <atomic>
#include <cstdio>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "cmd/admin/crash_windows.h"
#include "internal/sys/guard.h"
#include "internal/sys/process.h"

namespace {

std::string g_logPath;
std::shared_ptr<logFile> g_log;
sys::NamedMutex* g_mutex = nullptr;
win::Desktop* g_desktop = nullptr;
DWORD g_uiThread = 0;
std::atomic<bool> g_crashing{false};

// Where the last C++ exception of the user-interface thread was thrown. A
// catch block sees an unwound stack; the throw site is what a reader of the
// log wants.
void* g_throwFrames[62];
USHORT g_throwCount = 0;

// GCC's C++ exceptions travel as SEH exceptions with this code.
constexpr DWORD kGccThrow = 0x20474343;

LONG CALLBACK recordThrow(EXCEPTION_POINTERS* ep) {
  if (ep->ExceptionRecord->ExceptionCode == kGccThrow && GetCurrentThreadId() == g_uiThread) {
    g_throwCount = RtlCaptureStackBackTrace(0, 62, g_throwFrames, nullptr);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

HMODULE moduleOf(std::uintptr_t addr) {
  HMODULE m = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(addr), &m);
  return m;
}

// The recorded throw stack without its first frames: this handler and the
// system's exception dispatch, up to the C++ runtime's throw.
std::vector<std::uintptr_t> throwStack() {
  std::vector<std::uintptr_t> frames;
  for (USHORT i = 0; i < g_throwCount; ++i) {
    frames.push_back(reinterpret_cast<std::uintptr_t>(g_throwFrames[i]));
  }
  HMODULE self = GetModuleHandleW(nullptr);
  std::size_t i = 0;
  while (i < frames.size() && moduleOf(frames[i]) == self) ++i;
  std::size_t systemStart = i;
  while (i < frames.size() && moduleOf(frames[i]) != self) ++i;
  if (systemStart == 0 || i == frames.size()) return frames;
  return std::vector<std::uintptr_t>(frames.begin() + static_cast<std::ptrdiff_t>(i), frames.end());
}

std::string describe(const EXCEPTION_RECORD& r) {
  char buf[160];
  auto addr = reinterpret_cast<unsigned long long>(r.ExceptionAddress);
  switch (r.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION: {
      const char* what = r.ExceptionInformation[0] == 1   ? "запись"
                         : r.ExceptionInformation[0] == 8 ? "исполнение"
                                                          : "чтение";
      std::snprintf(buf, sizeof buf,
                    "нарушение доступа: %s по адресу 0x%llx (исключение 0x%08lx по адресу 0x%llx)",
                    what, static_cast<unsigned long long>(r.ExceptionInformation[1]),
                    r.ExceptionCode, addr);
      return buf;
    }
    case EXCEPTION_STACK_OVERFLOW:
      std::snprintf(buf, sizeof buf, "переполнение стека (исключение 0x%08lx по адресу 0x%llx)",
                    r.ExceptionCode, addr);
      return buf;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      std::snprintf(buf, sizeof buf, "деление на ноль (исключение 0x%08lx по адресу 0x%llx)",
                    r.ExceptionCode, addr);
      return buf;
    default:
      std::snprintf(buf, sizeof buf, "исключение 0x%08lx по адресу 0x%llx", r.ExceptionCode, addr);
      return buf;
  }
}

// The thread that shows the crash box, once there is one.
std::atomic<DWORD> g_boxThread{0};

// The steps the report has finished.
std::atomic<unsigned> g_reportSteps{0};

BOOL CALLBACK visibleWindow(HWND h, LPARAM found) {
  if (!IsWindowVisible(h)) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

bool showsWindow(DWORD thread) {
  bool found = false;
  if (thread != 0) EnumThreadWindows(thread, visibleWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

struct fault {
  EXCEPTION_POINTERS* ep;
  ULONG_PTR stackLow = 0, stackHigh = 0;
};

// Never inlined: in the filter its strings and the crash path's would take
// the stack that an overflow has left the failed thread.
__attribute__((noinline)) DWORD WINAPI reportFault(void* p) {
  auto* f = static_cast<fault*>(p);
  reportStep();
  std::string description = describe(*f->ep->ExceptionRecord);
  std::vector<std::uintptr_t> frames =
      sys::CaptureStackFrom(f->ep->ContextRecord, f->stackLow, f->stackHigh);
  reportStep();
  crash(description, frames);
}

LONG WINAPI unhandled(EXCEPTION_POINTERS* ep) {
  // A fault while this filter reads the failed thread's state would bring the
  // system back here; end at once instead.
  static std::atomic<bool> entered{false};
  if (entered.exchange(true)) TerminateProcess(GetCurrentProcess(), 2);
  // After a stack overflow this thread has only a few kilobytes left, and
  // the system does not always keep the guaranteed reserve: even formatting
  // the description happens on a thread of its own.
  fault f{ep};
  GetCurrentThreadStackLimits(&f.stackLow, &f.stackHigh);
  if (HANDLE t = CreateThread(nullptr, 1 << 20, reportFault, &f, 0, nullptr)) {
    waitForReport(t, kReportWait);
  } else {
    reportFault(&f);
  }
  TerminateProcess(GetCurrentProcess(), 2);
  return EXCEPTION_EXECUTE_HANDLER;
}

void onTerminate() {
  if (std::current_exception()) reportCurrentExceptionAndExit();
  crash("аварийное завершение программы (std::terminate)", sys::CaptureStack(0));
}

struct report {
  std::string description;
  const std::vector<std::uintptr_t>* frames;
};

DWORD WINAPI reportCrash(void* p) {
  auto* r = static_cast<report*>(p);
  g_boxThread = GetCurrentThreadId();
  reportStep();
  logCrash(g_log.get(), r->description, *r->frames);
  reportStep();
  if (g_desktop != nullptr) {
    g_desktop->MessageBox(0, kCaption, crashMessage(r->description, g_logPath),
                          win::Box{win::BoxIcon::Error});
  }
  return 0;
}

// 64-bit Windows runs a window procedure that it calls for its own messages
// (WM_SIZE, WM_GETMINMAXINFO, ... sent from inside a system call) under a
// handler that swallows an access violation and lets the program run on
// with its state half changed. Asked to, it lets the fault reach the
// unhandled-failure filter instead. Older systems and Wine lack the call.
void reportCallbackFaults() {
  constexpr DWORD kCallbackFilterEnabled = 0x1;  // PROCESS_CALLBACK_FILTER_ENABLED
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  using getFn = BOOL(WINAPI*)(LPDWORD);
  using setFn = BOOL(WINAPI*)(DWORD);
  auto get = reinterpret_cast<getFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcessUserModeExceptionPolicy")));
  auto set = reinterpret_cast<setFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessUserModeExceptionPolicy")));
  DWORD flags = 0;
  if (get == nullptr || set == nullptr || !get(&flags)) return;
  set(flags & ~kCallbackFilterEnabled);
}

}  // namespace

void installCrashHandler(const std::string& logPath, std::shared_ptr<logFile> log,
                         sys::NamedMutex* mutex, win::Desktop* desktop) {
  g_logPath = logPath;
  g_log = std::move(log);
  g_mutex = mutex;
  g_desktop = desktop;
  sys::SetCrashPath(reportCurrentExceptionAndExit);
  g_uiThread = GetCurrentThreadId();
  AddVectoredExceptionHandler(1, recordThrow);
  SetUnhandledExceptionFilter(unhandled);
  std::set_terminate(onTerminate);
  // Room for the filter on the stack that just overflowed.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  reportCallbackFaults();
}

void reportStep() { g_reportSteps.fetch_add(1); }

bool waitForReport(void* thread, unsigned ms) {
  for (;;) {
    unsigned steps = g_reportSteps.load();
    if (WaitForSingleObject(thread, ms) == WAIT_OBJECT_0) return true;
    // Only a box that is up, and read by the user, is waited for without a
    // bound.
    if (showsWindow(g_boxThread) || showsWindow(GetThreadId(thread))) {
      WaitForSingleObject(thread, INFINITE);
      return true;
    }
    // A failure taken while the heap or the loader lock was held can freeze
    // the report: one that finished no step within the bound is given up.
    if (g_reportSteps.load() == steps) return false;
  }
}

void crash(const std::string& description, const std::vector<std::uintptr_t>& frames) {
  // A failure inside the crash path itself ends the process at once.
  if (g_crashing.exchange(true)) TerminateProcess(GetCurrentProcess(), 2);
  if (g_mutex != nullptr) g_mutex->Close();
  // The report runs on a thread of its own: the failing thread may have no
  // stack left (an overflow) or be inside a window procedure.
  report r{description, &frames};
  HANDLE t = CreateThread(nullptr, 1 << 20, reportCrash, &r, 0, nullptr);
  if (t != nullptr) {
    waitForReport(t, kReportWait);
  } else {
    reportCrash(&r);
  }
  TerminateProcess(GetCurrentProcess(), 2);
  ExitProcess(2);
}

void reportCurrentExceptionAndExit() {
  // Before describeCurrentException rethrows, which recordThrow would record
  // too.
  std::vector<std::uintptr_t> frames =
      g_throwCount > 0 && GetCurrentThreadId() == g_uiThread ? throwStack() : sys::CaptureStack(1);
  std::string description = describeCurrentException();
  crash(description, frames);
}
