// Reading WebView2's event arguments into the host's records, against
// argument objects of our own whose answers and reference counts a test
// controls.
#include "internal/browser/eventargs_webview2.h"
#include "internal/json/json.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "internal/browser/com_webview2.h"

namespace {

// The program's cap on a message text, as its policy hands it down.
constexpr std::size_t kLimit = 65536;

using browser::ComPtr;

// The references held on an object besides the caller's own.
template <class I>
ULONG othersRefs(I* o) {
  // The caller holds one reference and this AddRef makes a second, so an object nobody else holds
  // returns 2 and the result is 0. One leaked reference would give 3 and a result of 1. The
  // Release that follows puts the count back as it was.
  ULONG n = o->AddRef();
  o->Release();
  return n - 2;
}

// A message event with a settable source result and two forms of the text. The reader asks for the
// source, then the string form, then the JSON form, and takes the message text from the last.
// While json is empty both forms come from text and agree; setting json makes them differ.
struct messageArgs final : browser::ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
  const char* text = nullptr;  // null: the page posted something else
  HRESULT sourceResult = S_OK;
  // Both text getters add to it, so 0 shows that no copy of the text was requested in either form.
  int textReads = 0;  // of either form
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    if (FAILED(sourceResult)) return sourceResult;
    *v = browser::CoTaskCopy("https://panel.example/обзор");
    return S_OK;
  }
  // The JSON form of the posted value; empty: the JSON form of `text`.
  std::string json;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
    ++textReads;
    if (!json.empty()) {
      *v = browser::CoTaskCopy(json);
    } else {
      // The writer adds the quotes and escapes, so that parsing this form gives back the same
      // text.
      json::Writer w;
      w.String(text != nullptr ? text : "");
      *v = browser::CoTaskCopy(w.str());
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
    ++textReads;
    *v = nullptr;
    // A null text plays a posted number or object: the runtime refuses the string form with
    // E_INVALIDARG, and the reader stops without asking for the JSON form.
    if (text == nullptr) return E_INVALIDARG;
    *v = browser::CoTaskCopy(text);
    return S_OK;
  }
};

TEST(ReadMessage, GivesTheTextAndSourceOfAStringAndDropsAnythingElse) {
  auto a = ComPtr<messageArgs>::Adopt(new messageArgs);
  a->text = "{\"type\":\"title\",\"title\":\"Обзор\"}";
  // No source rule is passed, and the reader then accepts whatever the source is, an empty one
  // included.
  std::optional<browser::Message> m = browser::ReadMessage(a.Get(), kLimit);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "{\"type\":\"title\",\"title\":\"Обзор\"}");
  EXPECT_EQ(m->source, "https://panel.example/обзор");

  // An unreadable source leaves the message without one; the program then
  // trusts it with nothing.
  a->sourceResult = E_FAIL;
  m = browser::ReadMessage(a.Get(), kLimit);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->source, "");

  // The source is still set to fail, which by itself drops nothing, as just shown; the refusal
  // comes from the string form.
  a->text = nullptr;
  EXPECT_FALSE(browser::ReadMessage(a.Get(), kLimit));
  EXPECT_FALSE(browser::ReadMessage(nullptr, kLimit));
}

// The program's source rule is asked with the source before anything of the
// text is read: a flood from a document it does not hear costs no copy.
TEST(ReadMessage, AsksTheSourceRuleBeforeReadingTheText) {
  struct Case {
    const char* name;
    HRESULT sourceResult;
    bool accept;
    // The exact source the rule must be given. An unreadable source has to reach the rule as an
    // empty string, so that the rule can refuse it, and not skip the rule.
    std::string wantAsked;
    bool wantMessage;
  };
  const Case cases[] = {
      {"accepted", S_OK, true, "https://panel.example/обзор", true},
      {"refused", S_OK, false, "https://panel.example/обзор", false},
      {"an unreadable source is asked as an empty one", E_FAIL, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = ComPtr<messageArgs>::Adopt(new messageArgs);
    a->text = "{\"type\":\"title\"}";
    a->sourceResult = c.sourceResult;
    std::vector<std::string> asked;
    // Starts at -1 so that a rule that was not called at all cannot pass for one called before any
    // read, which leaves 0.
    int textReadsWhenAsked = -1;
    // The rule notes the read count at the moment it is asked. A count taken afterwards could not
    // show the order for the accepted message, whose text has been read twice by then, once in
    // each form.
    std::optional<browser::Message> m =
        browser::ReadMessage(a.Get(), kLimit, [&](const std::string& source) {
          asked.push_back(source);
          textReadsWhenAsked = a->textReads;
          return c.accept;
        });
    // Comparing with a list of one element also checks that the rule was asked exactly once.
    EXPECT_EQ(asked, std::vector<std::string>{c.wantAsked});
    EXPECT_EQ(textReadsWhenAsked, 0);
    EXPECT_EQ(m.has_value(), c.wantMessage);
    if (!c.wantMessage) {
      EXPECT_EQ(a->textReads, 0);
    }
  }
}

TEST(ReadMessage, TakesTheWholeTextAndJudgesItsSizeFirst) {
  auto a = ComPtr<messageArgs>::Adopt(new messageArgs);
  // The text form stops at the page's NUL; the whole text, NUL included,
  // reaches the program, which then reads no valid message from it.
  a->text = "{\"type\":\"x\"}";
  // The NUL is written as a JSON escape, so the copied string does not end there and the parser
  // can restore it. Only this form carries the junk; the string form above looks like a complete,
  // valid message.
  a->json = "\"{\\\"type\\\":\\\"x\\\"}\\u0000junk\"";
  std::optional<browser::Message> m = browser::ReadMessage(a.Get(), kLimit);
  ASSERT_TRUE(m);
  // 17 counts the 12 bytes of the object, the NUL and the 4 of junk. Without the length the
  // expected string would itself stop after 12.
  EXPECT_EQ(m->text, std::string("{\"type\":\"x\"}\0junk", 17));

  // At the limit and over it.
  const std::string atLimit(kLimit, 'a');
  // Without this the JSON form would still be the one with the NUL, and its text would be returned
  // in place of the long one.
  a->json.clear();
  // text keeps only the pointer, so the string has to live until the last read through it.
  a->text = atLimit.c_str();
  // The limit is inclusive. The string form has 65536 units, which is not over maxBytes, and the
  // JSON form adds two quotes for 65538, far below its own bound of 6 * 65536 + 2 = 393218.
  m = browser::ReadMessage(a.Get(), kLimit);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text.size(), kLimit);
  const std::string over(kLimit + 1, 'a');
  a->text = over.c_str();
  // The string form is 65537 units long, one over the limit, so the reader gives up before it asks
  // for the JSON form.
  EXPECT_FALSE(browser::ReadMessage(a.Get(), kLimit));

  // A JSON form that is not a string is not a message.
  a->text = "x";
  // The string form still succeeds here, so the refusal comes from the parsed JSON value being an
  // object and not a string.
  a->json = "{\"type\":\"x\"}";
  EXPECT_FALSE(browser::ReadMessage(a.Get(), kLimit));
}

// A completed navigation that implements the second arguments interface. The reader receives it as
// the first one and has to query for the second to get the HTTP status, which lets the test
// refuse, count or spoil that query.
struct navigationArgs final : browser::ComObject<ICoreWebView2NavigationCompletedEventArgs2> {
  HRESULT successResult = S_OK, statusResult = S_OK, httpResult = S_OK;
  BOOL success = FALSE;
  int status = 0, http = 0;
  bool offersArgs2 = true;
  bool failedQueryLeavesPointer = false;  // a careless runtime
  int args2Queries = 0, statusReads = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ICoreWebView2NavigationCompletedEventArgs2) {
      // Counted ahead of both answers, so a refused query is seen too.
      ++args2Queries;
      // The pointer is left without an AddRef, next to a failure code. The reader detaches it;
      // releasing it instead would take the count from 1 to 0 and delete the object while the test
      // still holds it.
      if (failedQueryLeavesPointer) {
        *ppv = static_cast<ICoreWebView2NavigationCompletedEventArgs2*>(this);
        return E_NOINTERFACE;
      }
    }
    return ComObject::QueryInterface(riid, ppv);
  }
  // The value is handed out whatever the result, here and in both status getters. A reader that
  // skipped a result check would thus return a record, or an HTTP status of 0, where a row wants
  // none.
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    *v = success;
    return successResult;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    ++statusReads;
    *v = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
    return statusResult;
  }
  // The reader copies this id into its record, but the rows below do not compare it.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* v) override {
    *v = http;
    return httpResult;
  }

 protected:
  // Hides the second interface alone, as a runtime without it does; other identifiers are answered
  // by the base class.
  void* Find(REFIID riid) override {
    if (riid == IID_ICoreWebView2NavigationCompletedEventArgs2 && !offersArgs2) return nullptr;
    return ComObject::Find(riid);
  }
};

TEST(ReadNavigation, ReadsTheOutcomeAndOnFailureTheStatusesReleasingTheSecondArgumentsOnce) {
  constexpr int cannotConnect = COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  struct row {
    const char* name;
    std::function<void(navigationArgs&)> setUp;
    std::optional<browser::Navigation> want;
    // How often the second interface must be asked for. Success, an unreadable outcome and an
    // unreadable web error status end the reader before that point and want 0; the remaining rows
    // want 1, whether or not the query succeeds.
    int args2Queries;
  };
  using N = browser::Navigation;
  // A success wants Unknown because the reader returns before it maps a status, so the field keeps
  // its default. An HTTP status answered as 0 stays 0, distinct from the empty optional of a
  // status that could not be read.
  const row rows[] = {
      {"success", [](navigationArgs& a) { a.success = TRUE; },
       N{true, browser::LoadFailure::Unknown, std::nullopt}, 0},
      {"failure, the server answered", [](navigationArgs& a) { a.http = 502; },
       N{false, browser::LoadFailure::CannotConnect, 502}, 1},
      {"failure, no answer", [](navigationArgs&) {},
       N{false, browser::LoadFailure::CannotConnect, 0}, 1},
      {"an older runtime", [](navigationArgs& a) { a.offersArgs2 = false; },
       N{false, browser::LoadFailure::CannotConnect, std::nullopt}, 1},
      {"the HTTP status cannot be read", [](navigationArgs& a) { a.httpResult = E_FAIL; },
       N{false, browser::LoadFailure::CannotConnect, std::nullopt}, 1},
      {"a failed query that leaves a pointer",
       [](navigationArgs& a) { a.failedQueryLeavesPointer = true; },
       N{false, browser::LoadFailure::CannotConnect, std::nullopt}, 1},
      {"the outcome cannot be read", [](navigationArgs& a) { a.successResult = E_FAIL; },
       std::nullopt, 0},
      {"the web error status cannot be read", [](navigationArgs& a) { a.statusResult = E_FAIL; },
       std::nullopt, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto a = ComPtr<navigationArgs>::Adopt(new navigationArgs);
    // The object's default of 0 maps to Unknown, the same as a failure field that was not filled
    // in, so the rows start from a status with a failure of its own.
    a->status = cannotConnect;
    r.setUp(*a.Get());
    std::optional<N> n = browser::ReadNavigation(a.Get());
    // Stops the test on a mismatch, so that neither optional is dereferenced while empty.
    ASSERT_EQ(n.has_value(), r.want.has_value());
    if (n) {
      EXPECT_EQ(n->success, r.want->success);
      EXPECT_EQ(n->failure, r.want->failure);
      EXPECT_EQ(n->httpStatus, r.want->httpStatus);
    }
    EXPECT_EQ(a->args2Queries, r.args2Queries);
    // Whatever the path, every reference the reader took is given back.
    EXPECT_EQ(othersRefs(a.Get()), 0u);
  }
  EXPECT_FALSE(browser::ReadNavigation(nullptr));
}

// Both kinds of request arguments: what each getter answers, and whether it
// fails.
struct requestAnswers {
  const char* uri = "https://panel.example/обзор";  // null: a null string
  // BOOL is an integer type, so a row can answer -1 or 2 and test how the readers turn it into a
  // bool.
  BOOL user = FALSE, redirect = FALSE;
  // One result for each getter, so that a row can break a single one and see which of the two
  // readers gives up.
  HRESULT uriResult = S_OK, userResult = S_OK, redirectResult = S_OK;
};

// Keeps a failed call apart from a successful one with a null string: the readers drop the request
// on the first and return an empty URL on the second.
HRESULT answerUri(const requestAnswers& a, LPWSTR* v) {
  *v = nullptr;
  if (FAILED(a.uriResult)) return a.uriResult;
  if (a.uri != nullptr) *v = browser::CoTaskCopy(a.uri);
  return S_OK;
}

// The address and the two flags are the values the reader cannot do without, and a row can fail
// each of them. The members that report E_NOTIMPL are needed because the interface is abstract.
struct startingArgs final : browser::ComObject<ICoreWebView2NavigationStartingEventArgs> {
  requestAnswers a;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return answerUri(a, v); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = a.user;
    return a.userResult;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    *v = a.redirect;
    return a.redirectResult;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) override { return E_NOTIMPL; }
  // ReadNavigationStarting does ask for this id. The failure leaves the record's id at its default
  // and drops nothing, so the rows still expect a request.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
};

// Offers the first arguments interface and not the third. ReadNewWindowRequest queries for the
// third as well and has to do without it, returning the request with no frame.
struct newWindowArgs final : browser::ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
  requestAnswers a;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return answerUri(a, v); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = a.user;
    return a.userResult;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }
};

// A webview that answers get_Source and nothing else: ICoreWebView2 has
// sixty-one slots, and the readers may call only one of them. Every other
// slot notes that it was called.
struct sourceAnswer {
  const char* uri = "https://panel.example/отчёты";  // null: a null string
  HRESULT result = S_OK;
  // otherCalls collects the calls to every slot but get_Source's, so a reader that touches
  // anything else on the webview is noticed.
  int reads = 0, otherCalls = 0;
};

// Laid out in memory as a COM object is: the first field points at a table of function pointers,
// and a call through ICoreWebView2 picks its function from there by position. The table pointer
// must stay the first field.
struct fakeWebview {
  const void* const* table;
  // Borrowed from the test, which sets the answers and reads the counters directly; it must
  // outlive this object.
  sourceAnswer* answer;
};

// The object comes in as an explicit first parameter, which is where a COM call passes its this
// pointer.
HRESULT STDMETHODCALLTYPE fakeGetSource(fakeWebview* self, LPWSTR* v) {
  ++self->answer->reads;
  *v = nullptr;
  if (FAILED(self->answer->result)) return self->answer->result;
  if (self->answer->uri != nullptr) *v = browser::CoTaskCopy(self->answer->uri);
  return S_OK;
}
// Serves AddRef, Release and QueryInterface as well, so even taking a reference to the webview
// would be counted.
HRESULT STDMETHODCALLTYPE fakeOther(fakeWebview* self) {
  ++self->answer->otherCalls;
  return E_NOTIMPL;
}

// The slot of get_Source, from the ABI facts.
constexpr std::size_t kGetSourceSlot = 4;

// Holds the fake object and lends it out as an ICoreWebView2. There is no reference counting
// behind it: the pointer from get is good only as long as this object lives, here on the test's
// stack.
class sourceWebview {
 public:
  explicit sourceWebview(sourceAnswer& a) : object_{table().data(), &a} {}
  ICoreWebView2* get() { return reinterpret_cast<ICoreWebView2*>(&object_); }

 private:
  static const std::array<const void*, 64>& table() {
    // Built on first use and shared by all instances, since it holds nothing of a single object.
    // Its 64 entries cover the interface's sixty-one slots.
    static const std::array<const void*, 64> t = [] {
      std::array<const void*, 64> slots;
      slots.fill(reinterpret_cast<const void*>(&fakeOther));
      // IUnknown's three methods take slots 0 to 2 and get_Settings takes 3, which puts get_Source
      // at 4. The fill has to come first, or it would overwrite this entry.
      slots[kGetSourceSlot] = reinterpret_cast<const void*>(&fakeGetSource);
      return slots;
    }();
    return t;
  }
  fakeWebview object_;
};

TEST(ReadSource, GivesTheDocumentOfTheWebviewOrNothingWhenItCannotBeRead) {
  struct row {
    const char* name;
    std::function<void(sourceAnswer&)> setUp;
    std::string want;
  };
  // A null string and a failed call both end as an empty source, while about:blank is an address
  // like others and is passed on unchanged.
  const row rows[] = {
      {"read", [](sourceAnswer&) {}, "https://panel.example/отчёты"},
      {"a null string", [](sourceAnswer& a) { a.uri = nullptr; }, ""},
      {"an empty window", [](sourceAnswer& a) { a.uri = "about:blank"; }, "about:blank"},
      {"cannot be read", [](sourceAnswer& a) { a.result = E_FAIL; }, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sourceAnswer a;
    r.setUp(a);
    sourceWebview w(a);
    EXPECT_EQ(browser::ReadSource(w.get()), r.want);
    // Counted in the failing row too: the reader asks once and does not try again.
    EXPECT_EQ(a.reads, 1);
    EXPECT_EQ(a.otherCalls, 0);
  }
  EXPECT_EQ(browser::ReadSource(nullptr), "");
}

TEST(ReadRequests, GiveTheAddressAndFlagsOrNothingWhenAnyOfThemCannotBeRead) {
  using R = browser::NavigationRequest;
  // The fields the engine's flags fill.
  struct W {
    std::string url;
    bool userInitiated, redirect, newWindow;
  };
  const std::string panel = "https://panel.example/обзор";
  struct row {
    const char* name;
    std::function<void(requestAnswers&)> setUp;
    std::optional<W> starting;   // what ReadNavigationStarting gives
    std::optional<W> newWindow;  // what ReadNewWindowRequest gives
  };
  // W lists the address, userInitiated, redirect and newWindow. With both flags set, a starting
  // navigation wants true, true, false, and a new window wants true, false, true, because its
  // reader has no redirect flag to ask for and marks the request itself.
  const row rows[] = {
      {"a script's navigation", [](requestAnswers&) {}, W{panel, false, false, false},
       W{panel, false, false, true}},
      {"the user's, redirected",
       [](requestAnswers& a) {
         a.user = TRUE;
         a.redirect = TRUE;
       },
       W{panel, true, true, false}, W{panel, true, false, true}},
      // Any non-zero BOOL is true.
      {"BOOLs other than 1",
       [](requestAnswers& a) {
         // Neither value equals TRUE, which is 1, so a reader that compared with TRUE would give
         // false for both; comparing with FALSE gets them right.
         a.user = -1;
         a.redirect = 2;
       },
       W{panel, true, true, false}, W{panel, true, false, true}},
      {"a null address", [](requestAnswers& a) { a.uri = nullptr; }, W{"", false, false, false},
       W{"", false, false, true}},
      {"the address cannot be read", [](requestAnswers& a) { a.uriResult = E_FAIL; }, std::nullopt,
       std::nullopt},
      {"the initiator cannot be read", [](requestAnswers& a) { a.userResult = E_INVALIDARG; },
       std::nullopt, std::nullopt},
      // A new window has no redirect flag to read.
      {"the redirect flag cannot be read", [](requestAnswers& a) { a.redirectResult = E_FAIL; },
       std::nullopt, W{panel, false, false, true}},
  };
  // The sender's document is the source of every request read; the
  // engine's own flags say nothing of a pop-up or a form.
  const std::string document = "https://panel.example/отчёты";
  // The ASSERT returns from this lambda and not from the test, so the reference counts after each
  // call are still checked. When both sides are empty they match and there are no fields to
  // compare.
  auto expectSame = [&](const std::optional<R>& got, const std::optional<W>& want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) return;
    EXPECT_EQ(got->url, want->url);
    EXPECT_EQ(got->userInitiated, want->userInitiated);
    EXPECT_EQ(got->redirect, want->redirect);
    EXPECT_EQ(got->newWindow, want->newWindow);
    EXPECT_EQ(got->source, document);
    EXPECT_FALSE(got->popup);
    EXPECT_FALSE(got->form);
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh opener for each row serves both readers, so the check of otherCalls at the end of
    // the row covers the two reads together.
    sourceAnswer opener;
    sourceWebview sender(opener);
    auto s = ComPtr<startingArgs>::Adopt(new startingArgs);
    r.setUp(s->a);
    expectSame(browser::ReadNavigationStarting(sender.get(), s.Get()), r.starting);
    EXPECT_EQ(othersRefs(s.Get()), 0u);
    auto w = ComPtr<newWindowArgs>::Adopt(new newWindowArgs);
    r.setUp(w->a);
    expectSame(browser::ReadNewWindowRequest(sender.get(), w.Get()), r.newWindow);
    EXPECT_EQ(othersRefs(w.Get()), 0u);
    EXPECT_EQ(opener.otherCalls, 0);
  }
  // The sender is a working one here, so it is the null arguments alone that make both readers
  // return nothing.
  sourceAnswer opener;
  sourceWebview sender(opener);
  EXPECT_FALSE(browser::ReadNavigationStarting(sender.get(), nullptr));
  EXPECT_FALSE(browser::ReadNewWindowRequest(sender.get(), nullptr));
}

TEST(ReadRequests, KeepTheRequestWhenTheSendersDocumentCannotBeRead) {
  // A document that cannot be told is an empty source, never a dropped
  // request: the policy still decides, knowing less.
  sourceAnswer unreadable;
  unreadable.result = E_FAIL;
  sourceWebview sender(unreadable);
  auto s = ComPtr<startingArgs>::Adopt(new startingArgs);
  auto w = ComPtr<newWindowArgs>::Adopt(new newWindowArgs);
  // The first sender fails to answer and the second is null; either way the source must come out
  // empty. The cast gives the list a single element type.
  for (ICoreWebView2* from : {sender.get(), static_cast<ICoreWebView2*>(nullptr)}) {
    std::optional<browser::NavigationRequest> starting =
        browser::ReadNavigationStarting(from, s.Get());
    ASSERT_TRUE(starting);
    EXPECT_EQ(starting->url, "https://panel.example/обзор");
    EXPECT_EQ(starting->source, "");
    std::optional<browser::NavigationRequest> window = browser::ReadNewWindowRequest(from, w.Get());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->newWindow);
    EXPECT_EQ(window->source, "");
  }
}

// The frame that asked for a window, as a runtime with the third arguments
// interface hands it out: a snapshot with an address, or nothing.
struct frameSnapshot final : browser::ComObject<ICoreWebView2FrameInfo> {
  const char* source = "https://ad.example/frame";  // null: a null string
  HRESULT sourceResult = S_OK;
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override {
    *v = browser::CoTaskCopy("");
    return S_OK;
  }
  // A failed read ends with no frame named, while a null string that was read successfully names a
  // frame with an empty address.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    *v = nullptr;
    if (FAILED(sourceResult)) return sourceResult;
    if (source != nullptr) *v = browser::CoTaskCopy(source);
    return S_OK;
  }
};

// Arguments from a runtime that has the third interface. The address and the initiator read
// successfully by default, so in the test below only the answers about the frame vary.
struct newWindowArgs3 final : browser::ComObject<ICoreWebView2NewWindowRequestedEventArgs3> {
  requestAnswers a;
  // Holds a reference of its own. The test counts what others hold besides this one, so a frame
  // the reader forgot to release shows.
  ComPtr<frameSnapshot> frame;  // null: the runtime names no frame
  HRESULT frameResult = S_OK;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return answerUri(a, v); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = a.user;
    return a.userResult;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override {
    *v = browser::CoTaskCopy("");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** v) override {
    *v = nullptr;
    if (FAILED(frameResult)) return frameResult;
    // The temporary gives up its reference instead of releasing it, so the caller receives one
    // that it must release, as COM requires of interface pointers handed out this way.
    if (frame) *v = ComPtr<ICoreWebView2FrameInfo>(frame.Get()).Detach();
    return S_OK;
  }
};

// The frame is read where the runtime names it; every reference taken on
// the way is given back, whatever the answers.
TEST(ReadRequests, TheFrameThatAskedForAWindow) {
  struct row {
    const char* name;
    bool frame;
    const char* source;
    HRESULT frameResult, sourceResult;
    std::optional<std::string> want;
  };
  // An empty address and no frame are kept apart. A null address wants an empty string; a frame
  // that is not named, cannot be had or does not give its address wants an empty optional.
  const row rows[] = {
      {"a frame of another site", true, "https://ad.example/frame", S_OK, S_OK,
       "https://ad.example/frame"},
      {"an empty frame", true, "about:blank", S_OK, S_OK, "about:blank"},
      {"a null address", true, nullptr, S_OK, S_OK, ""},
      {"no frame named", false, nullptr, S_OK, S_OK, std::nullopt},
      {"the frame cannot be had", true, "https://ad.example/", E_FAIL, S_OK, std::nullopt},
      {"its address cannot be read", true, "https://ad.example/", S_OK, E_FAIL, std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto args = ComPtr<newWindowArgs3>::Adopt(new newWindowArgs3);
    args->frameResult = r.frameResult;
    if (r.frame) {
      args->frame = ComPtr<frameSnapshot>::Adopt(new frameSnapshot);
      args->frame->source = r.source;
      args->frame->sourceResult = r.sourceResult;
    }
    // The frame is read from the arguments alone, so no sender is needed; without one the
    // request's source is just empty.
    std::optional<browser::NavigationRequest> w =
        browser::ReadNewWindowRequest(nullptr, args.Get());
    // The request has to come back in every row: trouble with the frame leaves that field empty
    // and does not drop the request.
    ASSERT_TRUE(w);
    EXPECT_EQ(w->frame, r.want);
    EXPECT_EQ(othersRefs(args.Get()), 0u);
    // Only the arguments hold the frame: the reader gave back what it took.
    EXPECT_TRUE(!r.frame || othersRefs(args->frame.Get()) == 0u);
  }
  // A runtime without the third interface names nobody.
  auto older = ComPtr<newWindowArgs>::Adopt(new newWindowArgs);
  std::optional<browser::NavigationRequest> w = browser::ReadNewWindowRequest(nullptr, older.Get());
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->frame);
  EXPECT_EQ(othersRefs(older.Get()), 0u);
}

struct processFailedArgs final : browser::ComObject<ICoreWebView2ProcessFailedEventArgs> {
  int kind = 0;  // negative: the call succeeds and leaves the value alone
  HRESULT result = S_OK;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    // A negative kind skips the write, so the reader finds its own starting value of -1 and gives
    // nothing although the call reported success.
    if (kind >= 0) *v = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    return result;
  }
};

TEST(ReadProcessFailedKind, GivesTheKindOrNothingWhenItCannotBeRead) {
  struct row {
    int kind;
    HRESULT result;
    std::optional<int> want;
  };
  // Non-negative kinds come back as they are; turning them into the program's terms is left to
  // ProcessFailureOf. The last row writes a usable kind but fails the call, and the failure
  // decides.
  const row rows[] = {
      {0, S_OK, 0},
      {1, S_OK, 1},
      {2, S_OK, 2},
      {9, S_OK, 9},
      {-1, S_OK, std::nullopt},
      {1, E_INVALIDARG, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    auto a = ComPtr<processFailedArgs>::Adopt(new processFailedArgs);
    a->kind = r.kind;
    a->result = r.result;
    // Comparing the optionals checks presence and value together: an empty result equals only an
    // empty want.
    EXPECT_EQ(browser::ReadProcessFailedKind(a.Get()), r.want);
  }
  EXPECT_FALSE(browser::ReadProcessFailedKind(nullptr));
}

TEST(LoadFailureOf, EachWebErrorStatusHasItsFailure) {
  using enum browser::LoadFailure;
  // Indexed by the runtime's web error status, 0 to 19.
  const browser::LoadFailure want[] = {
      Unknown,
      CertificateNameMismatch,
      CertificateExpired,
      ClientCertificate,
      CertificateRevoked,
      CertificateInvalid,
      ServerUnreachable,
      TimedOut,
      InvalidResponse,
      ConnectionAborted,
      ConnectionReset,
      Disconnected,
      CannotConnect,
      HostNameNotResolved,
      Cancelled,
      RedirectFailed,
      Unexpected,
      Unknown,
      Unknown,
      Unknown,
  };
  // The bound equals the number of entries in want, so the index stays in range. Status 12, for
  // example, must give CannotConnect, while 0 and 17 to 19 reach the mapping's default branch and
  // give Unknown.
  for (int status = 0; status < 20; ++status) {
    EXPECT_EQ(browser::LoadFailureOf(static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status)),
              want[status])
        << status;
  }
}

}  // namespace
