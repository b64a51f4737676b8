// Helpers of the black-box tests that run the real executable under Wine:
// one run of the program in a folder of its own, its message boxes, its log
// and the registry values a case sets.
#pragma once

#include "internal/win/win32.h"
#include <shellapi.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/sys/files.h"
#include "internal/sys/process.h"
#include "internal/sys/wine_path.h"
#include "internal/text/text.h"

namespace admintest {

using sys::JoinPath;

// Converts UTF-8 to UTF-16 and copies it unit by unit. This loses nothing because wchar_t is 16
// bits wide on Windows; a surrogate pair stays two units.
inline std::wstring wide(std::string_view s) {
  std::u16string w = text::ToUTF16(s);
  return std::wstring(w.begin(), w.end());
}

// The cast relies on that same 16-bit wchar_t. The string must end in a null.
inline std::string narrow(const wchar_t* s) {
  return text::FromUTF16(reinterpret_cast<const char16_t*>(s));
}

inline std::string windowsPath(const std::string& p) { return sys::WindowsPathFromHost(p); }

// An unset variable is recorded as a test failure, but EXPECT does not stop the caller, which
// still gets a converted empty path.
inline std::string envPath(const char* name) {
  std::string v = sys::Getenv(name);
  EXPECT_FALSE(v.empty()) << name << " is not set";
  return windowsPath(v);
}

// Waits while still dispatching this thread's messages. Each wait ends after 10 ms or as soon as
// input arrives, so the deadline is checked often. The unsigned tick difference stays right when
// GetTickCount wraps.
inline void pumpFor(DWORD ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
}

// A null hwnd marks the empty record that nextBox() returns when it finds no box.
struct box {
  HWND hwnd = nullptr;
  std::string title, text;
  HWND owner = nullptr;
  std::vector<int> buttons;  // the visible ones, by answer code
};

// One run of the program in a folder of its own.
class Program {
 public:
  // `exe` is copied to <root>\exe\TarvenaAdmin.exe.
  Program(const std::string& name, const std::string& exe) {
    root = JoinPath(windowsPath(sys::Getenv("TARVENA_TEST_TMP")), name);
    // Clears what an earlier run under the same name left, so its log and recorded commands are
    // not read as this run's.
    wipe(root);
    exeDir = JoinPath(root, "exe");
    appData = JoinPath(root, "Roaming");
    localAppData = JoinPath(root, "Local");
    for (const auto& d : {exeDir, appData, localAppData}) EXPECT_TRUE(sys::CreateDirs(d).ok());
    exePath = JoinPath(exeDir, "TarvenaAdmin.exe");
    EXPECT_TRUE(CopyFileW(wide(exe).c_str(), wide(exePath).c_str(), FALSE)) << exe;
    // Entries here replace inherited variables, and an empty value removes one. They are read in
    // start(), so a case can change them until then.
    env["AppData"] = appData;
    env["LocalAppData"] = localAppData;
    env["TARVENA_RECORD_FILE"] = recordFile();
  }
  // A program still running is ended with code 99. The folder stays until the next run of that
  // name wipes it.
  ~Program() {
    if (process != nullptr) {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 99);
      CloseHandle(process);
    }
  }

  static void wipe(const std::string& dir) {
    // The shell expects a list of paths closed by an extra null: one is appended here, and c_str()
    // supplies the other.
    std::wstring from = wide(dir) + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }

  std::string logPath() const { return JoinPath(dataDir(), "admin.log"); }
  std::string dataDir() const { return JoinPath(JoinPath(localAppData, "Tarvena"), "Admin"); }
  std::string cfgPath() const {
    return JoinPath(JoinPath(JoinPath(appData, "Tarvena"), "Admin"), "config.json");
  }
  std::string recordFile() const { return JoinPath(root, "commands.txt"); }

  void start(const std::string& args = "") {
    std::wstring block;
    // The inherited environment without what this run sets or removes.
    wchar_t* inherited = GetEnvironmentStringsW();
    for (const wchar_t* p = inherited; *p != 0; p += wcslen(p) + 1) {
      std::string entry = narrow(p);
      // The search for '=' begins at index 1 because Windows keeps entries whose names start with
      // that sign: "=C:=C:\dir" yields the name "=C:".
      std::string name = entry.substr(0, entry.find('=', 1));
      bool overridden = false;
      // Windows variable names ignore case, so an inherited APPDATA must give way to AppData here
      // rather than appear twice.
      for (const auto& [k, v] : env) overridden |= text::EqualFold(k, name);
      if (!overridden) block += std::wstring(p) + L'\0';
    }
    FreeEnvironmentStringsW(inherited);
    for (const auto& [k, v] : env) {
      if (!v.empty()) block += wide(k + "=" + v) + L'\0';
    }
    // Each entry ends in its own null; this further one ends the whole block.
    block += L'\0';
    // CreateProcessW takes the executable from the quoted first word and may write into the
    // buffer, hence a mutable string. The arguments are passed as given, so the caller quotes any
    // that contain spaces.
    std::wstring cmd = L"\"" + wide(exePath) + L"\" " + wide(args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, block.data(), wide(root).c_str(), &si,
                               &pi));
    CloseHandle(pi.hThread);
    // The open handle lets wait() read the exit code after the program has ended, and keeps
    // Windows from reusing the pid that nextBox() matches.
    process = pi.hProcess;
    pid = pi.dwProcessId;
    started = GetTickCount();
  }

  // The exit code, or -1 when the program has not ended within the time.
  int wait(DWORD ms = 30000) {
    DWORD start = GetTickCount();
    while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      if (GetTickCount() - start > ms) return -1;
      pumpFor(20);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // Counted from start(), not from this call, and left unchanged when the wait times out.
    elapsed = GetTickCount() - started;
    return static_cast<int>(code);
  }

  // The next message box of the program; an empty record when none shows up
  // in time or the program ends first.
  box nextBox(DWORD ms = 30000) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
      // The callback has to be a plain function pointer, so it cannot capture; the pid and the
      // result travel through its LPARAM.
      struct search {
        DWORD pid;
        HWND found;
      } s{pid, nullptr};
      EnumWindows(
          [](HWND h, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            wchar_t cls[32] = {};
            GetClassNameW(h, cls, 32);
            // Message boxes have the standard dialog class #32770. The pid keeps out boxes of
            // other processes.
            if (owner == s->pid && IsWindowVisible(h) && wcscmp(cls, L"#32770") == 0) {
              s->found = h;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&s));
      if (s.found != nullptr) {
        box b;
        b.hwnd = s.found;
        wchar_t buf[2048] = {};
        GetWindowTextW(s.found, buf, 2048);
        b.title = narrow(buf);
        // Cleared so that the title cannot pass for the text if the next read fills in nothing.
        buf[0] = 0;
        GetDlgItemTextW(s.found, 0xFFFF, buf, 2048);
        b.text = narrow(buf);
        b.owner = GetWindow(s.found, GW_OWNER);
        // The buttons come out in the order of this list, not as laid out on screen: a Yes/No box
        // gives {IDYES, IDNO}.
        for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
          HWND button = GetDlgItem(s.found, id);
          if (button != nullptr && IsWindowVisible(button)) b.buttons.push_back(id);
        }
        return b;
      }
      // Checked only after a scan has found nothing, so an ended program is not waited for until
      // the deadline.
      if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return {};
      pumpFor(50);
    }
    return {};
  }

  // Presses a button (0: closes the box) and waits until the box is gone,
  // so that the next box found is a new one.
  static void answer(const box& b, int id) {
    if (id == 0) {
      PostMessageW(b.hwnd, WM_CLOSE, 0, 0);
    } else {
      // Posted, not sent, so the test does not block while the program handles the answer.
      PostMessageW(b.hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
    }
    // Gives up after 10 seconds without reporting a failure.
    for (DWORD start = GetTickCount(); IsWindow(b.hwnd) && GetTickCount() - start < 10000;) {
      pumpFor(20);
    }
  }

  std::string root, exeDir, appData, localAppData, exePath;
  std::map<std::string, std::string> env;
  HANDLE process = nullptr;
  DWORD pid = 0, started = 0, elapsed = 0;
};

// The log's messages without their date and time; entries that span lines
// stay whole.
inline std::vector<std::string> logMessages(const std::string& path) {
  std::vector<std::string> out;
  std::string data = sys::ReadFile(path).data;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    if (nl == std::string::npos) nl = data.size();
    std::string line = data.substr(pos, nl - pos);
    // Matches a prefix such as "2024/01/02 15:04:05 ", which is 20 characters long, so the message
    // starts at index 20.
    bool entry =
        line.size() >= 20 && line[4] == '/' && line[7] == '/' && line[13] == ':' && line[19] == ' ';
    // A first line without the prefix starts an item of its own, since there is none yet to
    // extend.
    if (entry || out.empty()) {
      out.push_back(entry ? line.substr(20) : line);
    } else {
      out.back() += "\n" + line;
    }
    pos = nl + 1;
  }
  return out;
}

inline std::vector<std::string> recorded(const Program& p) {
  std::vector<std::string> lines;
  std::string data = sys::ReadFile(p.recordFile()).data;
  for (std::size_t pos = 0; pos < data.size();) {
    std::size_t nl = data.find('\n', pos);
    // Without a final newline nl is npos, and substr cuts the huge count down to the rest of the
    // data.
    lines.push_back(data.substr(pos, nl - pos));
    pos = nl == std::string::npos ? data.size() : nl + 1;
  }
  return lines;
}

// Registry values that the cases set, put back afterwards.
class RegistryGuard {
 public:
  void set(HKEY root, const std::wstring& key, const std::wstring& name, const std::string& value,
           REGSAM view = 0) {
    // Recorded before anything is written. If the key or value is missing, existed stays false and
    // the destructor deletes the value.
    saved_.push_back({root, key, name, view});
    HKEY k = nullptr;
    auto& s = saved_.back();
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &k) == ERROR_SUCCESS) {
      DWORD size = sizeof s.data;
      // An empty name stands for the key's default value, which the registry calls address with a
      // null name.
      s.existed = RegQueryValueExW(k, name.empty() ? nullptr : name.c_str(), nullptr, &s.type,
                                   s.data, &size) == ERROR_SUCCESS;
      s.size = size;
      RegCloseKey(k);
    }
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    std::wstring v = wide(value);
    // The size is in bytes and includes the closing null: "abc" takes (3 + 1) * 2 = 8.
    RegSetValueExW(k, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  ~RegistryGuard() {
    // Undone last to first: if a case sets one value twice, the second record holds the first test
    // value, and the original must be written last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      HKEY k = nullptr;
      if (RegOpenKeyExW(it->root, it->key.c_str(), 0, KEY_SET_VALUE | it->view, &k) !=
          ERROR_SUCCESS) {
        continue;
      }
      const wchar_t* name = it->name.empty() ? nullptr : it->name.c_str();
      if (it->existed) {
        // Written back with its old type and raw bytes, so a value that was not a string is
        // restored too.
        RegSetValueExW(k, name, 0, it->type, it->data, it->size);
      } else {
        RegDeleteValueW(k, name);
      }
      RegCloseKey(k);
    }
  }

 private:
  struct value {
    HKEY root;
    std::wstring key, name;
    // Extra access flags choosing the registry view; the restore needs the same ones to reach the
    // same key.
    REGSAM view;
    bool existed = false;
    DWORD type = 0, size = 0;
    BYTE data[2048] = {};
  };
  std::vector<value> saved_;
};

}  // namespace admintest
