// The browser's events against a recording fake: each one reaches the host
// with the program's answer.
#include <gtest/gtest.h>

#include <utility>

#include "cmd/admin/app.h"
#include "cmd/admin/testing.h"
#include "internal/browser/host_fake.h"

namespace {

// An event the program leaves unanswered gets the engine's own handling
// without a word. The binding names every member of browser::Events, so an
// event added there stops this test from compiling until it is named here,
// and checked.
TEST_F(App, EveryBrowserEventHasTheProgramsAnswerBeforeTheBrowserIsMade) {
  // What the host had been told when it was attached.
  browser::Events e;
  prepareHost = [&e](browser::FakeBrowserHost& h) { h.whileAttaching = [&e, &h] { e = h; }; };
  a.run();
  const auto& [onError, onMessage, acceptsSource, onMessagesDropped, onNavigationCompleted,
               onProcessFailed, onNavigationStarting, onCreationFailed, onDownloadStarting,
               onDownloadRequested, onPopupDocument, onAcceleratorKey, onPermissionRequested, log] =
      e;
  const std::pair<const char*, bool> events[] = {
      {"onError", static_cast<bool>(onError)},
      {"onMessage", static_cast<bool>(onMessage)},
      {"acceptsSource", static_cast<bool>(acceptsSource)},
      {"onMessagesDropped", static_cast<bool>(onMessagesDropped)},
      {"onNavigationCompleted", static_cast<bool>(onNavigationCompleted)},
      {"onProcessFailed", static_cast<bool>(onProcessFailed)},
      {"onNavigationStarting", static_cast<bool>(onNavigationStarting)},
      {"onCreationFailed", static_cast<bool>(onCreationFailed)},
      {"onDownloadStarting", static_cast<bool>(onDownloadStarting)},
      {"onDownloadRequested", static_cast<bool>(onDownloadRequested)},
      {"onPopupDocument", static_cast<bool>(onPopupDocument)},
      {"onAcceleratorKey", static_cast<bool>(onAcceleratorKey)},
      {"onPermissionRequested", static_cast<bool>(onPermissionRequested)},
      {"log", static_cast<bool>(log)},
  };
  for (const auto& [name, answered] : events) EXPECT_TRUE(answered) << name;
}

}  // namespace
