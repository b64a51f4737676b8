// Reading WebView2's event arguments into the host's records, against
// argument objects of our own whose answers and reference counts a test
// controls.
#include "internal/browser/eventargs.h"
#include "internal/json/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "internal/browser/com.h"

namespace {

using browser::ComPtr;

// The references held on an object besides the caller's own.
template <class I>
ULONG othersRefs(I* o) {
  // AddRef returns the new count, which covers the caller's reference and this one. With no other
  // holder that is 2, so the result is 0; a reader that forgot one release would make it 3 and the
  // result 1.
  ULONG n = o->AddRef();
  o->Release();
  return n - 2;
}

// A message event whose answers the test changes between calls. text drives the string form and,
// while json is empty, the JSON form too, so the two agree unless a test makes them differ.
struct messageArgs final : browser::ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
  const char* text = nullptr;  // null: the page posted something else
  HRESULT sourceResult = S_OK;
  // Counts the calls to get_Source, failed ones included, so that a test can show a dropped
  // message did not have its source read.
  int sourceReads = 0;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    ++sourceReads;
    if (FAILED(sourceResult)) return sourceResult;
    *v = browser::CoTaskCopy("https://panel.example/обзор");
    return S_OK;
  }
  // The JSON form of the posted value; empty: the JSON form of `text`.
  std::string json;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
    if (!json.empty()) {
      *v = browser::CoTaskCopy(json);
    } else {
      // A null text becomes an empty JSON string here, although TryGetWebMessageAsString refuses
      // it.
      json::Writer w;
      w.String(text != nullptr ? text : "");
      *v = browser::CoTaskCopy(w.str());
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
    *v = nullptr;
    // WebView2 answers E_INVALIDARG when the posted value is not a string; the out-pointer has
    // already been cleared by then.
    if (text == nullptr) return E_INVALIDARG;
    *v = browser::CoTaskCopy(text);
    return S_OK;
  }
};

TEST(ReadMessage, GivesTheTextAndSourceOfAStringAndDropsAnythingElse) {
  // A new object already counts one reference. Adopt takes that one over without adding another,
  // and the counts of 0 checked in later tests rest on this.
  auto a = ComPtr<messageArgs>::Adopt(new messageArgs);
  a->text = "{\"type\":\"title\",\"title\":\"Обзор\"}";
  std::optional<browser::Message> m = browser::ReadMessage(a.Get());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "{\"type\":\"title\",\"title\":\"Обзор\"}");
  EXPECT_EQ(m->source, "https://panel.example/обзор");

  // An unreadable source leaves the message without one; the program then
  // trusts it with nothing.
  a->sourceResult = E_FAIL;
  m = browser::ReadMessage(a.Get());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->source, "");

  // ReadMessage takes the text first, so a value that is not a string ends the call before the
  // source is asked. The counter is reset so that it speaks of this call alone.
  a->text = nullptr;
  a->sourceReads = 0;
  EXPECT_FALSE(browser::ReadMessage(a.Get()));
  EXPECT_EQ(a->sourceReads, 0);
  EXPECT_FALSE(browser::ReadMessage(nullptr));
}

TEST(ReadMessage, TakesTheWholeTextAndJudgesItsSizeFirst) {
  auto a = ComPtr<messageArgs>::Adopt(new messageArgs);
  // The text form stops at the page's NUL; the whole text, NUL included,
  // reaches the program, which then reads no valid message from it.
  a->text = "{\"type\":\"x\"}";
  a->json = "\"{\\\"type\\\":\\\"x\\\"}\\u0000junk\"";
  std::optional<browser::Message> m = browser::ReadMessage(a.Get());
  ASSERT_TRUE(m);
  // The length is spelled out because a plain C string would end at the NUL: 12 bytes of object,
  // the NUL and 4 of junk make 17.
  EXPECT_EQ(m->text, std::string("{\"type\":\"x\"}\0junk", 17));

  // At the limit and over it.
  const std::string atLimit(browser::kMaxMessageBytes, 'a');
  // With json empty the object derives the JSON form from text again; otherwise the earlier one
  // would still be served.
  a->json.clear();
  // text only borrows the characters, so the string must outlive the calls that read it; the same
  // holds for the longer one below.
  a->text = atLimit.c_str();
  m = browser::ReadMessage(a.Get());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text.size(), browser::kMaxMessageBytes);
  const std::string over(browser::kMaxMessageBytes + 1, 'a');
  a->text = over.c_str();
  a->sourceReads = 0;
  EXPECT_FALSE(browser::ReadMessage(a.Get()));
  EXPECT_EQ(a->sourceReads, 0);

  // A JSON form that is not a string is not a message.
  a->text = "x";
  a->json = "{\"type\":\"x\"}";
  EXPECT_FALSE(browser::ReadMessage(a.Get()));
}

// Implements the second arguments interface, which extends the first. The reader is handed the
// first and has to ask for the second through QueryInterface. The getters write their values even
// when set to fail, so a reader that ignored the result would be caught.
struct navigationArgs final : browser::ComObject<ICoreWebView2NavigationCompletedEventArgs2> {
  HRESULT successResult = S_OK, statusResult = S_OK, httpResult = S_OK;
  BOOL success = FALSE;
  int status = 0, http = 0;
  bool offersArgs2 = true;
  bool failedQueryLeavesPointer = false;  // a careless runtime
  int args2Queries = 0, statusReads = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ICoreWebView2NavigationCompletedEventArgs2) {
      // Counted before an answer is chosen, so refused queries count as well.
      ++args2Queries;
      // Leaves a pointer with no reference added while reporting failure. A reader that released
      // it would take the count from 1 to 0 and destroy the object the test still holds.
      if (failedQueryLeavesPointer) {
        *ppv = static_cast<ICoreWebView2NavigationCompletedEventArgs2*>(this);
        return E_NOINTERFACE;
      }
    }
    return ComObject::QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    *v = success;
    return successResult;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    ++statusReads;
    *v = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
    return statusResult;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* v) override {
    *v = http;
    return httpResult;
  }

 protected:
  // Denies the second interface alone; other lookups go to the base class.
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
    // Expected number of requests for the second interface. It is 0 where the reader returns
    // before the HTTP status, that is on success and when the outcome or the web error status
    // cannot be read, and 1 otherwise, even if the request is refused.
    int args2Queries;
  };
  using N = browser::Navigation;
  const row rows[] = {
      {"success", [](navigationArgs& a) { a.success = TRUE; }, N{true, 0, std::nullopt}, 0},
      {"failure, the server answered", [](navigationArgs& a) { a.http = 502; },
       N{false, cannotConnect, 502}, 1},
      {"failure, no answer", [](navigationArgs&) {}, N{false, cannotConnect, 0}, 1},
      {"an older runtime", [](navigationArgs& a) { a.offersArgs2 = false; },
       N{false, cannotConnect, std::nullopt}, 1},
      {"the HTTP status cannot be read", [](navigationArgs& a) { a.httpResult = E_FAIL; },
       N{false, cannotConnect, std::nullopt}, 1},
      {"a failed query that leaves a pointer",
       [](navigationArgs& a) { a.failedQueryLeavesPointer = true; },
       N{false, cannotConnect, std::nullopt}, 1},
      {"the outcome cannot be read", [](navigationArgs& a) { a.successResult = E_FAIL; },
       std::nullopt, 0},
      {"the web error status cannot be read", [](navigationArgs& a) { a.statusResult = E_FAIL; },
       std::nullopt, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto a = ComPtr<navigationArgs>::Adopt(new navigationArgs);
    // The object's default status of 0 equals the record's own default and would not show that the
    // value was carried over, so the rows start from a non-zero one.
    a->status = cannotConnect;
    r.setUp(*a.Get());
    std::optional<N> n = browser::ReadNavigation(a.Get());
    // A mismatch ends the test here, so the optionals below are dereferenced only when both hold a
    // value.
    ASSERT_EQ(n.has_value(), r.want.has_value());
    if (n) {
      EXPECT_EQ(n->success, r.want->success);
      EXPECT_EQ(n->webErrorStatus, r.want->webErrorStatus);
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
  // Kept as BOOL, not bool, so that a row can answer values other than 0 and 1.
  BOOL user = FALSE, redirect = FALSE;
  // Separate results let a row fail one getter and show which reader depends on it.
  HRESULT uriResult = S_OK, userResult = S_OK, redirectResult = S_OK;
};

// An address can be lacking in two ways: a failure code, or S_OK with a null string. The readers
// drop the request on the first and give an empty URL on the second.
HRESULT answerUri(const requestAnswers& a, LPWSTR* v) {
  *v = nullptr;
  if (FAILED(a.uriResult)) return a.uriResult;
  if (a.uri != nullptr) *v = browser::CoTaskCopy(a.uri);
  return S_OK;
}

// Answers the three getters ReadNavigationStarting calls. The remaining members are there because
// the interface is abstract, and report E_NOTIMPL.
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
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
};

// Has no redirect getter, which is why a failing redirectResult drops the starting navigation and
// leaves the new-window request whole.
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

TEST(ReadRequests, GiveTheAddressAndFlagsOrNothingWhenAnyOfThemCannotBeRead) {
  using R = browser::NavigationRequest;
  const std::string panel = "https://panel.example/обзор";
  struct row {
    const char* name;
    std::function<void(requestAnswers&)> setUp;
    std::optional<R> starting;   // what ReadNavigationStarting gives
    std::optional<R> newWindow;  // what ReadNewWindowRequest gives
  };
  // The values of R are the address, userInitiated, redirect and newWindow. The user's redirected
  // row therefore wants true, true, false from a starting navigation, but true, false, true from a
  // new window given the same answers.
  const row rows[] = {
      {"a script's navigation", [](requestAnswers&) {}, R{panel, false, false, false},
       R{panel, false, false, true}},
      {"the user's, redirected",
       [](requestAnswers& a) {
         a.user = TRUE;
         a.redirect = TRUE;
       },
       R{panel, true, true, false}, R{panel, true, false, true}},
      // Any non-zero BOOL is true.
      {"BOOLs other than 1",
       [](requestAnswers& a) {
         // A comparison with TRUE, which is 1, would read both of these as false; the readers
         // compare with FALSE instead.
         a.user = -1;
         a.redirect = 2;
       },
       R{panel, true, true, false}, R{panel, true, false, true}},
      {"a null address", [](requestAnswers& a) { a.uri = nullptr; }, R{"", false, false, false},
       R{"", false, false, true}},
      {"the address cannot be read", [](requestAnswers& a) { a.uriResult = E_FAIL; }, std::nullopt,
       std::nullopt},
      {"the initiator cannot be read", [](requestAnswers& a) { a.userResult = E_INVALIDARG; },
       std::nullopt, std::nullopt},
      // A new window has no redirect flag to read.
      {"the redirect flag cannot be read", [](requestAnswers& a) { a.redirectResult = E_FAIL; },
       std::nullopt, R{panel, false, false, true}},
  };
  // The ASSERT leaves this lambda and not the test, so the reference counts after each call are
  // still checked. Two empty optionals match and have no fields to compare.
  auto expectSame = [](const std::optional<R>& got, const std::optional<R>& want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) return;
    EXPECT_EQ(got->url, want->url);
    EXPECT_EQ(got->userInitiated, want->userInitiated);
    EXPECT_EQ(got->redirect, want->redirect);
    EXPECT_EQ(got->newWindow, want->newWindow);
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto s = ComPtr<startingArgs>::Adopt(new startingArgs);
    r.setUp(s->a);
    expectSame(browser::ReadNavigationStarting(s.Get()), r.starting);
    EXPECT_EQ(othersRefs(s.Get()), 0u);
    auto w = ComPtr<newWindowArgs>::Adopt(new newWindowArgs);
    r.setUp(w->a);
    expectSame(browser::ReadNewWindowRequest(w.Get()), r.newWindow);
    EXPECT_EQ(othersRefs(w.Get()), 0u);
  }
  EXPECT_FALSE(browser::ReadNavigationStarting(nullptr));
  EXPECT_FALSE(browser::ReadNewWindowRequest(nullptr));
}

struct processFailedArgs final : browser::ComObject<ICoreWebView2ProcessFailedEventArgs> {
  int kind = 0;  // negative: the call succeeds and leaves the value alone
  HRESULT result = S_OK;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    // Skipping the write leaves the reader's starting value of -1 in place, and the reader then
    // gives nothing although the call succeeded.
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
  // Non-negative kinds pass through unchanged, 9 as well as 0. In the last row the kind 1 is
  // written, but the failed result decides.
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
    EXPECT_EQ(browser::ReadProcessFailedKind(a.Get()), r.want);
  }
  EXPECT_FALSE(browser::ReadProcessFailedKind(nullptr));
}

}  // namespace
