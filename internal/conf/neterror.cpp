// Why the panel could not be reached, for the offline page.
#include "internal/conf/conf.h"

namespace conf {

// Where the system keeps the certificates it trusts, in the words of its own
// settings: one text per system.
extern const char kHintCertificate[];

namespace {

constexpr const char* kHintNetwork =
    "Проверьте подключение к сети или VPN. Если адрес сервера изменился, укажите новый.";
constexpr const char* kHintNotPanel =
    "Возможно, по этому адресу работает не «Тарвена» или сервер перезапускается.";
constexpr const char* kHintRetrying =
    "Возможно, сервер выключен или перезапускается — программа повторит попытку сама. Если не "
    "поможет, проверьте "
    "подключение к сети или VPN и сообщите администратору.";
constexpr const char* kHintAddress =
    "Проверьте, правильно ли записан адрес, и подключение к сети или VPN.";
constexpr const char* kHintAdmin = "Обратитесь к администратору.";

struct Entry {
  const char* reason;
  const char* hint;
};

// Indexed by COREWEBVIEW2_WEB_ERROR_STATUS; a null reason means no entry.
constexpr Entry kEntries[] = {
    {nullptr, nullptr},                                                         // 0 unknown
    {"имя сервера не совпадает с именем в его сертификате", kHintCertificate},  // 1
    {"срок действия сертификата сервера истёк", kHintCertificate},              // 2
    {"ошибка сертификата пользователя", kHintCertificate},                      // 3
    {"сертификат сервера отозван", kHintCertificate},                           // 4
    {"сертификат сервера не прошёл проверку", kHintCertificate},                // 5
    {"сервер недоступен", kHintNetwork},                                        // 6
    {"сервер не ответил вовремя", kHintNetwork},                                // 7
    {"сервер прислал неверный ответ", kHintNotPanel},                           // 8
    {"сервер не принял соединение", kHintRetrying},                             // 9
    {"соединение с сервером прервалось", kHintNetwork},                         // 10 reset
    {"соединение с сервером прервалось", kHintNetwork},                         // 11 disconnected
    {"не удалось установить соединение с сервером", kHintNetwork},              // 12
    {"сервер с таким именем не найден", kHintAddress},                          // 13
    {nullptr, nullptr},                                                         // 14 cancelled
    {"сервер перенаправил запрос по неверному адресу", kHintAdmin},             // 15
    {"непредвиденная ошибка сети", kHintNetwork},                               // 16
};

}  // namespace

NetError NetworkError(int32_t status) {
  constexpr int32_t count = sizeof(kEntries) / sizeof(kEntries[0]);
  if (status < 0 || status >= count || kEntries[status].reason == nullptr) return {};
  return {kEntries[status].reason, kEntries[status].hint, true};
}

}  // namespace conf
