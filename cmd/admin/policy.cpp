// The administrator's policies as the program judges them: which store
// counts, which values are wrong and why.
#include "cmd/admin/policy.h"

#include <string>
#include <utility>
#include <vector>

#include "cmd/admin/app.h"
#include "internal/conf/conf.h"
#include "internal/json/json.h"
#include "internal/text/text.h"

namespace {

// One value as read from a store: a text, or the name of what it is instead.
struct entry {
  std::string name;
  std::string text;
  std::string notText;
};

std::string jsonKind(json::Kind k) {
  switch (k) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return "true или false";
    case json::Kind::Number: return "число";
    case json::Kind::String: return "строка";
    case json::Kind::Array: return "массив";
    case json::Kind::Object: return "объект";
  }
  return "?";
}

int policyIndex(std::string_view name) {
  for (std::size_t i = 0; i < kPolicies.size(); ++i) {
    if (text::EqualFold(kPolicies[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// The file's members as entries; the later of two members of one name
// counts, as in the settings file. An error when the file is wrong whole.
std::string fileEntries(const policyStore& s, std::vector<entry>& out) {
  if (!s.failure.empty()) return "файл не читается: " + s.failure;
  if (s.content.size() > kPolicyFileLimit) {
    return "файл больше " + std::to_string(kPolicyFileLimit / 1024) + " КиБ";
  }
  std::string_view data = s.content;
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  const json::ParseResult doc = json::Parse(data);
  if (!doc.ok()) return "неверный JSON: " + conf::DescribeJSON(doc.error);
  if (doc.value.kind != json::Kind::Object) return "в файле должен быть объект JSON";
  for (const auto& [name, value] : doc.value.object) {
    entry e{name, {}, {}};
    if (value.kind == json::Kind::String) {
      e.text = value.string;
    } else {
      e.notText = jsonKind(value.kind);
    }
    bool replaced = false;
    for (entry& earlier : out) {
      if (text::EqualFold(earlier.name, name)) {
        earlier = e;
        replaced = true;
      }
    }
    if (!replaced) out.push_back(std::move(e));
  }
  return {};
}

}  // namespace

std::string untrustedFile(const std::vector<policyStore::link>& chain) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const policyStore::link& l = chain[i];
    const std::string what = i == 0 ? "файл" : "папка " + l.path;
    if (l.owner != 0) {
      return what + " принадлежит не root (пользователю " + std::to_string(l.owner) + ")";
    }
    // Above the file's own folder a shared folder with the sticky bit (as
    // /tmp) is safe: nobody but root may rename what root put there.
    const bool sticky = (l.mode & 01000) != 0;
    if ((l.mode & 022) != 0 && (i < 2 || !sticky)) {
      return what + " может изменить не только root (права " + std::to_string((l.mode >> 6) & 7) +
             std::to_string((l.mode >> 3) & 7) + std::to_string(l.mode & 7) + ")";
    }
  }
  return {};
}

policyVerdict judgePolicies(const std::vector<policyStore>& stores) {
  policyVerdict v;
  std::vector<bool> decided(kPolicies.size(), false);
  std::vector<std::string> unknown;
  for (const policyStore& s : stores) {
    if (!s.present) continue;
    std::vector<entry> entries;
    if (s.kind == policyStore::Kind::Registry) {
      if (!s.failure.empty()) {
        v.notes.push_back("политики в " + s.where + " не прочитаны (" + s.failure +
                          ") — считаем, что их нет");
        continue;
      }
      for (const policyStore::value& val : s.values) {
        entries.push_back({val.name, val.text, val.type});
      }
    } else {
      if (std::string why = untrustedFile(s.chain); !why.empty()) {
        v.notes.push_back("файл политик " + s.where + " не действует: " + why);
        continue;
      }
      if (std::string why = fileEntries(s, entries); !why.empty()) {
        v.wrongWhere = s.where;
        v.reason = why;
        return v;
      }
    }
    for (const entry& e : entries) {
      const int i = policyIndex(e.name);
      if (i < 0) {
        // Newer templates may hold policies this version does not know.
        bool told = false;
        for (const std::string& u : unknown) told = told || text::EqualFold(u, e.name);
        if (!told) {
          unknown.push_back(e.name);
          v.notes.push_back("политика " + capped(quote(e.name)) + " в " + s.where +
                            " этой версии программы неизвестна — пропущена");
        }
        continue;
      }
      const auto idx = static_cast<std::size_t>(i);
      if (decided[idx]) continue;
      decided[idx] = true;
      const PolicyRule& rule = kPolicies[idx];
      std::string why;
      conf::Normalized n;
      // Every policy so far is a text; the server's goes by the address
      // rules as any address the user types.
      if (!e.notText.empty()) {
        why = s.kind == policyStore::Kind::Registry
                  ? "значение должно быть строкой (REG_SZ), а записано как " + e.notText
                  : "значение должно быть строкой, а записано " + e.notText;
      } else {
        n = conf::NormalizeServer(e.text);
        why = n.error;
      }
      if (!why.empty()) {
        v.wrongName = rule.name;
        v.wrongWhere = s.where;
        v.reason = why;
        return v;
      }
      if (rule.name == "Server") {
        v.server = n.server;
        v.source = s.where;
      }
    }
  }
  return v;
}

bool app::applyPolicies() {
  const policyVerdict v = judgePolicies(os.policies ? os.policies() : std::vector<policyStore>{});
  for (const std::string& note : v.notes) logLine(note);
  if (v.wrong()) {
    // The administrator meant to fix the server: the user's own address is
    // no way round a mistake in it.
    const bool file = v.wrongName.empty();
    logLine((file ? "неверный файл политик" : "неверная политика " + v.wrongName) + " (" +
            v.wrongWhere + "): " + v.reason + " — программа не запущена");
    const std::string what = file
                                 ? "Файл политик администратора записан с ошибкой"
                                 : "Политика администратора «" + v.wrongName + "» задана с ошибкой";
    ui().MessageBox(0, kCaption,
                    what + ": " + v.reason + ".\n\n" + v.wrongWhere +
                        "\n\nПрограмма не запущена. Сообщите об этом администратору.",
                    {win::BoxIcon::Error});
    return false;
  }
  fixedServer = v.server;
  fixedBy = v.source;
  return true;
}
