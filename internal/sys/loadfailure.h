// Why a page could not be loaded, as far as the engine tells: the kinds the
// browser host reports and the connection error texts word. Here, beneath
// both, so that the texts need nothing of the browser.
#pragma once

namespace sys {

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

}  // namespace sys
