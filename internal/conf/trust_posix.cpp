// The certificate hint on Linux: the system's store of trusted certificates,
// which the engine's TLS layer reads.
namespace conf {

extern const char kHintCertificate[];
const char kHintCertificate[] =
    "Если у компании свой удостоверяющий центр, его корневой сертификат должен быть установлен в "
    "системное хранилище доверенных сертификатов. Обратитесь к администратору.";

}  // namespace conf
