// The entry point: converts the command line, readies the thread for the
// browser and hands the running system to the program.
#include "internal/win/win32.h"

#include <objbase.h>

#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/edge_windows.h"
#include "internal/browser/loader_webview2.h"
#include "internal/sys/process.h"
#include "internal/text/text.h"

namespace {

#ifdef TARVENA_TEST_HOOKS
// Failures injected by the black-box tests, in a build of the program that
// only the tests use. The name of the failure comes from TARVENA_TEST_FAULT.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int overflow(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  return overflow(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

__attribute__((noinline)) int outOfRange(const std::vector<int>& v, std::size_t i) {
  return v.at(i);
}

void fault(const std::string& what) {
  if (what == "throw") {
    std::vector<int> v{1, 2, 3};
    outOfRange(v, 5);
  } else if (what == "access-violation") {
    volatile int* volatile p = nullptr;
    *p = 1;
  } else if (what == "stack-overflow") {
    // On a thread of its own, so the overflow always starts from the same
    // place on its stack: how much stack the failed thread has left for the
    // crash path under Wine (which keeps no reserve) must not depend on how
    // deep the program was when the failure came.
    HANDLE t = CreateThread(
        nullptr, 1 << 20, [](void*) -> DWORD { return static_cast<DWORD>(overflow(0)); }, nullptr,
        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (t != nullptr) WaitForSingleObject(t, INFINITE);
  } else if (what == "null-call") {
    void (*volatile callback)() = nullptr;
    callback();
    asm volatile("");  // not a tail call: the stack keeps this frame
  }
}

// A window event handler, named so that the crash log's stack shows it.
__attribute__((noinline)) void faultProc() { fault(sys::Getenv("TARVENA_TEST_FAULT").substr(7)); }

void testFault() {
  std::string what = sys::Getenv("TARVENA_TEST_FAULT");
  if (what.rfind("window-", 0) == 0) {
    // The same failures inside a window's event, entered from the loop.
    win::Desktop& d = win::System();
    d.RegisterClass("TarvenaFaultTest", 1, 0);
    auto w = d.CreateWindow("TarvenaFaultTest", "fault");
    win::Handlers h;
    h.onClose = [] { faultProc(); };
    d.SetHandlers(w.hwnd, std::move(h));
    PostMessageW(reinterpret_cast<HWND>(w.hwnd), WM_CLOSE, 0, 0);
    d.MessageLoop();
    return;
  }
  fault(what);
}
#endif

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The browser needs a single-threaded apartment on this, the user-interface
  // thread; a failure shows later, when the browser is made.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The browser's own environment variables must not steer it: a user or a
  // program that started us could otherwise move the profile or add
  // browser arguments.
  browser::SetOverrides();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(text::FromUTF16(reinterpret_cast<const char16_t*>(argv[i])));
  }
  platform os;
  os.desktop = &win::System();
  os.queryRuntime = browser::QueryRuntime;
  os.newBrowser = browser::NewBrowserHost;
  os.createMutex = sys::CreateNamedMutex;
  os.sleep = sys::SleepMs;
  os.edgePath = edgePath;
  os.policies = readRegistryPolicies;
  os.now = sys::MonotonicNanos;
  // The user's roaming and local application-data folders, as the
  // environment names them.
  os.settingsFolder = sys::Getenv("AppData");
  os.dataFolder = sys::Getenv("LocalAppData");
  os.exit = [](int code) { ExitProcess(static_cast<UINT>(code)); };
#ifdef TARVENA_TEST_HOOKS
  os.holdingMutex = testFault;
#endif
  return runProgram(args, std::move(os));
}
