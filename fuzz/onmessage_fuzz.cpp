// libFuzzer target for what page messages may do to the program: random
// sequences of messages, sources and tokens go to onMessage of an app
// running against the recording fakes. After every step: a message that
// needs a trusted page and came from another changed nothing, one that needs
// the token and came without it did nothing (as the program's table of
// messages says which needs what), and the token reached neither the log nor
// anything handed to the system.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd/admin/app.h"
#include "cmd/admin/pages.h"
#include "fuzz/echo.h"
#include "cmd/admin/fakes.h"
#include "internal/browser/host_fake.h"
#include "internal/json/json.h"
#include "internal/sys/files.h"
#include "internal/text/text.h"
#include "internal/win/desktop_fake.h"

namespace {

constexpr char kToken[] = "5f0e3c1a9b7d24e68a1c0f3b5d7e9a21";

const char* const kSources[] = {"https://a.ru/page", "https://evil.example/", "about:blank", "",
                                "data:text/html,x",  "HTTPS://A.RU:443/x"};
const char* const kKinds[] = {"open",   "title",   "unsaved", "retry", "setup",
                              "cancel", "connect", "Open",    "other"};

void check(bool ok) {
  if (!ok) std::abort();
}

std::string logPath() { return sys::JoinPath("/tmp", "tarvena-onmessage-fuzz.log"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  win::FakeDesktop desktop;
  browser::FakeBrowserHost* host = nullptr;
  app a;
  useFakes(a, desktop, &host);
  // Nothing a page sends may end the program.
  a.os.exit = [](int) { std::abort(); };
  a.token = kToken;
  a.files.cfgPath = "/nonexistent/tarvena/config.json";  // saving fails and is logged
  a.files.dataDir = "/tmp";
  a.files.logPath = logPath();
  sys::RemoveFile(a.files.logPath);
  a.openLog();
  a.cfg.Server = "https://a.ru";
  a.cfg.View = conf::View::Full;
  a.run();

  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    std::uint8_t pick = next();
    std::string source = kSources[pick % 6];
    int tokenMode = (pick / 6) % 3;  // 0 the token, 1 a wrong one, 2 none
    std::string kind = kKinds[next() % 9];
    std::size_t len = next();
    std::string payload(reinterpret_cast<const char*>(data + i), std::min(len, size - i));
    i += payload.size();

    std::string text;
    if (pick >= 216) {
      text = payload;  // a raw text, whatever it holds
    } else {
      json::Writer w;
      w.BeginObject();
      w.Key("type").String(kind);
      if (tokenMode == 0) w.Key("token").String(kToken);
      if (tokenMode == 1) w.Key("token").String(payload);
      w.Key("url").String(payload);
      w.Key("title").String(payload);
      w.Key("server").String(payload);
      w.Key("view").String(payload);
      w.Key("items").BeginArray();
      w.String(payload);
      w.EndArray();
      w.EndObject();
      text = w.str();
    }

    const conf::Config cfgBefore = a.cfg;
    const Page pageBefore = a.nav.page;
    const std::string lastBefore = a.nav.lastURL;
    const std::size_t desktopBefore = desktop.calls.size(), hostBefore = host->calls.size();
    const long long logBefore = sys::FileSize(a.files.logPath);
    const bool wasTrusted = a.trusted(source);

    a.onMessage({text, source});

    messageResult read = parseMessage(text);
    // What the message needs is what the program's table of messages says.
    const messageNeed need = read.valid ? messageNeeds(read.msg.Type) : messageNeed::nothing;
    bool inert =
        read.valid && ((need == messageNeed::token && !tokenMatches(read.msg.Token, kToken)) ||
                       (need == messageNeed::trustedSource && !wasTrusted));
    if (!read.valid || inert) {
      check(a.cfg == cfgBefore && a.nav.page == pageBefore && a.nav.lastURL == lastBefore);
      check(desktop.calls.size() == desktopBefore && host->calls.size() == hostBefore);
    }
    // A text that carries the token itself may see it echoed; the program
    // must never add it on its own.
    const bool echoed = fuzzing::mayEcho(payload, kToken);
    for (std::size_t k = desktopBefore; k < desktop.calls.size(); ++k) {
      const std::string& call = desktop.calls[k];
      if (!echoed) check(call.find(kToken) == std::string::npos);
      // Only web, mail and telephone addresses are handed over.
      if (call.rfind("open ", 0) == 0) {
        std::string url = call.substr(5);
        check(url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0 ||
              url.rfind("mailto:", 0) == 0 || url.rfind("tel:", 0) == 0);
      }
    }
    if (!echoed) {
      std::string log = sys::ReadFile(a.files.logPath).data;
      check(log.find(kToken, logBefore > 0 ? static_cast<std::size_t>(logBefore) : 0) ==
            std::string::npos);
    }
  }
  return 0;
}
