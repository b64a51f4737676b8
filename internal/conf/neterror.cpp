// Why the panel could not be reached, for the offline page.
#include "internal/conf/conf.h"

namespace conf {

// Where the system keeps the certificates it trusts, in the words of its own
// settings: one text per system.
extern const char kHintCertificate[];

namespace {

// Six rows of kEntries share this text, from ServerUnreachable to Unexpected, so a new wording has
// to suit a timeout as well as a dropped connection.
constexpr const char* kHintNetwork =
    "Проверьте подключение к сети или VPN. Если адрес сервера изменился, укажите новый.";
constexpr const char* kHintNotPanel =
    "Возможно, по этому адресу работает не «Тарвена» или сервер перезапускается.";
// The text promises that the program tries again by itself, so a row may use it only where that
// holds.
constexpr const char* kHintRetrying =
    "Возможно, сервер выключен или перезапускается — программа повторит попытку сама. Если не "
    "поможет, проверьте "
    "подключение к сети или VPN и сообщите администратору.";
constexpr const char* kHintAddress =
    "Проверьте, правильно ли записан адрес, и подключение к сети или VPN.";
constexpr const char* kHintAdmin = "Обратитесь к администратору.";
// NormalizeServer already rejects the ports on its own list; this text answers a refusal that
// comes from the load itself.
constexpr const char* kHintPort =
    "Укажите адрес сервера с другим портом или обратитесь к администратору.";

struct Entry {
  sys::LoadFailure failure;
  int code;  // the numbers the log has always shown for these failures
  // Neither text may be null, since NetworkError builds a std::string from each.
  const char* reason;
  const char* hint;
};

using enum sys::LoadFailure;

// Codes are written out, not taken from the position: RedirectFailed is the fourteenth row but has
// code 15, and no row has 14. ConnectionReset and Disconnected share reason and hint, so only
// codes 10 and 11 tell them apart.
constexpr Entry kEntries[] = {
    {CertificateNameMismatch, 1, "имя сервера не совпадает с именем в его сертификате",
     kHintCertificate},
    {CertificateExpired, 2, "срок действия сертификата сервера истёк", kHintCertificate},
    {ClientCertificate, 3, "ошибка сертификата пользователя", kHintCertificate},
    {CertificateRevoked, 4, "сертификат сервера отозван", kHintCertificate},
    {CertificateInvalid, 5, "сертификат сервера не прошёл проверку", kHintCertificate},
    {ServerUnreachable, 6, "сервер недоступен", kHintNetwork},
    {TimedOut, 7, "сервер не ответил вовремя", kHintNetwork},
    {InvalidResponse, 8, "сервер прислал неверный ответ", kHintNotPanel},
    {ConnectionAborted, 9, "сервер не принял соединение", kHintRetrying},
    {ConnectionReset, 10, "соединение с сервером прервалось", kHintNetwork},
    {Disconnected, 11, "соединение с сервером прервалось", kHintNetwork},
    {CannotConnect, 12, "не удалось установить соединение с сервером", kHintNetwork},
    {HostNameNotResolved, 13, "сервер с таким именем не найден", kHintAddress},
    {RedirectFailed, 15, "сервер перенаправил запрос по неверному адресу", kHintAdmin},
    {Unexpected, 16, "непредвиденная ошибка сети", kHintNetwork},
    {Refused, 17, "браузер не подключается к порту этого адреса", kHintPort},
};

}  // namespace

NetError NetworkError(sys::LoadFailure failure) {
  for (const Entry& e : kEntries) {
    // The values follow NetError's field order, not Entry's, where the code comes before the
    // texts.
    if (e.failure == failure) return {e.reason, e.hint, e.code, true};
  }
  // Here ok is false and the code 0, a number no row uses.
  return {};
}

}  // namespace conf
