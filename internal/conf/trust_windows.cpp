// The certificate hint on Windows: its store of trusted root certificates.
namespace conf {

extern const char kHintCertificate[];
const char kHintCertificate[] =
    "Если у компании свой удостоверяющий центр, его корневой сертификат должен быть установлен в "
    "Windows "
    "(«Доверенные корневые центры сертификации»). Обратитесь к администратору.";

}  // namespace conf
