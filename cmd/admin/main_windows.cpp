// The entry point: start-up and single instance, the missing runtime, and
// opening the panel in a browser.
#include <windows.h>
#include <objbase.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "cmd/admin/pages.h"
#include "internal/browser/runtime.h"
#include "internal/browser/loader.h"
#include "internal/sys/process.h"
#include "internal/text/text.h"
#include "internal/win/win.h"

namespace {

constexpr std::string_view kNoRuntimeText =
    "Для работы программы нужен компонент Microsoft Edge WebView2. Он есть в Windows 11 и "
    "ставится с обновлениями Windows 10, но на этом компьютере его нет.\n\n«Да» — открыть "
    "страницу загрузки WebView2 (установка занимает минуту, права администратора не нужны). "
    "После установки запустите «Тарвена: Админка» снова.\n«Нет» — открыть «Тарвену» в браузере.";
constexpr std::string_view kNoServerText =
    "Адрес сервера «Тарвены» ещё не указан. Узнайте его у администратора и откройте в браузере.";
constexpr std::string_view kDownloadURL =
    "https://developer.microsoft.com/microsoft-edge/webview2/#download-section";
// The reason logged when the search simply found nothing.
constexpr std::string_view kNoRuntimeReason =
    "нет установленной среды выполнения версии 86.0.616.0 или новее";

bool exists(const std::string& path) {
  std::u16string w = win::Utf16(path);
  return GetFileAttributesW(reinterpret_cast<const wchar_t*>(w.c_str())) != INVALID_FILE_ATTRIBUTES;
}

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
    overflow(0);
  } else if (what == "null-call") {
    void (*volatile callback)() = nullptr;
    callback();
    asm volatile("");  // not a tail call: the stack keeps this frame
  }
}

win::LRESULT TARVENA_WINAPI faultProc(win::Handle h, std::uint32_t m, win::WPARAM wp,
                                      win::LPARAM lp) {
  return guarded([&]() -> win::LRESULT {
    if (m == win::WM_USER) fault(sys::Getenv("TARVENA_TEST_FAULT").substr(7));
    return win::DefWindowProc(h, m, wp, lp);
  });
}

void testFault() {
  std::string what = sys::Getenv("TARVENA_TEST_FAULT");
  if (what.rfind("window-", 0) == 0) {
    // The same failures inside a window procedure entered from the loop.
    win::RegisterClass("TarvenaFaultTest", faultProc, 1, 0);
    auto w = win::CreateWindow("TarvenaFaultTest", "fault");
    PostMessageW(reinterpret_cast<HWND>(w.hwnd), win::WM_USER, 0, 0);
    win::MessageLoop();
    return;
  }
  fault(what);
}
#endif

// Steps 7 to 16 of the start-up; the exit code.
int startUp(app& a) {
  win::SetDPIAware();

  if (win::Handle h = win::FindWindow(kWindowClass)) {
    win::Activate(h);
    return 0;
  }
  sys::MutexResult m = sys::CreateNamedMutex(kMutexName);
  if (m.alreadyExists) {
    // Our handle would keep the name alive for a third start after the first
    // instance has gone.
    sys::CloseMutex(m.handle);
    for (int i = 0; i < 30; ++i) {
      if (win::Handle h = win::FindWindow(kWindowClass)) {
        win::Activate(h);
        break;
      }
      sys::SleepMs(100);
    }
    return 0;
  }
  a.mutex = m.handle;  // 0 when the mutex could not be made: no protection, no message

#ifdef TARVENA_TEST_HOOKS
  testFault();
#endif

  removeLeftovers(a.exePath);
  a.loadConfig();
  logLine("запуск " + std::string(kVersion) + ", сервер " + quote(a.cfg.Server) + ", вид " +
          a.cfg.View);

  runtimeFound rt = findRuntime();
  if (!rt.error.empty() || rt.version.empty()) {
    logLine("WebView2 не найден: " + (rt.error.empty() ? std::string(kNoRuntimeReason) : rt.error));
    a.noRuntime();
    sys::CloseMutex(a.mutex);
    return 0;
  }
  a.runtime = rt.version;
  a.token = randomToken();
  // TODO: the run sequence (window, browser, message loop) comes here; until
  // it exists a process that found the runtime ends now.
  sys::CloseMutex(a.mutex);
  return 0;
}

}  // namespace

void app::noRuntime() {
  int answer = win::MessageBox(0, kCaption, kNoRuntimeText, win::MB_YESNOCANCEL | win::MB_ICONWARNING);
  if (answer == win::IDYES) {
    win::OpenURL(kDownloadURL);
  } else if (answer == win::IDNO) {
    openInBrowser();
  }
}

void app::openInBrowser() {
  if (cfg.Server.empty()) {
    win::MessageBox(0, kCaption, kNoServerText, win::MB_ICONINFORMATION);
    return;
  }
  std::string home = conf::StartURL(cfg.Server, cfg.View);
  std::string edge = edgePath();
  if (!edge.empty() && win::Run(edge, "--app=\"" + home + "\"", "").empty()) return;
  win::OpenURL(home);
}

std::string edgePath() {
  for (win::RegRoot root : {win::RegRoot::CurrentUser, win::RegRoot::LocalMachine}) {
    win::RegValue v = win::ReadRegistry(
        root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", "");
    if (v.ok && (v.type == win::REG_SZ || v.type == win::REG_EXPAND_SZ) && !v.text.empty() &&
        exists(v.text)) {
      return v.text;
    }
  }
  return {};
}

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
  // Alive until the process ends, whichever way it ends.
  static app a;
  a.opt = parseArgs(args);
  a.findPaths();
  a.openLog();
  installCrashHandler(a.logPath, &a.mutex);
  try {
    return startUp(a);
  } catch (...) {
    crashOnCurrentException();
  }
}
