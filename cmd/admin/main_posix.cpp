// The Linux entry point: the folders in the XDG places, then the running
// system (GTK and WebKitGTK) handed to the program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/admin/app.h"
#include "cmd/admin/pages_text.h"
#include "internal/win/desktop_gtk.h"
#include "internal/sys/files.h"
#include "internal/sys/process.h"

// The administrator's policy file. The test build of the program reads one
// in its build folder instead, which the end-to-end cases write.
#ifndef TARVENA_POLICY_FILE
#define TARVENA_POLICY_FILE "/etc/tarvena-admin/policy.json"
#endif

namespace {

// An XDG folder: the variable when it holds an absolute path (the XDG
// base-directory rule), else its default under home.
std::string xdgDir(const char* variable, const char* fallback) {
  std::string v = sys::Getenv(variable);
  if (!v.empty() && v.front() == '/') return v;
  std::string home = sys::Getenv("HOME");
  if (home.empty()) return {};
  return sys::JoinPath(home, fallback);
}

// A browser that opens an address as an app window, standing in for Edge's
// app mode; empty when none is installed.
std::string appModeBrowser() {
  std::string path = sys::Getenv("PATH");
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string dir = path.substr(start, end - start);
      if (!dir.empty()) {
        std::string candidate = sys::JoinPath(dir, name);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
      }
      start = end + 1;
    }
  }
  return {};
}

}  // namespace

// Present only in a build with the leak sanitizer linked in.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

int main(int argc, char** argv) {
  // The installed icon (the package's hicolor theme), else the mark the
  // program carries, so a build run from its folder has it too.
  win::detail::SetWindowIcon("tarvena-admin",
                             std::string(reinterpret_cast<const char*>(pagetext::kMarkPicture),
                                         pagetext::kMarkPictureSize));

  std::vector<std::string> args(argv + 1, argv + argc);
  platform os;
  os.desktop = &win::System();
  os.queryRuntime = browser::QueryRuntime;
  os.newBrowser = browser::NewBrowserHost;
  os.createMutex = sys::CreateNamedMutex;
  os.sleep = sys::SleepMs;
  os.edgePath = appModeBrowser;
  os.now = sys::MonotonicNanos;
  os.systemName = "системе";
  os.print = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  os.printError = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  os.policies = [] { return readPolicyFile(TARVENA_POLICY_FILE); };
  os.platformName = "linux";
  os.engineName = "WebKitGTK";
  os.engineShortName = "WebKitGTK";
  // The window's menu is its header bar's button, which Alt+Space opens as
  // well; the title's own right-click menu is the window manager's.
  os.menuPlace =
      "нажмите кнопку «" + kWords.menu + "» справа в заголовке окна или клавиши Alt+Пробел";
  // WebKitGTK would take the locale's own name, "C" under C.UTF-8, which is
  // no language tag and breaks a page's Intl calls.
  os.languages = userLanguages([](const char* name) { return sys::Getenv(name); });
  // The settings go to the XDG config home, the log and the browser profile
  // to the XDG data home (~/.config/Tarvena/Admin, ~/.local/share/...).
  os.settingsFolder = xdgDir("XDG_CONFIG_HOME", ".config");
  os.dataFolder = xdgDir("XDG_DATA_HOME", ".local/share");
  os.exit = [](int code) {
    // _Exit skips the exit handlers, where the leak sanitizer would look for
    // leaks; a sanitized build looks before leaving.
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    std::_Exit(code);
  };
  return runProgram(args, std::move(os));
}
