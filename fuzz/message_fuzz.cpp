// libFuzzer target for the page messages, a trust boundary: any text is
// either rejected or read under the rules, and what is read survives being
// written and read again. The rules for what a message carries (links,
// titles) run on whatever the reader lets through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd/admin/pages.h"
#include "internal/json/json.h"
#include "internal/text/text.h"

namespace {

std::string write(const hostMessage& m) {
  json::Writer w;
  w.BeginObject();
  w.Key("type").String(m.Type);
  w.Key("token").String(m.Token);
  w.Key("url").String(m.URL);
  w.Key("title").String(m.Title);
  w.Key("server").String(m.Server);
  w.Key("view").String(m.View);
  w.Key("items").BeginArray();
  for (const auto& item : m.Items) w.String(item);
  w.EndArray();
  w.EndObject();
  return w.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const messageResult r = parseMessage(input);
  if (!r.valid) return 0;
  if (size > kMaxMessage || r.msg.Type.empty()) std::abort();

  const std::string again = write(r.msg);
  if (again.size() <= kMaxMessage) {
    const messageResult r2 = parseMessage(again);
    if (!r2.valid || r2.msg.Type != r.msg.Type || r2.msg.Token != r.msg.Token ||
        r2.msg.URL != r.msg.URL || r2.msg.Title != r.msg.Title || r2.msg.Server != r.msg.Server ||
        r2.msg.View != r.msg.View || r2.msg.Items != r.msg.Items) {
      std::abort();
    }
  }

  const externalResult link = externalURL(r.msg.URL);
  // Nothing that could end an argument of the handler's command line.
  if (link.ok && link.url.find_first_of(" \"<>\\^`{|}\r\n\t") != std::string::npos) std::abort();
  if (link.ok && link.url.size() <= 8192) {
    // What is handed to Windows is itself acceptable, unchanged.
    const externalResult twice = externalURL(link.url);
    if (!twice.ok || twice.url != link.url) std::abort();
  }
  linkSite(r.msg.URL);
  trustedSource("https://panel.example", r.msg.URL);

  // Page data made of what pages send can never end the script element.
  const std::string page =
      pageJSON({r.msg.Token, r.msg.Type, r.msg.Server, r.msg.View, r.msg.Title, r.msg.URL,
                !r.msg.Items.empty(), static_cast<int>(r.msg.Items.size())});
  if (page.find_first_of("<>&") != std::string::npos || page.find("\u2028") != std::string::npos ||
      page.find("\u2029") != std::string::npos) {
    std::abort();
  }

  const std::string title = windowTitle(r.msg.Title);
  if (title.empty() || text::RuneCount(title) > 201) std::abort();
  return 0;
}
