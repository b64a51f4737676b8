// Start-up: the command line and its answers (--help, --version, the
// installer's --write-preset), the folders, the log and its rotation, update
// leftovers, the settings file, the single instance and the runtime check,
// with the panel opened in a browser when the runtime is missing; and
// runProgram, the life of the process between the entry point and the exit
// code.
#include <algorithm>
#include <cstdio>

#include "cmd/admin/app.h"
#include "cmd/admin/crash.h"
#include "cmd/admin/pages.h"
#include "internal/sys/files.h"
#include "internal/text/text.h"

options parseArgs(const std::vector<std::string>& args) {
  options o;
  for (const std::string& arg : args) {
    std::string_view a = text::TrimSpace(arg);
    while (!a.empty() && (a.front() == '-' || a.front() == '/')) a.remove_prefix(1);
    std::string_view key = a, value;
    if (auto eq = a.find('='); eq != std::string_view::npos) {
      key = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    std::string k = text::ToLower(key);
    if (k == "server") {
      o.server = value;
    } else if (k == "view") {
      o.view = value;
    } else if (k == "full") {
      o.view = "full";
    } else if (k == "compact") {
      o.view = "compact";
    } else if (k == "setup") {
      o.setup = true;
    } else if (k == "debug") {
      o.debug = true;
    } else if (k == "after-crash") {
      o.afterCrash = true;
    } else if (k == "write-preset") {
      o.writePreset = true;
      o.preset = value;
    } else if (k == "preset-folder") {
      o.presetFolder = value;
    } else if (k == "help" || k == "h" || k == "?") {
      o.help = true;
    } else if (k == "version") {
      o.version = true;
    }
  }
  return o;
}

std::string versionText() { return std::string(kCaption) + ", версия " + std::string(kVersion); }

std::string helpText() {
  // One option a line, its meaning after a dash: a box on Windows has no
  // columns to line the meanings up in.
  return versionText() +
         "\nПанель администрирования сервера «Тарвены» в отдельном окне.\n\n"
         "Параметры:\n"
         "--server=АДРЕС — открыть сервер по этому адресу и запомнить его\n"
         "--view=full или --view=compact — открыть полную или компактную версию панели и "
         "запомнить выбор\n"
         "--full — то же, что --view=full\n"
         "--compact — то же, что --view=compact\n"
         "--setup — начать со страницы настройки, даже если сервер уже указан\n"
         "--debug — включить инструменты разработчика\n"
         "--write-preset=АДРЕС — для установщика: записать адрес в server.txt рядом с "
         "программой для всех пользователей и закончить\n"
         "--help — показать эту справку\n"
         "--version — показать версию программы";
}

int writePreset(std::string_view address, const std::string& exeDir) {
  conf::Normalized n = conf::NormalizeServer(address);
  if (!n.ok()) return 2;
  // Written aside and renamed over, so that a reader never finds half an
  // address, and a failed write leaves the earlier preset as it was.
  const std::string path = sys::JoinPath(exeDir, "server.txt");
  const std::string part = path + ".new";
  sys::Error err = sys::WriteFileSync(
      part, "# Адрес сервера «Тарвены» для тех, у кого он ещё не указан\n" + n.server + "\n");
  if (err.ok()) err = sys::RenameReplace(part, path);
  if (!err.ok()) {
    sys::RemoveFile(part);
    return 2;
  }
  return 0;
}

paths resolvePaths(std::string_view exePath, std::string_view currentDir,
                   std::string_view settingsFolder, std::string_view dataFolder) {
  paths p;
  p.exePath = exePath;
  p.exeDir = exePath.empty() ? std::string(currentDir) : sys::DirName(exePath);
  std::string cfgBase = settingsFolder.empty() ? p.exeDir : std::string(settingsFolder);
  std::string dataBase = dataFolder.empty() ? cfgBase : std::string(dataFolder);
  p.cfgPath =
      sys::JoinPath(sys::JoinPath(sys::JoinPath(cfgBase, "Tarvena"), "Admin"), "config.json");
  p.dataDir = sys::JoinPath(sys::JoinPath(dataBase, "Tarvena"), "Admin");
  p.logPath = sys::JoinPath(p.dataDir, "admin.log");
  return p;
}

void app::findPaths() {
  files = resolvePaths(sys::ExecutablePath(), sys::CurrentDir(), os.settingsFolder, os.dataFolder);
}

bool isLeftover(std::string_view fileName, std::string_view exeName) {
  if (exeName.empty()) return false;
  std::string prefix = std::string(exeName) + ".old";
  if (fileName.size() < prefix.size()) return false;
  // Windows matches file names without regard to case; the executable may
  // also have been started under a differently cased name.
  return text::EqualFold(fileName.substr(0, prefix.size()), prefix);
}

void removeLeftovers(const std::string& exePath) {
  if (exePath.empty()) return;
  std::string dir = sys::DirName(exePath);
  std::string exeName = sys::BaseName(exePath);
  for (const std::string& name : sys::FileNames(dir)) {
    if (isLeftover(name, exeName)) sys::RemoveFile(sys::JoinPath(dir, name));
  }
}

namespace {

// Texts Go's %q would print as they are: everything but control characters,
// white space other than the plain space, and the invisible format
// characters.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c != ' ' && text::IsSpace(c)) return false;
  if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE ||
      c == 0xFFFF) {
    return false;
  }
  return true;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = text::DecodeRune(s, i);
    if (c == text::kReplacement && i - start == 1 &&
        !(s.size() - start >= 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[start]));
      out += buf;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (printable(c)) {
      out.append(s.substr(start, i - start));
    } else if (c < 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += buf;
    } else if (c < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out += '"';
  return out;
}

std::string logEntry(const sys::LocalTime& t, std::string_view message) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string entry = stamp;
  entry += message;
  if (message.empty() || message.back() != '\n') entry += '\n';
  return entry;
}

void logFile::open(const std::string& path) {
  path_ = path;
  role_ = role::undecided;
  reopen();
}

void logFile::close() {
  file_.Close();
  path_.clear();
  role_ = role::undecided;
}

void logFile::reopen() {
  file_.Open(path_);
  size_ = std::max(0LL, file_.Size());
  checkAt_ = std::max(kLogLimit, size_) + kLogSlack;
}

void logFile::takeOver() {
  role_ = role::first;
  if (file_.IsOpen()) check(kLogLimit);
}

void logFile::giveWay() { role_ = role::second; }

void logFile::write(std::string_view entry) {
  if (!file_.IsOpen()) return;
  // A page that makes the program log in a loop must not fill the disk. The
  // slack keeps a run that merely starts near the limit in the same file.
  if (size_ > checkAt_) check(kLogLimit + kLogSlack);
  if (!file_.IsOpen()) return;
  file_.Write(entry);
  size_ += static_cast<long long>(entry.size());
}

// Follows the path when it no longer names the open file (an older version
// of the program, or the user, moved the log), then moves a file past
// `limit` aside if this process may. Examined again kLogSlack further on, so
// a rename that keeps failing costs nothing per entry.
void logFile::check(long long limit) {
  if (!file_.NamedBy(path_)) reopen();
  if (role_ != role::second && file_.Size() > limit) {
    // Windows renames no open file. A failed rename leaves the program
    // appending to the large file.
    file_.Close();
    sys::RenameReplace(path_, path_ + ".old");
    reopen();
  }
  size_ = std::max(0LL, file_.Size());
  checkAt_ = std::max(kLogLimit, size_) + kLogSlack;
}

std::string capped(std::string_view s) {
  constexpr std::size_t kMax = 200;
  if (text::RuneCount(s) <= kMax) return std::string(s);
  return std::string(text::FirstRunes(s, kMax)) + "\u2026";
}

void app::logLine(std::string_view message) {
  if (os.log && os.log->isOpen()) os.log->write(logEntry(sys::Now(), message));
}

void app::openLog() {
  // Not moved aside here: whether this process may do that is known only
  // once it has met the single-instance mutex (startUp).
  if (!os.log) return;
  os.log->close();
  if (sys::CreateDirs(files.dataDir).ok()) os.log->open(files.logPath);
}

void app::saveConfig() {
  if (keepBadConfig) {
    // The file that could not be read may still hold the user's server: it
    // is never replaced before it is kept aside, and the next save tries
    // again. A file that has gone meanwhile needs no keeping.
    sys::Error err = sys::RenameReplace(files.cfgPath, files.cfgPath + ".bad");
    if (!err.ok() && !sys::Missing(files.cfgPath)) {
      logLine("настройки не сохранены: прежний файл не удалось оставить как config.json.bad (" +
              describe(err) + ")");
      return;
    }
    keepBadConfig = false;
  }
  // A server fixed by policy is the run's, never the user's: the file keeps
  // the user's own, so that it returns once the policy is lifted.
  conf::Config saved = cfg;
  if (!fixedServer.empty()) saved.Server = ownServer;
  if (sys::Error err = saved.Save(files.cfgPath); !err.ok()) {
    logLine("настройки не сохранены: " + describe(err));
  }
}

void app::loadConfig() {
  conf::LoadResult loaded = conf::Load(files.cfgPath);
  if (!loaded.ok()) {
    keepBadConfig = true;
    logLine("настройки не прочитаны (" + (loaded.file.ok() ? loaded.error : describe(loaded.file)) +
            ") — начинаем с чистых, прежний файл останется как config.json.bad");
  }
  conf::Config c = loaded.cfg;
  ownServer = c.Server;
  if (!c.Server.empty()) serverSource = "настроек";
  bool save = false;
  if (!fixedServer.empty()) {
    // The administrator's server: neither the command line nor the preset
    // may change it, and the command line's is not even judged.
    if (!opt.server.empty()) {
      logLine("адрес из командной строки не взят: сервер закреплён политикой администратора");
    }
    c.Server = fixedServer;
    serverSource = "политики " + fixedBy;
  } else if (!opt.server.empty()) {
    conf::Normalized n = conf::NormalizeServer(opt.server);
    if (!n.ok()) {
      logLine("адрес из командной строки не подошёл: " + n.error);
      rejectedServer = n.error;
    } else {
      c.Server = n.server;
      serverSource = "командной строки";
      save = true;
    }
  }
  if (!opt.view.empty()) {
    c.View = conf::ParseView(opt.view);
    save = true;
  }
  if (c.Server.empty()) {
    std::string presetPath = sys::JoinPath(files.exeDir, "server.txt");
    std::string preset = conf::ReadServerFile(presetPath);
    // The program's folder is often the Downloads folder, where a web page
    // can drop a file of its own; an administrator's file carries no mark.
    if (std::string mark = sys::DownloadMark(presetPath); !preset.empty() && !mark.empty()) {
      logLine("файл server.txt скачан из интернета (" + capped(mark) + ") — не используется");
      preset.clear();
    }
    if (!preset.empty()) {
      c.Server = preset;
      serverSource = "server.txt";
      save = true;
    }
  }
  cfg = c;
  if (save) saveConfig();
}

std::string app::startLine() {
  // Where the server came from tells whoever reads the log what is in force.
  std::string line = "запуск " + std::string(kVersion) + ", сервер " + quote(cfg.Server) +
                     ", вид " + std::string(conf::ViewName(cfg.View));
  if (!serverSource.empty()) line += ", адрес из " + serverSource;
  return line;
}

namespace {

std::string noRuntimeText() {
  return "Для работы программы нужен компонент Microsoft Edge WebView2. Он есть в Windows 11 и "
         "ставится с обновлениями Windows 10, но на этом компьютере его нет.\n\n«Да» — открыть "
         "страницу загрузки WebView2 (установка занимает минуту, права администратора не нужны). "
         "После установки запустите «" +
         std::string(kCaption) + "» снова.\n«Нет» — открыть «Тарвену» в браузере.";
}
constexpr std::string_view kNoServerText =
    "Адрес сервера «Тарвены» ещё не указан. Узнайте его у администратора и откройте в браузере.";
constexpr std::string_view kDownloadURL =
    "https://developer.microsoft.com/microsoft-edge/webview2/#download-section";

// A second start waits this long for the first instance's window.
constexpr int kLooks = 30;
constexpr std::uint32_t kLookInterval = 100;  // ms

}  // namespace

int app::startUp() {
  ui().SetDPIAware();

  if (ui().ActivateOtherInstance(kWindowClass)) {
    if (os.log) os.log->giveWay();
    return 0;
  }
  sys::MutexResult m = os.createMutex(kMutexName);
  if (m.alreadyExists) {
    if (os.log) os.log->giveWay();
    // Our own handle goes with `m`: kept, it would keep the name alive for a
    // third start after the first instance has gone.
    m.mutex.Close();
    for (int i = 0; i < kLooks; ++i) {
      if (ui().ActivateOtherInstance(kWindowClass)) break;
      os.sleep(kLookInterval);
    }
    return 0;
  }
  // Not held when the mutex could not be made: no protection, no message,
  // and this process counts as the only one all the same.
  mutex = std::move(m.mutex);
  if (os.log) os.log->takeOver();
  if (os.holdingMutex) os.holdingMutex();

  removeLeftovers(files.exePath);
  // Before the settings, which a wrong policy must leave untouched.
  if (!applyPolicies()) {
    mutex.Close();
    return 1;
  }
  loadConfig();
  logLine(startLine());

  if (!rejectedServer.empty()) reportRejectedServer();

  browser::RuntimeQuery rt = os.queryRuntime();
  if (!rt.error.empty() || rt.version.empty()) {
    std::string reason = !rt.error.empty()
                             ? rt.error
                             : "нет установленной среды выполнения версии " +
                                   std::string(browser::kMinRuntimeVersion) + " или новее";
    logLine(os.engineShortName + " не найден: " + reason);
    noRuntime();
    mutex.Close();
    return 0;
  }
  runtime = rt.version;
  token = randomToken();
  run();
  mutex.Close();
  return 0;
}

void app::noRuntime() {
  win::Answer answer = ui().MessageBox(0, kCaption, noRuntimeText(),
                                       {win::BoxIcon::Warning, win::BoxButtons::YesNoCancel});
  if (answer == win::Answer::Yes) {
    ui().OpenURL(kDownloadURL);
  } else if (answer == win::Answer::No) {
    openInBrowser();
  }
}

bool app::answerCommandLine() {
  if (!opt.help && !opt.version) return false;
  // Help names the version too, so it wins when both are asked for.
  const std::string answer = opt.help ? helpText() : versionText();
  if (os.print) {
    os.print(answer + "\n");
  } else {
    ui().MessageBox(0, kAboutTitle, answer, {win::BoxIcon::Information});
  }
  return true;
}

void app::reportRejectedServer() {
  const std::string text = "Адрес сервера из командной строки не подошёл: «" + opt.server + "»\n" +
                           rejectedServer +
                           ".\n\nАдрес не запомнен, программа запускается без него.";
  if (os.printError) os.printError(text + "\n");
  ui().MessageBox(0, kCaption, text, {win::BoxIcon::Warning});
}

void app::openInBrowser() {
  if (cfg.Server.empty()) {
    ui().MessageBox(0, kCaption, kNoServerText, {win::BoxIcon::Information});
    return;
  }
  std::string home = conf::StartURL(cfg.Server, cfg.View);
  std::string edge = os.edgePath ? os.edgePath() : std::string();
  if (!edge.empty() && ui().Run(edge, "--app=\"" + home + "\"", "").ok()) return;
  ui().OpenURL(home);
}

int runProgram(const std::vector<std::string>& args, platform os) {
  // Alive until the process ends, whichever way it ends.
  static app a;
  a.os = std::move(os);
  a.opt = parseArgs(args);
  a.ui().SetWords(kWords);
  browser::SetWords(kBrowserWords);
  if (a.answerCommandLine()) return 0;
  a.findPaths();
  if (a.opt.writePreset) {
    return writePreset(a.opt.preset,
                       a.opt.presetFolder.empty() ? a.files.exeDir : a.opt.presetFolder);
  }
  a.openLog();
  installCrashHandler(a.files.logPath, a.os.log, &a.mutex, a.os.desktop);
  try {
    return a.startUp();
  } catch (...) {
    reportCurrentExceptionAndExit();
  }
}
