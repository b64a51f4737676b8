// The browser host on WebKitGTK: what its tests need to see besides host.h.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "internal/browser/host.h"

namespace browser {

// What a failed load's error (GIO, resolver, TLS, HTTP session and WebKit's
// own domains) stands for. Errors of no known kind count as unexpected;
// WebKit's policy stops, which are no failure of the network, as unknown.
LoadFailure loadFailure(GQuark domain, int code);
// The failure for a certificate the TLS layer refused.
LoadFailure certificateFailure(GTlsCertificateFlags flags);

// Where a download the user started is saved: given the Downloads folder
// and the server's file name, the path the user chose, or empty when they
// cancelled. Unset, the host asks with a "Save as" box over the window; a
// test answers for the user.
using SaveChooser = std::function<std::string(const std::string& folder, const std::string& name)>;
void SetSaveChooser(SaveChooser chooser);

}  // namespace browser
