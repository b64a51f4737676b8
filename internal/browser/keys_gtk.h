// What a browser's user expects of a web view besides the page, on
// WebKitGTK, which has none of it by itself: the keys that find in the page
// (with a small find bar), print, zoom and go back and forward, and an
// element's full screen kept inside the view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "internal/browser/host.h"

namespace browser {

// Gives `view` the keys and its full-screen rule, and wraps it in the
// widget that also holds its find bar: the caller puts that widget where
// the view would go. The keys act only on what the page left alone: a page
// that handles one itself (calls preventDefault) keeps it. The find bar's
// words are the host's (CurrentWords); they are read when the bar is first
// shown.
GtkWidget* WithBrowserKeys(WebKitWebView* view);

// Keeps an element's full screen inside the view: the window keeps its size
// and its frame.
void KeepFullScreenInView(WebKitWebView* view);

}  // namespace browser
