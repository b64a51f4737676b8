// The Linux crash handler: a fatal signal (on a stack of its own, so that an
// overflow is reported too), std::terminate and an exception escaping at the
// edge all take one crash path, which logs the failure with its stack, shows
// the box and ends the process with exit code 2, each step bounded by an
// alarm.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "internal/sys/guard.h"
#include "internal/sys/process.h"
#include "internal/win/instance_gtk.h"

namespace {

std::string g_logPath;
std::shared_ptr<logFile> g_log;
sys::NamedMutex* g_mutex = nullptr;
win::Desktop* g_desktop = nullptr;
std::atomic<bool> g_crashing{false};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Bounds of the crash path: the entry in the log, then the box, which needs
// the time to be read.
constexpr unsigned kLogSeconds = 5;
constexpr unsigned kBoxSeconds = 60;

// The stack of the signal handler, which must work when the failure is a
// stack overflow. The whole crash path runs on it, the box too: the toolkit
// took some 40 KiB of it there. A guard page below makes overrunning it a
// fault that ends the process, not a write over whatever lies next to it.
constexpr std::size_t kAltStack = 256 * 1024;

void setAltStack() {
  static bool set = false;
  if (set) return;
  set = true;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, kAltStack + page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // Without it a stack overflow ends the process unreported.
  if (p == MAP_FAILED) return;
  mprotect(p, page, PROT_NONE);
  stack_t ss{};
  ss.ss_sp = static_cast<char*>(p) + page;
  ss.ss_size = kAltStack;
  sigaltstack(&ss, nullptr);
}

std::string describe(int sig, const siginfo_t* info) {
  char buf[160];
  auto addr = reinterpret_cast<unsigned long long>(info != nullptr ? info->si_addr : nullptr);
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      std::snprintf(buf, sizeof buf, "нарушение доступа по адресу 0x%llx (сигнал %d, %s)", addr,
                    sig, sig == SIGSEGV ? "SIGSEGV" : "SIGBUS");
      return buf;
    case SIGFPE:
      std::snprintf(buf, sizeof buf, "арифметическая ошибка по адресу 0x%llx (сигнал %d, SIGFPE)",
                    addr, sig);
      return buf;
    case SIGILL:
      std::snprintf(buf, sizeof buf, "недопустимая инструкция по адресу 0x%llx (сигнал %d, SIGILL)",
                    addr, sig);
      return buf;
    default:
      std::snprintf(buf, sizeof buf, "аварийное завершение программы (сигнал %d, %s)", sig,
                    strsignal(sig));
      return buf;
  }
}

void onSignal(int sig, siginfo_t* info, void*) { crash(describe(sig, info), sys::CaptureStack(0)); }

void onTerminate() {
  if (std::current_exception()) reportCurrentExceptionAndExit();
  crash("аварийное завершение программы (std::terminate)", sys::CaptureStack(0));
}

}  // namespace

void installCrashHandler(const std::string& logPath, std::shared_ptr<logFile> log,
                         sys::NamedMutex* mutex, win::Desktop* desktop) {
  g_logPath = logPath;
  g_log = std::move(log);
  g_mutex = mutex;
  g_desktop = desktop;
  sys::SetCrashPath(reportCurrentExceptionAndExit);
  std::set_terminate(onTerminate);

  setAltStack();
  struct sigaction sa {};
  sa.sa_sigaction = onSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

void crash(const std::string& description, const std::vector<std::uintptr_t>& frames) {
  // A failure inside the crash path itself ends the process at once.
  if (g_crashing.exchange(true)) _exit(2);
  // abort() inside the report must not come back here.
  for (int sig : kSignals) signal(sig, SIG_DFL);
  // A start from now on finds neither this window, which can no longer come
  // forward, nor the mutex: it runs as the first instance.
  win::RemoveActivationSocket();
  if (g_mutex != nullptr) g_mutex->Close();
  // A failure taken while the allocator's lock was held can freeze the
  // report, and one inside the toolkit the box; the process ends all the
  // same, whichever thread the alarm reaches.
  signal(SIGALRM, [](int) { _exit(2); });
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  alarm(kLogSeconds);
  logCrash(g_log.get(), description, frames);
  if (g_desktop != nullptr) {
    alarm(kBoxSeconds);
    g_desktop->MessageBox(0, kCaption, crashMessage(description, g_logPath),
                          win::Box{win::BoxIcon::Error});
  }
  _exit(2);
}

void reportCurrentExceptionAndExit() {
  std::vector<std::uintptr_t> frames = sys::CaptureStack(0);
  crash(describeCurrentException(), frames);
}
