#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "internal/sys/guard.h"
#include "internal/sys/process.h"

namespace {

std::string g_logPath;
sys::NamedMutex* g_mutex = nullptr;
win::Desktop* g_desktop = nullptr;
std::atomic<bool> g_crashing{false};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Room for the handler when the failure is a stack overflow.
alignas(16) char g_altStack[64 * 1024];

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
  if (std::current_exception()) crashOnCurrentException();
  crash("аварийное завершение программы (std::terminate)", sys::CaptureStack(0));
}

}  // namespace

void installCrashHandler(const std::string& logPath, sys::NamedMutex* mutex,
                         win::Desktop* desktop) {
  g_logPath = logPath;
  g_mutex = mutex;
  g_desktop = desktop;
  sys::SetCrashPath(crashOnCurrentException);
  std::set_terminate(onTerminate);

  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  sigaltstack(&ss, nullptr);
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
  if (g_mutex != nullptr) g_mutex->Close();
  // A failure taken while the allocator's lock was held can freeze the
  // report; the process ends all the same.
  signal(SIGALRM, [](int) { _exit(2); });
  alarm(5);
  logLine("сбой: " + description + "\n" + sys::FormatStack(frames));
  alarm(0);
  if (g_desktop != nullptr) {
    g_desktop->MessageBox(0, kCaption, crashMessage(description, g_logPath),
                          win::box::OK | win::box::IconError);
  }
  _exit(2);
}

void crashOnCurrentException() {
  std::vector<std::uintptr_t> frames = sys::CaptureStack(0);
  crash(describeCurrentException(), frames);
}
