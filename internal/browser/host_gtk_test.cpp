// The WebKitGTK host in a real window with a real engine, on the shared
// host, window and server of its tests (testing_gtk.h); its pop-ups are
// tested in popup_gtk_test.cpp.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/browser/host.h"
#include "internal/browser/host_gtk.h"
#include "internal/browser/testing_gtk.h"

namespace {

using browsertest::GtkHost;
// The engine's replies and our server both live in the main loop.
using gtktest::spinUntil;

// A port that is bound but never listens refuses every connection, and no
// other program can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~RefusingPort() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return port_ != 0; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every way a page or an embedded frame of another site might reach the
// program. Whatever gets through must carry the address of the document
// that really posted it: a frame never speaks as the top page, and a page
// never names its own source.
TEST_F(GtkHost, AMessageCarriesTheAddressOfTheDocumentThatPostedIt) {
  const std::string top = server_->origin(0) + "/top";
  const std::string frame = server_->origin(1) + "/frame";
  server_->pages["/top"] = R"(<!doctype html><title>top</title><script>
    chrome.webview.postMessage('top:hello');
    // A page that lies about its own address, and one that calls the
    // engine's handler with a source of its choosing.
    try { Object.defineProperty(document, 'URL', { get: () => 'https://evil.example/' }); } catch (e) {}
    chrome.webview.postMessage('top:after-lying');
    try {
      window.webkit.messageHandlers.tarvenaHost.postMessage(
          { text: 'top:forged', source: 'https://evil.example/' });
    } catch (e) {}
    window.addEventListener('message', function (e) {
      if (typeof e.data === 'string' && e.data.indexOf('frame-done:') === 0)
        chrome.webview.postMessage('top:' + e.data);
    });
  </script><iframe src=")" +
                           frame + R"("></iframe>)";
  server_->pages["/frame"] = R"(<!doctype html><script>
    var tried = 0;
    function attempt(f) { tried++; try { f(); } catch (e) {} }
    var claim = { text: 'frame:claims-top', source: ')" +
                             top + R"(' };
    attempt(() => window.chrome.webview.postMessage('frame:own-stand-in'));
    attempt(() => window.external.invoke('frame:external'));
    attempt(() => window.webkit.messageHandlers.tarvenaHost.postMessage(claim));
    attempt(() => parent.chrome.webview.postMessage('frame:parent-stand-in'));
    attempt(() => top.external.invoke('frame:top-external'));
    attempt(() => document.dispatchEvent(
        new CustomEvent('tarvena-host-message', { detail: 'frame:own-event' })));
    attempt(() => parent.document.dispatchEvent(
        new CustomEvent('tarvena-host-message', { detail: 'frame:parent-event' })));
    parent.postMessage('frame-done:' + tried, '*');
  </script>)";

  browser::Navigation n = load(top);
  EXPECT_TRUE(n.success);
  ASSERT_TRUE(spinUntil([&] { return gotMessage("top:frame-done:7"); }))
      << "the frame's attempts did not all run";
  // Anything the frame's attempts set off has come by now: the top page's
  // answer to the frame was posted after them.

  EXPECT_TRUE(gotMessage("top:hello"));
  EXPECT_TRUE(gotMessage("top:after-lying"));
  for (const browser::Message& m : messages) {
    SCOPED_TRACE(m.text);
    bool fromFrame = m.text.rfind("frame:", 0) == 0;
    EXPECT_EQ(m.source, fromFrame ? frame : top);
  }
}

TEST_F(GtkHost, APageFromAStringPostsAsAnAboutDocument) {
  size_t before = navigations.size();
  host_->ShowHTML(
      "<!doctype html><script>chrome.webview.postMessage('string:hi');"
      "window.external.invoke('string:external');</script>");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("string:external"); }));
  for (const browser::Message& m : messages) {
    SCOPED_TRACE(m.text);
    EXPECT_EQ(m.source.rfind("about:", 0), 0u) << m.source;
  }
  ASSERT_TRUE(spinUntil([&] { return navigations.size() > before; }));
  EXPECT_TRUE(navigations.back().success);
  EXPECT_FALSE(navigations.back().httpStatus.has_value());
}

// The engine holds a document script from the moment it is added: what
// waits for the scripts runs at once, and the next page runs the script.
TEST_F(GtkHost, ADocumentScriptIsInPlaceAtOnce) {
  host_->AddDocumentScript("window.tarvenaProbe = 'in place';");
  bool next = false;
  host_->AfterDocumentScripts([&] { next = true; });
  EXPECT_TRUE(next);
  size_t before = navigations.size();
  host_->ShowHTML(
      "<!doctype html><script>chrome.webview.postMessage('probe:' + window.tarvenaProbe);"
      "</script>");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("probe:in place"); }));
  // Its load is over before the next test's begins.
  ASSERT_TRUE(spinUntil([&] { return navigations.size() > before; }));
}

// The user's first language reaches the pages as a valid tag, whatever the
// locale the test runs in ("C" under C.UTF-8 is none, and Intl throws on
// it). WebKit lists only that one in navigator.languages.
TEST_F(GtkHost, ThePagesSpeakTheUsersLanguages) {
  host_->Tune({false, false, {"ru", "en-US"}});
  size_t before = navigations.size();
  host_->ShowHTML(
      "<!doctype html><script>chrome.webview.postMessage('languages:' + navigator.language + '|' "
      "+ Intl.getCanonicalLocales(navigator.languages).join(','));</script>");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("languages:ru|ru"); }))
      << (messages.empty() ? std::string("no message") : messages.back().text);
  ASSERT_TRUE(spinUntil([&] { return navigations.size() > before; }));
}

TEST_F(GtkHost, AMessageIsReadWholeAndJudgedBySizeFirst) {
  // A NUL the page puts in stays in the text (a cut text would read as a
  // valid message); a text over the limit never reaches the program.
  size_t before = navigations.size();
  host_->ShowHTML(
      "<!doctype html><script>"
      "chrome.webview.postMessage('nul:{\"type\":\"x\"}\\u0000junk');"
      "chrome.webview.postMessage('long:' + 'a'.repeat(65536));"
      "chrome.webview.postMessage('nul:done');</script>");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("nul:done"); }));
  EXPECT_TRUE(gotMessage(std::string("nul:{\"type\":\"x\"}\0junk", 21)));
  for (const browser::Message& m : messages) EXPECT_NE(m.text.rfind("long:", 0), 0u);
  // The page's load ends here, not in the next case.
  ASSERT_TRUE(spinUntil([&] { return navigations.size() > before; }));
}

// A document of an origin the program does not hear never reaches it: its
// messages stay in the page, and the program's source rule hears of it once,
// with no text. The program's rule is asked again at the host's edge.
TEST_F(GtkHost, OnlyTheOriginsOfThePolicyPost) {
  const std::string heard = server_->origin(0) + "/heard";
  const std::string other = server_->origin(1) + "/other";
  const std::string flood = R"(<!doctype html><script>
    for (var i = 0; i < 300; i++) chrome.webview.postMessage('m' + i);
    chrome.webview.postMessage('done');
  </script>)";
  server_->pages["/heard"] = flood;
  server_->pages["/other"] = flood;
  host_->SetMessagePolicy({{server_->origin(0)}, 1000, 1 << 30, 65536});
  std::vector<std::string> asked;
  host_->acceptsSource = [&](const std::string& source) {
    asked.push_back(source);
    return source == heard;
  };
  load(other);
  load(heard);
  ASSERT_TRUE(spinUntil([&] { return gotMessage("done"); }));
  EXPECT_EQ(messages.size(), 301u);
  for (const browser::Message& m : messages) EXPECT_EQ(m.source, heard);
  // The other origin's page: one word of the relay, nothing of its text.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), other);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), other), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), heard), 301);

  // The relay's list said yes, the program's rule says no: nothing reaches
  // onMessage either.
  messages.clear();
  host_->acceptsSource = [&](const std::string&) { return false; };
  load(heard);
  host_->acceptsSource = nullptr;
  host_->ShowHTML("<!doctype html>");  // about:blank, not in this policy: dropped
  server_->pages["/marker"] = "<!doctype html><script>chrome.webview.postMessage('mark')</script>";
  load(server_->origin(0) + "/marker");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("mark"); }));
  EXPECT_EQ(messages.size(), 1u);
}

// A flood is bounded inside the page, by count and by size in any one
// second, and the program hears of the drop once per document.
TEST_F(GtkHost, AFloodIsBoundedInsideThePage) {
  struct Case {
    const char* name;
    int count, size;  // messages posted at once, characters each
    int perSecond, bytesPerSecond;
    std::size_t wantFirst;  // let through before the second is over
  };
  const Case cases[] = {
      {"by count", 300, 10, 50, 1 << 20, 50},
      {"by size", 40, 64000, 50, 1 << 20, 16},
      {"by size, two-byte characters", 40, 30000, 50, 1 << 20, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    std::vector<std::string> drops;
    host_->onMessagesDropped = [&](const std::string& source) { drops.push_back(source); };
    host_->SetMessagePolicy(
        {{server_->origin(0)}, c.perSecond, static_cast<std::size_t>(c.bytesPerSecond), 65536});
    const bool wide = std::string(c.name).find("two-byte") != std::string::npos;
    // After the flood, once its second is over, one more gets through.
    server_->pages["/flood"] = "<!doctype html><script>var t0 = Date.now(); var s = '" +
                               std::string(wide ? "\\u0436" : "a") + "'.repeat(" +
                               std::to_string(c.size) + "); for (var i = 0; i < " +
                               std::to_string(c.count) +
                               "; i++) chrome.webview.postMessage(s);"
                               "(function later() { if (Date.now() - t0 < 1100) "
                               "return setTimeout(later, 50); chrome.webview.postMessage('later'); "
                               "chrome.webview.postMessage('later'); })();</script>";
    const std::string url = server_->origin(0) + "/flood";
    load(url);
    ASSERT_TRUE(spinUntil([&] { return gotMessage("later"); }));
    ASSERT_TRUE(spinUntil([&] { return messages.size() == c.wantFirst + 2; }));
    EXPECT_EQ(drops, std::vector<std::string>{url});
  }
}

TEST_F(GtkHost, NavigationOutcomes) {
  RefusingPort port;
  ASSERT_TRUE(port.ok());
  const std::string refused = port.url("/");

  server_->pages["/ok"] = "<!doctype html><title>ok</title>";
  server_->pages["/500"] = "status:500";
  struct Case {
    std::string url;
    bool success;
    browser::LoadFailure failure;
    std::optional<int> httpStatus;
  };
  using enum browser::LoadFailure;
  const Case cases[] = {
      {server_->origin(0) + "/ok", true, Unknown, 200},
      {server_->origin(0) + "/missing", false, Unknown, 404},
      {server_->origin(0) + "/500", false, Unknown, 500},
      {refused, false, CannotConnect, std::nullopt},
      // A port the engine never connects to: refused before any connection.
      {"http://127.0.0.1:1/", false, Refused, std::nullopt},
      // A good page after a failed one: the failure is not carried over.
      {server_->origin(1) + "/ok", true, Unknown, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    browser::Navigation n = load(c.url);
    EXPECT_EQ(n.success, c.success);
    EXPECT_EQ(n.failure, c.failure);
    EXPECT_EQ(n.httpStatus, c.httpStatus);
  }
}

TEST_F(GtkHost, NavigationStartingSeesWhoStartedItAndMayCancel) {
  const std::string base = server_->origin(0);
  // The link covers the whole view, so a click anywhere follows it.
  server_->pages["/start"] =
      R"(<!doctype html><title>start</title><style>html,body{margin:0;height:100%}
      a{display:block;position:fixed;inset:0}</style><a id="l" href="/clicked">link</a>)";
  server_->pages["/scripted"] = "<!doctype html><title>scripted</title>";
  server_->pages["/auto"] =
      "<!doctype html><script>addEventListener('load', () => location.href = '/scripted')</script>";
  ASSERT_TRUE(load(base + "/start").success);

  bool allow = true;
  host_->onNavigationStarting = [&](const browser::NavigationRequest& r) {
    starting.push_back(r);
    return allow;
  };

  // A page's script that navigates as soon as the page is up: not the
  // user's, and let through. (A script the program runs through
  // ExecuteScript counts as the user's in WebKit, so the page does it.)
  size_t before = navigations.size();
  host_->Navigate(base + "/auto");
  ASSERT_TRUE(spinUntil([&] { return navigations.size() >= before + 2; }));
  EXPECT_EQ(host_->DocumentURI().value, base + "/scripted");
  ASSERT_EQ(starting.size(), 2u);
  EXPECT_EQ(starting[0].url, base + "/auto");
  EXPECT_FALSE(starting[0].userInitiated) << "the program's own navigation";
  EXPECT_EQ(starting[1].url, base + "/scripted");
  EXPECT_FALSE(starting[1].userInitiated);
  EXPECT_FALSE(starting[1].redirect);
  EXPECT_FALSE(starting[1].newWindow);
  // A click of the user's on a link, refused: the page stays and the
  // server never sees the request.
  host_->onNavigationStarting = nullptr;
  ASSERT_TRUE(load(base + "/start").success);
  host_->onNavigationStarting = [&](const browser::NavigationRequest& r) {
    starting.push_back(r);
    return allow;
  };
  starting.clear();
  allow = false;
  clickTheView();
  ASSERT_TRUE(spinUntil([&] { return !starting.empty(); })) << "the click was not seen";
  EXPECT_EQ(starting.front().url, base + "/clicked");
  EXPECT_TRUE(starting.front().userInitiated);
  EXPECT_FALSE(starting.front().newWindow);
  // A round trip through the page after the refusal: the navigation would
  // have begun by then.
  host_->ExecuteScript("chrome.webview.postMessage('still-here')");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("still-here"); }));
  EXPECT_FALSE(server_->wasRequested("/clicked"));
  EXPECT_EQ(host_->DocumentURI().value, base + "/start");
}

// WebKit numbers no navigations; the host numbers those the program or the
// user starts in the main view, and the load that follows carries the
// number to its end. A page script's navigation gets none, as a nested
// frame's could not be told from it.
TEST_F(GtkHost, TheProgramsAndTheUsersNavigationsAreNumbered) {
  const std::string base = server_->origin(0);
  server_->pages["/start"] =
      R"(<!doctype html><title>start</title><style>html,body{margin:0;height:100%}
      a{display:block;position:fixed;inset:0}</style><a id="l" href="/clicked">link</a>)";
  server_->pages["/clicked"] = "<!doctype html><title>clicked</title>";
  server_->pages["/scripted"] = "<!doctype html><title>scripted</title>";
  server_->pages["/auto"] =
      "<!doctype html><script>addEventListener('load', () => location.href = '/scripted')</script>";
  host_->onNavigationStarting = [&](const browser::NavigationRequest& r) {
    starting.push_back(r);
    return true;
  };

  size_t before = navigations.size();
  host_->Navigate(base + "/auto");
  ASSERT_TRUE(spinUntil([&] { return navigations.size() >= before + 2; }));
  ASSERT_EQ(starting.size(), 2u);
  const std::uint64_t own = starting[0].id;
  EXPECT_NE(own, 0u) << "the program's own navigation";
  EXPECT_EQ(navigations[before].id, own);
  EXPECT_EQ(starting[1].id, 0u) << "a page script's";
  EXPECT_EQ(navigations[before + 1].id, 0u);

  starting.clear();
  ASSERT_TRUE(load(base + "/start").success);
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_GT(starting[0].id, own);
  EXPECT_EQ(navigations.back().id, starting[0].id);

  starting.clear();
  before = navigations.size();
  clickTheView();
  ASSERT_TRUE(spinUntil([&] { return navigations.size() > before; }));
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_TRUE(starting[0].userInitiated);
  EXPECT_EQ(starting[0].id, own + 2);
  EXPECT_EQ(navigations.back().id, own + 2);

  // A page from a string is the program's too.
  starting.clear();
  before = navigations.size();
  host_->ShowHTML("<!doctype html><title>own</title>");
  ASSERT_TRUE(spinUntil([&] { return navigations.size() > before; }));
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_EQ(starting[0].id, own + 3);
  EXPECT_EQ(navigations.back().id, own + 3);
}

// WebKit asks one policy for the top document's navigations and a nested
// frame's alike; the host marks the user's navigation inside a frame as
// the frame's, and the top document's stay the top document's.
TEST_F(GtkHost, AUsersNavigationInsideANestedFrameIsMarkedAsTheFrames) {
  const std::string base = server_->origin(0);
  const std::string foreign = server_->origin(1);
  // Each frame page fills the view with one link and says when it is up.
  auto framePage = [](const std::string& link, const std::string& ready) {
    return "<!doctype html><style>html,body{margin:0;height:100%}"
           "a{display:block;position:fixed;inset:0}</style>" +
           link + "<script>addEventListener('load', () => fetch('" + ready + "'))</script>";
  };
  server_->pages["/inner"] = framePage("<a href=\"/next\">next</a>", "/inner-up");
  server_->pages["/top"] = framePage("<a href=\"/next\" target=\"_top\">x</a>", "/top-up");
  server_->pages["/next"] = "<!doctype html><title>next</title>";
  struct Case {
    const char* name;
    std::string inner;
    bool frame;
  };
  const Case cases[] = {
      {"a link inside the frame", "/inner", true},
      {"a link of the frame's for the top document", "/top", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->pages["/framed"] =
        "<!doctype html><title>top</title><style>html,body{margin:0}"
        "iframe{border:0;position:fixed;inset:0;width:100%;height:100%}</style><iframe src=\"" +
        foreign + c.inner + "\"></iframe>";
    server_->requested.clear();
    ASSERT_TRUE(load(base + "/framed").success);
    ASSERT_TRUE(spinUntil([&] { return server_->wasRequested(c.inner + "-up"); }));
    host_->onNavigationStarting = [&](const browser::NavigationRequest& r) {
      if (r.userInitiated) starting.push_back(r);
      return true;
    };
    starting.clear();
    size_t before = navigations.size();
    clickTheView();
    ASSERT_TRUE(spinUntil([&] { return !starting.empty(); }));
    EXPECT_EQ(starting.front().url, foreign + "/next");
    EXPECT_EQ(starting.front().nestedFrame, c.frame);
    EXPECT_EQ(starting.front().id != 0, !c.frame);
    // The click's own load ends before the next step: the frame's in the
    // frame, which the view does not report, the top document's in the view.
    ASSERT_TRUE(spinUntil([&] {
      return server_->wasRequested("/next") && (c.frame || navigations.size() > before);
    }));
    host_->onNavigationStarting = nullptr;
  }
  ASSERT_TRUE(load(base + "/next").success);
}

// A page's script that clicks a link itself is no user's doing; WebKit
// reports the navigation as a link click all the same, so only its user
// gesture flag can tell. Disabled until the host reads that flag alone.
TEST_F(GtkHost, APageScriptsClickOnALinkIsNotTheUsers) {
  const std::string base = server_->origin(0);
  server_->pages["/autoclick"] =
      "<!doctype html><a id=l href='/target'>x</a>"
      "<script>addEventListener('load', () => l.click())</script>";
  server_->pages["/target"] = "<!doctype html><title>target</title>";
  host_->onNavigationStarting = [&](const browser::NavigationRequest& r) {
    starting.push_back(r);
    return true;
  };
  size_t before = navigations.size();
  host_->Navigate(base + "/autoclick");
  ASSERT_TRUE(spinUntil([&] { return navigations.size() >= before + 2; }));
  ASSERT_EQ(starting.size(), 2u);
  EXPECT_EQ(starting[1].url, base + "/target");
  EXPECT_FALSE(starting[1].userInitiated);
}

// After a failed load WebKit names the page before it as the document; the
// host names the address that failed, so a retry returns there.
TEST_F(GtkHost, TheDocumentAfterAFailedLoadIsTheAddressThatFailed) {
  RefusingPort port;
  ASSERT_TRUE(port.ok());
  const std::string refused = port.url("/orders?id=7");
  server_->pages["/ok"] = "<!doctype html><title>ok</title>";
  ASSERT_TRUE(load(server_->origin(0) + "/ok").success);
  EXPECT_FALSE(load(refused).success);
  EXPECT_EQ(host_->DocumentURI().value, refused);
  ASSERT_TRUE(load(server_->origin(0) + "/ok").success);
  EXPECT_EQ(host_->DocumentURI().value, server_->origin(0) + "/ok");
}

// A form tells itself from a link; the document it leaves is named.
TEST_F(GtkHost, AFormSubmissionIsMarkedAsOne) {
  const std::string base = server_->origin(0);
  server_->pages["/form"] =
      R"(<!doctype html><style>html,body{margin:0;height:100%}
      button{display:block;position:fixed;inset:0}</style>
      <form action="/sent" method="post"><input name=a value=1><button>go</button></form>)";
  ASSERT_TRUE(load(base + "/form").success);
  host_->onNavigationStarting = [&](const browser::NavigationRequest& r) {
    starting.push_back(r);
    return false;
  };
  clickTheView();
  ASSERT_TRUE(spinUntil([&] { return !starting.empty(); })) << "the click was not seen";
  EXPECT_EQ(starting[0].url, base + "/sent");
  EXPECT_TRUE(starting[0].form);
  EXPECT_TRUE(starting[0].userInitiated);
  EXPECT_EQ(starting[0].source, base + "/form");
  EXPECT_FALSE(server_->wasRequested("/sent"));
}

// A file is saved only when the program lets it, and where the user says;
// the program is told whether the user started it.
TEST_F(GtkHost, DownloadsAreTheUsers) {
  const std::string base = server_->origin(0);
  std::vector<std::string> lines;
  host_->log = [&](std::string_view l) { lines.emplace_back(l); };
  std::vector<std::pair<std::string, std::string>> asked;
  std::string answer;
  browser::SetSaveChooser([&](const std::string& folder, const std::string& name) {
    asked.emplace_back(folder, name);
    return answer;
  });
  std::vector<browser::DownloadRequest> requests;
  host_->onDownloadRequested = [&](const browser::DownloadRequest& d) {
    requests.push_back(d);
    return d.userInitiated;
  };
  server_->pages["/file"] = "attachment:a;b\n1;2\n";
  server_->pages["/auto"] =
      "<!doctype html><title>auto</title><script>addEventListener('load', () => "
      "location.href = '/file')</script>";
  server_->pages["/link"] =
      R"(<!doctype html><title>link</title><style>html,body{margin:0;height:100%}
      a{display:block;position:fixed;inset:0}</style><a href="/file">file</a>)";

  // A script's navigation to an attachment: nothing is saved, nobody asked.
  // Each load that turns into a download ends as a navigation stopped by
  // policy; the next step waits for that end.
  size_t before = navigations.size();
  host_->Navigate(base + "/auto");
  const std::string site = base;
  ASSERT_TRUE(spinUntil([&] { return !requests.empty(); }));
  EXPECT_EQ(requests[0].url, site + "/file");
  EXPECT_FALSE(requests[0].userInitiated);
  ASSERT_TRUE(spinUntil([&] { return navigations.size() >= before + 2; }));
  EXPECT_FALSE(navigations.back().success);
  EXPECT_TRUE(asked.empty());

  // The user's click: asked where, with the Downloads folder and the
  // server's name for the file, and saved there.
  const char* tmp = std::getenv("TARVENA_TEST_TMP");
  std::string dir = std::string(tmp != nullptr ? tmp : g_get_tmp_dir()) + "/gtk-downloads";
  g_mkdir_with_parents(dir.c_str(), 0700);
  answer = dir + "/saved.csv";
  std::remove(answer.c_str());
  ASSERT_TRUE(load(base + "/link").success);
  before = navigations.size();
  clickTheView();
  ASSERT_TRUE(spinUntil([&] { return g_file_test(answer.c_str(), G_FILE_TEST_EXISTS); }));
  ASSERT_TRUE(spinUntil([&] { return navigations.size() > before; }));
  // The load that became a download ends as cancelled, which the program
  // shows nothing for: no outage.
  EXPECT_FALSE(navigations.back().success);
  EXPECT_EQ(navigations.back().failure, browser::LoadFailure::Cancelled);
  ASSERT_EQ(asked.size(), 1u);
  const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  EXPECT_EQ(asked[0].first, downloads != nullptr ? downloads : "");
  EXPECT_EQ(asked[0].second, "report.csv");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].url, site + "/file");
  EXPECT_TRUE(requests[1].userInitiated);
  EXPECT_FALSE(requests[1].declined);
  for (const std::string& l : lines) EXPECT_EQ(l.find("/file"), std::string::npos) << l;

  // The user cancels the box: nothing is saved.
  answer.clear();
  ASSERT_TRUE(load(base + "/link").success);
  before = navigations.size();
  clickTheView();
  ASSERT_TRUE(spinUntil([&] { return requests.size() == 4 && requests[3].declined; }));
  ASSERT_TRUE(spinUntil([&] { return navigations.size() > before; }));
  EXPECT_EQ(asked.size(), 2u);
  browser::SetSaveChooser(nullptr);
  host_->onDownloadRequested = nullptr;
  host_->log = nullptr;
}

// The program's window goes first when it closes, and the host after it,
// as the program ends: the host must not touch the view that went with
// the window. GObject reports such a touch as a warning or a critical.
TEST(GtkHostLife, AHostOutlivesItsWindowQuietly) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  std::vector<std::string> complaints;
  auto record = [](const gchar* domain, GLogLevelFlags, const gchar* text, gpointer out) {
    static_cast<std::vector<std::string>*>(out)->push_back(std::string(domain) + ": " + text);
  };
  const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
  guint handler = g_log_set_handler("GLib-GObject", levels, record, &complaints);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  std::unique_ptr<browser::BrowserHost> host = browser::NewBrowserHost();
  const char* tmp = std::getenv("TARVENA_TEST_TMP");
  host->userDataFolder = std::string(tmp != nullptr ? tmp : g_get_tmp_dir()) + "/gtk-host-life";
  ASSERT_TRUE(host->Attach(reinterpret_cast<win::Handle>(window)));
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // The view went with its window: nothing is left to focus.
  EXPECT_NE(host->Focus(), "");
  host.reset();

  g_log_remove_handler("GLib-GObject", handler);
  EXPECT_TRUE(complaints.empty()) << complaints.front();
}

}  // namespace
