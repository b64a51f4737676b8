// The three COM helpers the browser host is built from: one smart pointer for
// interface references, one holder for strings the callee allocated with
// CoTaskMemAlloc, and one handler template for every WebView2 completion and
// event handler (MinGW has no WRL to make them).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "internal/browser/webview2.h"

namespace browser {

// Owns one reference to an interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own.
  explicit ComPtr(T* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller already holds.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For an out parameter: the callee's reference becomes ours.
  T** Put() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives the reference away, for objects kept until the process ends.
  T* Detach() { return std::exchange(p_, nullptr); }

  // QueryInterface for U; empty when the object does not offer it.
  template <class U>
  ComPtr<U> As(HRESULT* result = nullptr) const {
    ComPtr<U> out;
    HRESULT hr = E_POINTER;
    if (p_ != nullptr) hr = p_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(out.Put()));
    if (FAILED(hr)) out.Reset();
    if (result != nullptr) *result = hr;
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A string handed out through an LPWSTR* out parameter; freed with
// CoTaskMemFree, as the callee allocated it.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(p_); }

  LPWSTR* Put() {
    CoTaskMemFree(std::exchange(p_, nullptr));
    return &p_;
  }
  LPCWSTR Get() const { return p_; }
  // UTF-8; empty for a null string.
  std::string Utf8() const;

 private:
  LPWSTR p_ = nullptr;
};

// A CoTaskMemAlloc copy of s with its terminating NUL, as a getter hands it
// out; null when memory runs out.
LPWSTR CoTaskCopy(std::string_view utf8);
// NUL-terminated UTF-16 for LPCWSTR parameters.
std::u16string Wide(std::string_view utf8);
inline LPCWSTR AsLPCWSTR(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }
std::string Narrow(LPCWSTR s);

// The crash path for a failure that reaches a COM edge; called inside the
// catch block. It is not expected to return; if it does, the handler reports
// E_UNEXPECTED to its caller.
using CrashHandler = void (*)();

namespace detail {

template <class M>
struct invokeSignature;
template <class I, class... A>
struct invokeSignature<HRESULT (STDMETHODCALLTYPE I::*)(A...)> {
  using function = std::function<HRESULT(A...)>;
};

template <class I, class F>
class handler;

template <class I, class... A>
class handler<I, std::function<HRESULT(A...)>> final : public I {
 public:
  handler(std::function<HRESULT(A...)> fn, CrashHandler crash) : fn_(std::move(fn)), crash_(crash) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IidOf<IUnknown>() || riid == IidOf<I>()) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // A C++ exception must never unwind into the runtime's frames.
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
    try {
      return fn_ ? fn_(args...) : S_OK;
    } catch (...) {
      if (crash_ != nullptr) crash_();
      return E_UNEXPECTED;
    }
  }

 private:
  std::function<HRESULT(A...)> fn_;
  CrashHandler crash_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace detail

// A handler object for interface I (any WebView2 interface with one Invoke),
// calling fn with Invoke's arguments. It answers QueryInterface for IUnknown
// and I.
template <class I, class F>
ComPtr<I> MakeHandler(F&& fn, CrashHandler crash) {
  using function = typename detail::invokeSignature<decltype(&I::Invoke)>::function;
  auto* h = new (std::nothrow) detail::handler<I, function>(function(std::forward<F>(fn)), crash);
  return ComPtr<I>::Adopt(h);
}

// The system's message for a result code, or "системная ошибка 0x%08x"
// when it has none.
std::string ResultText(HRESULT hr);

}  // namespace browser
