// Helpers of the Win32 backend's tests, which run against a real Win32 (Wine
// on a virtual display).
#pragma once

#include <gtest/gtest.h>

#include "internal/win/win.h"
#include "internal/win/win32.h"

namespace wintest {

inline constexpr char kClass[] = "TarvenaWinTest";

inline HWND hwndOf(win::Handle h) { return reinterpret_cast<HWND>(h); }

// Dispatches what waits for this thread's windows.
inline void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// A fresh hidden window of the program's kind of class for each test.
class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const win::Failure registered = win::System().RegisterClass(kClass, 1, 0xF1F5F2);
    ASSERT_TRUE(registered.ok());
  }
  void SetUp() override {
    auto r = d.CreateWindow(kClass, "Тарвена: Админка");
    ASSERT_TRUE(r.error.ok());
    ASSERT_NE(r.hwnd, 0u);
    hwnd = r.hwnd;
  }
  void TearDown() override {
    d.DestroyWindow(hwnd);
    pump();
  }
  HWND h() const { return hwndOf(hwnd); }

  win::Desktop& d = win::System();
  win::Handle hwnd = 0;
};

// The exact calls are seen by swapping our own import slots (the library
// calls Windows through them) for fakes that record what they get. The swap
// is undone when the object goes.
class ImportSwap {
 public:
  ImportSwap(void** slot, void* fake) : slot_(slot), saved_(*slot) { write(fake); }
  ~ImportSwap() { write(saved_); }
  ImportSwap(const ImportSwap&) = delete;
  ImportSwap& operator=(const ImportSwap&) = delete;

 private:
  void write(void* v) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof v, PAGE_READWRITE, &old);
    *slot_ = v;
    VirtualProtect(slot_, sizeof v, old, &old);
  }
  void** slot_;
  void* saved_;
};

template <typename F>
void* fn(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace wintest
