// The program's words for what the system and the window layer refused.
#include "cmd/admin/app.h"

// These functions turn a failure into the words a log line or a box shows. An error from the
// system carries only a number, so systemText asks for the system's own message and falls back to
// the bare code when that is empty. Both describe overloads share it, and both return an empty
// string when nothing failed.
std::string systemText(std::uint32_t code) {
  std::string text = sys::SystemMessage(code);
  return text.empty() ? "системная ошибка " + std::to_string(code) : text;
}

// Builds "operation path: cause". A read of "/a" that was not found gives "чтение /a: не найдено",
// and without a path "чтение: не найдено".
std::string describe(const sys::Error& e) {
  if (e.ok()) return {};
  std::string why;
  switch (e.cause) {
    case sys::Cause::System: why = systemText(e.code); break;
    case sys::Cause::NotAFolder: why = "не папка"; break;
    case sys::Cause::OthersFolder: why = "папка другого пользователя"; break;
    case sys::Cause::OpenToOthers: why = "доступна другим пользователям"; break;
    case sys::Cause::NotFound: why = "не найдено"; break;
    case sys::Cause::NotOpen: why = "файл не открыт"; break;
  }
  std::string what;
  switch (e.op) {
    // An error that names no operation yields no text, even if its cause was found above.
    case sys::Op::None: return {};
    case sys::Op::Read: what = "чтение"; break;
    case sys::Op::Write: what = "запись"; break;
    case sys::Op::Create: what = "создание"; break;
    case sys::Op::Flush: what = "сброс на диск"; break;
    case sys::Op::Close: what = "закрытие"; break;
    case sys::Op::Open: what = "открытие"; break;
    case sys::Op::CreateFolder: what = "создание папки"; break;
    case sys::Op::Rename: what = "переименование"; break;
    case sys::Op::Remove: what = "удаление"; break;
    case sys::Op::Examine: what = "проверка папки"; break;
    case sys::Op::FindHome: what = "домашняя папка пользователя"; break;
    case sys::Op::CreateMutex: what = "защита от второго запуска"; break;
    case sys::Op::Random: what = "случайные числа"; break;
  }
  if (!e.path.empty()) what += " " + e.path;
  return what + ": " + why;
}

// A system failure's own text wins over its code, which is looked up only when the text is empty.
std::string describe(const win::Failure& f) {
  switch (f.fault) {
    case win::Fault::None: return {};
    case win::Fault::System: return f.text.empty() ? systemText(f.code) : f.text;
    case win::Fault::NoDisplay: return "нет связи с графическим экраном (переменная DISPLAY)";
    case win::Fault::ClassTaken: return "класс окна уже зарегистрирован";
    case win::Fault::ClassUnknown: return "класс окна не зарегистрирован";
    case win::Fault::Unknown: return "система не назвала причину";
  }
  return {};
}
