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
  Sleep(500);  // the box is up before the wait begins to count
  HANDLE answer = CreateThread(nullptr, 0, answerLater, shown, 0, nullptr);
  // Longer than the bound: the user is still reading the box.
  EXPECT_TRUE(waitForReport(shown, 300));
  EXPECT_EQ(WaitForSingleObject(shown, 0), WAIT_OBJECT_0);
  WaitForSingleObject(answer, INFINITE);
}

}  // namespace
