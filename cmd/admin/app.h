// The application: its record (the settings, the window and its browser,
// the page on show, what pages post, closing, failure and restart) and its
// start-up (the command line, the folders, the log, the single instance,
// update leftovers, the settings glue and the runtime check), with the
// tables of its menu commands and page messages. Everything here is
// portable; the system comes in through `platform`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/admin/pages.h"
#include "cmd/admin/policy.h"
#include "internal/browser/host.h"
#include "internal/conf/conf.h"
#include "internal/sys/process.h"
#include "internal/win/win.h"

// The program's version text.
inline constexpr std::string_view kVersion = "1.0.0";
// Window caption and the title of every message box but the About box.
inline constexpr std::string_view kCaption = "Тарвена: Админка";
// The title of the About box, and of the boxes that answer --help and
// --version where nothing can be printed.
inline constexpr std::string_view kAboutTitle = "О программе";
inline constexpr std::string_view kWindowClass = "TarvenaAdminWindow";
inline constexpr std::string_view kMutexName = "Local\\Tarvena.Admin";
// The window layer's own words: the buttons of a box and the window menu's
// button where the system has none of its own.
inline const win::Words kWords{"ОК", "Да", "Нет", "Отмена", "Меню"};
// The browser host's own words: its errors of its own making, a system
// error without the system's text, the box that asks where a download goes,
// and the find bar it draws on Linux.
inline const browser::Words kBrowserWords{"встроенный браузер ещё не создан",
                                          "документа ещё нет",
                                          "встроенному браузеру не дано окно",
                                          "не удалось подключить обработчик сообщений страниц",
                                          "системная ошибка",
                                          "Сохранить файл",
                                          "Сохранить",
                                          "Отмена",
                                          "Найти на странице",
                                          "Предыдущее совпадение",
                                          "Следующее совпадение",
                                          "Закрыть"};
// The theme's background colours: the window's, the browser's before a page
// has drawn, and the built-in pages' canvas (their style sheets hold copies,
// which a test holds equal to these).
inline constexpr win::Colour kDarkBackground = 0x12140F;   // RGB(15, 20, 18)
inline constexpr win::Colour kLightBackground = 0xF1F5F2;  // RGB(242, 245, 241)
// Lets every page post through window.external.invoke as well: the first
// document script, before the bridge.
inline constexpr std::string_view kExternalScript =
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";
// The window menu's commands, by their ids; menuCommands() says what each is.
inline constexpr win::Command kCmdServer = 0x1010;
inline constexpr win::Command kCmdView = 0x1020;
inline constexpr win::Command kCmdReload = 0x1030;
inline constexpr win::Command kCmdAbout = 0x1040;
// The keys that reload the page in the browser engine of Windows: F5 and
// Ctrl+R, the same with Ctrl or Shift (the engine's reloads past its
// cache), and a keyboard's own reload key. Each would throw away the
// panel's work, so the program takes them all and runs its reload, which
// asks the page first. Named as the window menu writes keys (GDK's key
// names); the first is the one the menu shows.
struct reloadKey {
  std::uint32_t key;  // Windows' virtual-key code
  bool ctrl, shift;
  std::string_view name;
};
inline constexpr reloadKey kReloadKeys[] = {
    {0x74, false, false, "F5"},         {0x74, true, false, "Ctrl+F5"},
    {0x74, false, true, "Shift+F5"},    {0x52, true, false, "Ctrl+R"},
    {0x52, true, true, "Ctrl+Shift+R"}, {0xA8, false, false, "Reload"},
};
// Whether a key the engine reports is one of them, pressed without Alt.
bool isReloadKey(const browser::KeyPress& k);
// The timer that ends the wait for the page's answer to a close, or to a
// command that asks first.
inline constexpr std::uintptr_t kCloseTimer = 1;
inline constexpr std::uint32_t kCloseTimeout = 1500;  // ms
// The timer that bounds the making of the browser, up to its first page.
inline constexpr std::uintptr_t kCreationTimer = 2;
inline constexpr std::uint32_t kCreationTimeout = 60000;  // ms
// The timer that ends a program whose window was closed before its browser
// was made, and how long after the close.
inline constexpr std::uintptr_t kEarlyCloseTimer = 3;
inline constexpr std::uint32_t kEarlyCloseTimeout = 5000;  // ms
// The timer that bounds the wait for a failed browser's processes to end
// before the relaunch, and how long it waits.
inline constexpr std::uintptr_t kExitWaitTimer = 4;
inline constexpr std::uint32_t kExitWait = 2000;  // ms
// Attempts to make the browser, in all, and the pause between two.
inline constexpr int kCreationAttempts = 3;
inline constexpr std::uint32_t kCreationRetryDelay = 500;  // ms
// The timer that ends the wait for a download after an aborted navigation.
inline constexpr std::uintptr_t kDownloadTimer = 5;
inline constexpr std::uint32_t kDownloadWait = 400;  // ms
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
  // --preset-folder=FOLDER: where that preset goes instead of beside the
  // program. The installer runs its own copy of the program from a folder
  // no user can write to, and names the install folder here.
  std::string presetFolder{};
  // --help and --version: the run answers and ends at once.
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program's name; never fails, ignores what it
// does not know.
options parseArgs(const std::vector<std::string>& args);

// The answers to --version and --help, as printed or shown in a box.
std::string versionText();
std::string helpText();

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
// The system's text for its error number, or the number when it has none.
std::string systemText(std::uint32_t code);
// Why the window layer could not do something, in the log's words.
std::string describe(const win::Failure& f);

// A text that a page controls, cut for the log: at most 200 characters, then
// "…".
std::string capped(std::string_view s);

// What the program asks of the system besides files and the log: the
// desktop, the browser, the single-instance mutex, sleeping and a browser
// to open the panel in when the runtime is missing. The entry point hands in the running system's;
// unit tests recording fakes.
struct platform {
  win::Desktop* desktop = nullptr;
  std::function<browser::RuntimeQuery()> queryRuntime;
  std::function<std::unique_ptr<browser::BrowserHost>()> newBrowser;
  std::function<sys::MutexResult(std::string_view name)> createMutex;
  std::function<void(std::uint32_t ms)> sleep;
  // A browser with an app mode (Microsoft Edge on Windows), or empty.
  std::function<std::string()> edgePath;
  std::function<std::int64_t()> now;  // monotonic nanoseconds
  // A fresh key for each built-in page the program shows; left empty, the
  // system's random source makes one.
  std::function<std::string()> newKey;
  // Ends the process with the exit code; never returns to the program (a
  // test's may throw instead, to get back to the test).
  std::function<void(int code)> exit;
  // Called once this process holds the single-instance mutex; the test
  // build of the program injects its failures there.
  std::function<void()> holdingMutex;
  // Who gets links and programs, as the log names it after "отдана"
  // ("отдана Windows", "отдана системе").
  std::string systemName = "Windows";
  // The system as the panel's pages read it in TarvenaDesktop.platform.
  std::string platformName = "windows";
  // The browser engine that runs, as the About box and the failure boxes
  // name it, and as the log names it for short.
  std::string engineName = "Microsoft Edge WebView2";
  std::string engineShortName = "WebView2";
  // How the window menu, and «Адрес сервера…» in it, is reached, as the
  // setup page tells the user; empty where the page's own words hold (a
  // right click on the window title, on Windows).
  std::string menuPlace;
  // The user's languages for the engine, most wanted first; empty where the
  // system tells the engine itself (Windows), or where the user's locale
  // names none, so the engine keeps its own default.
  std::vector<std::string> languages;
  // The user's folders for settings (roaming on Windows) and for the log
  // and the browser profile (local); "Tarvena\Admin" goes below each. Empty
  // when the system names none: the program's own folder stands in.
  std::string settingsFolder;
  std::string dataFolder;
  // The program's log; openLog opens it once the folders are known. Each
  // record gets one of its own, closed when the last holder goes (a test's
  // with its application record).
  std::shared_ptr<logFile> log = std::make_shared<logFile>();
  // The program's standard output and standard error, where someone who
  // started it can read them (a terminal, a script). Left empty where the
  // program has none, as a Windows window program has not: what it would
  // print it shows in a box instead.
  std::function<void(std::string_view text)> print;
  std::function<void(std::string_view text)> printError;
  // Where the administrator's policies are kept, as the system finds them:
  // the machine's registry key and the user's on Windows, the policy file
  // on Linux. Left empty, there are none. Reading never writes anything.
  std::function<std::vector<policyStore>()> policies;
};

struct menuCommand;

// A close under way, or a command that asks first; closing.cpp keeps it.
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
  // What goes on once the page has nothing unsaved, the user has said Yes,
  // or the wait is over: the menu command that asked, or the close (null);
  // meaningful while `asked` is set.
  const menuCommand* waiting = nullptr;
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
  // The latest top-level navigation let through, by the identity its start
  // reported (0: none yet), and whether its completion has been acted on.
  // A completion of any other navigation belongs to one that was replaced.
  std::uint64_t current = 0;
  bool currentDone = false;
  // The program asked for a page whose start has not been reported yet:
  // every completion until then is of a navigation it replaced.
  bool ownPending = false;
  // The addresses the latest navigation went to: where it started and where
  // its redirects led.
  std::vector<std::string> currentURLs;
  // The latest navigation ended aborted with no answer from the server,
  // which is how one that turns into a download ends too: until the
  // download's start or kDownloadTimer, the outage waits here.
  bool awaitingDownload = false;
  std::uint64_t awaited = 0;
  conf::NetError aborted;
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

// What the user did lately, as far as the program may believe it, and what
// the pages have been handed over on the user's behalf; navigation.cpp keeps
// it.
struct userState {
  // Presses of a pointer button or a key in the panel's top document, as
  // its bridge reports them, and when the latest came (monotonic
  // nanoseconds).
  std::uint64_t presses = 0;
  std::int64_t lastPress = 0;
  // The count of presses when a page other than the panel last had an
  // address handed over; none yet when empty. One press, one hand-over.
  std::optional<std::uint64_t> spent;
  // The documents whose refused hand-overs are logged already (their window
  // and address), the latest few.
  std::vector<std::pair<std::uint64_t, std::string>> told;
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

// The user's answers to the pages' requests for permissions, kept for the
// run; permissions.cpp keeps them.
struct permissionState {
  struct answer {
    std::string site;  // "scheme://host:port" of the page that asked
    browser::Permission kind;
    bool granted;
  };
  std::vector<answer> answers;
};

// The restart guard's memory; failure.cpp keeps it.
struct restartState {
  // When the page's renderer last died (monotonic nanoseconds), the latest
  // few.
  std::vector<std::int64_t> renderFailures;
  // A relaunch waits for the failed browser's processes to end.
  bool awaitingExit = false;
};

struct app {
  platform os;
  options opt;
  conf::Config cfg;
  paths files;
  // The settings file could not be read: it is kept as "config.json.bad"
  // before the first save replaces it, and no save replaces it until then.
  bool keepBadConfig = false;
  // Why the command line's server address was rejected; empty when it was
  // taken or none was given.
  std::string rejectedServer;
  // The server an administrator's policy fixes (normal form) and where the
  // policy is kept; empty when none does. It is `cfg.Server` for the run,
  // and never saved: `ownServer` is what the settings file keeps instead.
  std::string fixedServer;
  std::string fixedBy;
  std::string ownServer;
  // Where this run's server came from, as the start line names it after
  // "адрес из" ("настроек", "server.txt"); empty when there is none.
  std::string serverSource;
  std::string runtime;       // the browser runtime's version
  std::int64_t started = 0;  // monotonic nanoseconds
  sys::NamedMutex mutex;
  // The key that the built-in page on show sends with its commands: new at
  // every load of one, so it belongs to the document the program loaded and
  // to no other (not even one at the same address).
  std::string token;

  // The window and its browser (run.cpp, wndproc.cpp).
  win::Handle hwnd = 0;
  std::unique_ptr<browser::BrowserHost> browser;
  bool ready = false;      // the browser is made: its events and pages count
  bool restoring = false;  // the saved placement is being put back
  bool firstPage = false;  // the first page was asked for
  bool dark = false;       // the system's apps use the dark theme

  closeState closing;
  navState nav;
  userState user;
  messageState messages;
  restartState restarts;
  permissionState permissions;

  win::Desktop& ui() { return *os.desktop; }

  void findPaths();
  void openLog();
  // Writes an entry to the log; before openLog, or when the log could not be
  // opened, the entry goes nowhere.
  void logLine(std::string_view message);
  // Reads and judges the administrator's policies before the settings: a
  // wrong one is shown, logged and ends the start-up (false).
  bool applyPolicies();
  void loadConfig();
  void saveConfig();
  // The start line: version, server and where it came from, view.
  std::string startLine();
  // From the DPI awareness on: the single instance, leftovers, settings, the
  // start line, the runtime check and the token. The exit code.
  int startUp();
  void noRuntime();
  void openInBrowser();
  // The command line asked for --help or --version: the answer, printed or
  // in a box, before any window, lock or log. Whether it did.
  bool answerCommandLine();
  // Tells the user that the command line's server was not taken.
  void reportRejectedServer();

  // The run sequence: the window, the browser, the first page and the
  // message loop; returns once the window is destroyed.
  void run();
  void tuneBrowser();
  // The first page, once the document scripts are in place.
  void showFirstPage();
  // The main window's events, as the window procedure hands them over.
  win::Handlers handlers();
  // The browser's events, as the host hands them over, each with the
  // program's answer.
  browser::Events browserEvents();
  // A key the browser engine would act on itself: whether the program takes
  // it (the reload keys, which ask the panel first).
  bool onAcceleratorKey(const browser::KeyPress& key);
  // The window menu, built from the commands' rows, and its commands.
  void addMenu();
  // Puts the menu's check marks where the commands' rows say they are now.
  void showMenuChecks();
  void toggleView();
  void reload();
  void about();

  // Failure and restart; the three that end the process never return.
  [[noreturn]] void fatal(const std::string& error);
  bool canRestart();
  [[noreturn]] void restart();
  void onProcessFailed(browser::ProcessFailure kind, int code);
  // Whether and when a failed attempt to make the browser is tried again.
  browser::CreationAnswer onCreationFailed(const browser::CreationFailure& f);
  // The browser failed: its browsers are closed and the relaunch waits,
  // bounded, for its processes to end and free the profile.
  void relaunchAfterBrowserExit();
  // The timers of the browser's making and of its end.
  void onBrowserTimer(std::uintptr_t id);
  [[noreturn]] void exitProcess(int code);

  // Closing.
  void requestClose();
  // Asks the panel page for unsaved work before the menu command leaves it
  // (null: before the window closes); the built-in pages have nothing to
  // lose and it goes on at once. Ignored while the page is asked already or
  // its question is on show.
  void askFirst(const menuCommand* command);
  // The page's answer, or the end of the wait: what was asked for goes on.
  void goOn();
  // Runs the command (null: the close) without asking.
  void leavePage(const menuCommand* command);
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
  bool onTopNavigation(const browser::NavigationRequest& r);
  bool onNewWindow(const browser::NavigationRequest& r);
  bool onPopupNavigation(const browser::NavigationRequest& r);
  // A pop-up shows the server's pages, or the empty page that one of them
  // opened, and nothing else: false closes it.
  bool onPopupDocument(const browser::PopupDocument& d);
  // A page asks for a permission: the server's pages get the user's answer,
  // asked once per site and kind in a run; any other page is refused.
  bool onPermissionRequested(const browser::PermissionRequest& r);
  // The user pressed a pointer button or a key in the document at `source`.
  void notePress(const std::string& source);
  // The user's latest press in the panel's top document was just now.
  bool pressedLately();
  // Hands an address over for a page other than the panel's: only when the
  // user started it, and at most once per press of the user's.
  void userHandOver(const browser::NavigationRequest& r, const std::string& who);

  // Pages and the navigation outcome.
  void showSetup(const std::string& error, const std::string& address);
  void showOffline(const std::string& reason, const std::string& hint,
                   const std::string& address = "");
  // A new key for the built-in page about to be shown: the page the program
  // loaded before can give no more commands.
  void freshKey();
  void openApp(const std::string& url);
  void returnToLastURL();
  // Tries the server again from the offline page: where the user was, or
  // the home page.
  void retry();
  void onNavigationCompleted(const browser::Navigation& n);
  void onDownloadStarting(const std::string& url);
  // Whether a download may begin: only the user's own.
  bool onDownloadRequested(const browser::DownloadRequest& d);
  // The wait for a download ended without one: the outage it looked like.
  void downloadWaitOver();
  void outage(const conf::NetError& e);
  // Whether a completion is of the latest top-level navigation, and not one
  // already acted on.
  bool latestNavigation(const browser::Navigation& n);
  // The program's own pages: the start they cause replaces any under way.
  void navigate(const std::string& url);
  void showPage(const std::string& html);
  std::string home();
  // The address of the document on show when it is a page of the configured
  // server; empty otherwise, or when it cannot be read.
  std::string panelDocument();
  // The caption follows the main document: a page of another site is named
  // as such, and the panel's own title returns with the panel.
  void followDocument();
};

// One command of the window menu. The menu is built from these rows, in
// their order after a separator, and a command is run by its row.
struct menuCommand {
  win::Command id;
  std::string_view words;
  void (*run)(app& a);
  // Whether the item shows a check mark now; none for a plain command.
  bool (*checked)(const app& a) = nullptr;
  // Whether the command may run now; none for always. A command that may
  // not is ignored when it comes.
  bool (*enabled)(const app& a) = nullptr;
  // The command leaves the panel's page: the page is asked for unsaved work
  // before it runs, as a close asks.
  bool asksFirst = false;
};
// The window menu's commands, top to bottom.
std::span<const menuCommand> menuCommands();
// The row of a command; null for none.
const menuCommand* menuCommandOf(win::Command id);

// What a page message needs before it counts.
enum class messageNeed {
  // Nothing: it harms nothing, or what it runs judges its source itself.
  nothing,
  // A page of the configured server; from anywhere else it is logged and
  // dropped.
  trustedSource,
  // The key of the built-in page's load; without it it is logged and
  // dropped.
  token,
};
// One message that pages post, by its type (matched exactly).
struct pageMessage {
  std::string_view type;
  messageNeed need;
  // Counts only while the panel is on show; otherwise it is dropped unread.
  bool panelOnly = false;
  void (*run)(app& a, const hostMessage& m, const std::string& source) = nullptr;
};
// The messages the program reads, in the order their rows are written.
std::span<const pageMessage> pageMessages();
// What a message of `type` needs: its row's need, and the key for a type no
// row names (a command the program does not know, which then does nothing).
messageNeed messageNeeds(std::string_view type);

// The whole life of the process after the entry point has converted its
// arguments and readied the thread: the one application record, its
// folders, the log, the crash handler and start-up. The exit code.
int runProgram(const std::vector<std::string>& args, platform os);

// The user's languages as BCP 47 tags ("ru-RU") from the POSIX locale
// variables, read through getenv: LANGUAGE's list, else the one locale of
// LC_ALL, LC_MESSAGES or LANG. "C" and "POSIX" name no language.
std::vector<std::string> userLanguages(const std::function<std::string(const char*)>& getenv);
