// The pop-ups of the WebKitGTK host, on the shared host, window and
// server of its tests.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/browser/host.h"
#include "internal/browser/testing_gtk.h"

namespace {

using browsertest::GtkHost;
using gtktest::spinUntil;

// Every window a page asks for is the program's decision; one it lets
// through is a window of the program's over the main one, which keeps to
// the policy, runs none of the program's scripts and closes when its page
// asks or when it is sent away with nothing of its own to show.
TEST_F(GtkHost, PopUpsAreDecidedByTheProgramAndKeepToItsRule) {
  const std::string base = server_->origin(0);
  const std::string foreign = server_->origin(1);
  server_->pages["/opener"] = "<!doctype html><title>opener</title>";
  server_->pages["/report"] = R"(<!doctype html><title>Отчёт</title><script>
    // Nothing a pop-up posts reaches the program, by any way it might try.
    try { chrome.webview.postMessage('popup:stand-in'); } catch (e) {}
    try { window.external.invoke('popup:external'); } catch (e) {}
    try { window.webkit.messageHandlers.tarvenaHost.postMessage({text: 'popup:handler'}); } catch (e) {}
  </script>)";
  server_->pages["/far"] = "<!doctype html><title>far</title>";
  ASSERT_TRUE(load(base + "/opener").success);
  ASSERT_TRUE(popups().empty());

  bool allow = false;
  host_->onNavigationStarting = [&](const browser::NavigationRequest& r) {
    starting.push_back(r);
    if (r.newWindow || r.popup) return allow;
    return true;
  };

  // Refused: no window, and the page gets none.
  host_->ExecuteScript("window.w1 = window.open('" + base +
                       "/report');"
                       "chrome.webview.postMessage('refused:' + (w1 === null))");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("refused:true"); }));
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_TRUE(starting[0].newWindow);
  EXPECT_FALSE(starting[0].popup);
  EXPECT_EQ(starting[0].url, base + "/report");
  EXPECT_EQ(starting[0].source, base + "/opener");
  EXPECT_TRUE(popups().empty());

  // Let through: the page's own window, titled by its page.
  allow = true;
  starting.clear();
  host_->ExecuteScript("window.w2 = window.open('" + base + "/report')");
  ASSERT_TRUE(spinUntil([&] {
    const gchar* title = popups().size() == 1 ? gtk_window_get_title(popups()[0]) : nullptr;
    return title != nullptr && std::string(title) == "Отчёт";
  }));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(popups()[0])));
  EXPECT_TRUE(gtk_window_get_destroy_with_parent(popups()[0]));
  // Its page's load was the policy's to decide too, as a pop-up's.
  ASSERT_GE(starting.size(), 2u);
  EXPECT_TRUE(starting[0].newWindow);
  EXPECT_TRUE(starting[1].popup);
  EXPECT_EQ(starting[1].url, base + "/report");
  // The page's window.close() closes it.
  host_->ExecuteScript("window.w2.close(); chrome.webview.postMessage('closed')");
  ASSERT_TRUE(spinUntil([&] { return popups().empty(); }));
  for (const browser::Message& m : messages)
    EXPECT_NE(m.text.rfind("popup:", 0), 0u) << m.text << " " << m.source;

  // An empty pop-up that its opener then sends to another site: the
  // navigation is refused and the pop-up, left with nothing, closes at the
  // program's word.
  std::vector<browser::PopupDocument> shown;
  host_->onPopupDocument = [&](const browser::PopupDocument& d) {
    shown.push_back(d);
    return !d.cancelled;
  };
  starting.clear();
  host_->ExecuteScript("window.w3 = window.open('')");
  ASSERT_TRUE(spinUntil([&] { return popups().size() == 1; }));
  EXPECT_EQ(starting[0].url, "");
  allow = false;
  host_->ExecuteScript("window.w3.location = '" + foreign + "/far'");
  ASSERT_TRUE(spinUntil([&] { return popups().empty(); }));
  EXPECT_EQ(starting.back().url, foreign + "/far");
  EXPECT_TRUE(starting.back().popup);
  EXPECT_FALSE(starting.back().newWindow);
  EXPECT_FALSE(server_->wasRequested("/far"));
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown.back().cancelled);
  EXPECT_EQ(shown.back().window, starting.back().window);
  EXPECT_NE(shown.back().window, 0u);
  host_->onPopupDocument = nullptr;

  // The user closes one: the host lets it go, and its opener goes on.
  allow = true;
  host_->ExecuteScript("window.w4 = window.open('" + base + "/report')");
  ASSERT_TRUE(spinUntil([&] { return popups().size() == 1; }));
  gtk_widget_destroy(GTK_WIDGET(popups()[0]));
  host_->ExecuteScript("chrome.webview.postMessage('after-close')");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("after-close"); }));
  EXPECT_TRUE(popups().empty());

  // Nor an empty one its opener writes into, that disowns its opener
  // first, as any page may.
  host_->ExecuteScript(R"(var w5 = window.open('');
    w5.document.write('<title>Без открывшего</title><script>window.opener = null;' +
      'try { chrome.webview.postMessage("popup:disowned"); } catch (e) {}<' + '/script>');
    w5.document.close();)");
  ASSERT_TRUE(spinUntil([&] {
    const gchar* title = popups().size() == 1 ? gtk_window_get_title(popups()[0]) : nullptr;
    return title != nullptr && std::string(title) == "Без открывшего";
  }));
  host_->ExecuteScript("chrome.webview.postMessage('after-disowned')");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("after-disowned"); }));
  gtk_widget_destroy(GTK_WIDGET(popups()[0]));
  ASSERT_TRUE(spinUntil([&] { return popups().empty(); }));

  // One opened without an opener does not speak for the program either.
  host_->ExecuteScript("window.open('" + base + "/report', '', 'noopener')");
  ASSERT_TRUE(spinUntil([&] { return popups().size() == 1; }));
  ASSERT_TRUE(spinUntil([&] {
    const gchar* title = gtk_window_get_title(popups()[0]);
    return title != nullptr && std::string(title) == "Отчёт";
  }));
  host_->ExecuteScript("chrome.webview.postMessage('after-noopener')");
  ASSERT_TRUE(spinUntil([&] { return gotMessage("after-noopener"); }));
  gtk_widget_destroy(GTK_WIDGET(popups()[0]));
  for (const browser::Message& m : messages) EXPECT_NE(m.text.rfind("popup:", 0), 0u) << m.text;
}

// The program is asked about every document a pop-up shows: its loads, its
// server's redirects, and a document its opener writes into it, which takes
// the writer's address.
TEST_F(GtkHost, APopupIsAskedAboutEveryDocumentItShows) {
  const std::string base = server_->origin(0);
  const std::string foreign = server_->origin(1);
  server_->pages["/opener"] = "<!doctype html><title>opener</title>";
  server_->pages["/bare"] = "<!doctype html><title>bare</title>";
  server_->pages["/away"] = "redirect:" + foreign + "/far";
  server_->pages["/far"] = "<!doctype html><title>far</title>";
  ASSERT_TRUE(load(base + "/opener").success);
  std::vector<browser::PopupDocument> shown;
  bool keepWritten = true;  // a document written by the opener may stay
  host_->onNavigationStarting = [&](const browser::NavigationRequest& r) {
    starting.push_back(r);
    // As the program does: a pop-up is not redirected away from the server.
    return !(r.popup && r.redirect && r.url.rfind(base, 0) != 0);
  };
  host_->onPopupDocument = [&](const browser::PopupDocument& d) {
    shown.push_back(d);
    if (d.uri == base + "/opener") return keepWritten;
    return !d.cancelled;
  };
  auto sawShown = [&](const std::string& uri) {
    return std::any_of(shown.begin(), shown.end(),
                       [&](const browser::PopupDocument& d) { return d.uri == uri; });
  };
  auto titled = [&](const std::string& want) {
    return spinUntil([&] {
      const gchar* t = popups().size() == 1 ? gtk_window_get_title(popups()[0]) : nullptr;
      return t != nullptr && want == t;
    });
  };

  host_->ExecuteScript("window.open('" + base + "/bare')");
  ASSERT_TRUE(titled("bare"));
  EXPECT_TRUE(sawShown(base + "/bare"));
  ASSERT_FALSE(starting.empty());
  EXPECT_EQ(starting[0].window, 0u);
  EXPECT_FALSE(starting[0].frame) << "WebKit names no frame";
  const std::uint64_t first = shown.back().window;
  EXPECT_NE(first, 0u);
  gtk_widget_destroy(GTK_WIDGET(popups()[0]));

  // Written into by its opener: the program hears of it, with the writer's
  // address, and another pop-up has a number of its own.
  shown.clear();
  host_->ExecuteScript(
      "var w = window.open(''); w.document.open();"
      "w.document.write('<title>written</title><p>x'); w.document.close();");
  ASSERT_TRUE(titled("written"));
  ASSERT_TRUE(spinUntil([&] { return sawShown(base + "/opener"); }));
  EXPECT_NE(shown.back().window, first);
  gtk_widget_destroy(GTK_WIDGET(popups()[0]));
  // Told to go, it goes.
  keepWritten = false;
  shown.clear();
  host_->ExecuteScript(
      "var w2 = window.open(''); w2.document.open();"
      "w2.document.write('<title>written</title><p>x'); w2.document.close();");
  ASSERT_TRUE(spinUntil([&] { return sawShown(base + "/opener"); }));
  ASSERT_TRUE(spinUntil([&] { return popups().empty(); }));

  // A server's redirect away: cancelled, and the pop-up, with nothing of
  // its own to show, closes at the program's word.
  shown.clear();
  starting.clear();
  host_->ExecuteScript("window.open('" + base + "/away')");
  ASSERT_TRUE(spinUntil([&] { return !shown.empty() && shown.back().cancelled; }));
  ASSERT_TRUE(spinUntil([&] { return popups().empty(); }));
  EXPECT_FALSE(server_->wasRequested("/far"));
  EXPECT_TRUE(std::any_of(starting.begin(), starting.end(),
                          [](const browser::NavigationRequest& r) { return r.redirect; }));
}

}  // namespace
