// The COM helpers and our environment options object, on both systems:
// reference counts, QueryInterface answers, strings that cross the COM
// boundary, and exceptions stopped at the handler's edge.
#include "internal/browser/com_webview2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "internal/browser/loader_webview2.h"
#include "internal/sys/guard.h"

namespace {

using browser::ComPtr;

// Counts its references; never deleted by Release, so a test can look after
// the last one.
struct counted : ICoreWebView2Deferral {
  // Starts at one for the test's own reference, so a balanced run of ComPtr work brings the count
  // back to 1, not 0.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == browser::IidOf<ICoreWebView2Deferral>() || riid == browser::IidOf<IUnknown>()) {
      *ppv = this;
      ++refs;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Complete() override { return S_OK; }
};

// One object on the stack goes through the whole test, and the count is checked after nearly each
// step, so a missing or doubled Release shows up where it happens.
TEST(ComPtr, HoldsExactlyOneReferenceWhateverIsDoneWithIt) {
  counted c;
  {
    ComPtr<ICoreWebView2Deferral> a(&c);  // takes its own
    EXPECT_EQ(c.refs, 2u);
    ComPtr<ICoreWebView2Deferral> b = a;
    EXPECT_EQ(c.refs, 3u);
    // A move hands over the pointer without AddRef or Release, which is why the count stays at 3
    // and b is left empty.
    ComPtr<ICoreWebView2Deferral> m = std::move(b);
    EXPECT_EQ(c.refs, 3u);
    EXPECT_FALSE(b);
    // The by-value parameter of operator= first copies m (3 to 4), the swap puts that copy into a,
    // and the parameter's destructor then releases a's old reference (4 to 3).
    a = m;  // self-sharing assignment
    EXPECT_EQ(c.refs, 3u);
    m.Reset();
    EXPECT_EQ(c.refs, 2u);
    // The reference added by QueryInterface is the one u owns; As adds none of its own.
    ComPtr<IUnknown> u = a.As<IUnknown>();
    EXPECT_EQ(c.refs, 3u);
    // Set to a success code first, so the E_NOINTERFACE expected below must have been written by
    // As.
    HRESULT hr = S_OK;
    ComPtr<ICoreWebView2Settings> none = a.As<ICoreWebView2Settings>(&hr);
    EXPECT_FALSE(none);
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(c.refs, 3u);
  }
  // At the end of the scope u and a release one reference each (3 to 1); b, m and none are empty
  // and release nothing.
  EXPECT_EQ(c.refs, 1u);
  {
    c.AddRef();  // a reference an out parameter handed over
    auto adopted = ComPtr<ICoreWebView2Deferral>::Adopt(&c);
    EXPECT_EQ(c.refs, 2u);
    ICoreWebView2Deferral** slot = adopted.Put();  // drops the old one first
    EXPECT_EQ(c.refs, 1u);
    EXPECT_EQ(*slot, nullptr);
  }
  {
    ComPtr<ICoreWebView2Deferral> kept(&c);
    // After Detach the destructor of kept finds a null pointer, so the reference taken by its
    // constructor is not given back.
    EXPECT_EQ(kept.Detach(), &c);
  }
  EXPECT_EQ(c.refs, 2u);  // the detached reference stays taken
}

// Marks the crash path's run, for the death tests.
[[noreturn]] void crashMarker() {
  std::fputs("crash path reached\n", stderr);
  // std::_Exit need not flush streams, so the text that EXPECT_DEATH looks for is pushed out
  // first.
  std::fflush(stderr);
  // A death test also needs a nonzero exit status; with 0 it would fail even if the text matched.
  std::_Exit(3);
}

// An object whose deletion a test can see: ComObject's last Release
// deletes it.
struct deletedFlag final : browser::ComObject<ICoreWebView2Deferral> {
  explicit deletedFlag(bool& gone) : gone_(gone) {}
  ~deletedFlag() override { gone_ = true; }
  HRESULT STDMETHODCALLTYPE Complete() override { return S_OK; }
  // Refers to a flag in the test's frame, which must outlive the object because the destructor
  // writes to it.
  bool& gone_;
};

TEST(ComObject, CountsReferencesAndDeletesItselfOnTheLast) {
  bool gone = false;
  auto* o = new deletedFlag(gone);
  EXPECT_EQ(o->AddRef(), 2u);
  void* p = nullptr;
  // The count goes from the creator's 1 through AddRef to 2 and through this query to 3, so three
  // Release calls follow.
  EXPECT_EQ(o->QueryInterface(IID_ICoreWebView2Deferral, &p), S_OK);
  EXPECT_EQ(p, static_cast<ICoreWebView2Deferral*>(o));
  EXPECT_EQ(o->Release(), 2u);
  EXPECT_EQ(o->Release(), 1u);
  EXPECT_FALSE(gone);
  // The object is deleted inside this call, so o must not be used afterwards; only the flag
  // outside it is read.
  EXPECT_EQ(o->Release(), 0u);
  EXPECT_TRUE(gone);
}

// An object of a later interface version answers for the earlier one with
// the same pointer, and for nothing else.
struct navigationArgs2 final : browser::ComObject<ICoreWebView2NavigationCompletedEventArgs2> {
  // The getters are here only to make the class concrete; the test calls nothing but the IUnknown
  // methods.
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int*) override { return E_NOTIMPL; }
};

TEST(ComObject, AnswersForWhatItsInterfaceExtends) {
  // Adopt takes over the count of one that the object is born with. The ComPtr constructor would
  // add a second reference that nobody releases.
  auto o = ComPtr<ICoreWebView2NavigationCompletedEventArgs2>::Adopt(new navigationArgs2);
  struct row {
    const char* name;
    const IID& iid;
    HRESULT want;
  };
  const row rows[] = {
      {"IUnknown", browser::kIidUnknown, S_OK},
      {"the first version", IID_ICoreWebView2NavigationCompletedEventArgs, S_OK},
      {"its own", IID_ICoreWebView2NavigationCompletedEventArgs2, S_OK},
      {"another interface", IID_ICoreWebView2Controller, E_NOINTERFACE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A non-null start value shows that a refused query really writes null; the pointer is
    // compared and never followed.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(o->QueryInterface(r.iid, &p), r.want);
    EXPECT_EQ(p, r.want == S_OK ? static_cast<void*>(o.Get()) : nullptr);
    if (r.want == S_OK) {
      // Gives back the reference the query added (2 to 1), so the next row starts from the same
      // count.
      EXPECT_EQ(o->Release(), 1u);
    }
  }
}

// Calls the handler directly, as the runtime would. EXPECT_DEATH runs its block in a child
// process, so the crash path set there does not carry over to other tests.
TEST(MakeHandler, AnswersForItsOwnInterfaceCountsReferencesAndStopsExceptions) {
  int calls = 0;
  HRESULT seenCode = S_OK;
  ICoreWebView2Environment* seenEnvironment = nullptr;
  // The lambda captures the three locals above by reference; h is declared after them and so is
  // destroyed before them.
  auto h = browser::MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](HRESULT code, ICoreWebView2Environment* env) {
        ++calls;
        seenCode = code;
        seenEnvironment = env;
        return S_OK;
      });
  ASSERT_TRUE(h);
  // Only the address matters here: it is passed through and compared, and no method is called on
  // it.
  auto* fakeEnvironment = reinterpret_cast<ICoreWebView2Environment*>(&calls);
  // E_FAIL is just an argument for the lambda; what Invoke returns is the lambda's own S_OK.
  EXPECT_EQ(h->Invoke(E_FAIL, fakeEnvironment), S_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenCode, E_FAIL);
  EXPECT_EQ(seenEnvironment, fakeEnvironment);

  struct qi {
    const char* name;
    const IID& iid;
    HRESULT want;
  };
  const qi rows[] = {
      {"IUnknown", browser::IidOf<IUnknown>(), S_OK},
      {"own IID", IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, S_OK},
      {"controller handler", IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
       E_NOINTERFACE},
      {"environment", IID_ICoreWebView2Environment, E_NOINTERFACE},
  };
  for (const auto& r : rows) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(h->QueryInterface(r.iid, &p), r.want) << r.name;
    if (r.want == S_OK) {
      EXPECT_EQ(p, h.Get()) << r.name;
      EXPECT_EQ(h->Release(), 1u) << r.name;
    } else {
      EXPECT_EQ(p, nullptr) << r.name;
    }
  }
  // The null check comes before the lookup, since even a refused query writes to the out pointer.
  EXPECT_EQ(h->QueryInterface(browser::IidOf<IUnknown>(), nullptr), E_POINTER);

  // The return type has to be spelled out: a lambda that only throws would deduce void, which
  // std::function returning HRESULT does not accept.
  auto thrower = browser::MakeHandler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("boom"); });
  EXPECT_EQ(thrower->AddRef(), 2u);
  EXPECT_EQ(thrower->Release(), 1u);
  // The exception stops at the handler's edge and ends in the crash path.
  EXPECT_DEATH(
      {
        sys::SetCrashPath(&crashMarker);
        thrower->Invoke(S_OK, nullptr);
      },
      "crash path reached");
}

TEST(Strings, CrossTheComBoundaryAsUtf16WithTheirNul) {
  // The last character lies outside the basic plane, so it needs a surrogate pair in UTF-16 and
  // four bytes in UTF-8.
  LPWSTR copy = browser::CoTaskCopy("Тарвена ✓ 𝄞");
  ASSERT_NE(copy, nullptr);
  // Becomes the owner of copy and frees it at the end of the test, so copy can still be read below
  // and must not be freed by hand.
  browser::CoTaskString s;
  *s.Put() = copy;
  EXPECT_EQ(s.Utf8(), "Тарвена ✓ 𝄞");
  // 7 + 1 + 1 + 1 + 2 UTF-16 units, then the NUL.
  EXPECT_EQ(copy[12], 0);
  // The explicit length 3 keeps the inner NUL in the string; Wide finds it at index 1 and cuts the
  // text to one unit.
  EXPECT_EQ(browser::Wide(std::string("a\0b", 3)), u"a");
  browser::CoTaskString empty;
  EXPECT_EQ(empty.Utf8(), "");
  EXPECT_EQ(browser::Narrow(nullptr), "");
}

TEST(EnvironmentOptions, GiveTheProgramsValuesThroughTwoInterfacesOfOneObject) {
  ComPtr<ICoreWebView2EnvironmentOptions> o = browser::MakeEnvironmentOptions();
  ASSERT_TRUE(o);
  // Takes the getter as a member pointer, so the result code and the non-null string are checked
  // alike for each text property.
  auto text = [](HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*),
                 ICoreWebView2EnvironmentOptions* p) {
    browser::CoTaskString s;
    EXPECT_EQ((p->*get)(s.Put()), S_OK);
    EXPECT_NE(s.Get(), nullptr);  // an empty text, not a missing one
    return s.Utf8();
  };
  EXPECT_EQ(text(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments, o.Get()), "");
  EXPECT_EQ(text(&ICoreWebView2EnvironmentOptions::get_Language, o.Get()), "");
  EXPECT_EQ(text(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion, o.Get()),
            "86.0.616.0");
  // Starts as TRUE so that the FALSE below can only come from the getter.
  BOOL flag = TRUE;
  EXPECT_EQ(o->get_AllowSingleSignOnUsingOSPrimaryAccount(&flag), S_OK);
  EXPECT_EQ(flag, FALSE);
  EXPECT_EQ(o->get_Language(nullptr), E_POINTER);

  ComPtr<ICoreWebView2EnvironmentOptions2> o2 = o.As<ICoreWebView2EnvironmentOptions2>();
  ASSERT_TRUE(o2);
  // The second interface is a different vtable of the same object.
  EXPECT_NE(static_cast<void*>(o2.Get()), static_cast<void*>(o.Get()));
  flag = TRUE;
  EXPECT_EQ(o2->get_ExclusiveUserDataFolderAccess(&flag), S_OK);
  EXPECT_EQ(flag, FALSE);

  // COM identity: IUnknown is the same pointer from either interface.
  ComPtr<IUnknown> u1 = o.As<IUnknown>();
  ComPtr<IUnknown> u2 = o2.As<IUnknown>();
  EXPECT_EQ(u1.Get(), u2.Get());
  EXPECT_EQ(static_cast<void*>(u1.Get()), static_cast<void*>(o.Get()));
  // The way back must work too: COM expects an interface reached from another to lead back to it.
  EXPECT_TRUE(o2.As<ICoreWebView2EnvironmentOptions>());

  const IID* others[] = {
      &IID_ICoreWebView2EnvironmentOptions3, &IID_ICoreWebView2EnvironmentOptions4,
      &IID_ICoreWebView2EnvironmentOptions5, &IID_ICoreWebView2EnvironmentOptions6,
      &IID_ICoreWebView2EnvironmentOptions7, &IID_ICoreWebView2EnvironmentOptions8,
      &IID_ICoreWebView2Environment};
  for (const IID* iid : others) {
    // As above, a non-null start value proves that the refusal clears the out pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(o->QueryInterface(*iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
}

}  // namespace
