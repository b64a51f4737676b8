// Prints the program's built-in texts for the page tests:
//   render_page setup|offline      < data.json   the page filled by renderPage
//   render_page template setup|offline           the unfilled template
//   render_page bridge <version>                 bridgeScript
//   render_page unsaved                          the unsaved-work script
// data.json is an object with the pageData keys; missing keys stay empty.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "cmd/admin/pages.h"
#include "internal/json/json.h"

namespace {

int usage() {
  std::fputs(
      "usage: render_page setup|offline < data.json | template setup|offline | "
      "bridge <version> | unsaved\n",
      stderr);
  return 2;
}

bool readData(pageData& d) {
  std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  json::ParseResult p = json::Parse(in);
  if (!p.ok() || p.value.kind != json::Kind::Object) {
    std::fprintf(stderr, "render_page: data is not a JSON object (problem %d at byte %zu)\n",
                 static_cast<int>(p.error.problem), p.error.offset);
    return false;
  }
  for (const auto& [k, v] : p.value.object) {
    if (k == "token")
      d.Token = v.string;
    else if (k == "version")
      d.Version = v.string;
    else if (k == "server")
      d.Server = v.string;
    else if (k == "view")
      d.View = v.string;
    else if (k == "error")
      d.Error = v.string;
    else if (k == "hint")
      d.Hint = v.string;
    else if (k == "canCancel")
      d.CanCancel = v.boolean;
    else if (k == "retry")
      d.Retry = json::ToInt32(v).value_or(0);
    else if (k == "fixed")
      d.Fixed = v.boolean;
  }
  return true;
}

std::string_view page(std::string_view name) {
  if (name == "setup") return setupPage();
  if (name == "offline") return offlinePage();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view cmd = argv[1];
  std::string out;
  if (cmd == "template" && argc == 3 && !page(argv[2]).empty()) {
    out = page(argv[2]);
  } else if ((cmd == "setup" || cmd == "offline") && argc == 2) {
    pageData d;
    if (!readData(d)) return 1;
    out = renderPage(page(cmd), d);
  } else if (cmd == "bridge" && (argc == 3 || argc == 4)) {
    out = bridgeScript(argv[2], argc == 4 ? argv[3] : "windows");
  } else if (cmd == "unsaved" && argc == 2) {
    out = unsavedScript();
  } else {
    return usage();
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
