// For tests in a real GTK main loop: waiting for an event, never for a
// fixed time.
#pragma once

#include <glib.h>

#include <functional>

namespace gtktest {

// Runs this thread's main loop until `done` holds or `ms` have passed;
// whether it holds.
inline bool spinUntil(const std::function<bool()>& done, guint ms = 15000) {
  bool expired = false;
  guint timer = g_timeout_add(
      ms,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

}  // namespace gtktest
