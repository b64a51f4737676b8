// Prints the program's built-in texts for the page tests:
//   render_page setup|offline      < data.json   the page filled by renderPage
//   render_page template setup|offline           the unfilled template
//   render_page bridge <version>                 bridgeScript
//   render_page unsaved                          the unsaved-work script
// data.json is an object with the page data's members (kPageFields); missing
// ones stay empty.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "cmd/admin/pages.h"
#include "internal/json/json.h"

namespace {

// Turns a command line into one text on stdout. main chooses by argv[1] and the argument count;
// for a filled page, readData first builds a pageData from stdin and renderPage puts it into the
// template that page finds. The text is complete before anything is written, so bad data or bad
// usage leaves stdout empty. The exit code is 2 for usage, 1 for bad data or failed output, else
// 0.
int usage() {
  std::fputs(
      "usage: render_page setup|offline < data.json | template setup|offline | "
      "bridge <version> | unsaved\n",
      stderr);
  return 2;
}

// Names not in kPageFields are skipped without an error. If a name occurs twice in the parsed
// object, the later value overwrites the earlier.
bool readData(pageData& d) {
  std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  json::ParseResult p = json::Parse(in);
  if (!p.ok() || p.value.kind != json::Kind::Object) {
    std::fprintf(stderr, "render_page: data is not a JSON object (problem %d at byte %zu)\n",
                 static_cast<int>(p.error.problem), p.error.offset);
    return false;
  }
  for (const auto& member : p.value.object) {
    const std::string& k = member.first;
    const json::Value& v = member.second;
    for (const pageField& f : kPageFields) {
      if (f.name != k) continue;
      // f.member holds one of several pointer-to-member types; visit calls the lambda with the
      // actual one.
      std::visit(
          [&](auto member) {
            auto& field = d.*member;
            using T = std::decay_t<decltype(field)>;
            // Must be constexpr: the lambda is compiled for each field type, and assigning a
            // string to a bool or a number would not compile.
            if constexpr (std::is_same_v<T, std::string>) {
              field = v.string;
            } else if constexpr (std::is_same_v<T, bool>) {
              field = v.boolean;
            } else {
              // A value that does not convert becomes 0.
              field = json::ToInt32(v).value_or(0);
            }
          },
          f.member);
    }
  }
  return true;
}

// An unknown name gives an empty view, which main treats as wrong usage.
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
  // Output is buffered, so a failed write may show only at the flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
