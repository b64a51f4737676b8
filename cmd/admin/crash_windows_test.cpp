#include "internal/win/win32.h"

#include <gtest/gtest.h>

#include "cmd/admin/crash_windows.h"

namespace {

DWORD WINAPI frozen(void*) {
  Sleep(INFINITE);
  return 0;
}

DWORD WINAPI box(void*) {
  MessageBoxW(nullptr, L"сбой", L"Тарвена: Админка", MB_OK);
  return 0;
}

BOOL CALLBACK closeBox(HWND h, LPARAM) {
  PostMessageW(h, WM_COMMAND, IDOK, 0);
  return TRUE;
}

BOOL CALLBACK visible(HWND h, LPARAM found) {
  if (IsWindowVisible(h)) *reinterpret_cast<bool*>(found) = true;
  return TRUE;
}

bool showsBox(HANDLE thread) {
  bool found = false;
  EnumThreadWindows(GetThreadId(thread), visible, reinterpret_cast<LPARAM>(&found));
  return found;
}

// A report on a loaded machine: each of its steps comes well within the
// bound, all of them together take several bounds.
DWORD WINAPI slowSteps(void*) {
  for (int i = 0; i < 60; ++i) {
    Sleep(20);
    reportStep();
  }
  return 0;
}

DWORD WINAPI answerLater(void* thread) {
  Sleep(1500);
  EnumThreadWindows(GetThreadId(static_cast<HANDLE>(thread)), closeBox, 0);
  return 0;
}

TEST(CrashReport, AFrozenReportIsGivenUpAndABoxThatIsUpIsWaitedFor) {
  HANDLE stuck = CreateThread(nullptr, 0, frozen, nullptr, 0, nullptr);
  ASSERT_NE(stuck, nullptr);
  DWORD start = GetTickCount();
  EXPECT_FALSE(waitForReport(stuck, 300));
  EXPECT_LT(GetTickCount() - start, 5000u);

  HANDLE shown = CreateThread(nullptr, 0, box, nullptr, 0, nullptr);
  ASSERT_NE(shown, nullptr);
  // The box is up before the wait begins to count.
  for (DWORD since = GetTickCount(); !showsBox(shown) && GetTickCount() - since < 30000;) Sleep(10);
  HANDLE answer = CreateThread(nullptr, 0, answerLater, shown, 0, nullptr);
  // Longer than the bound: the user is still reading the box.
  EXPECT_TRUE(waitForReport(shown, 300));
  EXPECT_EQ(WaitForSingleObject(shown, 0), WAIT_OBJECT_0);
  WaitForSingleObject(answer, INFINITE);
}

TEST(CrashReport, AReportThatMovesOnIsWaitedForPastTheBound) {
  HANDLE slow = CreateThread(nullptr, 0, slowSteps, nullptr, 0, nullptr);
  ASSERT_NE(slow, nullptr);
  EXPECT_TRUE(waitForReport(slow, 600));
  EXPECT_EQ(WaitForSingleObject(slow, 0), WAIT_OBJECT_0);
}

}  // namespace
