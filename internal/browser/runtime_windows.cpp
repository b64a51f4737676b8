#include "internal/win/win32.h"

#include "internal/browser/runtime.h"
#include "internal/sys/files.h"
#include "internal/text/text.h"

namespace {

struct channel {
  const char* guid;
  const char* suffix;
};

// ClientState keys of EdgeUpdate, most stable first. The Edge browser's own
// stable channel is not a WebView2 runtime and is not searched.
constexpr channel kChannels[] = {
    {"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", ""},
    {"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", " beta"},
    {"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", " dev"},
    {"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", " canary"},
};

bool isFile(const std::string& path) {
  std::u16string w = text::ToUTF16(path);
  DWORD a = GetFileAttributesW(reinterpret_cast<const wchar_t*>(w.c_str()));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

RuntimeFound FindRuntime() {
  for (const channel& ch : kChannels) {
    for (win::RegRoot root : {win::RegRoot::LocalMachine, win::RegRoot::CurrentUser}) {
      // EdgeUpdate keeps its keys in the 32-bit view (WOW6432Node on 64-bit
      // Windows).
      win::RegValue v = win::ReadRegistry(
          root, std::string("SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + ch.guid,
          "EBWebView", KEY_WOW64_32KEY);
      if (!v.ok || (v.type != REG_SZ && v.type != REG_EXPAND_SZ) || v.text.empty()) {
        continue;
      }
      std::string version = versionOfFolder(v.text);
      auto parsed = parseRuntimeVersion(version);
      if (!parsed || *parsed < kMinRuntime) continue;
      std::string dll = sys::JoinPath(v.text, "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
      if (!isFile(dll)) continue;
      return {version + ch.suffix, v.text, dll, {}};
    }
  }
  return {};
}

namespace browser {

RuntimeQuery QueryRuntime() {
  RuntimeFound r = FindRuntime();
  return {r.version, r.error};
}

}  // namespace browser
