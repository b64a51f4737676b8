// Our WebView2 declarations against the WebView2 ABI facts: the vtable slot
// of every method, every IID, the struct layouts and the enum values. The
// expected numbers and strings are copied from the facts sheet, never from
// our header, so a slip in either shows here.
#include "internal/browser/webview2.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace {

// Compile-time layout facts.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4 && alignof(COREWEBVIEW2_COLOR) == 1);
// The size check above would still pass if two of the four one-byte members changed places, so the
// offsets are pinned as well. Alpha comes first in memory, then red, green and blue. Code that
// fills the struct by position, as the colour test below does, relies on this order.
static_assert(offsetof(COREWEBVIEW2_COLOR, A) == 0 && offsetof(COREWEBVIEW2_COLOR, R) == 1 &&
              offsetof(COREWEBVIEW2_COLOR, G) == 2 && offsetof(COREWEBVIEW2_COLOR, B) == 3);
// The token that an add_ method hands out goes back by value to the matching remove_ method. Its
// eight bytes are therefore part of both calls, and another size would change how the argument is
// passed.
static_assert(sizeof(EventRegistrationToken) == 8);
// These types are written by the browser through out pointers, so a narrower declaration would let
// it write past the caller's variable. BOOL is a four-byte integer and not the one-byte C++ bool.
// RECT is four 32-bit fields, 4 * 4 = 16 bytes; with fields of an eight-byte long, as on 64-bit
// Linux, it would come to 32.
static_assert(sizeof(BOOL) == 4 && sizeof(UINT64) == 8 && sizeof(RECT) == 16);
// C++ leaves the underlying type of a plain enum to the implementation within limits, while the
// ABI fixes 32 bits. Getters such as get_WebErrorStatus store a full four bytes through the
// pointer they are given, so the width has to match and not just the values.
static_assert(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4 &&
              sizeof(COREWEBVIEW2_BOUNDS_MODE) == 4 && sizeof(COREWEBVIEW2_PERMISSION_STATE) == 4 &&
              sizeof(COREWEBVIEW2_PERMISSION_KIND) == 4 &&
              sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == 4 &&
              sizeof(COREWEBVIEW2_WEB_ERROR_STATUS) == 4 &&
              sizeof(COREWEBVIEW2_KEY_EVENT_KIND) == 4 &&
              sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4);
// An interface is one vtable pointer and nothing else.
static_assert(sizeof(ICoreWebView2Controller3) == sizeof(void*) &&
              sizeof(ICoreWebView2) == sizeof(void*) && sizeof(ICoreWebView2_4) == sizeof(void*));
// This one is an argument of SetVirtualHostNameToFolderMapping, so its width matters for the call
// in the same way as that of the enums above.
static_assert(sizeof(COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) == 4);

// A fake object whose vtable holds stubs that record their own index and the
// `this` they were given, so a call through our declarations shows which
// slot it really reaches.
struct record {
  // Stays at -1 until a stub runs. Real slots start at 0, so the value can't be mistaken for one.
  int slot = -1;
  // Kept only to be compared with the address of the fake object; nothing reads through it. Null
  // means that no stub has run since the last reset.
  const void* self = nullptr;
};
// The stubs are plain functions entered through a vtable and can't carry any state of their own,
// so they report through this global. slotOf resets it, makes one call and reads it back, which
// means that calls to slotOf must not overlap.
record g_record;

// Each N gives a separate function with its index compiled in, which is how a stub knows the slot
// it was placed in without being told by the caller. It must have the calling convention of the
// COM methods, because it is entered through their declarations; otherwise `self` would not be
// read from where the caller put it.
template <std::size_t N>
HRESULT STDMETHODCALLTYPE stub(void* self) {
  // The cast is lossless: N runs from 0 to kSlots - 1, that is to 79.
  g_record.slot = static_cast<int>(N);
  g_record.self = self;
  // The declared methods give back a result, so the stub has to as well. slotOf ignores it and
  // looks at g_record alone.
  return S_OK;
}

// Slots count from 0, so the highest one tested, 76, makes 77 entries. The three spare ones catch
// a declaration that has slipped a little too far down: the call still lands on a stub and the
// test reports a wrong number. Nothing checks the bounds of a vtable call, so raise this before
// adding an interface that reaches slot 80 or beyond.
constexpr std::size_t kSlots = 80;  // ICoreWebView2_4, the longest, has 77

// The argument carries no data. It is there so that the compiler can deduce the pack N as 0, 1, 2
// and so on from the type of the sequence.
template <std::size_t... N>
std::array<void*, kSlots> makeTable(std::index_sequence<N...>) {
  // The pack expands in order to &stub<0>, &stub<1>, up to &stub<79>, so the element at index i is
  // the stub that reports i. The whole test rests on this match. A sequence shorter than kSlots
  // would leave null entries at the end, and a call that reached one would crash instead of
  // reporting a slot.
  return {reinterpret_cast<void*>(&stub<N>)...};
}

// Has the memory layout of a COM object as its caller sees it: the vtable pointer sits at offset
// 0. Anything added in front of that member would make the calls below read the wrong word as the
// table.
struct fakeObject {
  // Points at the first entry of a table that the fake does not own; the table has to outlive the
  // call.
  void* const* vtable;
};

// Calls the method on the fake with zero arguments of the declared types
// (extra arguments are harmless to the stubs on x64 and x86-64 System V).
template <class I, class R, class... A>
int slotOf(R (STDMETHODCALLTYPE I::*method)(A...)) {
  // Built on first use and then kept, once for each combination of interface and signature that
  // the template is instantiated with. The contents are the same in every copy.
  static const std::array<void*, kSlots> table = makeTable(std::make_index_sequence<kSlots>());
  // Lives on the stack for this single call. Its address is what the stub should receive as
  // `this`.
  fakeObject fake{table.data()};
  // The cast works because an interface is nothing but one vtable pointer, as asserted near the
  // top, and the fake has that same shape. The object was never constructed as an interface, so it
  // is good for a virtual call through the table and for nothing else.
  I* object = reinterpret_cast<I*>(&fake);
  // Without the reset, a call that reached no stub would leave the answer of the row before it in
  // place and could pass by accident. The call that follows goes through a pointer to member,
  // which still dispatches virtually: the compiler takes the slot from our declaration, and the
  // table turns that slot into a number.
  g_record = {};
  (object->*method)(A{}...);
  // This also covers the case that no stub ran, as `self` is then still null. The expected slots
  // start at 3, so -2 can't match one, and in a failure message it stands apart from a method that
  // merely sits in the wrong place.
  if (g_record.self != &fake) return -2;  // `this` did not arrive as the first argument
  // For Navigate, declared as the third method after the three of IUnknown, the call enters
  // stub<5> and the result is 5.
  return g_record.slot;
}

// One line of the table below. The rows concern many unrelated interface types, so the type is
// hidden inside the function object and the rows can share one array.
struct slotRow {
  // A string literal put together by ROW, so the pointer stays valid for the whole run.
  const char* method;
  // The zero-based position in the vtable. QueryInterface, AddRef and Release of IUnknown take 0
  // to 2, so an interface derived directly from it has its first own method at 3.
  int want;
  // Holds the call back until the loop runs it, so building the array calls nothing.
  std::function<int()> actual;
};

// ROW(ICoreWebView2, Navigate, 5) becomes the name "ICoreWebView2::Navigate", the number 5 and a
// lambda that calls slotOf(&ICoreWebView2::Navigate). The name and the method come from the same
// tokens and can't drift apart. A method missing from the header stops the build here, and taking
// its address this way needs a name that isn't overloaded.
#define ROW(I, M, slot)                            \
  {                                                \
#I "::" #M, slot, [] { return slotOf(&I::M); } \
  }

// Virtual methods take their slots in the order of declaration, so one method left out, added or
// swapped in the header moves others, and the program would then call a different function of the
// browser with the wrong arguments. The compiler can't notice that. This test calls the listed
// methods on a fake object and compares the slot reached with the one in the facts.
TEST(WebView2Declarations, EveryMethodSitsInTheSlotOfTheAbiFacts) {
  // Numbers run on where an interface extends another: ICoreWebView2Controller ends at 25 and
  // ICoreWebView2Controller2 starts at 26. They start again at 3 where it derives from IUnknown
  // directly, as ICoreWebView2EnvironmentOptions2 does although its name suggests a successor.
  // Getters don't always come before setters either: put_NewWindow is 4 and get_NewWindow is 5.
  // Take new numbers from the facts and not from the order in the header, or the row proves
  // nothing.
  const slotRow rows[] = {
      ROW(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
      ROW(ICoreWebView2Environment, CreateWebResourceResponse, 4),
      ROW(ICoreWebView2Environment, get_BrowserVersionString, 5),
      ROW(ICoreWebView2Environment, add_NewBrowserVersionAvailable, 6),
      ROW(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7),
      ROW(ICoreWebView2Environment2, CreateWebResourceRequest, 8),
      ROW(ICoreWebView2Environment3, CreateCoreWebView2CompositionController, 9),
      ROW(ICoreWebView2Environment3, CreateCoreWebView2PointerInfo, 10),
      ROW(ICoreWebView2Environment4, GetAutomationProviderForWindow, 11),
      ROW(ICoreWebView2Environment5, add_BrowserProcessExited, 12),
      ROW(ICoreWebView2Environment5, remove_BrowserProcessExited, 13),
      ROW(ICoreWebView2BrowserProcessExitedEventHandler, Invoke, 3),
      ROW(ICoreWebView2BrowserProcessExitedEventArgs, get_BrowserProcessExitKind, 3),
      ROW(ICoreWebView2BrowserProcessExitedEventArgs, get_BrowserProcessId, 4),

      ROW(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3),
      ROW(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, 4),
      ROW(ICoreWebView2EnvironmentOptions, get_Language, 5),
      ROW(ICoreWebView2EnvironmentOptions, put_Language, 6),
      ROW(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
      ROW(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion, 8),
      ROW(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 9),
      ROW(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
      ROW(ICoreWebView2EnvironmentOptions2, get_ExclusiveUserDataFolderAccess, 3),
      ROW(ICoreWebView2EnvironmentOptions2, put_ExclusiveUserDataFolderAccess, 4),

      ROW(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
      ROW(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),

      ROW(ICoreWebView2Controller, get_IsVisible, 3),
      ROW(ICoreWebView2Controller, put_IsVisible, 4),
      ROW(ICoreWebView2Controller, get_Bounds, 5),
      ROW(ICoreWebView2Controller, put_Bounds, 6),
      ROW(ICoreWebView2Controller, get_ZoomFactor, 7),
      ROW(ICoreWebView2Controller, put_ZoomFactor, 8),
      ROW(ICoreWebView2Controller, add_ZoomFactorChanged, 9),
      ROW(ICoreWebView2Controller, remove_ZoomFactorChanged, 10),
      ROW(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11),
      ROW(ICoreWebView2Controller, MoveFocus, 12),
      ROW(ICoreWebView2Controller, add_MoveFocusRequested, 13),
      ROW(ICoreWebView2Controller, remove_MoveFocusRequested, 14),
      ROW(ICoreWebView2Controller, add_GotFocus, 15),
      ROW(ICoreWebView2Controller, remove_GotFocus, 16),
      ROW(ICoreWebView2Controller, add_LostFocus, 17),
      ROW(ICoreWebView2Controller, remove_LostFocus, 18),
      ROW(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19),
      ROW(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20),
      ROW(ICoreWebView2Controller, get_ParentWindow, 21),
      ROW(ICoreWebView2Controller, put_ParentWindow, 22),
      ROW(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
      ROW(ICoreWebView2Controller, Close, 24),
      ROW(ICoreWebView2Controller, get_CoreWebView2, 25),
      ROW(ICoreWebView2Controller2, get_DefaultBackgroundColor, 26),
      ROW(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
      ROW(ICoreWebView2Controller3, get_RasterizationScale, 28),
      ROW(ICoreWebView2Controller3, put_RasterizationScale, 29),
      ROW(ICoreWebView2Controller3, get_ShouldDetectMonitorScaleChanges, 30),
      ROW(ICoreWebView2Controller3, put_ShouldDetectMonitorScaleChanges, 31),
      ROW(ICoreWebView2Controller3, add_RasterizationScaleChanged, 32),
      ROW(ICoreWebView2Controller3, remove_RasterizationScaleChanged, 33),
      ROW(ICoreWebView2Controller3, get_BoundsMode, 34),
      ROW(ICoreWebView2Controller3, put_BoundsMode, 35),

      ROW(ICoreWebView2, get_Settings, 3),
      ROW(ICoreWebView2, get_Source, 4),
      ROW(ICoreWebView2, Navigate, 5),
      ROW(ICoreWebView2, NavigateToString, 6),
      ROW(ICoreWebView2, add_NavigationStarting, 7),
      ROW(ICoreWebView2, remove_NavigationStarting, 8),
      ROW(ICoreWebView2, add_ContentLoading, 9),
      ROW(ICoreWebView2, remove_ContentLoading, 10),
      ROW(ICoreWebView2, add_SourceChanged, 11),
      ROW(ICoreWebView2, remove_SourceChanged, 12),
      ROW(ICoreWebView2, add_HistoryChanged, 13),
      ROW(ICoreWebView2, remove_HistoryChanged, 14),
      ROW(ICoreWebView2, add_NavigationCompleted, 15),
      ROW(ICoreWebView2, remove_NavigationCompleted, 16),
      ROW(ICoreWebView2, add_FrameNavigationStarting, 17),
      ROW(ICoreWebView2, remove_FrameNavigationStarting, 18),
      ROW(ICoreWebView2, add_FrameNavigationCompleted, 19),
      ROW(ICoreWebView2, remove_FrameNavigationCompleted, 20),
      ROW(ICoreWebView2, add_ScriptDialogOpening, 21),
      ROW(ICoreWebView2, remove_ScriptDialogOpening, 22),
      ROW(ICoreWebView2, add_PermissionRequested, 23),
      ROW(ICoreWebView2, remove_PermissionRequested, 24),
      ROW(ICoreWebView2, add_ProcessFailed, 25),
      ROW(ICoreWebView2, remove_ProcessFailed, 26),
      ROW(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
      ROW(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28),
      ROW(ICoreWebView2, ExecuteScript, 29),
      ROW(ICoreWebView2, CapturePreview, 30),
      ROW(ICoreWebView2, Reload, 31),
      ROW(ICoreWebView2, PostWebMessageAsJson, 32),
      ROW(ICoreWebView2, PostWebMessageAsString, 33),
      ROW(ICoreWebView2, add_WebMessageReceived, 34),
      ROW(ICoreWebView2, remove_WebMessageReceived, 35),
      ROW(ICoreWebView2, CallDevToolsProtocolMethod, 36),
      ROW(ICoreWebView2, get_BrowserProcessId, 37),
      ROW(ICoreWebView2, get_CanGoBack, 38),
      ROW(ICoreWebView2, get_CanGoForward, 39),
      ROW(ICoreWebView2, GoBack, 40),
      ROW(ICoreWebView2, GoForward, 41),
      ROW(ICoreWebView2, GetDevToolsProtocolEventReceiver, 42),
      ROW(ICoreWebView2, Stop, 43),
      ROW(ICoreWebView2, add_NewWindowRequested, 44),
      ROW(ICoreWebView2, remove_NewWindowRequested, 45),
      ROW(ICoreWebView2, add_DocumentTitleChanged, 46),
      ROW(ICoreWebView2, remove_DocumentTitleChanged, 47),
      ROW(ICoreWebView2, get_DocumentTitle, 48),
      ROW(ICoreWebView2, AddHostObjectToScript, 49),
      ROW(ICoreWebView2, RemoveHostObjectFromScript, 50),
      ROW(ICoreWebView2, OpenDevToolsWindow, 51),
      ROW(ICoreWebView2, add_ContainsFullScreenElementChanged, 52),
      ROW(ICoreWebView2, remove_ContainsFullScreenElementChanged, 53),
      ROW(ICoreWebView2, get_ContainsFullScreenElement, 54),
      ROW(ICoreWebView2, add_WebResourceRequested, 55),
      ROW(ICoreWebView2, remove_WebResourceRequested, 56),
      ROW(ICoreWebView2, AddWebResourceRequestedFilter, 57),
      ROW(ICoreWebView2, RemoveWebResourceRequestedFilter, 58),
      ROW(ICoreWebView2, add_WindowCloseRequested, 59),
      ROW(ICoreWebView2, remove_WindowCloseRequested, 60),
      ROW(ICoreWebView2_2, add_WebResourceResponseReceived, 61),
      ROW(ICoreWebView2_2, remove_WebResourceResponseReceived, 62),
      ROW(ICoreWebView2_2, NavigateWithWebResourceRequest, 63),
      ROW(ICoreWebView2_2, add_DOMContentLoaded, 64),
      ROW(ICoreWebView2_2, remove_DOMContentLoaded, 65),
      ROW(ICoreWebView2_2, get_CookieManager, 66),
      ROW(ICoreWebView2_2, get_Environment, 67),
      ROW(ICoreWebView2_3, TrySuspend, 68),
      ROW(ICoreWebView2_3, Resume, 69),
      ROW(ICoreWebView2_3, get_IsSuspended, 70),
      ROW(ICoreWebView2_3, SetVirtualHostNameToFolderMapping, 71),
      ROW(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping, 72),
      ROW(ICoreWebView2_4, add_FrameCreated, 73),
      ROW(ICoreWebView2_4, remove_FrameCreated, 74),
      ROW(ICoreWebView2_4, add_DownloadStarting, 75),
      ROW(ICoreWebView2_4, remove_DownloadStarting, 76),
      // Inherited slots stay where the base has them.
      ROW(ICoreWebView2_4, Navigate, 5),
      ROW(ICoreWebView2_4, get_Environment, 67),
      ROW(ICoreWebView2DownloadStartingEventHandler, Invoke, 3),
      ROW(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation, 3),
      ROW(ICoreWebView2DownloadStartingEventArgs, get_Cancel, 4),
      ROW(ICoreWebView2DownloadStartingEventArgs, put_Cancel, 5),
      ROW(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath, 6),
      ROW(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath, 7),
      ROW(ICoreWebView2DownloadStartingEventArgs, get_Handled, 8),
      ROW(ICoreWebView2DownloadStartingEventArgs, put_Handled, 9),
      ROW(ICoreWebView2DownloadStartingEventArgs, GetDeferral, 10),
      ROW(ICoreWebView2DownloadOperation, add_BytesReceivedChanged, 3),
      ROW(ICoreWebView2DownloadOperation, remove_BytesReceivedChanged, 4),
      ROW(ICoreWebView2DownloadOperation, add_EstimatedEndTimeChanged, 5),
      ROW(ICoreWebView2DownloadOperation, remove_EstimatedEndTimeChanged, 6),
      ROW(ICoreWebView2DownloadOperation, add_StateChanged, 7),
      ROW(ICoreWebView2DownloadOperation, remove_StateChanged, 8),
      ROW(ICoreWebView2DownloadOperation, get_Uri, 9),

      ROW(ICoreWebView2Settings, get_IsScriptEnabled, 3),
      ROW(ICoreWebView2Settings, put_IsScriptEnabled, 4),
      ROW(ICoreWebView2Settings, get_IsWebMessageEnabled, 5),
      ROW(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
      ROW(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled, 7),
      ROW(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8),
      ROW(ICoreWebView2Settings, get_IsStatusBarEnabled, 9),
      ROW(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
      ROW(ICoreWebView2Settings, get_AreDevToolsEnabled, 11),
      ROW(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
      ROW(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled, 13),
      ROW(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
      ROW(ICoreWebView2Settings, get_AreHostObjectsAllowed, 15),
      ROW(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
      ROW(ICoreWebView2Settings, get_IsZoomControlEnabled, 17),
      ROW(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
      ROW(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled, 19),
      ROW(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),

      ROW(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
      ROW(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
      ROW(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),
      ROW(ICoreWebView2NavigationCompletedEventArgs2, get_HttpStatusCode, 6),
      ROW(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
      ROW(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
      ROW(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 4),
      ROW(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, 5),
      ROW(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders, 6),
      ROW(ICoreWebView2NavigationStartingEventArgs, get_Cancel, 7),
      ROW(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
      ROW(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),
      ROW(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
      ROW(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
      ROW(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
      ROW(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, 5),
      ROW(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
      ROW(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, 7),
      ROW(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 8),
      ROW(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 9),
      ROW(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10),
      ROW(ICoreWebView2NewWindowRequestedEventArgs2, get_Name, 11),
      ROW(ICoreWebView2NewWindowRequestedEventArgs3, get_OriginalSourceFrameInfo, 12),
      ROW(ICoreWebView2FrameInfo, get_Name, 3),
      ROW(ICoreWebView2FrameInfo, get_Source, 4),
      ROW(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
      ROW(ICoreWebView2DocumentTitleChangedEventHandler, Invoke, 3),
      ROW(ICoreWebView2WindowCloseRequestedEventHandler, Invoke, 3),
      ROW(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
      ROW(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
      ROW(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
      ROW(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
      ROW(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
      ROW(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
      ROW(ICoreWebView2PermissionRequestedEventArgs, get_Uri, 3),
      ROW(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind, 4),
      ROW(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated, 5),
      ROW(ICoreWebView2PermissionRequestedEventArgs, get_State, 6),
      ROW(ICoreWebView2PermissionRequestedEventArgs, put_State, 7),
      ROW(ICoreWebView2PermissionRequestedEventArgs, GetDeferral, 8),
      ROW(ICoreWebView2PermissionRequestedEventHandler, Invoke, 3),
      ROW(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
      ROW(ICoreWebView2WebResourceRequestedEventArgs, get_Response, 4),
      ROW(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
      ROW(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 6),
      ROW(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7),
      ROW(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
      ROW(ICoreWebView2ContainsFullScreenElementChangedEventHandler, Invoke, 3),
      ROW(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3),
      ROW(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 4),
      ROW(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam, 5),
      ROW(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 6),
      ROW(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled, 7),
      ROW(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 8),
      ROW(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 3),
      ROW(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
      ROW(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),
      ROW(ICoreWebView2Deferral, Complete, 3),
      ROW(ICoreWebView2RasterizationScaleChangedEventHandler, Invoke, 3),
  };
  // By reference, as a copy of a row would copy its function object too.
  for (const auto& r : rows) {
    // EXPECT lets the loop go on after a failure. One method missing from the header therefore
    // shows as a run of rows that are each one too low, and the first of them points to the place.
    EXPECT_EQ(r.actual(), r.want) << r.method;
  }
}

#undef ROW

// Writes an IID in the braced form used by the registry, so that it can be compared with the facts
// as text. The last two groups both come from Data4: its first two bytes make the fourth group and
// the other six the fifth. For the IID of IUnknown, Data4 starts with C0 00 and ends with 46,
// which gives "C000" and "000000000046".
std::string registryForm(const IID& g) {
  // The text has 32 hex digits, four hyphens and two braces, 38 characters in all, and the
  // terminating zero makes 39.
  char buf[40];
  // The widths keep leading zeros, as in "0319", and %X writes capitals, so the expected strings
  // must be in capitals as well. Data1 is an unsigned long in the Windows headers, while %X takes
  // an unsigned int, hence the cast; the shorter fields are promoted to int on their own.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // The conversion to std::string copies the text before the local buffer goes away.
  return buf;
}

// An IID is what QueryInterface goes by: with one wrong digit the other side answers that it has
// no such interface, and nothing at build time would tell. The constants of the header are written
// out as text here and compared with the strings of the facts.
TEST(WebView2Declarations, EveryIidMatchesItsRegistryString) {
  // Unlike the slot table, this needs no function object: the constants share one type and can be
  // read directly.
  struct row {
    const char* name;
    const char* registry;
    // Refers to the constant of the header itself, so the loop reads the object that the rest of
    // the program uses and not a copy made for the test.
    const IID& iid;
  };
// IIDROW(ICoreWebView2Deferral, s) gives the name "ICoreWebView2Deferral", the string s and the
// constant IID_ICoreWebView2Deferral. The constant's name is pasted together from the interface
// name, so a row can't pair one interface's label with another's IID.
#define IIDROW(I, s) \
  { #I, s, IID_##I }
  // An interface is checked only if it has a row, so a new declaration with an IID needs one here
  // too.
  const row rows[] = {
      IIDROW(ICoreWebView2Environment, "{B96D755E-0319-4E92-A296-23436F46A1FC}"),
      IIDROW(ICoreWebView2Environment2, "{41F3632B-5EF4-404F-AD82-2D606C5A9A21}"),
      IIDROW(ICoreWebView2Environment3, "{80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB}"),
      IIDROW(ICoreWebView2Environment4, "{20944379-6DCF-41D6-A0A0-ABC0FC50DE0D}"),
      IIDROW(ICoreWebView2Environment5, "{319E423D-E0D7-4B8D-9254-AE9475DE9B17}"),
      IIDROW(ICoreWebView2BrowserProcessExitedEventHandler,
             "{FA504257-A216-4911-A860-FE8825712861}"),
      IIDROW(ICoreWebView2BrowserProcessExitedEventArgs, "{1F00663F-AF8C-4782-9CDD-DD01C52E34CB}"),
      IIDROW(ICoreWebView2EnvironmentOptions, "{2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}"),
      IIDROW(ICoreWebView2EnvironmentOptions2, "{FF85C98A-1BA7-4A6B-90C8-2B752C89E9E2}"),
      IIDROW(ICoreWebView2EnvironmentOptions3, "{4A5C436E-A9E3-4A2E-89C3-910D3513F5CC}"),
      IIDROW(ICoreWebView2EnvironmentOptions4, "{AC52D13F-0D38-475A-9DCA-876580D6793E}"),
      IIDROW(ICoreWebView2EnvironmentOptions5, "{0AE35D64-C47F-4464-814E-259C345D1501}"),
      IIDROW(ICoreWebView2EnvironmentOptions6, "{57D29CC3-C84F-42A0-B0E2-EFFBD5E179DE}"),
      IIDROW(ICoreWebView2EnvironmentOptions7, "{C48D539F-E39F-441C-AE68-1F66E570BDC5}"),
      IIDROW(ICoreWebView2EnvironmentOptions8, "{7C7ECF51-E918-5CAF-853C-E9A2BCC27775}"),
      IIDROW(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
             "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"),
      IIDROW(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
             "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"),
      IIDROW(ICoreWebView2Controller, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"),
      IIDROW(ICoreWebView2Controller2, "{C979903E-D4CA-4228-92EB-47EE3FA96EAB}"),
      IIDROW(ICoreWebView2Controller3, "{F9614724-5D2B-41DC-AEF7-73D62B51543B}"),
      IIDROW(ICoreWebView2, "{76ECEACB-0462-4D94-AC83-423A6793775E}"),
      IIDROW(ICoreWebView2Settings, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"),
      IIDROW(ICoreWebView2_2, "{9E8F0CF8-E670-4B5E-B2BC-73E061E3184C}"),
      IIDROW(ICoreWebView2_3, "{A0D6DF20-3B92-416D-AA0C-437A9C727857}"),
      IIDROW(ICoreWebView2_4, "{20D02D59-6DF2-42DC-BD06-F98A694B1302}"),
      IIDROW(ICoreWebView2DownloadStartingEventHandler, "{EFEDC989-C396-41CA-83F7-07F845A55724}"),
      IIDROW(ICoreWebView2DownloadStartingEventArgs, "{E99BBE21-43E9-4544-A732-282764EAFA60}"),
      IIDROW(ICoreWebView2DownloadOperation, "{3D6B6CF2-AFE1-44C7-A995-C65117714336}"),
      IIDROW(ICoreWebView2NavigationCompletedEventArgs, "{30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}"),
      IIDROW(ICoreWebView2NavigationCompletedEventArgs2, "{FDF8B738-EE1E-4DB2-A329-8D7D7B74D792}"),
      IIDROW(ICoreWebView2NavigationCompletedEventHandler,
             "{D33A35BF-1C49-4F98-93AB-006E0533FE1C}"),
      IIDROW(ICoreWebView2WebMessageReceivedEventArgs, "{0F99A40C-E962-4207-9E92-E3D542EFF849}"),
      IIDROW(ICoreWebView2WebMessageReceivedEventHandler, "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"),
      IIDROW(ICoreWebView2ProcessFailedEventArgs, "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"),
      IIDROW(ICoreWebView2ProcessFailedEventHandler, "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"),
      IIDROW(ICoreWebView2PermissionRequestedEventArgs, "{973AE2EF-FF18-4894-8FB2-3C758F046810}"),
      IIDROW(ICoreWebView2PermissionRequestedEventHandler,
             "{15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD}"),
      IIDROW(ICoreWebView2WebResourceRequestedEventHandler,
             "{AB00B74C-15F1-4646-80E8-E76341D25D71}"),
      IIDROW(ICoreWebView2ContainsFullScreenElementChangedEventHandler,
             "{E45D98B1-AFEF-45BE-8BAF-6C7728867F73}"),
      IIDROW(ICoreWebView2AcceleratorKeyPressedEventHandler,
             "{B29C7E28-FA79-41A8-8E44-65811C76DCB2}"),
      IIDROW(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
             "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"),
      IIDROW(ICoreWebView2ExecuteScriptCompletedHandler, "{49511172-CC67-4BCA-9923-137112F4C4CC}"),
      IIDROW(ICoreWebView2WebResourceRequestedEventArgs, "{453E667F-12C7-49D4-BE6D-DDBE7956F57A}"),
      IIDROW(ICoreWebView2WebResourceRequest, "{97055CD4-512C-4264-8B5F-E3F446CEA6A5}"),
      IIDROW(ICoreWebView2Deferral, "{C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0}"),
      IIDROW(ICoreWebView2AcceleratorKeyPressedEventArgs, "{9F760F8A-FB79-42BE-9990-7B56900FA9C7}"),
      IIDROW(ICoreWebView2NavigationStartingEventArgs, "{5B495469-E119-438A-9B18-7604F25F2E49}"),
      IIDROW(ICoreWebView2NewWindowRequestedEventArgs, "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"),
      IIDROW(ICoreWebView2NewWindowRequestedEventArgs2, "{BBC7BAED-74C6-4C92-B63A-7F5AEAE03DE3}"),
      IIDROW(ICoreWebView2NewWindowRequestedEventArgs3, "{842BED3C-6AD6-4DD9-B938-28C96667AD66}"),
      IIDROW(ICoreWebView2FrameInfo, "{DA86B8A1-BDF3-4F11-9955-528CEFA59727}"),
      IIDROW(ICoreWebView2NavigationStartingEventHandler, "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"),
      IIDROW(ICoreWebView2ContentLoadingEventHandler, "{364471E7-F2BE-4910-BDBA-D72077D51C4B}"),
      IIDROW(ICoreWebView2SourceChangedEventHandler, "{3C067F9F-5388-4772-8B48-79F7EF1AB37C}"),
      IIDROW(ICoreWebView2HistoryChangedEventHandler, "{C79A420C-EFD9-4058-9295-3E8B4BCAB645}"),
      IIDROW(ICoreWebView2ScriptDialogOpeningEventHandler,
             "{EF381BF9-AFA8-4E37-91C4-8AC48524BDFB}"),
      IIDROW(ICoreWebView2NewWindowRequestedEventHandler, "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"),
      IIDROW(ICoreWebView2DocumentTitleChangedEventHandler,
             "{F5F2B923-953E-4042-9F95-F3A118E1AFD4}"),
      IIDROW(ICoreWebView2WindowCloseRequestedEventHandler,
             "{5C19E9E0-092F-486B-AFFA-CA8231913039}"),
      IIDROW(ICoreWebView2CapturePreviewCompletedHandler, "{697E05E9-3D8F-45FA-96F4-8FFE1EDEDAF5}"),
      IIDROW(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
             "{5C4889F0-5EF6-4C5A-952C-D8F1B92D0574}"),
      IIDROW(ICoreWebView2NewBrowserVersionAvailableEventHandler,
             "{F9A2976E-D34E-44FC-ADEE-81B6B57CA914}"),
      IIDROW(ICoreWebView2ZoomFactorChangedEventHandler, "{B52D71D6-C4DF-4543-A90C-64A3E60F38CB}"),
      IIDROW(ICoreWebView2MoveFocusRequestedEventHandler, "{69035451-6DC7-4CB8-9BCE-B2BD70AD289F}"),
      IIDROW(ICoreWebView2FocusChangedEventHandler, "{05EA24BD-6452-4926-9014-4B82B498135D}"),
      IIDROW(ICoreWebView2RasterizationScaleChangedEventHandler,
             "{9C98C8B1-AC53-427E-A345-3049B5524BBE}"),
  };
#undef IIDROW
  // The rows don't depend on each other, and a mismatch in one does not stop the rest from being
  // compared.
  for (const auto& r : rows) {
    // registryForm returns a std::string, so this compares characters and not two pointers. A
    // failure prints both forms next to each other, with the interface name behind them.
    EXPECT_EQ(registryForm(r.iid), r.registry) << r.name;
  }
  // IidOf leads from an interface type to its IID. IUnknown is not part of WebView2, so its
  // well-known COM value is checked here, apart from the table.
  EXPECT_EQ(registryForm(browser::IidOf<IUnknown>()), "{00000000-0000-0000-C000-000000000046}");
  // Compares addresses, not contents: IidOf must return a reference to the header's own constant.
  // The table has already checked the value of that constant, so being the same object is enough.
  // It also shows that the type leads to its own IID and not to that of ICoreWebView2Controller2,
  // which it extends.
  EXPECT_EQ(&browser::IidOf<ICoreWebView2Controller3>(), &IID_ICoreWebView2Controller3);
}

// put_DefaultBackgroundColor takes the struct by value, and four bytes travel as one 32-bit word
// on x64. The initialiser goes by position, so the test leans on the offset assertions at the top,
// which tie the first position to A and the second to R.
TEST(WebView2Declarations, ColourTravelsAsOneLittleEndianWord) {
  // Opaque red read as a uint32 is A | R<<8 | G<<16 | B<<24.
  COREWEBVIEW2_COLOR red{255, 255, 0, 0};
  // Exactly as wide as the struct, whose size is asserted to be 4, so the copy below fills it
  // completely.
  std::uint32_t word = 0;
  // Copied and not read through a cast pointer: the struct has an alignment of 1, so its address
  // need not suit a uint32, and the aliasing rules forbid such a read anyway.
  std::memcpy(&word, &red, sizeof word);
  // The bytes in memory are FF FF 00 00. The lowest address is the lowest byte of the word, so A
  // gives 0x000000FF, R gives 0x0000FF00, and G and B add nothing.
  EXPECT_EQ(word, 0x0000FFFFu);
}

// Enum values cross the boundary as bare integers, so a shifted one would compile and be taken for
// another reason, error or permission. The table samples values and does not list whole enums.
// Where enumerators number themselves, one left out earlier lowers those after it, so a high
// sample such as WINDOW_MANAGEMENT at 12 also vouches for the count before it.
TEST(WebView2Declarations, EnumValuesMatchTheAbiFacts) {
  struct row {
    const char* name;
    // The enumerators convert to int by themselves, which lets values of different enum types
    // share this array. It works only while the enums are unscoped; an enum class would not
    // compile here.
    int actual;
    int want;
  };
  // The gaps are intended: PREVIOUS is 2 because another reason lies between it and PROGRAMMATIC.
  // The names leave out the COREWEBVIEW2_ prefix and serve the failure message only. They are
  // typed by hand, so keep them in step with the constant beside them.
  const row rows[] = {
      {"MOVE_FOCUS_REASON_PROGRAMMATIC", COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, 0},
      {"MOVE_FOCUS_REASON_PREVIOUS", COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS, 2},
      {"BOUNDS_MODE_USE_RAW_PIXELS", COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS, 0},
      {"BOUNDS_MODE_USE_RASTERIZATION_SCALE", COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE, 1},
      {"PERMISSION_STATE_DEFAULT", COREWEBVIEW2_PERMISSION_STATE_DEFAULT, 0},
      {"PERMISSION_STATE_DENY", COREWEBVIEW2_PERMISSION_STATE_DENY, 2},
      {"PERMISSION_KIND_CAMERA", COREWEBVIEW2_PERMISSION_KIND_CAMERA, 2},
      {"PERMISSION_KIND_NOTIFICATIONS", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, 4},
      {"PERMISSION_KIND_WINDOW_MANAGEMENT", COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT, 12},
      {"PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED",
       COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 0},
      {"PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED",
       COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1},
      {"PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE",
       COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 2},
      {"PROCESS_FAILED_KIND_GPU_PROCESS_EXITED",
       COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 6},
      {"PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED",
       COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, 9},
      {"WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID",
       COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, 5},
      {"WEB_ERROR_STATUS_SERVER_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, 6},
      {"WEB_ERROR_STATUS_TIMEOUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 7},
      {"WEB_ERROR_STATUS_DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, 11},
      {"WEB_ERROR_STATUS_CANNOT_CONNECT", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 12},
      {"WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED",
       COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, 13},
      {"WEB_ERROR_STATUS_OPERATION_CANCELED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 14},
      {"WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED",
       COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, 18},
      {"KEY_EVENT_KIND_SYSTEM_KEY_UP", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, 3},
      {"WEB_RESOURCE_CONTEXT_ALL", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, 0},
      {"WEB_RESOURCE_CONTEXT_OTHER", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER, 16},
      {"HOST_RESOURCE_ACCESS_KIND_DENY", COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY, 0},
      {"HOST_RESOURCE_ACCESS_KIND_DENY_CORS", COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS, 2},
  };
  // The values are already plain integers by now, so the loop makes no calls into the
  // declarations.
  for (const auto& r : rows) {
    // The name is needed in the message, since two bare numbers would not tell which enum is off.
    EXPECT_EQ(r.actual, r.want) << r.name;
  }
}

}  // namespace
