// The pages' requests for permissions on WebKitGTK, read for the program.
//
// WebKit says what a request is for but not which document made it. So a
// script of ours in every document marks each call that may ask (by an
// event on its document), and our isolated world, which no page can reach,
// passes the mark on with the document's own address: a request is the
// marked document's. When the marks of several documents wait for the same
// kind, or none does, the host cannot tell who asked and says so (an empty
// source), and the program refuses.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "internal/browser/host.h"

namespace browser {

// The marks waiting for their requests, and whose a request is.
class PermissionMarks {
 public:
  // A document at `source` made a call that may ask for `kind`, at `now`
  // (microseconds of the monotonic clock).
  void Add(std::string kind, std::string source, std::int64_t now);
  // The address of the document a request for `kind` that comes at `now`
  // is from; empty when it cannot be told. Spends the marks it took.
  std::string Take(const std::string& kind, std::int64_t now);

 private:
  struct mark {
    std::string kind;
    std::string source;
    std::int64_t at;
  };
  std::deque<mark> marks_;
};

class PermissionDesk {
 public:
  // The scripts that mark a call that may ask: one in the page's own world
  // of every document, one in the isolated world of every document, which
  // posts to the script message handler `handler`.
  static const char* PageScript();
  static std::string WorldScript(const char* handler);

  // Asks `ask` one request at a time, from the main loop; with no `ask`,
  // refuses.
  explicit PermissionDesk(std::function<bool(const PermissionRequest&)> ask)
      : ask_(std::move(ask)) {}
  ~PermissionDesk();
  PermissionDesk(const PermissionDesk&) = delete;
  PermissionDesk& operator=(const PermissionDesk&) = delete;

  // A mark from the isolated world's handler.
  void Marked(WebKitJavascriptResult* result);
  // A view's "permission-request": TRUE when it is ours to answer, FALSE
  // for the engine's own handling.
  gboolean Request(WebKitPermissionRequest* request, std::uint64_t window);

 private:
  struct pending {
    WebKitPermissionRequest* request;
    PermissionRequest asked;
  };
  static gboolean answerNext(gpointer self);

  std::function<bool(const PermissionRequest&)> ask_;
  PermissionMarks marks_;
  std::deque<pending> queue_;
  guint idle_ = 0;
  bool asking_ = false;
};

}  // namespace browser
