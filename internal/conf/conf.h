// Settings and server addresses: the settings record and its file, the
// preset file, the rules that bring a typed address into normal form, and
// the texts for connection errors. Free functions over plain records; what
// is wrong with a text comes back in words, a file the system refused as a
// sys::Error; nothing is thrown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/sys/error.h"
#include "internal/sys/loadfailure.h"

namespace json {
struct ParseError;
}  // namespace json

namespace conf {

// The view of the panel: the full one (the server's root) or the compact one
// (under "/m").
enum class View { Full, Compact };
// Its name in the settings file, the log and the setup page: "full" or
// "compact".
std::string_view ViewName(View v);

// The last window placement: the normal (restored) rectangle and whether the
// window was maximised.
struct Placement {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t W = 0;
  int32_t H = 0;
  bool Max = false;

  bool operator==(const Placement&) const = default;
};

struct Config {
  std::string Server;  // normal form, or empty when no server is configured
  conf::View View = conf::View::Full;
  std::optional<Placement> Window;  // absent until a placement was saved

  // Writes the whole record to `path`: the folder is created, the bytes go to
  // "<path>.tmp" (flushed to disk), which is then renamed over `path`.
  sys::Error Save(const std::string& path) const;

  bool operator==(const Config&) const = default;
};

// "compact" for m, mobile, compact, компактный, компактная (white space and
// letter case aside); "full" for everything else.
View ParseView(std::string_view s);

struct LoadResult {
  Config cfg;
  std::string error;  // what is wrong with the content; empty when nothing
  sys::Error file;    // why the file could not be read
  bool ok() const { return error.empty() && file.ok(); }
};

// Reads the settings file. A missing file (or folder) gives an empty Config
// and no error; any other failure an empty Config and the error: the file's
// or the content's.
LoadResult Load(const std::string& path);

// The file content as Load reads it: decoded by the reading rules, the
// server brought into normal form (empty when rejected), the view through
// ParseView. On any failure: an empty Config and the error.
LoadResult DecodeConfig(std::string_view data);

// A JSON reader's problem in the log's words: what and where.
std::string DescribeJSON(const json::ParseError& e);

// The settings file as Save writes it, final line feed included.
std::string EncodeConfig(const Config& cfg);

// The preset file "server.txt": the first line that is neither empty nor a
// comment, in normal form; empty text when the file is missing, unreadable,
// has no address line, or its first address line is rejected.
std::string ReadServerFile(const std::string& path);

// The example address that ends the messages about malformed addresses.
inline constexpr std::string_view kExampleServer = "https://admin.company.ru";

struct Normalized {
  std::string server;  // the normal form; empty when rejected
  std::string error;   // the rejection message, without a final full stop
  bool ok() const { return error.empty(); }
};

// Turns a typed address into the normal form: "http" or "https", "://", the
// lower-cased host and a port only when it is not the scheme's default.
Normalized NormalizeServer(std::string_view s);

// Whether `url` belongs to the configured server (normal form): its scheme
// and host normalise to the same address. Internationalised host names are
// compared in their ASCII form. An empty server never matches.
bool SameServer(std::string_view server, std::string_view url);

// The panel's start address: server + "/m" for the compact view, else "/".
std::string StartURL(std::string_view server, View view);

// Two steps of NormalizeServer, open to its tests.
//
// hostName: the host name of the host part of a text without a scheme, used
// to choose the scheme to put in front.
std::string hostName(std::string_view hostPart);
// hostWithoutPort: a URL host that carries a port, without it.
std::string hostWithoutPort(std::string_view host);

// A host name as a browser reads it (UTS #46: mapped, in normal form C,
// each label checked), in Unicode; nullopt when a browser refuses it. Labels
// in ASCII form ("xn--...") stay so.
std::optional<std::string> MapHost(std::string_view host);

// A host name in its ASCII form (IDNA): MapHost's, each label that is not
// ASCII written as "xn--" followed by its punycode. Empty on failure.
std::string ToASCII(std::string_view host);

struct NetError {
  std::string reason;  // lower-case start, no final full stop
  std::string hint;    // whole sentences
  int code = 0;        // the failure's number in the log ("код 12")
  bool ok = false;     // the failure has an entry
};

// The reason, the hint and the log's number for a failed load that means
// the server cannot be reached; no entry for the others.
NetError NetworkError(sys::LoadFailure failure);

}  // namespace conf
