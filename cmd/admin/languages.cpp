// The user's languages as the engine takes them: BCP 47 tags from the
// POSIX locale variables.
#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/admin/app.h"

namespace {

bool allOf(std::string_view s, int (*is)(int)) {
  for (char c : s) {
    if (is(static_cast<unsigned char>(c)) == 0) return false;
  }
  return !s.empty();
}

// One locale name ("ru_RU.UTF-8", "sr_RS@latin", "de") as a tag ("ru-RU",
// "sr-RS", "de"); empty for "C", "POSIX" and anything that is no language.
std::string tagOf(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::string_view language = locale.substr(0, locale.find('_'));
  std::string_view region;
  if (language.size() < locale.size()) region = locale.substr(language.size() + 1);
  if (language.size() < 2 || language.size() > 3 || !allOf(language, isalpha)) return {};
  std::string tag;
  for (char c : language) tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (locale.size() > language.size()) {
    bool letters = region.size() == 2 && allOf(region, isalpha);
    bool digits = region.size() == 3 && allOf(region, isdigit);
    if (!letters && !digits) return {};
    tag += '-';
    for (char c : region) tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return tag;
}

}  // namespace

namespace {

// The tags of a colon-separated list of locale names, in order, each once.
std::vector<std::string> tagsOf(const std::string& list) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string tag = tagOf(std::string_view(list).substr(start, end - start));
    bool known = false;
    for (const std::string& t : tags) known = known || t == tag;
    if (!tag.empty() && !known) tags.push_back(tag);
    start = end + 1;
  }
  return tags;
}

}  // namespace

std::vector<std::string> userLanguages(const std::function<std::string(const char*)>& getenv) {
  // LANGUAGE lists the user's languages in order; without one that names a
  // language, the locale of messages stands for the one language, as
  // gettext reads it: LC_ALL over LC_MESSAGES over LANG.
  std::vector<std::string> tags = tagsOf(getenv("LANGUAGE"));
  if (!tags.empty()) return tags;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string locale = getenv(name);
    if (!locale.empty()) return tagsOf(locale);
  }
  return {};
}
