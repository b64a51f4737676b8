// The application record and its start-up: the command line, the folders,
// the log, the single instance, update leftovers, the settings glue and the
// runtime check. Everything here is portable; the system comes in through
// `platform`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/admin/pages.h"
#include "internal/browser/host.h"
#include "internal/conf/conf.h"
#include "internal/sys/process.h"
#include "internal/win/win.h"

// The program's version text.
inline constexpr std::string_view kVersion = "1.0.0";
// Window caption and the title of every message box but the About box.
inline constexpr std::string_view kCaption = "Тарвена: Админка";
inline constexpr std::string_view kWindowClass = "TarvenaAdminWindow";
inline constexpr std::string_view kMutexName = "Local\\Tarvena.Admin";
// The window layer's own words: the buttons of a box and the window menu's
// button where the system has none of its own.
inline const win::Words kWords{"ОК", "Да", "Нет", "Отмена", "Меню"};
// The window menu's commands.
inline constexpr win::Command kCmdServer = 0x1010;
inline constexpr win::Command kCmdView = 0x1020;
inline constexpr win::Command kCmdReload = 0x1030;
inline constexpr win::Command kCmdAbout = 0x1040;
// The timer that ends the wait for the page's answer to a close.
inline constexpr std::uintptr_t kCloseTimer = 1;
inline constexpr std::uint32_t kCloseTimeout = 1500;  // ms
// Past this size the log is rotated at start-up (a file of exactly this size
// is not).
inline constexpr long long kLogLimit = 1048576;
// During a run the log is rotated once it is this much past the limit.
inline constexpr long long kLogSlack = 65536;

// The window rectangle a saved placement asks for (left, top, right,
// bottom); nothing when an edge lies outside the 32-bit range the window
// layer measures in, as only a hand-edited settings file can make it. Such a
// placement is as unusable as one that no monitor shows.
std::optional<win::Rect> placementRect(const conf::Placement& p);

// What the main view shows: nothing yet, a page of the panel, or one of the
// program's own pages.
enum class Page { None, Panel, Setup, Offline };
// Its name, for the log and for test messages.
const char* pageName(Page p);

struct options {
  std::string server;
  std::string view;
  bool setup = false;
  bool debug = false;
  bool afterCrash = false;
  // --write-preset=ADDRESS: the installer's way to preset the server for
  // every user of the machine; the run does that and nothing else.
  bool writePreset = false;
  std::string preset{};
};

// Reads the arguments after the program's name; never fails, ignores what it
// does not know.
options parseArgs(const std::vector<std::string>& args);

// Writes the preset file "server.txt" into `exeDir` with the address in
// normal form, replacing the file whole. The exit code: 0 when written, 2
// when the address is rejected or the file cannot be written.
int writePreset(std::string_view address, const std::string& exeDir);

// The folders of one run, from the executable's path, the current folder and
// the system's settings and data folders (empty when it has none).
struct paths {
  std::string exePath, exeDir, cfgPath, dataDir, logPath;
};
paths resolvePaths(std::string_view exePath, std::string_view currentDir,
                   std::string_view settingsFolder, std::string_view dataFolder);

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
// A log file: entries appended to one path, which is moved aside (to the
// path followed by ".old", replacing the older one) once it grows past
// kLogLimit. Only the first instance moves it, so that a second start never
// pulls the file from under a running one; and size and identity are judged
// on the open file, so that a file another process has renamed is followed
// rather than written without bound under its new name.
class logFile {
 public:
  // Opens `path` for appending, closing what was open; entries go nowhere
  // when it cannot be opened. Nothing is moved yet.
  void open(const std::string& path);
  void close();
  bool isOpen() const { return file_.IsOpen(); }
  // This process runs as the first instance: a log past kLogLimit is moved
  // aside at once, and during the run once it is kLogSlack past the limit.
  // Before this process knows which instance it is, only the latter.
  void takeOver();
  // This process is a second instance: it never moves the log.
  void giveWay();
  void write(std::string_view entry);

 private:
  enum class role { undecided, first, second };
  void check(long long limit);
  void reopen();

  sys::AppendOnlyFile file_;
  std::string path_;
  role role_ = role::undecided;
  long long size_ = 0;     // of the open file, as far as this process wrote it
  long long checkAt_ = 0;  // the size at which the file is examined again
};

// What the system refused, in the log's words: what was done, on which
// file, and why ("запись C:\\…\\config.json.tmp: Недостаточно места на
// диске."). Empty for no error.
std::string describe(const sys::Error& e);
// Why the window layer could not do something, in the log's words.
std::string describe(const win::Failure& f);

// A text that a page controls, cut for the log: at most 200 characters, then
// "…".
std::string capped(std::string_view s);

// What the program asks of the system besides files and the log: the
// desktop, the browser, the single-instance mutex, sleeping and Microsoft
// Edge's path. The entry point hands in the running system's; unit tests
// recording fakes.
struct platform {
  win::Desktop* desktop = nullptr;
  std::function<browser::RuntimeQuery()> queryRuntime;
  std::function<std::unique_ptr<browser::BrowserHost>()> newBrowser;
  std::function<sys::MutexResult(std::string_view name)> createMutex;
  std::function<void(std::uint32_t ms)> sleep;
  std::function<std::string()> edgePath;  // msedge.exe, or empty
  std::function<std::int64_t()> now;      // monotonic nanoseconds
  // Ends the process with the exit code; never returns to the program (a
  // test's may throw instead, to get back to the test).
  std::function<void(int code)> exit;
  // Called once this process holds the single-instance mutex; the test
  // build of the program injects its failures there.
  std::function<void()> holdingMutex;
  // Who gets links and programs, as the log names it after "отдана"
  // ("отдана Windows", "отдана системе").
  std::string systemName = "Windows";
  // The user's folders for settings (roaming on Windows) and for the log
  // and the browser profile (local); "Tarvena\Admin" goes below each. Empty
  // when the system names none: the program's own folder stands in.
  std::string settingsFolder;
  std::string dataFolder;
  // The program's log; openLog opens it once the folders are known. Each
  // record gets one of its own, closed when the last holder goes (a test's
  // with its application record).
  std::shared_ptr<logFile> log = std::make_shared<logFile>();
};

// A close under way; closing.cpp keeps it.
struct closeState {
  // Asked for while the browser was still being made: done once it is.
  bool early = false;
  // The panel page is being asked for unsaved work, or the question of its
  // answer is on show: a further request to ask is ignored until the user
  // has answered.
  bool asked = false;
  // The question is on show: answers that come meanwhile are dropped.
  bool onShow = false;
  // The session's end waits for the panel's answer, or for the user's.
  bool sessionEnding = false;
  // What the question on show lists, as the system names it beside the
  // program; empty while no question is on show.
  std::string unsavedReason;
};

// What the main view shows and where the user was; navigation.cpp keeps it.
struct navState {
  Page page = Page::None;
  // The last panel address the user reached, for a retry or a return.
  std::string lastURL;
  // The offline page's reason and hint, to show it again after a restart
  // of the browser.
  std::string offText;
  std::string offHint;
  // The address the offline page names when the page that failed was not
  // the server's; empty for the server.
  std::string offAddress;
  // The panel's last page title, for the caption when the panel returns.
  std::string title;
  // The main document is another site's: the caption names it.
  bool foreign = false;
  // A panel page's form to another site, announced by the bridge before
  // its submission (the address it posts to, without query and fragment):
  // the next navigation of the main window there is that form, where the
  // engine cannot tell forms itself. Good for that one navigation only.
  std::string form;
};

// What the current document has posted; messages.cpp keeps it, and each
// document load starts it afresh.
struct messageState {
  messageBudget budget;
  // A refusal of the document's messages, and their drop past the bound,
  // are each logged once per document load.
  bool refusedLogged = false;
  bool droppedLogged = false;
};

// The restart guard's memory; failure.cpp keeps it.
struct restartState {
  // When the page's renderer last died (monotonic nanoseconds), the latest
  // few.
  std::vector<std::int64_t> renderFailures;
};

struct app {
  platform os;
  options opt;
  conf::Config cfg;
  paths files;
  // The settings file could not be read: it is kept as "config.json.bad"
  // before the first save replaces it, and no save replaces it until then.
  bool keepBadConfig = false;
  std::string runtime;       // the browser runtime's version
  std::int64_t started = 0;  // monotonic nanoseconds
  sys::NamedMutex mutex;
  // The key that the program's own pages send with their commands.
  std::string token;

  // The window and its browser (run.cpp, wndproc.cpp).
  win::Handle hwnd = 0;
  std::unique_ptr<browser::BrowserHost> browser;
  bool ready = false;      // the browser is made: its events and pages count
  bool restoring = false;  // the saved placement is being put back
  bool dark = false;       // the system's apps use the dark theme

  closeState closing;
  navState nav;
  messageState messages;
  restartState restarts;

  win::Desktop& ui() { return *os.desktop; }

  void findPaths();
  void openLog();
  // Writes an entry to the log; before openLog, or when the log could not be
  // opened, the entry goes nowhere.
  void logLine(std::string_view message);
  void loadConfig();
  void saveConfig();
  // From the DPI awareness on: the single instance, leftovers, settings, the
  // start line, the runtime check and the token. The exit code.
  int startUp();
  void noRuntime();
  void openInBrowser();

  // The run sequence: the window, the browser, the first page and the
  // message loop; returns once the window is destroyed.
  void run();
  void tuneBrowser();
  // The main window's events, as the window procedure hands them over.
  win::Handlers handlers();
  // The system-menu commands.
  void toggleView();
  void reload();
  void about();

  // Failure and restart; the three that end the process never return.
  [[noreturn]] void fatal(const std::string& error);
  bool canRestart();
  [[noreturn]] void restart();
  void onProcessFailed(browser::ProcessFailure kind, int code);
  [[noreturn]] void exitProcess(int code);

  // Closing.
  void requestClose();
  void onUnsaved(const std::vector<std::string>& items);
  void finish();
  void saveWindow();
  // The end of the session: asked for (true lets it end now) and certain.
  bool onSessionEndQuery();
  void onSessionEnd();
  // A close that the browser being made cannot answer yet.
  void closeBeforeReady();

  // Page messages.
  void onMessage(const browser::Message& m);
  // The source rule the host asks before it reads a message: the server's
  // documents and the built-in pages, nothing else.
  bool acceptsSource(const std::string& source);
  // The panel's page is about to submit a form to `address`, another site,
  // and waits for the answer.
  void onFormAnnounced(const std::string& address, const std::string& source);
  // A document load starts in the main view (the program's own, or one it
  // let go on).
  void newDocument();
  // The page dropped messages past the bound.
  void onMessagesDropped(const std::string& source);
  // Which documents the host lets post, and how much.
  browser::MessagePolicy messagePolicy();
  bool trusted(const std::string& source);
  // Hands a link of the trusted document at `source` to the system, as an
  // "open" message does.
  void openLink(const std::string& address, const std::string& source);
  // Hands an address to the system after the same checks as a link; `who`
  // starts the log line ("ссылка со страницы …").
  void handOver(const std::string& address, const std::string& who);
  // Keeps foreign pages out of the windows: a navigation the user started
  // away from the document's site is handed to the system instead, a form
  // goes on only from the panel, and every window a page asks for is
  // decided here (a pop-up of the program only for the panel's own pages).
  bool onNavigationStarting(const browser::NavigationRequest& r);
  bool onNewWindow(const browser::NavigationRequest& r);
  bool onPopupNavigation(const browser::NavigationRequest& r);

  // Pages and the navigation outcome.
  void showSetup(const std::string& error, const std::string& address);
  void showOffline(const std::string& reason, const std::string& hint,
                   const std::string& address = "");
  void openApp(const std::string& url);
  void returnToLastURL();
  // Tries the server again from the offline page: where the user was, or
  // the home page.
  void retry();
  void onNavigationCompleted(const browser::Navigation& n);
  std::string home();
  // The address of the document on show when it is a page of the configured
  // server; empty otherwise, or when it cannot be read.
  std::string panelDocument();
  // The caption follows the main document: a page of another site is named
  // as such, and the panel's own title returns with the panel.
  void followDocument();
};

// The whole life of the process after the entry point has converted its
// arguments and readied the thread: the one application record, its
// folders, the log, the crash handler and start-up. The exit code.
int runProgram(const std::vector<std::string>& args, platform os);

// The path of msedge.exe from its App Paths entry, or empty (Windows).
std::string edgePath();
