// The browser host on WebKitGTK: what its tests need to see besides host.h.
#pragma once

#include <gio/gio.h>

namespace browser {

// The WebView2 web error status that stands for a failed load's error (GIO,
// resolver, TLS, HTTP session and WebKit's own domains), so the program
// names the same reasons on every system. Errors of no known kind count as
// an unexpected network error (16); WebKit's policy stops, which are no
// failure of the network, as unknown (0).
int webErrorStatus(GQuark domain, int code);
// The status for a certificate the TLS layer refused.
int certificateErrorStatus(GTlsCertificateFlags flags);

}  // namespace browser
