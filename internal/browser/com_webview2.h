// The COM helpers the browser host is built from: one smart pointer for
// interface references, one holder for strings the callee allocated with
// CoTaskMemAlloc, one base for the COM objects we implement ourselves, and on
// it one handler template for every WebView2 completion and event handler
// (MinGW has no WRL to make them).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "internal/browser/webview2.h"
#include "internal/sys/guard.h"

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

// The interfaces that an interface extends, besides IUnknown: an object
// implementing it answers QueryInterface for them with the same pointer.
template <class... I>
struct InterfaceList {};
template <class I>
struct Extends {
  using type = InterfaceList<>;
};
template <>
struct Extends<ICoreWebView2Controller2> {
  using type = InterfaceList<ICoreWebView2Controller>;
};
template <>
struct Extends<ICoreWebView2Controller3> {
  using type = InterfaceList<ICoreWebView2Controller2, ICoreWebView2Controller>;
};
template <>
struct Extends<ICoreWebView2_4> {
  using type = InterfaceList<ICoreWebView2_3, ICoreWebView2_2, ICoreWebView2>;
};
template <>
struct Extends<ICoreWebView2Environment5> {
  using type = InterfaceList<ICoreWebView2Environment4, ICoreWebView2Environment3,
                             ICoreWebView2Environment2, ICoreWebView2Environment>;
};
template <>
struct Extends<ICoreWebView2NavigationCompletedEventArgs2> {
  using type = InterfaceList<ICoreWebView2NavigationCompletedEventArgs>;
};
template <>
struct Extends<ICoreWebView2NewWindowRequestedEventArgs2> {
  using type = InterfaceList<ICoreWebView2NewWindowRequestedEventArgs>;
};
template <>
struct Extends<ICoreWebView2NewWindowRequestedEventArgs3> {
  using type = InterfaceList<ICoreWebView2NewWindowRequestedEventArgs2,
                             ICoreWebView2NewWindowRequestedEventArgs>;
};

namespace detail {
template <class... E>
bool answersAny(REFIID riid, InterfaceList<E...>) {
  return ((riid == IidOf<E>()) || ...);
}
}  // namespace detail

// Whether an object implementing I answers QueryInterface for riid with its
// I pointer.
template <class I>
bool Answers(REFIID riid) {
  return riid == IidOf<I>() || detail::answersAny(riid, typename Extends<I>::type{});
}

// The base of every COM object of ours: one reference count, starting at one
// for the creator, and QueryInterface for IUnknown and each listed interface
// (with what it extends). The object deletes itself on its last Release.
// Several interfaces that do not extend each other make several vtables;
// IUnknown is always answered through the first, so the object keeps one
// identity.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = Find(riid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~ComObject() = default;

  // The pointer that answers riid, or null. An object may narrow or widen
  // what it answers by overriding this.
  virtual void* Find(REFIID riid) {
    if (riid == kIidUnknown) return static_cast<IUnknown*>(static_cast<first*>(this));
    void* found = nullptr;
    (void)((Answers<Interfaces>(riid) && (found = static_cast<Interfaces*>(this))) || ...);
    return found;
  }

 private:
  using first = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  std::atomic<ULONG> refs_{1};
};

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
class handler<I, std::function<HRESULT(A...)>> final : public ComObject<I> {
 public:
  explicit handler(std::function<HRESULT(A...)> fn) : fn_(std::move(fn)) {}

  // The runtime calls in here: an exception must end in the crash path, not
  // unwind into the runtime's frames.
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
    return sys::Guarded([&] { return fn_ ? fn_(args...) : S_OK; });
  }

 private:
  std::function<HRESULT(A...)> fn_;
};

}  // namespace detail

// A handler object for interface I (any WebView2 interface with one Invoke),
// calling fn with Invoke's arguments; empty when memory runs out.
template <class I, class F>
ComPtr<I> MakeHandler(F&& fn) {
  using function = typename detail::invokeSignature<decltype(&I::Invoke)>::function;
  auto* h = new (std::nothrow) detail::handler<I, function>(function(std::forward<F>(fn)));
  return ComPtr<I>::Adopt(h);
}

// The system's message for a result code; where it has none, the program's
// words for a system error (Words::systemError) and the code, "0x%08x".
std::string ResultText(HRESULT hr);

}  // namespace browser
