// The control surface of the WebView2 runtime test double, shared by the
// double's DLL and the tests. A test loads the DLL from the fake runtime
// folder (the same module the loader then uses) and looks up
// TestDoubleControl with GetProcAddress. Another process drives it through
// files instead (see TARVENA_WEBVIEW2_DOUBLE_DIR in runtime.cpp).
#pragma once

#include "internal/browser/webview2.h"

struct doubleControl {
  // Forgets every call, failure, object and handler; controller version 3,
  // NavigationCompletedEventArgs2 offered, completions delivered.
  void (*reset)();
  // The calls made since reset, one per line ("Interface::method args"),
  // UTF-8; returns the size needed, writes at most `size` bytes.
  int (*calls)(char* buf, int size);
  // Makes one call fail with `hr`: a method by "Interface::method", the
  // entry point by its name, the completion handlers' reports by
  // "EnvironmentCompleted" and "ControllerCompleted".
  void (*fail)(const char* call, HRESULT hr);
  // Which controller interfaces QueryInterface offers: 1, 2 or 3.
  void (*setControllerVersion)(int version);
  void (*setNavigationArgs2)(BOOL offered);
  // While held, creation completions stay pending; releasing delivers them
  // through the message queue.
  void (*holdCompletions)(BOOL hold);
  // Event firing, synchronous, to every handler added; the result is the
  // last handler's. After a navigation event the double records
  // "NavigationCompletedEventArgs references left N": the references the
  // handlers took on the arguments and kept (0 when they are balanced).
  HRESULT (*fireNavigationCompleted)(BOOL success, int webErrorStatus, int httpStatus);
  // A null `text` stands for a posted value that is not a string.
  HRESULT (*fireWebMessage)(LPCWSTR source, LPCWSTR json, LPCWSTR text);
  // kind -1: get_ProcessFailedKind succeeds but leaves the value unset.
  HRESULT (*fireProcessFailed)(int kind);
  // A request that reaches the handlers holding `state` (an earlier handler
  // may have set one); afterwards the double records "PermissionRequested
  // outcome" with what the runtime does with the state they left: "the
  // runtime's own" handling (as a rule it asks the user), "allowed" or
  // "denied".
  HRESULT (*firePermissionRequested)(int kind, int state);
  // A key press the browser acts on itself unless a handler marks it
  // handled; afterwards "AcceleratorKeyPressed outcome" with "the browser's
  // own" or "handled, the browser does nothing".
  HRESULT (*fireAcceleratorKeyPressed)(UINT virtualKey);
  // An element of the page enters or leaves full screen; the webview's
  // get_ContainsFullScreenElement answers `contains` from then on.
  HRESULT (*fireContainsFullScreenElementChanged)(BOOL contains);
  // A request for a resource; afterwards "WebResourceRequested outcome"
  // with "the network's" or "the host's response".
  HRESULT (*fireWebResourceRequested)();
  // The double records the host's put_Cancel / put_Handled with its value.
  HRESULT (*fireNavigationStarting)(LPCWSTR uri, BOOL userInitiated, BOOL redirected);
  HRESULT (*fireNewWindowRequested)(LPCWSTR uri, BOOL userInitiated);
  // The objects handed out, for comparing pointers; null before creation.
  ICoreWebView2* (*webview)();
  ICoreWebView2Controller* (*controller)();
  // The handlers added and not yet removed, over every event. Tokens are
  // handed out from 1001 on, one per add, in order.
  int (*handlers)();

  // Every CreateCoreWebView2Controller call makes a browser of the double,
  // numbered in order: 0 is the host's main one, the others its pop-ups.
  // Everything called on a pop-up's objects (controller, webview, settings,
  // event arguments, deferral) is recorded with "popupN " in front, and a
  // failure chosen under that name hits that pop-up alone, as do
  // "popupN ControllerCompleted" and "popupN NewWindowRequested outcome".
  //
  // A new-window request is answered when its handlers return or, when one
  // took the deferral, when the deferral is completed; the double records
  // "NewWindowRequested outcome" with "popupN" (the webview given),
  // "none" (handled, no window) or "the runtime's own window" (left alone).
  // A pop-up given as the new window shows about:blank; its first
  // navigation, to the requested address, starts later through the message
  // queue ("popupN first navigation"), and if it is not cancelled the
  // pop-up shows that address.
  //
  // The number of controllers asked for so far.
  int (*browsers)();
  // The window a browser's controller was asked for; null when none.
  HWND (*parentOf)(int browser);
  ICoreWebView2* (*webviewOf)(int browser);
  int (*handlersOf)(int browser);
  // Those of one event ("WebMessageReceived", "AcceleratorKeyPressed"...).
  int (*handlersOn)(int browser, const char* event);
  // What get_Source answers in that browser from now on.
  void (*setSource)(int browser, LPCWSTR uri);
  HRESULT (*fireNavigationStartingIn)(int browser, LPCWSTR uri, BOOL user, BOOL redirected);
  HRESULT (*fireNewWindowRequestedIn)(int browser, LPCWSTR uri, BOOL userInitiated);
  // The title get_DocumentTitle answers from now on, and its event.
  HRESULT (*fireDocumentTitleChanged)(int browser, LPCWSTR title);
  HRESULT (*fireWindowCloseRequested)(int browser);

  // Makes a call fail as `fail` does, for its next `times` calls only: say
  // a controller creation that fails once and then succeeds, the case in
  // which the reference asks an application to try again from a new
  // environment (after a runtime update, say).
  void (*failTimes)(const char* call, HRESULT hr, int times);
  // Whether the environment answers for ICoreWebView2Environment5 (by
  // default it does).
  void (*setEnvironment5)(BOOL offered);
  // TRUE: another browser process still holds the profile, as a relaunched
  // program finds the old one's; every controller completes with
  // ERROR_INVALID_STATE. FALSE: that process ends now, and the
  // environments' BrowserProcessExited handlers hear of it through the
  // queue. A ProcessFailed of the browser-exited kind leaves the failed
  // process in the same state: its browsers' calls fail (E_UNEXPECTED), and
  // it ends once the host has closed every controller.
  //
  // Document scripts added with a handler complete later, through the
  // queue, with the script's id or the failure chosen for
  // "AddScriptCompleted"; a navigation of the main browser asked for before
  // they have is recorded as "navigation before the document scripts were
  // in place".
  void (*setOldBrowser)(BOOL alive);
  // Navigation ids: every navigation of a browser gets the next one, from
  // 1 on over the whole runtime, and a redirect keeps its own. The host's
  // Navigate and NavigateToString start theirs later, through the message
  // queue (a page from a string as "about:blank"), with a NavigationStarting
  // of their own. fireNavigationCompleted completes the main browser's
  // latest navigation that was not cancelled (the "navigation" command of
  // the commands file too, or, given "replaced" after its arguments, the one
  // that navigation replaced); this one any by its id.
  HRESULT(*fireNavigationCompletedFor)
  (UINT64 id, BOOL success, int webErrorStatus, int httpStatus);
  // The main browser's latest navigation; 0 before the first.
  UINT64 (*navigationId)();
  // A new window asked for by a frame of the browser's page: OriginalSource
  // FrameInfo names a frame at `frameSource`, or is null when that is null.
  // (A request fired without a frame comes from the top document, and names
  // the main frame at the page's address.)
  HRESULT(*fireNewWindowFromFrame)
  (int browser, LPCWSTR uri, BOOL userInitiated, LPCWSTR frameSource);
  // Whether the new-window arguments offer their second and third versions
  // (OriginalSourceFrameInfo): older runtimes do not.
  void (*setNewWindowArgs3)(BOOL offered);
  // The main browser's latest navigation turns into a download of `uri`, as
  // on the real runtime: it completes now with IsSuccess FALSE, status 9
  // (connection aborted) and HTTP status 0, and DownloadStarting follows
  // later, through the message queue, never before (the "download" command
  // of the commands file too). Afterwards the double records
  // "DownloadStarting outcome" (see runtime.cpp).
  HRESULT (*fireDownloadNavigation)(LPCWSTR uri);
  // Which webview interfaces QueryInterface offers: 4 (by default: 2, 3
  // and 4 too), or 1, as an older runtime, which tells of no download.
  void (*setWebviewVersion)(int version);
  // fireAcceleratorKeyPressed for a key going down or up (`kind`, a
  // COREWEBVIEW2_KEY_EVENT_KIND) with modifiers held (1 Ctrl, 2 Shift,
  // 4 Alt), which GetKeyState answers during the event (the "key" command
  // of the commands file too).
  HRESULT (*fireAcceleratorKey)(UINT virtualKey, int kind, int modifiers);
};

using testDoubleControlFn = const doubleControl* (*)();
