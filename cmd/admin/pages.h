// The built-in pages and the bridge script, filled for showing, with the
// table of the pages' data; and the rules for the messages that pages post
// to the program: the table of their members, reading them, the bound on
// what one document posts, trusting their source, the key of a built-in
// page, judging the links they hand over and making the window caption from
// a page title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/sys/error.h"

// The texts compiled into the program. The pages hold "/*DATA*/null" once,
// the bridge script "'@VERSION@'" once.
std::string_view setupPage();
std::string_view offlinePage();
std::string_view bridgeTemplate();
// The program's answer to a form the bridge announced: the submission it
// holds goes on.
std::string_view formAnswerScript();
// The script run in a panel page before the window closes: it posts an
// "unsaved" message with the page's list of unsaved changes.
std::string_view unsavedScript();

// The data of a built-in page.
struct pageData {
  std::string Token;
  std::string Version;
  std::string Server;
  std::string View;
  std::string Error;
  std::string Hint;
  bool CanCancel = false;
  int Retry = 0;  // seconds
  // The server is fixed by the administrator: the offline page offers no
  // change of address.
  bool Fixed = false;
  // How the window menu is opened, in the setup page's words; empty leaves
  // the page's own (a right click on the window title, as on Windows).
  std::string Menu{};
};

// One member of the data as the pages read it: its name and the field it
// is written from. A field left empty (false, 0) is left out, unless it is
// always written.
struct pageField {
  std::string_view name;
  std::variant<std::string pageData::*, bool pageData::*, int pageData::*> member;
  bool always = false;
};
inline constexpr pageField kPageFields[] = {
    {"token", &pageData::Token, true},   {"version", &pageData::Version, true},
    {"server", &pageData::Server, true}, {"view", &pageData::View},
    {"error", &pageData::Error},         {"hint", &pageData::Hint},
    {"canCancel", &pageData::CanCancel}, {"retry", &pageData::Retry},
    {"fixed", &pageData::Fixed},         {"menu", &pageData::Menu},
};

// The data as the compact JSON object the pages read, its members in the
// order of kPageFields. Strings escape < > & U+2028 U+2029, so no value can
// end the page's script element.
std::string pageJSON(const pageData& d);

// The template with its first "/*DATA*/null" replaced by the data ("null"
// when the data cannot be written).
std::string renderPage(std::string_view tmpl, const pageData& d);

// The bridge script with the version and the system the program runs on
// ("windows", "linux") in place of their placeholders.
std::string bridgeScript(std::string_view version, std::string_view system);

// One message from a page.
struct hostMessage {
  std::string Type;
  std::string Token;
  std::string URL;
  std::string Title;
  std::string Server;
  std::string View;
  std::vector<std::string> Items;
};

// One member of a message: its name, and the text or the list of texts it
// is read into.
struct messageField {
  std::string_view name;
  std::variant<std::string hostMessage::*, std::vector<std::string> hostMessage::*> member;
};
inline constexpr messageField kMessageFields[] = {
    {"type", &hostMessage::Type},   {"token", &hostMessage::Token},   {"url", &hostMessage::URL},
    {"title", &hostMessage::Title}, {"server", &hostMessage::Server}, {"view", &hostMessage::View},
    {"items", &hostMessage::Items},
};

struct messageResult {
  hostMessage msg;
  bool valid = false;
};

// The longest message text read, in bytes; the browser host is told it in
// the message policy and drops a longer one before converting it.
inline constexpr std::size_t kMaxMessage = 65536;

// Reads a message under the protocol's rules: member names matched without
// regard to letter case (an exact match preferred), others ignored, the last
// of repeated members counts, null leaves a field empty, a member of the
// wrong type invalidates the message, and so do an empty type and a text
// longer than kMaxMessage.
messageResult parseMessage(std::string_view text);

// How much one document may post in any one second; past it, its messages
// are dropped. A panel page posts a handful (titles, links, an answer to a
// close); a flood would otherwise grow the program and fill its log.
inline constexpr int kMessagesPerSecond = 50;
inline constexpr std::size_t kMessageBytesPerSecond = 1048576;

// The bound in any one-second span of a document's messages: a sliding
// window over the ones let through, so no burst across a second's edge
// doubles it.
class messageBudget {
 public:
  // Whether a message of `bytes` bytes at `now` (monotonic nanoseconds) is
  // within the bound; a message let through counts against it.
  bool take(std::int64_t now, std::size_t bytes);
  // A new document starts with the whole bound.
  void reset();

 private:
  struct sent {
    std::int64_t at;
    std::size_t bytes;
  };
  std::deque<sent> window_;
  std::size_t bytes_ = 0;
};

// Whether a message from the document at `source` may report links, titles
// and unsaved work: pages shown from a string ("about", "data") and pages of
// the configured server.
bool trustedSource(std::string_view server, std::string_view source);

// The per-run token: 16 random bytes as 32 lowercase hexadecimal digits, or,
// should the random source fail, the time in nanoseconds since 1970 in
// lowercase hexadecimal.
std::string randomToken();

// randomToken with its sources given, for tests: `read` fills the buffer
// or fails; `nanos` is the fallback's clock.
std::string randomToken(sys::Error (*read)(void* out, std::size_t n), long long nanos);

// Byte-for-byte comparison of a message's token with the program's; an
// empty token never matches.
bool tokenMatches(std::string_view got, std::string_view want);

struct externalResult {
  std::string url;  // the address to hand to Windows
  bool ok = false;
};

// Whether a link address may be handed to Windows: "mailto" and "tel"
// addresses with something after the colon, "http" and "https" addresses
// with a host name and no user information; written back out by the URL
// parser (scheme in lower case), with the ASCII characters that no URI
// holds as written (blank, quote, < > ^ ` { | }) percent-escaped, since
// Windows passes the address on in a command line.
externalResult externalURL(std::string_view address);

// The part of an address that names its site, for the log: "scheme://host"
// with the port, "scheme:" without a host, "?" when it cannot be read.
std::string linkSite(std::string_view address);

// A web page's address as a page of the program names it: without its query
// and fragment, which may carry what is nobody's business (a sign-in's
// state, say); empty for anything but an "http" or "https" address.
std::string pageAddress(std::string_view address);

// The window caption for a page title: trimmed, at most 200 characters and
// "…", the program's caption "Тарвена: Админка" when nothing is left.
std::string windowTitle(std::string_view title);
