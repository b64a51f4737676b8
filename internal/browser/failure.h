// What can go wrong in the embedded browser, in the program's own terms:
// each engine translates its own codes into these at its edge. Apart from
// the host, so that the connection error texts can name them without the
// browser's interface.
#pragma once

namespace browser {

// Why a page could not be loaded, as far as the engine tells.
enum class LoadFailure {
  Unknown,
  CertificateNameMismatch,  // the server's name is not the certificate's
  CertificateExpired,
  ClientCertificate,  // a certificate of the user's was asked for or refused
  CertificateRevoked,
  CertificateInvalid,  // any other reason the certificate is not trusted
  ServerUnreachable,
  TimedOut,
  InvalidResponse,
  ConnectionAborted,
  ConnectionReset,
  Disconnected,
  CannotConnect,
  HostNameNotResolved,
  Cancelled,  // by the program or the user, not the network's doing
  // The engine refuses the address itself and opens no connection: a port
  // that browsers never connect to over http or https. WebKitGTK says
  // WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT; WebView2 has no status
  // of its own for it (Chromium's ERR_UNSAFE_PORT is none of
  // COREWEBVIEW2_WEB_ERROR_STATUS's values) and reports such a load as
  // UNKNOWN, which stays Unknown here: the runtime reports other things so.
  Refused,
  RedirectFailed,
  Unexpected,
};

// Which of the browser's processes failed. An event whose kind cannot be
// read is dropped by the backend.
enum class ProcessFailure {
  BrowserExited,     // the engine itself: the browser is gone
  PageExited,        // the process that showed the page
  PageUnresponsive,  // the page's process hangs
  Other,             // a helper process of the engine
};

}  // namespace browser
