#include "internal/url/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using url::Parse;

TEST(Parse, Rejects) {
  const char* bad[] = {
      // control characters, the fragment included
      "http://h/\x01",
      "http://h/a\x7f",
      "http://h/#a\x1f",
      "http://h/\tx",
      // a colon where the scheme should start
      ":",
      ":foo",
      "://panel.example",
      // bad escapes in path and fragment
      "http://h/%",
      "http://h/%4",
      "http://h/%zz",
      "http://h/a%g1",
      "http://h/#%",
      "http://h/#%x1",
      // ASCII outside the host's set, or escaped in the host
      "http://a b/",
      "http://a{b/",
      "http://a|b/",
      "http://a\\b/",
      "http://a^b/",
      "http://a`b/",
      "http://a}b/",
      "http://a%41/",
      "http://%2e.example/",
      "http://a%2/",
      "http://a%/",
      // brackets and ports
      "http://[::1/",
      "http://[::1",
      "http://[::1]x/",
      "http://[::1]:8a/",
      "http://host:80a",
      "http://host:a",
      "http://host:8 0",
      "http://host:-1",
      // user information
      "http://us er@host/",
      "http://\xc3\xbc@host/",
      "http://a%zz@host/",
      "http://a<b@host/",
      // a colon in the first segment of a relative path
      "1a:b",
      "a b:c",
      "-x:y/z",
  };
  for (const char* s : bad) EXPECT_FALSE(Parse(s).ok()) << "accepted: " << s;
  EXPECT_FALSE(Parse(std::string_view("http://h\0x", 10)).ok());
}

TEST(Parse, AcceptsWhatTheHostRulesAllow) {
  const char* good[] = {
      "http://a<b.example/",
      "http://a\"b.example/",
      "http://a>b/",
      "http://a!$&'()*+,;=b/",
      "http://a_b~c-d.e/",
      "http://%D0%B0.example/",
      "http://\xd0\xb0.example/",
      "http://a%25b/",
      "http://[fe80::1%25en0]:8080/",
      "http://[::1]]:/x",
      "http://srv01:/",
      "http://:8080",
      "http://",
      "https://panel.example:0443",
      "http://h/?%zz",
      "http://h/a b",
      "http://h/#a b",
      "",
      "*",
      "/just/a/path",
      "./a:b",
      "a/b:c",
      "mailto:",
  };
  for (const char* s : good) {
    EXPECT_TRUE(Parse(s).ok()) << "rejected: " << s << ": " << Parse(s).error;
  }
}

struct Parts {
  const char* in;
  const char* scheme;
  const char* opaque;
  bool hasUser;
  const char* user;
  bool hasPassword;
  const char* password;
  const char* host;
  const char* hostname;
  const char* port;
  const char* path;
  const char* rawPath;
  const char* rawQuery;
  bool forceQuery;
  const char* fragment;
};

TEST(Parse, Components) {
  const Parts cases[] = {
      {"https://panel.example", "https", "", false, "", false, "", "panel.example", "panel.example",
       "", "", "", "", false, ""},
      {"HTTPS://Panel.Example:443/admin/?a=1#top", "https", "", false, "", false, "",
       "Panel.Example:443", "Panel.Example", "443", "/admin/", "", "a=1", false, "top"},
      {"http://[::1]:8443/x", "http", "", false, "", false, "", "[::1]:8443", "::1", "8443", "/x",
       "", "", false, ""},
      {"http://[::1]", "http", "", false, "", false, "", "[::1]", "::1", "", "", "", "", false, ""},
      {"http://[fe80::1%25en0]:80/", "http", "", false, "", false, "", "[fe80::1%en0]:80",
       "fe80::1%en0", "80", "/", "", "", false, ""},
      {"http://srv01:", "http", "", false, "", false, "", "srv01:", "srv01", "", "", "", "", false,
       ""},
      {"http://:8080", "http", "", false, "", false, "", ":8080", "", "8080", "", "", "", false,
       ""},
      {"https://user:pa%20ss@host/", "https", "", true, "user", true, "pa ss", "host", "host", "",
       "/", "", "", false, ""},
      {"https://@host", "https", "", true, "", false, "", "host", "host", "", "", "", "", false,
       ""},
      {"https://a@b@host", "https", "", true, "a@b", false, "", "host", "host", "", "", "", "",
       false, ""},
      {"https://u:@host", "https", "", true, "u", true, "", "host", "host", "", "", "", "", false,
       ""},
      {"http://%D0%B0.example/", "http", "", false, "", false, "", "\xd0\xb0.example",
       "\xd0\xb0.example", "", "/", "", "", false, ""},
      {"mailto:user@example.com", "mailto", "user@example.com", false, "", false, "", "", "", "",
       "", "", "", false, ""},
      {"MailTo:a@b?subject=x", "mailto", "a@b", false, "", false, "", "", "", "", "", "",
       "subject=x", false, ""},
      {"tel:+7-900-000", "tel", "+7-900-000", false, "", false, "", "", "", "", "", "", "", false,
       ""},
      {"mailto://x", "mailto", "", false, "", false, "", "x", "x", "", "", "", "", false, ""},
      {"about:blank", "about", "blank", false, "", false, "", "", "", "", "", "", "", false, ""},
      {"file:///etc/hosts", "file", "", false, "", false, "", "", "", "", "/etc/hosts", "", "",
       false, ""},
      {"//host/p", "", "", false, "", false, "", "host", "host", "", "/p", "", "", false, ""},
      {"///p", "", "", false, "", false, "", "", "", "", "///p", "", "", false, ""},
      {"x?", "", "", false, "", false, "", "", "", "", "x", "", "", true, ""},
      {"http://h/a?b?", "http", "", false, "", false, "", "h", "h", "", "/a", "", "b?", false, ""},
      {"http://h/a%2Fb", "http", "", false, "", false, "", "h", "h", "", "/a/b", "/a%2Fb", "",
       false, ""},
      {"http://h/a b", "http", "", false, "", false, "", "h", "h", "", "/a b", "/a b", "", false,
       ""},
      {"http://h/%41", "http", "", false, "", false, "", "h", "h", "", "/A", "/%41", "", false, ""},
      {"http://h/#a%20b", "http", "", false, "", false, "", "h", "h", "", "/", "", "", false,
       "a b"},
      {"http://h/#", "http", "", false, "", false, "", "h", "h", "", "/", "", "", false, ""},
      {"http://h?q#f", "http", "", false, "", false, "", "h", "h", "", "", "", "q", false, "f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = Parse(c.in);
    ASSERT_TRUE(r.ok()) << r.error;
    const auto& u = r.url;
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.opaque, c.opaque);
    EXPECT_EQ(u.hasUser, c.hasUser);
    EXPECT_EQ(u.user, c.user);
    EXPECT_EQ(u.hasPassword, c.hasPassword);
    EXPECT_EQ(u.password, c.password);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.Hostname(), c.hostname);
    EXPECT_EQ(u.Port(), c.port);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.rawPath, c.rawPath);
    EXPECT_EQ(u.rawQuery, c.rawQuery);
    EXPECT_EQ(u.forceQuery, c.forceQuery);
    EXPECT_EQ(u.fragment, c.fragment);
  }
}

TEST(String, RoundTripsOrdinaryURLs) {
  const char* same[] = {
      "https://panel.example",
      "https://panel.example/",
      "http://[::1]:8443/x?y=1#z",
      "http://srv01:8080/m",
      "mailto:a@b.example",
      "mailto:a@b.example?subject=Hi%20there",
      "tel:+79001234567",
      "https://u:p@h.example/p",
      "https://@h.example/",
      "file:///etc/hosts",
      "http:/foo",
      "/a/b?c",
      "//h/p",
      "///p",
      "x?",
      "https://h/?",
      "https://h/a%2Fb",
      "https://h/%41",
      "https://h/#frag",
      "https://h/p;a=b,c",
      "https://h/~u/a-b_c.d",
      "https://h/a@b:c$d&e+f",
      "https://h/#a%20b",
      "https://h/#!/route(1)*",
      "https://h/%D0%BF%D1%83%D1%82%D1%8C",
      "about:blank",
      "data:text/html,<p>x</p>",
      "http://[fe80::1%25en0]/",
      "https://h/?q=a b&x=%zz",
      "./a:b",
      "*",
      "",
  };
  for (const char* s : same) {
    auto r = Parse(s);
    ASSERT_TRUE(r.ok()) << s << ": " << r.error;
    EXPECT_EQ(r.url.String(), s);
  }
}

TEST(String, EscapesWhatTheSyntaxNeeds) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"HTTP://H/", "http://H/"},
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/a%20b c", "http://h/a%20b%20c"},
      {"http://h/\xd0\xbf", "http://h/%D0%BF"},
      {"http://h/#a b", "http://h/#a%20b"},
      {"http://h/#", "http://h/"},
      {"http://\xc3\xa4.example/", "http://%C3%A4.example/"},
      {"https://u%40x:p%3Aw@h/", "https://u%40x:p%3Aw@h/"},
      {"https://u%41@h/", "https://uA@h/"},
      {"https://a@b@h/", "https://a%40b@h/"},
  };
  for (const auto& c : cases) {
    auto r = Parse(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error;
    EXPECT_EQ(r.url.String(), c.out) << c.in;
  }
}

TEST(String, BuiltURLs) {
  url::URL u;
  // Assigned as std::string: a literal here trips a false -Wrestrict in MinGW GCC 12.
  u.scheme = std::string("http");
  u.host = std::string("h");
  u.path = std::string("a");
  EXPECT_EQ(u.String(), "http://h/a");  // a path after a host needs its slash

  url::URL rel;
  rel.path = "a:b/c";
  EXPECT_EQ(rel.String(), "./a:b/c");  // else "a" would read as a scheme
  EXPECT_TRUE(Parse(rel.String()).ok());

  url::URL q;
  q.path = "/a?b";
  EXPECT_EQ(q.String(), "/a%3Fb");

  // A path starting "//" without an authority must not read as one.
  for (const char* scheme : {"", "rs"}) {
    url::URL p;
    p.scheme = scheme;
    p.omitHost = true;
    p.path = "//h/x";
    const std::string s = p.String();
    auto r = Parse(s);
    ASSERT_TRUE(r.ok()) << s;
    EXPECT_EQ(r.url.host, "") << s;
    EXPECT_EQ(r.url.path, "//h/x") << s;
  }
}

TEST(String, WrittenFormParsesBackToTheSameURL) {
  const char* inputs[] = {
      "http://h/a b#c d",   "http://\xc3\xa4.example/\xc3\xa4?\xc3\xa4#\xc3\xa4",
      "https://u%40x:p@h/", "http://[fe80::1%25en0]:1/",
      "http://h/a%2Fb%20c", "http://[fe80::1%25\xc3\xa4%20x]/",
      "rs:/%2F@\xc0",       "/%2Fx\xc0"};
  for (const char* s : inputs) {
    auto a = Parse(s);
    ASSERT_TRUE(a.ok()) << s;
    auto b = Parse(a.url.String());
    ASSERT_TRUE(b.ok()) << a.url.String();
    EXPECT_EQ(b.url.host, a.url.host) << s;
    EXPECT_EQ(b.url.path, a.url.path) << s;
    EXPECT_EQ(b.url.user, a.url.user) << s;
    EXPECT_EQ(b.url.fragment, a.url.fragment) << s;
    EXPECT_EQ(b.url.String(), a.url.String()) << s;
  }
}

TEST(IP, V4) {
  for (const char* s : {"0.0.0.0", "255.255.255.255", "10.0.0.5", "192.168.100.1", "1.2.3.40"}) {
    EXPECT_TRUE(url::IsIPv4(s)) << s;
    EXPECT_TRUE(url::IsIP(s)) << s;
    EXPECT_FALSE(url::IsIPv6(s)) << s;
  }
  for (const char* s : {"", "256.0.0.1", "1.2.3.256", "01.2.3.4", "1.2.3.00", "1.2.3", "1.2.3.4.5",
                        "1..3.4", "1.2.3.4.", ".1.2.3.4", "1.2.3.4 ", "a.b.c.d", "1.2.3.-4",
                        "1.2.3.4:80", "0x1.2.3.4", "1000.2.3.4", "::1"}) {
    EXPECT_FALSE(url::IsIPv4(s)) << s;
  }
}

TEST(IP, V6) {
  for (const char* s : {"::", "::1", "1::", "fe80::1", "1:2:3:4:5:6:7:8",
                        "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1:2:3:4:5:6::8", "::ffff:1.2.3.4",
                        "1:2:3:4:5:6:1.2.3.4", "1::1.2.3.4", "ABCD:ef01::", "0:0:0:0:0:0:0:0",
                        "2001:db8:0:0:1:0:0:1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}) {
    EXPECT_TRUE(url::IsIPv6(s)) << s;
    EXPECT_TRUE(url::IsIP(s)) << s;
  }
  for (const char* s : {"",
                        ":",
                        ":::",
                        "1:2:3:4:5:6:7:8:9",
                        "1:2:3:4:5:6:7:8::",
                        "::1:2:3:4:5:6:7:8",
                        "1::2::3",
                        "12345::",
                        "1:2:3:4:5:6:7",
                        ":1::",
                        "1::2:",
                        "1:",
                        ":1",
                        "fe80::1%en0",
                        "fe80::1%",
                        "::1.2.3",
                        "1:2:3:4:5:6:7:1.2.3.4",
                        "1:2:3:4:5:1.2.3.4",
                        "::01.2.3.4",
                        "::1.2.3.4:1",
                        "g::",
                        "[::1]",
                        "1.2.3.4",
                        "::1 ",
                        "1:2:3:4:5:6:7:8:"}) {
    EXPECT_FALSE(url::IsIPv6(s)) << s;
  }
}

}  // namespace
