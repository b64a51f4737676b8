// The application record and the start-up steps that need no window: the
// command line, the folders, the log, update leftovers and the settings glue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/conf/conf.h"
#include "internal/sys/process.h"

// The program's version text.
inline constexpr std::string_view kVersion = "1.0.0";
// Window caption and the title of every message box but the About box.
inline constexpr std::string_view kCaption = "Тарвена: Админка";
inline constexpr std::string_view kWindowClass = "TarvenaAdminWindow";
inline constexpr std::string_view kMutexName = "Local\\Tarvena.Admin";
// Past this size the log is rotated at start-up (a file of exactly this size
// is not).
inline constexpr long long kLogLimit = 1048576;

struct options {
  std::string server;
  std::string view;
  bool setup = false;
  bool debug = false;
  bool afterCrash = false;
};

// Reads the arguments after the program's name; never fails, ignores what it
// does not know.
options parseArgs(const std::vector<std::string>& args);

// The folders of one run, from the executable's path, the current folder and
// the "AppData" and "LocalAppData" variables.
struct paths {
  std::string exePath, exeDir, cfgPath, dataDir, logPath;
};
paths resolvePaths(std::string_view exePath, std::string_view currentDir,
                   std::string_view appData, std::string_view localAppData);

// Whether a file name beside the executable is an update leftover: the
// executable's own name followed by ".old" and anything (letter case aside,
// as Windows compares names).
bool isLeftover(std::string_view fileName, std::string_view exeName);
// Deletes the leftovers beside the executable; what cannot be deleted stays.
void removeLeftovers(const std::string& exePath);

// A text in double quotes with special characters escaped (the log's %q).
std::string quote(std::string_view s);
// One log entry: local date and time, a space, the message, a line feed
// unless the message ends with one.
std::string logEntry(const sys::LocalTime& t, std::string_view message);
// Writes an entry to the log opened by openLog; before that, or when the log
// could not be opened, the entry goes nowhere.
void logLine(std::string_view message);

struct app {
  options opt;
  conf::Config cfg;
  std::string cfgPath;
  std::string dataDir;
  std::string logPath;
  std::string exePath;
  std::string exeDir;
  std::string runtime;
  std::int64_t started = 0;  // monotonic nanoseconds
  std::uintptr_t mutex = 0;
  std::uintptr_t hwnd = 0;
  // TODO: the browser host (`browser`) joins here with the run sequence.
  bool ready = false;
  bool restoring = false;
  bool closeEarly = false;
  bool closeAsked = false;
  std::string token;
  std::string page;
  std::string lastURL;
  std::string offText;
  std::string offHint;
  bool dark = false;

  void findPaths();
  void openLog();
  void loadConfig();
  void saveConfig();
  // Platform parts.
  void noRuntime();
  void openInBrowser();
};

// The path of msedge.exe from its App Paths entry, or empty.
std::string edgePath();
