// Test helper that stands in for a browser or Microsoft Edge: appends its
// command line, as one UTF-8 line, to the file that TARVENA_RECORD_FILE
// names.
#include <windows.h>

int wmain() {
  wchar_t path[1024];
  if (GetEnvironmentVariableW(L"TARVENA_RECORD_FILE", path, 1024) == 0) return 1;
  const wchar_t* line = GetCommandLineW();
  char buf[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, buf, sizeof buf - 1, nullptr, nullptr);
  if (n <= 0) return 1;
  buf[n - 1] = '\n';
  HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, buf, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(h);
  return 0;
}
