/*
 * Runs userLanguages over a table of made-up environments and compares the whole list of tags, so
 * order and repeats count as well as spelling.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cmd/admin/app.h"

namespace {

TEST(Languages, TheLocaleVariablesGiveTags) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> want;
  };
  // An empty result means different things by variable. LANGUAGE=C yields no tag, so LANG's uk_UA
  // is read; LC_ALL=POSIX is non-empty and ends the search, so LANG's ru_RU is never reached.
  // Duplicates are judged after the codeset is cut: ru_RU and ru_RU.UTF-8 both become ru-RU, while
  // ru stays a tag of its own.
  const Case cases[] = {
      {"a locale with its codeset", {{"LANG", "ru_RU.UTF-8"}}, {"ru-RU"}},
      {"a language alone", {{"LANG", "de"}}, {"de"}},
      {"a modifier dropped", {{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
      {"a numeric region", {{"LANG", "es_419.UTF-8"}}, {"es-419"}},
      {"a language of three letters", {{"LANG", "fil_PH"}}, {"fil-PH"}},
      {"LANGUAGE's list in order", {{"LANGUAGE", "ru:en_US"}, {"LANG", "de_DE"}}, {"ru", "en-US"}},
      {"LANGUAGE over C.UTF-8", {{"LANGUAGE", "ru"}, {"LANG", "C.UTF-8"}}, {"ru"}},
      {"each tag once", {{"LANGUAGE", "ru_RU:ru_RU.UTF-8:ru"}}, {"ru-RU", "ru"}},
      {"empty entries skipped", {{"LANGUAGE", ":ru::en:"}}, {"ru", "en"}},
      {"LC_ALL over LC_MESSAGES and LANG",
       {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ru_RU"}},
       {"fr-FR"}},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "de_DE"}, {"LANG", "ru_RU"}}, {"de-DE"}},
      {"C gives none", {{"LANG", "C"}}, {}},
      {"C.UTF-8 gives none", {{"LANG", "C.UTF-8"}}, {}},
      {"POSIX gives none", {{"LC_ALL", "POSIX"}, {"LANG", "ru_RU"}}, {}},
      {"a LANGUAGE of no language falls back", {{"LANGUAGE", "C"}, {"LANG", "uk_UA"}}, {"uk-UA"}},
      {"nothing set", {}, {}},
      {"garbage", {{"LANG", "x_ЯЯ.UTF-8"}}, {}},
      {"a bad region", {{"LANG", "ru_R1"}}, {}},
      {"case made standard", {{"LANG", "RU_ru"}}, {"ru-RU"}},
  };
  for (const Case& c : cases) {
    // Answers from the row alone, so the machine's own locale cannot sway a case; a variable the
    // row leaves out reads as empty.
    auto getenv = [&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(userLanguages(getenv), c.want) << c.name;
  }
}

}  // namespace
