#include "cmd/admin/pages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/admin/app.h"
#include "internal/conf/conf.h"

namespace {

using std::string_literals::operator""s;

std::size_t count(std::string_view s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Texts, HoldTheirPlaceholdersOnce) {
  EXPECT_EQ(count(setupPage(), "/*DATA*/null"), 1u);
  EXPECT_EQ(count(offlinePage(), "/*DATA*/null"), 1u);
  EXPECT_EQ(count(bridgeTemplate(), "'@VERSION@'"), 1u);
  EXPECT_EQ(count(bridgeTemplate(), "@VERSION@"), 1u);
  EXPECT_EQ(count(bridgeTemplate(), "'@PLATFORM@'"), 1u);
  EXPECT_EQ(count(bridgeTemplate(), "@PLATFORM@"), 1u);
  // Generated arrays carry a NUL past the end; the text itself has none.
  for (std::string_view t : {setupPage(), offlinePage(), bridgeTemplate(), unsavedScript()}) {
    EXPECT_EQ(t.find('\0'), std::string_view::npos);
  }
}

TEST(Texts, SetupPageShowsTheExampleAddressOfTheAddressRules) {
  std::string example(conf::kExampleServer);
  EXPECT_EQ(count(setupPage(), "placeholder=\"" + example + "\""), 1u);
  EXPECT_EQ(
      count(setupPage(), "Например, " + example + " или 192.168.1.10:8000 для сервера в офисе."),
      1u);
}

TEST(Texts, UnsavedScriptIsExact) {
  EXPECT_EQ(unsavedScript(),
            "(function(){var u=[];try{if(typeof window.tarvenaUnsaved==='function'){u=window."
            "tarvenaUnsaved()||[]}}catch(e){}try{window.chrome.webview.postMessage(JSON.stringify({"
            "type:'unsaved',items:[].concat(u).slice(0,20).map(String)}))}catch(e){}})()");
}

TEST(PageData, WritesCompactJSON) {
  struct Case {
    const char* name;
    pageData d;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty: only the three members never left out",
       {},
       R"({"token":"","version":"","server":""})"},
      {"setup page",
       {"0123", "1.0.0", "https://panel.example", "compact", "Укажите адрес сервера.", "", true, 0},
       R"({"token":"0123","version":"1.0.0","server":"https://panel.example","view":"compact",)"
       R"("error":"Укажите адрес сервера.","canCancel":true})"},
      {"offline page",
       {"0123", "1.0.0", "", "", "сервер не отвечает", "Подождите.", false, 15},
       R"({"token":"0123","version":"1.0.0","server":"","error":"сервер не отвечает","hint":"Подождите.","retry":15})"},
      {"negative retry is still written",
       {"", "", "", "", "", "", false, -1},
       R"({"token":"","version":"","server":"","retry":-1})"},
      {"markup and script ends are escaped",
       {"", "", "</script><!--&'\"", "", "a\u2028b\u2029c\\\n\t\x01", "", false, 0},
       R"({"token":"","version":"","server":"\u003c/script\u003e\u003c!--\u0026'\"",)"
       R"("error":"a\u2028b\u2029c\\\n\t\u0001"})"},
      {"invalid UTF-8 becomes U+FFFD",
       {"", "", "", "", "", "a\xff\xc3(b", false, 0},
       R"({"token":"","version":"","server":"","hint":"a\ufffd\ufffd(b"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(pageJSON(c.d), c.want) << c.name;
}

TEST(RenderPage, ReplacesOnlyTheFirstPlaceholder) {
  pageData d{"t", "", "", "", "", "", false, 0};
  const std::string data = R"({"token":"t","version":"","server":""})";
  EXPECT_EQ(renderPage("a /*DATA*/null b /*DATA*/null", d), "a " + data + " b /*DATA*/null");
  EXPECT_EQ(renderPage("no placeholder", d), "no placeholder");
  EXPECT_EQ(renderPage("/*DATA*/nul", d), "/*DATA*/nul");
  EXPECT_EQ(renderPage("", d), "");
}

TEST(RenderPage, NoValueEndsTheScriptElement) {
  pageData hostile{"</script>",
                   "</SCRIPT >",
                   "</script><script>alert(1)</script>",
                   "<!--",
                   "]]>\u2028",
                   "\xe2\x80\xa9&lt;",
                   true,
                   15};
  for (std::string_view tmpl : {setupPage(), offlinePage()}) {
    std::string page = renderPage(tmpl, hostile);
    EXPECT_EQ(count(page, "/*DATA*/null"), 0u);
    EXPECT_EQ(count(page, "</script"), count(tmpl, "</script"));
    EXPECT_EQ(count(page, "</SCRIPT"), 0u);
    EXPECT_EQ(count(page, "<!--"), count(tmpl, "<!--"));
    EXPECT_EQ(count(page, "\u2028"), 0u);
    EXPECT_EQ(count(page, "\u2029"), 0u);
    EXPECT_EQ(page.size() - tmpl.size() + std::strlen("/*DATA*/null"), pageJSON(hostile).size());
  }
}

TEST(BridgeScript, PutsTheVersionAsAJSONString) {
  std::string s = bridgeScript("1.0.0", "linux");
  EXPECT_EQ(count(s, "'@VERSION@'"), 0u);
  EXPECT_EQ(count(s, "version: \"1.0.0\""), 1u);
  EXPECT_EQ(count(s, "platform: \"linux\""), 1u);
  EXPECT_EQ(s.size(), bridgeTemplate().size() - 11 + 7 - 12 + 7);

  s = bridgeScript("1'\"</script>\u2028", "windows");
  EXPECT_EQ(count(s, R"(version: "1'\"\u003c/script\u003e\u2028")"), 1u);
  EXPECT_EQ(count(s, "</script"), 0u);
}

std::string paddedTitle(std::size_t total) {
  const std::string head = R"({"type":"title","title":")";
  const std::string tail = R"("})";
  return head + std::string(total - head.size() - tail.size(), 'x') + tail;
}

TEST(ParseMessage, Rules) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    hostMessage want;
  };
  const std::vector<Case> cases = {
      {"open",
       R"({"type":"open","url":"https://x.example/"})",
       true,
       {"open", "", "https://x.example/", "", "", "", {}}},
      {"connect with every member",
       R"({"token":"ab","type":"connect","server":"srv","view":"compact","url":"u","title":"t","items":["a","b"]})",
       true,
       {"connect", "ab", "u", "t", "srv", "compact", {"a", "b"}}},
      {"white space around the object",
       " \n{\"type\":\"retry\"}\t ",
       true,
       {"retry", "", "", "", "", "", {}}},
      {"member names in other letter case",
       R"({"TYPE":"open","Url":"u","tItLe":"t","TOKEN":"k","Items":["x"]})",
       true,
       {"open", "k", "u", "t", "", "", {"x"}}},
      {"names folded by simple case folding (long s, Kelvin sign)",
       "{\"type\":\"x\",\"\xc5\xbf"
       "erver\":\"s\",\"to\xe2\x84\xaa"
       "en\":\"k\"}",
       true,
       {"x", "k", "", "", "s", "", {}}},
      {"an upper-case type stays as it is",
       R"({"type":"OPEN","url":"u"})",
       true,
       {"OPEN", "", "u", "", "", "", {}}},
      {"the last of a repeated member counts",
       R"({"type":"open","TYPE":"title","title":"a","title":"b"})",
       true,
       {"title", "", "", "b", "", "", {}}},
      {"null leaves a field empty",
       R"({"type":"open","url":"u","url":null,"token":null,"items":null})",
       true,
       {"open", "", "", "", "", "", {}}},
      {"other members are ignored whatever their type",
       R"({"type":"x","extra":{"a":[1,true,null]},"types":5,"urls":[1]})",
       true,
       {"x", "", "", "", "", "", {}}},
      {"empty list", R"({"type":"unsaved","items":[]})", true, {"unsaved", "", "", "", "", "", {}}},
      {"invalid UTF-8 reads as U+FFFD",
       "{\"type\":\"title\",\"title\":\"a\xff"
       "b\"}",
       true,
       {"title", "", "", "a\uFFFDb", "", "", {}}},
      {"escapes decoded",
       R"({"type":"title","title":"\u0417\u0430\u043a\u0430\u0437 \ud83d\ude00"})",
       true,
       {"title", "", "", "Заказ \U0001F600", "", "", {}}},

      {"empty text", "", false, {}},
      {"not JSON", "type=open", false, {}},
      {"truncated", R"({"type":"open")", false, {}},
      {"trailing text", R"({"type":"open"} x)", false, {}},
      {"two objects", R"({"type":"open"}{"type":"open"})", false, {}},
      {"a list", R"([{"type":"open"}])", false, {}},
      {"a string", R"("open")", false, {}},
      {"null", "null", false, {}},
      {"no type", R"({"url":"u"})", false, {}},
      {"empty type", R"({"type":""})", false, {}},
      {"null type", R"({"type":null})", false, {}},
      {"a later null empties the type", R"({"type":"open","Type":null})", false, {}},
      {"number type", R"({"type":1})", false, {}},
      {"object token", R"({"type":"retry","token":{}})", false, {}},
      {"boolean url", R"({"type":"open","url":true})", false, {}},
      {"list title", R"({"type":"title","title":["a"]})", false, {}},
      {"items not a list", R"({"type":"unsaved","items":"a"})", false, {}},
      {"a number in items", R"({"type":"unsaved","items":["a",1]})", false, {}},
      {"null in items", R"({"type":"unsaved","items":["a",null]})", false, {}},
      {"a list in items", R"({"type":"unsaved","items":[["a"]]})", false, {}},
      {"wrong type after the type", R"({"type":"open","view":0})", false, {}},
      {"single quotes", R"({'type':'open'})", false, {}},
      {"lone surrogate escape is still text",
       R"({"type":"title","title":"\ud800"})",
       true,
       {"title", "", "", "\uFFFD", "", "", {}}},
      {"nested too deep",
       R"({"type":"x","extra":)" + repeat("[", 20000) + repeat("]", 20000) + "}",
       false,
       {}},
      {"65,536 bytes",
       paddedTitle(65536),
       true,
       {"title", "", "", std::string(65536 - 27, 'x'), "", "", {}}},
      {"65,537 bytes", paddedTitle(65537), false, {}},
  };
  for (const auto& c : cases) {
    messageResult r = parseMessage(c.text);
    EXPECT_EQ(r.valid, c.valid) << c.name;
    if (!c.valid) continue;
    EXPECT_EQ(r.msg.Type, c.want.Type) << c.name;
    EXPECT_EQ(r.msg.Token, c.want.Token) << c.name;
    EXPECT_EQ(r.msg.URL, c.want.URL) << c.name;
    EXPECT_EQ(r.msg.Title, c.want.Title) << c.name;
    EXPECT_EQ(r.msg.Server, c.want.Server) << c.name;
    EXPECT_EQ(r.msg.View, c.want.View) << c.name;
    EXPECT_EQ(r.msg.Items, c.want.Items) << c.name;
  }
}

TEST(ParseMessage, LimitCountsBytesNotCharacters) {
  // 2 bytes per character: 32,768 characters of title are far over the limit.
  std::string title = repeat("ж", 32768);
  EXPECT_FALSE(parseMessage(R"({"type":"title","title":")" + title + "\"}").valid);
  EXPECT_TRUE(parseMessage(R"({"type":"title","title":")" + repeat("ж", 32754) + "\"}").valid);
}

TEST(TrustedSource, AcceptsBuiltInPagesAndTheConfiguredServer) {
  struct Case {
    std::string server;
    std::string source;
    bool want;
  };
  const std::string s = "https://panel.example";
  const std::vector<Case> cases = {
      {s, "about:blank", true},
      {s, "ABOUT:blank", true},
      {s, "data:text/html;charset=utf-8;base64,PGh0bWw+", true},
      {s, "https://panel.example/m?x=1", true},
      {s, "https://PANEL.example:443/", true},
      {s, "https://user@panel.example/", true},
      {s, "http://panel.example/", false},
      {s, "https://panel.example:8443/", false},
      {s, "https://other.example/", false},
      {s, "https://panel.example.other.example/", false},
      {s, "file:///C:/panel.example", false},
      {s, "javascript:alert(1)", false},
      {s, "blob:https://panel.example/0d1c", false},
      {s, "//panel.example/", false},
      {s, "panel.example", false},
      {s, "", false},
      {s, "http://[zz/", false},
      {"", "https://panel.example/", false},
      {"", "about:blank", true},
      {"http://10.0.0.5:8000", "http://10.0.0.5:8000/x", true},
      {"http://10.0.0.5:8000", "http://10.0.0.5/x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trustedSource(c.server, c.source), c.want) << c.server << " " << c.source;
}

sys::Error failingRead(void*, std::size_t) { return sys::Failed(sys::Op::Random, "", 5); }
sys::Error countingRead(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i * 17);
  return {};
}

TEST(RandomToken, HexOfSixteenRandomBytes) {
  std::string a = randomToken();
  std::string b = randomToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  // High half first: 0x00 0x11 0x22 ... 0xff.
  EXPECT_EQ(randomToken(countingRead, 0), "00112233445566778899aabbccddeeff");
}

TEST(RandomToken, FallsBackToTheTimeOnlyWhenTheSourceFails) {
  EXPECT_EQ(randomToken(failingRead, 0x187a3b2c0d0e0f10LL), "187a3b2c0d0e0f10");
  EXPECT_EQ(randomToken(failingRead, 0xabcLL), "abc");
  EXPECT_EQ(randomToken(countingRead, 0xabcLL).size(), 32u);
}

TEST(TokenMatches, ComparesByteForByte) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string got;
    bool want;
  };
  const std::vector<Case> cases = {
      {token, true},
      {"0123456789ABCDEF0123456789ABCDEF", false},
      {"", false},
      {token.substr(0, 31), false},
      {token + "0", false},
      {"1123456789abcdef0123456789abcdef", false},
      {"0123456789abcdef0123456789abcdeg", false},
      {token.substr(0, 16) + "\0"s + token.substr(17), false},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenMatches(c.got, token), c.want) << c.got;
  EXPECT_FALSE(tokenMatches("", ""));
}

TEST(ExternalURL, Rules) {
  struct Case {
    std::string in;
    bool ok;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"https://other.example/a?b=1#c", true, "https://other.example/a?b=1#c"},
      {"HTTPS://Other.Example:8443/Path", true, "https://Other.Example:8443/Path"},
      {"Http://x.example", true, "http://x.example"},
      {"http://10.0.0.5:8000/", true, "http://10.0.0.5:8000/"},
      {"http://[::1]:8080/", true, "http://[::1]:8080/"},
      {"https://пример.рф/", true, "https://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84/"},
      {"mailto:admin@panel.example", true, "mailto:admin@panel.example"},
      {"MAILTO:admin@panel.example?subject=%D0%9F", true,
       "mailto:admin@panel.example?subject=%D0%9F"},
      {"tel:+74950000000", true, "tel:+74950000000"},
      {"https://x.example/?q=тест&a=%zz", true, "https://x.example/?q=тест&a=%zz"},
      // Windows puts the address into the handler's command line, often in
      // quotes: a quote or a blank must not reach it as written.
      {"https://x.example/?a=\"b c", true, "https://x.example/?a=%22b%20c"},
      {"https://x.example/a b\"c#d \"e", true, "https://x.example/a%20b%22c#d%20%22e"},
      {"mailto:a b\"@x.example?subject=\" -x", true, "mailto:a%20b%22@x.example?subject=%22%20-x"},
      {"tel:+7 495 000-00-00", true, "tel:+7%20495%20000-00-00"},
      {"https://x.example/?q=<b>|^`{}", true, "https://x.example/?q=%3Cb%3E%7C%5E%60%7B%7D"},

      // A mail address carries no file: only the fields of a message stay.
      {"mailto:a@b.example?attach=C:/Windows/win.ini", true, "mailto:a@b.example"},
      {"mailto:a@b.example?subject=Hi&Attachment=x&%61ttach=y&BODY=z&cc=c@d.example&bcc=e", true,
       "mailto:a@b.example?subject=Hi&BODY=z&cc=c@d.example&bcc=e"},
      {"mailto:a@b.example?to=c@d.example&&x", true, "mailto:a@b.example?to=c@d.example"},
      {"mailto:a@b.example?", true, "mailto:a@b.example"},
      // Fields after "#" are read by some mail programs as after "?".
      {"mailto:a@b.c?body=x#&attach=/etc/passwd", true, "mailto:a@b.c?body=x"},
      {"mailto:a@b.c#attach=/etc/passwd", true, "mailto:a@b.c"},
      {"tel:+74950000000#1", true, "tel:+74950000000"},

      {"", false, ""},
      {"https://x\"y.example/", false, ""},
      {"https://x<y>.example/", false, ""},
      {"https://user@panel.example/", false, ""},
      {"https://user:secret@panel.example/", false, ""},
      {"https://@panel.example/", false, ""},
      {"mailto:", false, ""},
      {"tel:", false, ""},
      {"mailto://admin@panel.example", false, ""},
      {"mailto:/admin", false, ""},
      {"tel://123", false, ""},
      {"file:///C:/Windows/notepad.exe", false, ""},
      {"javascript:alert(1)", false, ""},
      {"ftp://files.example/", false, ""},
      {"ms-settings:network", false, ""},
      {"https:other.example", false, ""},
      {"https:///path", false, ""},
      {"https://:8080/", false, ""},
      {"//other.example/", false, ""},
      {"/relative", false, ""},
      {"https://x.example/\r\nHost: y", false, ""},
      {"https://x.example/a\nb", false, ""},
      {"https://x.example/a\rb", false, ""},
      {"https://x.example/a\0b"s, false, ""},
      {"https://x.example\\@evil.example/", false, ""},
      {"https://x.example/a\\b", false, ""},
      {"https://x.example/a\tb", false, ""},
      {"http://[zz/", false, ""},
  };
  for (const auto& c : cases) {
    externalResult r = externalURL(c.in);
    EXPECT_EQ(r.ok, c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(r.url, c.want) << c.in;
    }
  }
}

TEST(ExternalURL, LengthLimit) {
  const std::string head = "https://x.example/";
  EXPECT_TRUE(externalURL(head + std::string(8192 - head.size(), 'a')).ok);
  EXPECT_FALSE(externalURL(head + std::string(8193 - head.size(), 'a')).ok);
}

TEST(LinkSite, NamesTheSiteOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"mailto:director@panel.example", "mailto:"},
      {"MAILTO:director@panel.example", "mailto:"},
      {"tel:+74950000000", "tel:"},
      {"https://other.example/secret/path?token=1#x", "https://other.example"},
      {"HTTP://Other.Example:8080/x", "http://Other.Example:8080"},
      {"https://user:pw@other.example/", "https://other.example"},
      {"http://[::1]:8443/", "http://[::1]:8443"},
      {"/relative/path", "?"},
      {"", "?"},
      {":no-scheme", "?"},
      {"http://[zz/", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(linkSite(c.in), c.want) << c.in;
}

TEST(WindowTitle, TrimsAndShortens) {
  const std::string caption = "Тарвена: Админка";
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain", "Заказы", "Заказы"},
      {"trimmed", " \t Заказы — Тарвена \n", "Заказы — Тарвена"},
      {"empty", "", caption},
      {"blanks only", " \t\r\n\u00a0\u2003\u3000\u2028", caption},
      {"200 characters", repeat("ж", 200), repeat("ж", 200)},
      {"201 characters", repeat("ж", 201), repeat("ж", 200) + "…"},
      {"counted after trimming", "  " + repeat("ж", 200) + "  ", repeat("ж", 200)},
      {"code points, not bytes or UTF-16 units", repeat("\U0001F600", 201),
       repeat("\U0001F600", 200) + "…"},
      {"inner blanks kept", "a  b", "a  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowTitle(c.in), c.want) << c.name;
}

// The pages' canvas is the colour the window and the browser show before a
// page draws: light, and dark in the dark theme's rules, which come after.
TEST(Pages, TheCanvasIsTheProgramsBackgroundInBothThemes) {
  auto css = [](win::Colour c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return std::string(buf);
  };
  const std::vector<std::string> want = {css(kLightBackground), css(kDarkBackground)};
  for (std::string_view page : {setupPage(), offlinePage()}) {
    std::vector<std::string> canvas;
    constexpr std::string_view kCanvas = "--canvas: ";
    for (std::size_t at = page.find(kCanvas); at != std::string_view::npos;
         at = page.find(kCanvas, at + 1)) {
      canvas.emplace_back(page.substr(at + kCanvas.size(), 7));
    }
    EXPECT_EQ(canvas, want) << page.substr(0, 80);
  }
}

}  // namespace
