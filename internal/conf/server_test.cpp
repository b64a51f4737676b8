#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "internal/conf/conf.h"

namespace {

using conf::NormalizeServer;

const std::string kEmpty = "Укажите адрес сервера";
const std::string kSpaces = "В адресе не должно быть пробелов";
const std::string kBad = "Адрес записан с ошибкой — пример: https://admin.company.ru";
const std::string kScheme = "Адрес должен начинаться с https:// или http://";
const std::string kUser =
    "Уберите из адреса имя пользователя и пароль — вход выполняется в самой программе";
const std::string kNoHost = "В адресе нет имени сервера — пример: https://admin.company.ru";
const std::string kHostName = "Имя сервера записано с ошибкой";
const std::string kPort = "Порт должен быть числом от 1 до 65535";

struct Case {
  std::string in;
  std::string server;  // expected normal form, or empty
  std::string error;   // expected message, or empty
};

void check(const Case& c) {
  const conf::Normalized n = NormalizeServer(c.in);
  EXPECT_EQ(n.server, c.server) << "input: " << c.in;
  EXPECT_EQ(n.error, c.error) << "input: " << c.in;
  if (n.ok()) {
    // A normal form is a fixed point.
    const conf::Normalized again = NormalizeServer(n.server);
    EXPECT_TRUE(again.ok()) << n.server;
    EXPECT_EQ(again.server, n.server);
  }
}

TEST(NormalizeServer, Accepts) {
  const Case cases[] = {
      {"srv01", "http://srv01", ""},
      {"LOCALHOST:8080", "http://localhost:8080", ""},
      {"localhost", "http://localhost", ""},
      {"10.0.0.5", "http://10.0.0.5", ""},
      {"127.0.0.1:8080/m", "http://127.0.0.1:8080", ""},
      {"1.2.3.4:80", "http://1.2.3.4", ""},
      {"[::1]:8443", "http://[::1]:8443", ""},
      {"[::1]", "http://[::1]", ""},
      {"[FE80::1]", "http://[fe80::1]", ""},
      {"intranet/admin?x=1", "http://intranet", ""},
      {"Panel.Example", "https://panel.example", ""},
      {"1.2.3.4.example", "https://1.2.3.4.example", ""},  // no IP literal, so a name with dots
      {"panel.example:443/admin/?a=1#top", "https://panel.example", ""},
      {"HTTP://Panel.Example:80/", "http://panel.example", ""},
      {"http://panel.example:443", "http://panel.example:443", ""},
      {"https://panel.example:80", "https://panel.example:80", ""},
      {"https://panel.example:65535", "https://panel.example:65535", ""},
      {"https://panel.example:2", "https://panel.example:2", ""},
      // Neighbours of ports that browsers refuse.
      {"http://127.0.0.1:5999", "http://127.0.0.1:5999", ""},
      {"https://panel.example:10081", "https://panel.example:10081", ""},
      {"https://[::1]:8443/", "https://[::1]:8443", ""},
      {"http://[::1]:80", "http://[::1]", ""},
      {"https://[2001:DB8::1]:443/x", "https://[2001:db8::1]", ""},
      {"  https://panel.example/  ", "https://panel.example", ""},
      {"\xc2\xa0\xe2\x80\x83panel.example\xe3\x80\x80", "https://panel.example", ""},
      {"https://panel.example/%D0%BF?q=%zz#frag", "https://panel.example", ""},
      {"https://panel.example.", "https://panel.example.", ""},
      {"https://a_b-c.example", "https://a_b-c.example", ""},
      {"https://xn--80aswg.xn--p1ai", "https://xn--80aswg.xn--p1ai", ""},
      // Internationalised names keep the letters the user typed.
      {"https://ПРЕЗИДЕНТ.рф", "https://президент.рф", ""},
      {"админка.компания.рф:8443", "https://админка.компания.рф:8443", ""},
      {"https://%D0%9F.example", "https://п.example", ""},
      // Letters as the browser reads them: in normal form C, compatibility
      // forms mapped, lower-cased as Unicode folds them.
      {"https://e\xcc\x81.example", "https://\xc3\xa9.example", ""},
      {"https://İstanbul.example", "https://i\xcc\x87stanbul.example", ""},
      {"https://ＡＤＭＩＮ．company.ru", "https://admin.company.ru", ""},
      {"https://ß.example", "https://ß.example", ""},  // kept, not "ss"
      {"https://a\xc2\xad"
       "b.example",
       "https://ab.example", ""},  // a soft hyphen is ignored
      {"https://ｘｎ--80aswg.ｘｎ--p1ai", "https://xn--80aswg.xn--p1ai", ""},
      {"https://xn--ls8h.example", "https://xn--ls8h.example", ""},
      {"https://\xd9\xa1\xd9\xa2.example", "https://\xd9\xa1\xd9\xa2.example",
       ""},  // Arabic-Indic digits
  };
  for (const auto& c : cases) check(c);
}

TEST(NormalizeServer, Rejects) {
  const Case cases[] = {
      {"", "", kEmpty},
      {"   ", "", kEmpty},
      {"\t\r\n\xc2\xa0", "", kEmpty},
      {"srv 01", "", kSpaces},
      {"srv\t01", "", kSpaces},
      {"https://a/b\r\nc", "", kSpaces},
      {"https://panel.example/a b", "", kSpaces},
      {"https://panel.example:80a", "", kBad},
      {"https://panel.example:a", "", kBad},
      {"://panel.example", "", kBad},
      {"panel.example/\x01", "", kBad},
      {"panel\x7f.example", "", kBad},
      {"https://panel.example#\x1b", "", kBad},
      {"https://panel.example/%zz", "", kBad},
      {"https://panel.example/#%4", "", kBad},
      {"https://a%41.example", "", kBad},
      {"https://a{b}.example", "", kBad},
      {"https://[::1", "", kBad},
      {"https://[::1]x", "", kBad},
      {"ftp://panel.example", "", kScheme},
      {"FTP://panel.example", "", kScheme},
      {"mailto:admin@panel.example", "", kUser},  // reads as host "mailto" with a user
      {"panel.example/x?back=https://other.example", "", kScheme},
      {"user@panel.example", "", kUser},
      {"https://user:secret@panel.example", "", kUser},
      {"https://@panel.example", "", kUser},
      {"https://:8080", "", kNoHost},
      {"https://", "", kNoHost},
      {":8080", "", kNoHost},
      {"http://:", "", kNoHost},
      {"https://[]", "", kNoHost},
      {"https://.panel.example", "", kHostName},
      {"https://panel..example", "", kHostName},
      {"https://.", "", kHostName},
      {"https://panel.example:0", "", kPort},
      {"https://panel.example:65536", "", kPort},
      {"https://panel.example:000", "", kPort},
      {"https://panel.example:99999999999999999999999", "", kPort},
  };
  for (const auto& c : cases) check(c);
}

// The ports that browsers refuse to connect to over http or https, whatever
// the scheme, and in any way the port is written.
TEST(NormalizeServer, RejectsPortsBrowsersRefuse) {
  auto refused = [](const std::string& port) {
    return "Браузер не подключается к порту " + port + " — укажите другой порт";
  };
  const Case cases[] = {
      {"http://127.0.0.1:1", "", refused("1")},
      {"https://panel.example:1", "", refused("1")},
      {"127.0.0.1:6000", "", refused("6000")},
      {"panel.example:0025/admin", "", refused("25")},
      {"http://[::1]:22", "", refused("22")},
      {"https://panel.example:5060", "", refused("5060")},
      {"https://panel.example:6697", "", refused("6697")},
      {"http://localhost:10080", "", refused("10080")},
      {"https://panel.example:4190", "", refused("4190")},
      {"https://panel.example:6679", "", refused("6679")},
  };
  for (const auto& c : cases) check(c);
}

// Host names that pass the URL syntax but that no browser takes.
TEST(NormalizeServer, RejectsHostCharactersNoBrowserTakes) {
  const char* bad[] = {
      "a<b.example",          "https://a\"b.example",
      "https://a>b",          "https://a!b.example",
      "https://a*b.example",  "https://a'b",
      "https://a(b)",         "https://a$b",
      "https://a;b",          "https://a=b",
      "https://a,b",          "https://a+b",
      "https://a~b",          "https://a&b",
      "https://a%25b",        "https://a\u00a0b.example",
      "https://a\u2028b",
      "https://\xc3.example",  // invalid UTF-8
      "https://[1.2.3.4]",    "https://[fe80::1%25en0]",
      "https://[::1]]:",      "https://[abc]",
      "https://a[b].example", "https://a:b:8080",
      "ftp://a<b.example",
  };
  for (const char* s : bad) check({s, "", kBad});
}

// The browser reads a host whose last label is a number as an IPv4 address
// and refuses an invalid one; a label may not begin with a combining mark.
TEST(NormalizeServer, RejectsHostsTheBrowserRefusesAsAddresses) {
  const char* bad[] = {
      "1.2.3.256",
      "192.168.1.1.1",
      "srv.123",
      "99999999999",
      "123",
      "01.2.3.4",
      "https://0x7f.1",
      "https://a.0x",
      "https://srv.123.",
      "https://\u0301a.example",
      "https://x.\u0e31a",
  };
  for (const char* s : bad) check({s, "", kBad});
  const Case good[] = {
      {"192.168.1.10:8000", "http://192.168.1.10:8000", ""},
      {"https://10.0.0.5", "https://10.0.0.5", ""},
      {"srv1.a123", "https://srv1.a123", ""},
      {"123.example", "https://123.example", ""},
      {"https://0xa.example", "https://0xa.example", ""},
      {"e\xcc\x81.example", "https://\xc3\xa9.example", ""},
  };
  for (const auto& c : good) check(c);
}

// A port is written as its value: empty ports and the scheme's default go,
// leading zeros are read away.
TEST(NormalizeServer, WritesThePortAsItsValue) {
  const Case cases[] = {
      {"https://panel.example:0443", "https://panel.example", ""},
      {"https://panel.example:00443/x", "https://panel.example", ""},
      {"http://srv01:08080", "http://srv01:8080", ""},
      {"http://srv01:0080", "http://srv01", ""},
      {"http://srv01:", "http://srv01", ""},
      {"srv01:", "http://srv01", ""},
      {"[::1]:", "http://[::1]", ""},
      {"https://[::1]:08443", "https://[::1]:8443", ""},
  };
  for (const auto& c : cases) check(c);
}

TEST(NormalizeServer, HostNameChoosesTheScheme) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"[::1]:8443", "::1"},
      {"[FE80::1]", "FE80::1"},
      {"[::1", ""},
      {"[]", ""},
      {"Srv01:8080", "srv01"},
      {"LOCALHOST", "localhost"},
      {"a:b:c", "a:b:c"},
      {"x]:1", "x]:1"},
      {"", ""},
      {"ПАНЕЛЬ.рф:1", "панель.рф"},
  };
  for (const auto& c : cases) EXPECT_EQ(conf::hostName(c.in), c.out) << c.in;
}

TEST(NormalizeServer, HostWithoutPort) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"[::1]:8443", "[::1]"}, {"[::1]:", "[::1]"}, {"srv01:8080", "srv01"}, {"srv01:", "srv01"},
      {"a:b:80", "a:b:80"},    {"srv01", "srv01"},  {"[::1", "[::1"},
  };
  for (const auto& c : cases) EXPECT_EQ(conf::hostWithoutPort(c.in), c.out) << c.in;
}

TEST(SameServer, MatchesOnlyTheConfiguredServer) {
  const std::string server = "https://panel.example";
  const struct {
    const char* url;
    bool same;
  } cases[] = {
      {"https://PANEL.example:443/m?x=1", true},
      {"https://panel.example", true},
      {"HTTPS://panel.example/#x", true},
      {"https://user:pw@panel.example/x", true},
      {"https://panel.example:0443/", true},
      {"http://panel.example/", false},
      {"https://panel.example:8443/", false},
      {"https://other.example/", false},
      {"https://panel.example./", false},
      {"https://sub.panel.example/", false},
      {"about:blank", false},
      {"data:text/html,<p>panel.example</p>", false},
      {"//panel.example/", false},
      {"https://panel.example/%zz", false},
      // A browser goes to other.example: "\\" ends the host for it.
      {"https://other.example\\@panel.example/", false},
      {"https://other.example\\.panel.example/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(conf::SameServer(server, c.url), c.same) << c.url;

  EXPECT_FALSE(conf::SameServer("", "https://panel.example/"));
  EXPECT_FALSE(conf::SameServer("", ""));
  EXPECT_TRUE(conf::SameServer("http://srv01:8080", "http://SRV01:8080/m"));
  EXPECT_TRUE(conf::SameServer("http://[::1]:8443", "http://[::1]:8443/"));
  EXPECT_FALSE(conf::SameServer("http://[::1]:8443", "http://[::2]:8443/"));
}

// The browser reports pages of an internationalised host in ASCII form.
TEST(SameServer, ComparesIPv6LiteralsInTheirCanonicalForm) {
  struct Case {
    const char* server;
    const char* url;
    bool same;
  };
  const Case cases[] = {
      {"http://[0:0::1]:8443", "http://[::1]:8443/", true},
      {"http://[::0001]", "http://[::1]/m", true},
      {"https://[::FFFF:1.2.3.4]", "https://[::ffff:102:304]/", true},
      {"https://[2001:DB8:0:0:1:0:0:1]", "https://[2001:db8::1:0:0:1]/", true},
      {"https://[2001:db8:0:0:0:0:2:1]", "https://[2001:db8::2:1]/", true},
      {"https://[::1]", "https://[::2]/", false},
      {"https://[::1]", "http://[::1]/", false},
      {"https://[::1]:8443", "https://[::1]/", false},
  };
  for (const auto& c : cases) {
    const conf::Normalized n = conf::NormalizeServer(c.server);
    ASSERT_TRUE(n.ok()) << c.server << ": " << n.error;
    EXPECT_EQ(conf::SameServer(n.server, c.url), c.same) << c.server << " " << c.url;
  }
}

TEST(SameServer, ComparesInternationalisedHostsInASCII) {
  EXPECT_TRUE(conf::SameServer("https://президент.рф", "https://xn--d1abbgf6aiiy.xn--p1ai/m"));
  EXPECT_TRUE(conf::SameServer("https://президент.рф", "https://ПРЕЗИДЕНТ.рф/"));
  EXPECT_TRUE(
      conf::SameServer("https://xn--d1abbgf6aiiy.xn--p1ai:8443", "https://президент.рф:8443/"));
  EXPECT_TRUE(conf::SameServer("https://админка.компания.рф",
                               "https://%D0%B0%D0%B4%D0%BC%D0%B8%D0%BD%D0%BA%D0%B0."
                               "%D0%BA%D0%BE%D0%BC%D0%BF%D0%B0%D0%BD%D0%B8%D1%8F.рф/"));
  EXPECT_FALSE(conf::SameServer("https://президент.рф", "https://xn--d1abbgf6aiiy.xn--p1ai:8443/"));
  EXPECT_FALSE(conf::SameServer("https://президент.рф", "http://xn--d1abbgf6aiiy.xn--p1ai/"));
  EXPECT_FALSE(
      conf::SameServer("https://президент.рф", "https://xn--d1abbgf6aiiy.xn--p1ai.example/"));
  // The browser's İ is "i" and a combining dot, another host than "i".
  const conf::Normalized turkish = conf::NormalizeServer("https://İstanbul.example");
  ASSERT_TRUE(turkish.ok());
  EXPECT_TRUE(conf::SameServer(turkish.server, "https://xn--istanbul-o0e.example/"));
  EXPECT_FALSE(conf::SameServer(turkish.server, "https://istanbul.example/"));
  // Full-width letters are the ASCII host the browser reports.
  EXPECT_TRUE(conf::SameServer(conf::NormalizeServer("ｐａｎｅｌ.example").server,
                               "https://panel.example/m"));
}

TEST(ToASCII, Punycode) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"panel.example", "panel.example"},
      {"Panel.Example", "panel.example"},
      {"bücher.example", "xn--bcher-kva.example"},
      {"MÜNCHEN", "xn--mnchen-3ya"},
      {"пример.испытание", "xn--e1afmkfd.xn--80akhbyknj4f"},
      {"президент.рф", "xn--d1abbgf6aiiy.xn--p1ai"},
      {"Москва", "xn--80adxhks"},
      {"例え.テスト", "xn--r8jz45g.xn--zckzah"},
      {"他们为什么不说中文", "xn--ihqwcrb4cv8a8dqg056pqjye"},
      {"3年B組金八先生", "xn--3b-ww4c5e180e575a65lsy2b"},
      {"ليهمابتكلموشعربي؟", "xn--egbpdaj6bu4bxfgehfvwxn"},
      {"рф.", "xn--p1ai."},
      {"a..рф", "a..xn--p1ai"},
  };
  for (const auto& c : cases) EXPECT_EQ(conf::ToASCII(c.in), c.out) << c.in;

  // No label is longer than 63 characters; a longer one is no host at all.
  std::string label;
  for (int i = 0; i < 63; i++) label += "я";
  EXPECT_FALSE(conf::ToASCII(label + ".рф").empty());
  EXPECT_EQ(conf::ToASCII(label + "я.рф"), "");
}

TEST(StartURL, FollowsTheView) {
  EXPECT_EQ(conf::StartURL("https://panel.example", conf::View::Compact),
            "https://panel.example/m");
  EXPECT_EQ(conf::StartURL("https://panel.example", conf::View::Full), "https://panel.example/");
  EXPECT_EQ(conf::StartURL("http://srv01:8080", conf::View::Full), "http://srv01:8080/");
}

TEST(ParseView, Words) {
  for (const char* s : {"m", "M", " mobile ", "Mobile\r\n", "compact", "COMPACT", "компактный",
                        "Компактный", "КОМПАКТНАЯ", "\xc2\xa0компактная\xe2\x80\x83"}) {
    EXPECT_EQ(conf::ParseView(s), conf::View::Compact) << s;
  }
  for (const char* s :
       {"", " ", "full", "FULL", "полный", "компакт", "compactt", "m m", "mobile1", "ｍ"}) {
    EXPECT_EQ(conf::ParseView(s), conf::View::Full) << s;
  }
}

TEST(NetworkError, Table) {
#ifdef _WIN32
  const std::string A =
      "Если у компании свой удостоверяющий центр, его корневой сертификат должен быть установлен в "
      "Windows "
      "(«Доверенные корневые центры сертификации»). Обратитесь к администратору.";
#else
  // Linux speaks of its own store.
  const std::string A =
      "Если у компании свой удостоверяющий центр, его корневой сертификат должен быть установлен в "
      "системное хранилище доверенных сертификатов. Обратитесь к администратору.";
#endif
  const std::string B =
      "Проверьте подключение к сети или VPN. Если адрес сервера изменился, укажите новый.";
  const std::string C =
      "Возможно, по этому адресу работает не «Тарвена» или сервер перезапускается.";
  const std::string D =
      "Возможно, сервер выключен или перезапускается — программа повторит попытку сама. Если не "
      "поможет, проверьте "
      "подключение к сети или VPN и сообщите администратору.";
  const std::string E = "Проверьте, правильно ли записан адрес, и подключение к сети или VPN.";
  const std::string F = "Обратитесь к администратору.";
  using enum sys::LoadFailure;
  const struct {
    sys::LoadFailure failure;
    int code;
    std::string reason;
    std::string hint;
  } cases[] = {
      {CertificateNameMismatch, 1, "имя сервера не совпадает с именем в его сертификате", A},
      {CertificateExpired, 2, "срок действия сертификата сервера истёк", A},
      {ClientCertificate, 3, "ошибка сертификата пользователя", A},
      {CertificateRevoked, 4, "сертификат сервера отозван", A},
      {CertificateInvalid, 5, "сертификат сервера не прошёл проверку", A},
      {ServerUnreachable, 6, "сервер недоступен", B},
      {TimedOut, 7, "сервер не ответил вовремя", B},
      {InvalidResponse, 8, "сервер прислал неверный ответ", C},
      {ConnectionAborted, 9, "сервер не принял соединение", D},
      {ConnectionReset, 10, "соединение с сервером прервалось", B},
      {Disconnected, 11, "соединение с сервером прервалось", B},
      {CannotConnect, 12, "не удалось установить соединение с сервером", B},
      {HostNameNotResolved, 13, "сервер с таким именем не найден", E},
      {RedirectFailed, 15, "сервер перенаправил запрос по неверному адресу", F},
      {Unexpected, 16, "непредвиденная ошибка сети", B},
      {Refused, 17, "браузер не подключается к порту этого адреса",
       "Укажите адрес сервера с другим портом или обратитесь к администратору."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const conf::NetError e = conf::NetworkError(c.failure);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(e.hint, c.hint);
  }
  // Not the network's doing, or nothing the program can name.
  for (sys::LoadFailure f : {Unknown, Cancelled, static_cast<sys::LoadFailure>(99)}) {
    const conf::NetError e = conf::NetworkError(f);
    EXPECT_FALSE(e.ok) << static_cast<int>(f);
    EXPECT_EQ(e.reason, "");
    EXPECT_EQ(e.hint, "");
  }
}

}  // namespace
