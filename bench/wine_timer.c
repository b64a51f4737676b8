/* Times the Windows program under Wine from the inside, against the
 * minimal windowed program (minimal_win32.c), both started the same way by
 * this process with CreateProcess, one after the other in every round. It
 * prints one line per measurement, in milliseconds; bench/wine.py turns
 * them into medians.
 *   wine_timer ROUNDS MINIMAL ADMIN DOUBLE_DIR RUNTIME_DIR [NAME=VALUE...]
 * RUNTIME_DIR holds the runtime's test double (EBWebView, x64,
 * EmbeddedBrowserWebView.dll); it is registered here as the installed
 * runtime, where EdgeUpdate registers the real one, for the time of the
 * run. The NAME=VALUE pairs go into the environment of both programs;
 * TARVENA_WEBVIEW2_DOUBLE_DIR must name DOUBLE_DIR, and the settings found
 * through AppData must name a server, so that the first navigation is the
 * panel's.
 *   minimal MS  start of the minimal program to its end
 *   start MS    start of the program to its first navigation request, as
 *               the double notes it (navigated.txt); looked for only every
 *               10 ms, so that this process takes no time from the program
 *   close MS    WM_CLOSE posted to the program's window to the end of its
 *               process, the page answering the question for unsaved work
 *               at once (the double's "answer" command) */
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

static LARGE_INTEGER freq;

static double now(void) {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart * 1000.0 / (double)freq.QuadPart;
}

static HANDLE start(const wchar_t* exe) {
  wchar_t cmd[1200];
  swprintf(cmd, 1200, L"\"%ls\"", exe);
  STARTUPINFOW si = {0};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {0};
  if (!CreateProcessW(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return NULL;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

static wchar_t dir[1024];

static void path(wchar_t* out, const wchar_t* name) { swprintf(out, 1100, L"%ls\\%ls", dir, name); }

/* The moment the double noted the first navigation request, in ms on the
 * same counter as now(); 0 until its line is whole. */
static double navigated(void) {
  char buf[64];
  wchar_t p[1100];
  path(p, L"navigated.txt");
  HANDLE h = CreateFileW(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD n = 0;
  ReadFile(h, buf, sizeof buf - 1, &n, NULL);
  CloseHandle(h);
  buf[n] = 0;
  if (strchr(buf, '\n') == NULL) return 0;
  return (double)_strtoi64(buf, NULL, 10) * 1000.0 / (double)freq.QuadPart;
}

/* Hands the double a command the way the end-to-end tests do, and waits
 * until it is taken. */
static int command(const char* text) {
  wchar_t tmp[1100], final[1100];
  path(tmp, L"commands.tmp");
  path(final, L"commands.txt");
  HANDLE h = CreateFileW(tmp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD n = 0;
  WriteFile(h, text, (DWORD)strlen(text), &n, NULL);
  CloseHandle(h);
  if (!MoveFileExW(tmp, final, MOVEFILE_REPLACE_EXISTING)) return 0;
  for (int i = 0; i < 5000 && GetFileAttributesW(final) != INVALID_FILE_ATTRIBUTES; i++) Sleep(1);
  return GetFileAttributesW(final) == INVALID_FILE_ATTRIBUTES;
}

static int fail(const char* what) {
  fprintf(stderr, "wine_timer: %s\n", what);
  fflush(stderr);
  return 1;
}

/* Gives up on a round, leaving no program of ours running. */
static int giveUp(HANDLE process, const char* what) {
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
  return fail(what);
}

static int run(int rounds, const wchar_t* minimal, const wchar_t* admin);

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) return fail("usage: wine_timer ROUNDS MINIMAL ADMIN DOUBLE_DIR RUNTIME_DIR ...");
  int rounds = _wtoi(argv[1]);
  const wchar_t* minimal = argv[2];
  const wchar_t* admin = argv[3];
  wcsncpy(dir, argv[4], 1023);
  QueryPerformanceFrequency(&freq);
  for (int i = 6; i < argc; i++) {
    wchar_t* eq = wcschr(argv[i], L'=');
    if (eq == NULL) return fail("an environment setting without =");
    *eq = 0;
    SetEnvironmentVariableW(argv[i], eq + 1);
  }
  HKEY key = NULL;
  if (RegCreateKeyExW(HKEY_CURRENT_USER,
                      L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\"
                      L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                      0, NULL, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, NULL, &key,
                      NULL) != ERROR_SUCCESS ||
      RegSetValueExW(key, L"EBWebView", 0, REG_SZ, (const BYTE*)argv[5],
                     (DWORD)((wcslen(argv[5]) + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
    return fail("runtime not registered");
  /* The virtual display has no window manager, and Wine, hiding a window
   * that a window manager would manage, waits for one to withdraw it: two
   * seconds in every DestroyWindow of a shown window. Windows that Wine
   * manages itself are hidden at once, as on Windows. */
  HKEY x11 = NULL;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", 0, NULL, 0, KEY_ALL_ACCESS,
                      NULL, &x11, NULL) != ERROR_SUCCESS ||
      RegSetValueExW(x11, L"Managed", 0, REG_SZ, (const BYTE*)L"N", 2 * sizeof(wchar_t)) !=
          ERROR_SUCCESS)
    return fail("Wine's window management not set");
  int rc = run(rounds, minimal, admin);
  RegDeleteValueW(x11, L"Managed");
  RegCloseKey(x11);
  RegDeleteValueW(key, L"EBWebView");
  RegCloseKey(key);
  return rc;
}

static int run(int rounds, const wchar_t* minimal, const wchar_t* admin) {
  wchar_t stamp[1100];
  path(stamp, L"navigated.txt");
  /* Round 0 warms the caches for both and is not printed. */
  for (int round = 0; round <= rounds; round++) {
    double t0 = now();
    HANDLE m = start(minimal);
    if (m == NULL) return fail("minimal program not started");
    WaitForSingleObject(m, INFINITE);
    double t1 = now();
    CloseHandle(m);

    DeleteFileW(stamp);
    double t2 = now();
    HANDLE a = start(admin);
    if (a == NULL) return fail("program not started");
    double t3;
    while ((t3 = navigated()) == 0) {
      if (WaitForSingleObject(a, 0) == WAIT_OBJECT_0)
        return giveUp(a, "program ended before a page");
      if (now() - t2 > 30000) return giveUp(a, "no navigation in 30 s");
      Sleep(10);
    }

    if (!command("answer https://panel.example/ {\"type\":\"unsaved\",\"items\":[]}\n"))
      return giveUp(a, "the double took no command");
    HWND hwnd = FindWindowW(L"TarvenaAdminWindow", NULL);
    if (hwnd == NULL) return giveUp(a, "no window");
    double t4 = now();
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(a, 10000) != WAIT_OBJECT_0) return giveUp(a, "program did not end");
    double t5 = now();
    DWORD code = 1;
    GetExitCodeProcess(a, &code);
    CloseHandle(a);
    if (code != 0) return fail("program ended with a failure");
    if (round > 0) {
      printf("minimal %.2f\nstart %.2f\nclose %.2f\n", t1 - t0, t3 - t2, t5 - t4);
      fflush(stdout);
    }
  }
  return 0;
}
