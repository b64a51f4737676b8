// Our own declarations of the WebView2 COM interfaces, structs and enums the
// program touches, under Microsoft's names, written from the WebView2 ABI
// facts (vtable order, IIDs, layouts). No Microsoft WebView2 header is used.
//
// Every interface is a struct of pure virtual methods only: no data, no
// virtual destructor, single inheritance along each chain, methods in slot
// order. Every slot up to the last one the program calls is declared, so the
// vtables line up with the runtime's.
//
// The COM base types come from MinGW's own headers; like everything named
// _webview2, this is built for Windows only.
#pragma once

// <windows.h>, without the macros that would rename the window layer's
// methods.
#include "internal/win/win32.h"
#include <objbase.h>
#include <eventtoken.h>

// Structs (4-byte colour passed by value; see the ABI facts).

struct COREWEBVIEW2_COLOR {
  // The field order is the layout the runtime reads: alpha in the lowest byte, then red, green and
  // blue. A COLORREF is packed differently, with red lowest and no alpha, so it has to be taken
  // apart field by field and cannot be copied across. Opaque red is {255, 255, 0, 0}.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// Left incomplete because get_PhysicalKeyStatus needs only a pointer to it. Making that call would
// need the full layout here first, since the caller supplies the storage that the runtime fills.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS;

// Enums.

enum COREWEBVIEW2_MOVE_FOCUS_REASON {
  // PROGRAMMATIC puts the focus in the webview as a whole, while NEXT and PREVIOUS enter it as Tab
  // and Shift+Tab would, at the first or the last element of the page.
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Decides how the rectangle given to put_Bounds is read. With raw pixels, a width of 800 is 800
// physical pixels at any scale; with the rasterization scale, 800 at a scale of 1.5 covers 1200
// physical pixels.
enum COREWEBVIEW2_BOUNDS_MODE {
  COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS = 0,
  COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE = 1,
};

// DEFAULT leaves the decision to the runtime, which may then show its own prompt; ALLOW and DENY
// settle it without one. The runtime writes four bytes through pointers to enums like this one, so
// they must keep the size of an int: a compiler option for short enums would make get_State write
// past the variable.
enum COREWEBVIEW2_PERMISSION_STATE {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// The numbers are part of the ABI and cannot be reordered. A newer runtime can report a kind
// beyond those listed, so a switch over this enum needs a default branch.
enum COREWEBVIEW2_PERMISSION_KIND {
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
  COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
  COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
  COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
  COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
  COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
  COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
};

// The kinds differ in what survives. After BROWSER_PROCESS_EXITED the webview is closed and a new
// one has to be created; after RENDER_PROCESS_EXITED the webview object remains and a reload can
// bring the page back. UNRESPONSIVE reports a process that is still running and may answer again.
enum COREWEBVIEW2_PROCESS_FAILED_KIND {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// These describe how the transport or the certificate check ended and are not HTTP status numbers;
// the HTTP number comes from get_HttpStatusCode on the second version of the completion arguments.
// OPERATION_CANCELED also ends a navigation that was cancelled on purpose, so an unsuccessful
// completion need not mean a network fault.
enum COREWEBVIEW2_WEB_ERROR_STATUS {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// The four kinds match WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN and WM_SYSKEYUP. Combinations with Alt
// arrive as the SYSTEM kinds, so a handler that tests for KEY_DOWN alone does not see Alt+Left.
enum COREWEBVIEW2_KEY_EVENT_KIND {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Used in two directions: as a filter given to AddWebResourceRequestedFilter, where ALL matches
// every context, and as the answer of get_ResourceContext, which names what a particular request
// is for.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Its values play no part here; only its size matters for CapturePreview.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int;

// Interfaces the program only passes around by pointer.
struct ICoreWebView2WebResourceResponse;
// Being incomplete, these types are not known to the compiler as IUnknown, so even Release or
// QueryInterface cannot be called on them without a cast. To use one, declare its methods in slot
// order first.
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2SourceChangedEventArgs;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2MoveFocusRequestedEventArgs;
struct ICoreWebView2DevToolsProtocolEventReceiver;

// Declared ahead because the references run in circles: handlers name the webview, the controller
// and the argument types, and those interfaces in turn take the handlers as parameters.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2Deferral;

// Handlers: one Invoke each, at slot 3.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Runs once, when the environment is ready or could not be made. On a failed errorCode there is
  // no environment to use, so test it before touching the result. The pointer is borrowed for the
  // length of the call; a receiver that keeps it must AddRef it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};
// The second step of start-up: the environment's CreateCoreWebView2Controller answers here, and
// the webview itself is then fetched with get_CoreWebView2. As with the environment, the
// controller has to be AddRef'd to outlive the call.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};
// Serves both add_NavigationCompleted and add_FrameNavigationCompleted. The arguments do not say
// which of the two raised the event, so a program that registers for both needs separate handler
// objects or a flag in them.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
// The arguments belong to the runtime during Invoke. Text read from them is a separate allocation
// that the receiver frees, so it can be kept after the arguments are gone.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
  // The second parameter carries nothing about the change. The handler asks the sender, through
  // get_ContainsFullScreenElement, whether the page is now in full screen or has left it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
// The sender is the controller, not the webview.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // Here the result is the identifier of the registered script, the string that
  // RemoveScriptToExecuteOnDocumentCreated wants back. It is lent for the call, so copy it if the
  // script is to be removed later.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // Here the result is the script's value encoded as JSON. A script that yields the string ok
  // arrives as "ok" with its quotes, and one that yields undefined arrives as null, so the text
  // needs decoding before it is compared.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};
// Shared by top-level and frame navigations, like the completion handler. The decision to cancel
// has to be written into the arguments before Invoke returns, as these arguments offer no
// deferral.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;
};
struct ICoreWebView2SourceChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2SourceChangedEventArgs* args) = 0;
};
// Says only that the history changed. The new state is read from the sender with get_CanGoBack and
// get_CanGoForward.
struct ICoreWebView2HistoryChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
struct ICoreWebView2ScriptDialogOpeningEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};
// Invoke runs while the page's request for a window waits. A handler that returns without setting
// anything, and without taking a deferral, has thereby accepted the runtime's default.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
// The new title is not passed along; the handler reads it from the sender with get_DocumentTitle.
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
// Raised when script in the page calls window.close(). The runtime does not destroy the host's
// window; closing it, or ignoring the request, is left to the handler.
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
// Only a result code comes back, because the image goes into the stream that was handed to
// CapturePreview. That stream must stay alive until this call.
struct ICoreWebView2CapturePreviewCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) = 0;
};
// The result is the DevTools method's answer as a JSON object. Like other LPCWSTR parameters of
// handlers, it is lent for the call only.
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};
// Sent by the environment, not by a webview. Webviews already running stay on the version they
// started with until the environment and its webviews have been released and created again.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};
struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
// Raised when the user tabs out of the page. The host can then move the focus to its own next or
// previous control, which the runtime cannot know about.
struct ICoreWebView2MoveFocusRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
};
// One type serves add_GotFocus and add_LostFocus, and the arguments do not tell the two apart. The
// handler has to know from its registration which event it was given to.
struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
struct ICoreWebView2RasterizationScaleChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

// Environment and its options.

struct ICoreWebView2Environment : IUnknown {
  // Only starts the work: a success here means that the request was accepted, and the outcome
  // comes through the handler. The handler is called on the same thread through its message queue,
  // so a thread that blocks without pumping messages waits for ever. The first own method of an
  // interface is slot 3, as IUnknown holds 0 to 2.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds the answer that a WebResourceRequested handler can give to put_Response. Headers are
  // one string, with the lines separated by CR LF.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  // As with the other LPWSTR out-parameters in these interfaces, the callee allocates the string
  // and the caller frees it with CoTaskMemFree, not with delete or free.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  // The pattern for all add_ and remove_ pairs: add_ takes its own reference on the handler and
  // writes a token, and remove_ needs that same token. A token is valid only for the event and the
  // object that issued it.
  virtual HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// Here the calls run the other way: the embedder implements the object and the runtime reads it
// through the getters while it makes the environment. A getter that returns text must therefore
// allocate it with CoTaskMemAlloc, because the runtime frees it.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // BOOL is a four-byte int. An implementation has to write TRUE or FALSE through the pointer;
  // treating it as a pointer to a one-byte bool would leave three bytes unset.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Derives from IUnknown, not from the first options interface.
struct ICoreWebView2EnvironmentOptions2 : IUnknown {
  // Slot 3 again, not the slot after the first options interface. An object that implements both
  // has two vtables, so its QueryInterface must cast to the interface asked for before returning
  // the pointer; returning the first base for this IID would make the runtime call the wrong
  // method.
  virtual HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) = 0;
};

// Controller, versions 1 to 3.

struct ICoreWebView2Controller : IUnknown {
  // Slots 3 to 25 are declared here. The controller stands for the webview's place in a window
  // (size, zoom, focus, visibility), while the page itself is reached through get_CoreWebView2,
  // the last of these slots.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is in the client coordinates of the parent window and is passed by value, as the
  // ABI demands; a reference or pointer parameter would not have the same calling convention on
  // every target. The webview does not follow its parent's size, so this has to be called again
  // after a resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
      ICoreWebView2ZoomFactorChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Sets both in one step, which spares the page a layout at the new size with the old zoom.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  // Giving the parent window the Win32 focus does not by itself put the caret in the page; this
  // call passes the focus on into the webview.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
      ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(
      ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(
      ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  // The event is on the controller, not the webview, so its token has to go back to the
  // controller's remove_AcceleratorKeyPressed. It lets the host see shortcuts that are typed while
  // the page has the focus and that do not reach the host's message loop.
  virtual HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // For the host to call when its window moves. The webview gets no such message as a child, and
  // it needs the new position to place things such as menus and the lists of select elements.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the webview down. Calls on the controller or the webview fail afterwards, yet references
  // still held must be released as usual. Releasing without Close leaves the end of the webview to
  // the last reference.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Returns a pointer that has already been AddRef'd, so the caller owes one Release. The slot
  // order matters most here: a method left out anywhere above would make this call land on Close.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// Continues the same vtable at slots 26 and 27. A pointer to the first version must be converted
// with QueryInterface and not with static_cast, because a runtime without this version has no such
// slots; it answers E_NOINTERFACE instead.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;
  // The four bytes travel in the argument itself, not behind a pointer as in the getter. The
  // background shows before the first page paints and under pages that set none, so it should be
  // set before the first navigation to avoid a flash of another colour.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};

// Adds slots 28 to 35, so put_RasterizationScale is slot 29 and put_BoundsMode slot 35.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
  // While this is TRUE, the runtime follows the monitor's scale and updates the rasterization
  // scale itself. A host that wants to dictate the scale has to set it to FALSE first, or a move
  // to another monitor replaces its value.
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler* eventHandler,
                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_RasterizationScaleChanged(EventRegistrationToken token) = 0;
  // The mode changes the meaning of rectangles and not their stored numbers, so a host that
  // switches it should set the bounds again in the new unit.
  virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* boundsMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE boundsMode) = 0;
};

// The webview, all 58 of its own methods.

struct ICoreWebView2 : IUnknown {
  // Slot 3; the own methods run on to slot 60 at remove_WindowCloseRequested. The settings object
  // is shared with the webview, so a change made through it takes effect without being handed
  // back.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Returns once the navigation is asked for, not when it is done. A result of success can still
  // be followed by a completion with an error, and an address without a scheme is refused.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // The page gets about:blank as its address, so relative links in it have no base, and a check of
  // message origins has to allow that address for such pages. The runtime limits the text to 2 MB;
  // larger pages need a real address.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  // Handlers have to be registered before the first Navigate, or the events of that navigation can
  // pass unheard.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
      ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
      ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
      ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Frames have their own pair of navigation events. A policy that listens only to
  // add_NavigationStarting does not see what an iframe loads.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                               EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in every document created from then on, before the page's own scripts.
  // Registration is asynchronous and does not touch the document already loaded, so a navigation
  // that depends on the script should wait for the completion handler.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs in the current top-level document, whatever that is when the script gets its turn. Called
  // right after Navigate, it may still meet the old page; something needed on each page belongs in
  // AddScriptToExecuteOnDocumentCreated.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // The format is passed by value, which is why its enum is declared with int as its type: this
  // makes it complete and four bytes wide even though its values are not listed.
  virtual HRESULT STDMETHODCALLTYPE
  CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                 ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The argument must be valid JSON, and the page receives the parsed value in event.data. A plain
  // word has to be quoted as JSON, or sent with PostWebMessageAsString, which the page receives as
  // a string unchanged.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  // Delivers what the page sends with window.chrome.webview.postMessage. Nothing comes while
  // IsWebMessageEnabled is FALSE.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  // Webviews of one environment share a browser process, so they give the same number. It can be
  // matched with get_BrowserProcessId in the process-exited arguments, but only if it is read
  // while the process is alive.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  // Stops navigations and pending loads but not scripts that are already running.
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // Exposes a COM object to the page under chrome.webview.hostObjects. The setting
  // AreHostObjectsAllowed governs access to it.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
  // Registering the handler alone yields no events: at least one AddWebResourceRequestedFilter
  // must match the request as well. The order of the two calls does not matter as long as both
  // precede the request.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // In the address, * stands for any run of characters and ? for a single one. A bare * with the
  // context ALL sends every request through the handler, at a cost for each of them.
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  // Takes the same address and context that were added. Another pattern that would match the same
  // requests does not remove the filter.
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// The webview's later versions, as far as DownloadStarting: each derives
// from the one before, and only QueryInterface on the webview reaches them.
// Types of slots the program never calls stay opaque.

struct ICoreWebView2WebResourceResponseReceivedEventHandler;
// As incomplete types these still fill their places in the vtables below, because a pointer
// parameter has the same size whatever it points to. The download types are the exception and get
// their methods further on.
struct ICoreWebView2DOMContentLoadedEventHandler;
struct ICoreWebView2CookieManager;
struct ICoreWebView2TrySuspendCompletedHandler;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2BytesReceivedChangedEventHandler;
struct ICoreWebView2EstimatedEndTimeChangedEventHandler;
struct ICoreWebView2StateChangedEventHandler;

// The access that other origins have to files served under a mapped host name. DENY_CORS lets them
// load such a file as an image or script tag does, but not read it through a cross-origin fetch.
enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND {
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY = 0,
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW = 1,
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS = 2,
};

// As with a new window, the choice to cancel or to take over is made by writing to the arguments
// during Invoke, or later under a deferral.
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

// Slots 61 to 67, straight after the 58 methods and three of IUnknown that come before. They must
// stay complete even where the program calls none of them, since the versions below count on from
// here.
struct ICoreWebView2_2 : ICoreWebView2 {
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(
      ICoreWebView2DOMContentLoadedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_CookieManager(ICoreWebView2CookieManager** cookieManager) = 0;
  // Leads from a webview back to the environment that made it, as an AddRef'd pointer, so code
  // that holds only the webview can still create a further controller beside it.
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};

// Slots 68 to 72.
struct ICoreWebView2_3 : ICoreWebView2_2 {
  // Works only while the controller is invisible; a visible webview refuses. Making it visible
  // again resumes it, as Resume does.
  virtual HRESULT STDMETHODCALLTYPE
  TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
  // Gives the files of a folder an ordinary web origin, so pages in it can use relative links and
  // have a host name for origin checks, which a page loaded from a string lacks.
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) = 0;
};

// DownloadStarting comes when a download has begun; a top-level navigation
// that turned into one has already completed, as a failure.
struct ICoreWebView2_4 : ICoreWebView2_3 {
  // Slot 73, which puts add_DownloadStarting at 75. Reaching that one method is what makes the two
  // versions above and this pair necessary.
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(
      ICoreWebView2FrameCreatedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
      ICoreWebView2DownloadStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// Left as they are (no Cancel, no Handled, no path), the download is the
// runtime's own, with its own dialog. No navigation id is carried.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  // Returns the running download as an AddRef'd object. It is the way to the address, which the
  // arguments themselves do not offer.
  virtual HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** downloadOperation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // Cancelling ends the download, whereas put_Handled only keeps the runtime's own dialog from
  // showing and lets the transfer go on.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  // Takes a full path including the file name. It has to be set before Invoke returns, or before
  // the deferral is completed.
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Only as far as its address; twelve more methods follow in the runtime's.
struct ICoreWebView2DownloadOperation : IUnknown {
  // The event pairs fill slots 3 to 8 so that get_Uri falls on slot 9. Removing one because
  // nothing calls it would turn get_Uri into a different call.
  virtual HRESULT STDMETHODCALLTYPE
  add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* eventHandler,
                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_EstimatedEndTimeChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(
      ICoreWebView2StateChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// Getter and setter alternate from slot 3 to slot 20. Later interfaces extend this one in the
// runtime, so further settings need a derived type reached by QueryInterface and not methods
// appended here.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  // Changes to the settings generally take effect with the next navigation, so they should be made
  // before the first page is loaded. Scripts registered by the host are not stopped by this one;
  // it concerns the page's own.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  // With this FALSE, neither direction works: the page's messages raise no event, and the two
  // PostWebMessage methods fail.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  // Governs the user's ways of opening the tools, by key and by context menu. OpenDevToolsWindow
  // has no effect either when it is FALSE.
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  // Stops the user from zooming with Ctrl and the wheel or keys. The host can still zoom through
  // the controller's put_ZoomFactor.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  // With FALSE, a failed navigation shows a blank page in place of the runtime's error page, which
  // leaves it to the host to show something of its own.
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// Event arguments.

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  // FALSE covers more than lost connections: a navigation that was cancelled, or that became a
  // download, also ends this way. Read the error status next to it before treating it as a failure
  // of the server.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  // The same number that the starting arguments gave for this navigation. Matching the two is the
  // dependable way to pair events, since a new navigation can start before the end of the old one
  // is reported.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// Only by QueryInterface on the arguments; older runtimes lack it.
struct ICoreWebView2NavigationCompletedEventArgs2 : ICoreWebView2NavigationCompletedEventArgs {
  // Slot 6, after the three of the first version. The value is 0 when no HTTP answer came at all,
  // for instance when the host name did not resolve.
  virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) = 0;
};

// Cancelling a top-level navigation leaves the current page as it is.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // The address about to be loaded, which is not yet what get_Source on the webview returns. A
  // check before loading has to use this one.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // A redirect raises the event again with the same navigation id and with this set. A policy is
  // thus asked about every address on the way: if A redirects to B, the handler sees A and then B,
  // and can still cancel at B.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // Has to be set before Invoke returns. It is slot 8, right after its getter, in the order most
  // pairs here follow.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// Handled with no new window given: no window opens at all. Left alone, the
// runtime opens a popup of its own.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // In this interface the setters come before the getters: put_NewWindow is slot 4 and
  // get_NewWindow slot 5. Reordering them to look like the rest would swap the calls without any
  // compile error. The webview given must come from the same environment as the opener and must
  // not have been navigated before.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  // Again the setter first, at slot 6, with the getter at slot 7.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // Needed when the new webview does not exist yet, because creating a controller is asynchronous.
  // The handler takes the deferral, starts the creation and returns; once the controller has
  // arrived, it calls put_NewWindow and put_Handled, and then Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

// Only by QueryInterface on the new-window arguments; older runtimes lack
// them.
struct ICoreWebView2FrameInfo;
struct ICoreWebView2NewWindowRequestedEventArgs2 : ICoreWebView2NewWindowRequestedEventArgs {
  // The name given to window.open, or the target of the link. It sits at slot 11, after the eight
  // own methods of the first version.
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
};
struct ICoreWebView2NewWindowRequestedEventArgs3 : ICoreWebView2NewWindowRequestedEventArgs2 {
  // A snapshot of the frame where the request came from, as it was then.
  virtual HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) = 0;
};

// The object stays readable after the frame has navigated on or gone. Its get_Source tells which
// frame asked, which matters when the request comes from an iframe whose address differs from the
// page's.
struct ICoreWebView2FrameInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message. Checks of the sender should use this and
  // not the webview's get_Source, which may already have moved on to another page.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
  // Works for any posted value, unlike the string version below. If the page posts the string hi,
  // this yields "hi" with quotes, and TryGetWebMessageAsString yields hi without them.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) = 0;
  // E_INVALIDARG when the page posted something other than a string.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // The kind is written as the runtime's own number, which may lie outside the enum when the
  // runtime is newer than this list.
  virtual HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  // The origin that asks for the permission, which can be an embedded frame's and not that of the
  // page around it.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  // The value that stands when Invoke returns, or when the deferral completes, is the answer. Left
  // at DEFAULT, the request goes to the runtime's prompt.
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Giving a response answers the request without the network; leaving it unset lets the request
  // go out as usual. The response is made with the environment's CreateWebResourceResponse.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  // Packed like the lParam of the matching key message. Bit 30 is set when the key was already
  // down, so a handler can tell a held key's repeats from the first press.
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // Must be set during Invoke, because there is no deferral here. TRUE keeps the key from the page
  // and from the browser's own shortcuts, so set it only for keys the host really uses. The
  // runtime waits for the handler meanwhile, so long work belongs after it.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2Deferral : IUnknown {
  // Lets the event that was held go on with whatever the arguments then say. Every path of a
  // deferred handler has to reach this call, including the failing ones, or the page's request
  // stays pending.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// The environment's later versions, as far as the end of the browser
// process: each derives from the one before.

struct ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler;
// Only there to complete the signatures of the third environment version, whose two slots must
// exist for the later ones to line up.
struct ICoreWebView2PointerInfo;
struct ICoreWebView2BrowserProcessExitedEventArgs;

// NORMAL means that the process ended because its webviews were closed, FAILED that it ended on
// its own, as in a crash.
enum COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND {
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL = 0,
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED = 1,
};

// The sender is the environment.
struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                           ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
};

// Slot 8, after the environment's five own methods at 3 to 7.
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* postData, LPCWSTR headers,
                           ICoreWebView2WebResourceRequest** value) = 0;
};
// Slots 9 and 10.
struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND parentWindow,
      ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** value) = 0;
};
// Slot 11.
struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND hwnd, IUnknown** value) = 0;
};
// Slots 12 and 13. The event tells when the browser process has really ended, which is later than
// the last Close; until then it can still hold files in the user data folder, so deleting or
// moving that folder has to wait for it.
struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  virtual HRESULT STDMETHODCALLTYPE
  add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) = 0;
  // Identifies the process that ended. Comparing it with the number read earlier from a webview
  // shows whether this was that webview's process or one started since.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
};

// Interface identifiers, as IID_<interface> and, for templates,
// browser::IidOf<interface>.

namespace browser {
// Maps an interface type to its identifier. The general case is null, and specialisations supply
// the real address. Only the name of the type is needed, so an incomplete interface can have an
// entry too.
template <class I>
inline constexpr const IID* kIid = nullptr;
// The lookup for templates that work on any interface. It returns a reference to the shared
// constant, so the result can be passed as a REFIID and does not expire.
template <class I>
inline const IID& IidOf() {
  // Evaluated when the function is instantiated, so an interface without an entry stops the build
  // here. Without this check, the next line would dereference null at run time.
  static_assert(kIid<I> != nullptr, "no IID declared for this interface");
  return *kIid<I>;
}
// Our own copy, so nothing needs to link the system's uuid library.
inline constexpr IID kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// IUnknown gets its entry by hand because its identifier already has its own name, kIidUnknown,
// while the macro below would define IID_IUnknown, a name the system headers already declare.
template <>
inline constexpr const IID* kIid<IUnknown> = &kIidUnknown;
}  // namespace browser

// Makes two things from one entry: the constant, so that ICoreWebView2Deferral gives
// IID_ICoreWebView2Deferral, and the kIid specialisation that points to it. The trailing arguments
// are the last eight bytes. Use it at global scope, because the constant is meant to be global and
// the specialisation is written with its browser:: prefix, and before any use of IidOf for that
// type, since a specialisation must come before its first use.
#define TARVENA_WEBVIEW2_IID(I, d1, d2, d3, ...)              \
  inline constexpr IID IID_##I = {d1, d2, d3, {__VA_ARGS__}}; \
  template <>                                                 \
  inline constexpr const IID* browser::kIid<I> = &IID_##I;

// Declared by name only, so that they can have identifiers. That is enough for a QueryInterface to
// recognise which of them is being asked for; implementing one would first need its methods.
struct ICoreWebView2EnvironmentOptions3;
struct ICoreWebView2EnvironmentOptions4;
struct ICoreWebView2EnvironmentOptions5;
struct ICoreWebView2EnvironmentOptions6;
struct ICoreWebView2EnvironmentOptions7;
struct ICoreWebView2EnvironmentOptions8;

// One entry per interface that may be asked for by identifier. The arguments follow the GUID's
// fields: a 32-bit value, two 16-bit values, then eight single bytes, the first two of which form
// the fourth group in the usual written form. The compiler cannot check the values: a wrong digit
// builds well and shows only as E_NOINTERFACE at run time. A new interface needs its declaration
// above and an entry here, before the #undef.
TARVENA_WEBVIEW2_IID(ICoreWebView2Environment, 0xB96D755E, 0x0319, 0x4E92, 0xA2, 0x96, 0x23, 0x43,
                     0x6F, 0x46, 0xA1, 0xFC)
TARVENA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions, 0x2FDE08A8, 0x1E9A, 0x4766, 0x8C, 0x05, 0x95,
                     0xA9, 0xCE, 0xB9, 0xD1, 0xC5)
TARVENA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions2, 0xFF85C98A, 0x1BA7, 0x4A6B, 0x90, 0xC8, 0x2B,
                     0x75, 0x2C, 0x89, 0xE9, 0xE2)
TARVENA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions3, 0x4A5C436E, 0xA9E3, 0x4A2E, 0x89, 0xC3, 0x91,
                     0x0D, 0x35, 0x13, 0xF5, 0xCC)
TARVENA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions4, 0xAC52D13F, 0x0D38, 0x475A, 0x9D, 0xCA, 0x87,
                     0x65, 0x80, 0xD6, 0x79, 0x3E)
TARVENA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions5, 0x0AE35D64, 0xC47F, 0x4464, 0x81, 0x4E, 0x25,
                     0x9C, 0x34, 0x5D, 0x15, 0x01)
TARVENA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions6, 0x57D29CC3, 0xC84F, 0x42A0, 0xB0, 0xE2, 0xEF,
                     0xFB, 0xD5, 0xE1, 0x79, 0xDE)
TARVENA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions7, 0xC48D539F, 0xE39F, 0x441C, 0xAE, 0x68, 0x1F,
                     0x66, 0xE5, 0x70, 0xBD, 0xC5)
TARVENA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions8, 0x7C7ECF51, 0xE918, 0x5CAF, 0x85, 0x3C, 0xE9,
                     0xA2, 0xBC, 0xC2, 0x77, 0x75)
TARVENA_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4E8A3389, 0xC9D8,
                     0x4BD2, 0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D)
TARVENA_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6C4819F3, 0xC9B7,
                     0x4260, 0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C)
TARVENA_WEBVIEW2_IID(ICoreWebView2Controller, 0x4D00C0D1, 0x9434, 0x4EB6, 0x80, 0x78, 0x86, 0x97,
                     0xA5, 0x60, 0x33, 0x4F)
TARVENA_WEBVIEW2_IID(ICoreWebView2Controller2, 0xC979903E, 0xD4CA, 0x4228, 0x92, 0xEB, 0x47, 0xEE,
                     0x3F, 0xA9, 0x6E, 0xAB)
TARVENA_WEBVIEW2_IID(ICoreWebView2Controller3, 0xF9614724, 0x5D2B, 0x41DC, 0xAE, 0xF7, 0x73, 0xD6,
                     0x2B, 0x51, 0x54, 0x3B)
TARVENA_WEBVIEW2_IID(ICoreWebView2, 0x76ECEACB, 0x0462, 0x4D94, 0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93,
                     0x77, 0x5E)
TARVENA_WEBVIEW2_IID(ICoreWebView2Settings, 0xE562E4F0, 0xD7FA, 0x43AC, 0x8D, 0x71, 0xC0, 0x51,
                     0x50, 0x49, 0x9F, 0x00)
TARVENA_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs, 0x30D68B7D, 0x20D9, 0x4752, 0xA9,
                     0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1)
TARVENA_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs2, 0xFDF8B738, 0xEE1E, 0x4DB2, 0xA3,
                     0x29, 0x8D, 0x7D, 0x7B, 0x74, 0xD7, 0x92)
TARVENA_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler, 0xD33A35BF, 0x1C49, 0x4F98, 0x93,
                     0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C)
TARVENA_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0F99A40C, 0xE962, 0x4207, 0x9E,
                     0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49)
TARVENA_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213F19, 0x00E6, 0x49FA, 0x8E,
                     0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2)
TARVENA_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs, 0x8155A9A4, 0x1474, 0x4A86, 0x8C, 0xAE,
                     0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA)
TARVENA_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventHandler, 0x79E0AEA4, 0x990B, 0x42D9, 0xAA, 0x1D,
                     0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1)
TARVENA_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventArgs, 0x973AE2EF, 0xFF18, 0x4894, 0x8F,
                     0xB2, 0x3C, 0x75, 0x8F, 0x04, 0x68, 0x10)
TARVENA_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventHandler, 0x15E1C6A3, 0xC72A, 0x4DF3, 0x91,
                     0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD)
TARVENA_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler, 0xAB00B74C, 0x15F1, 0x4646,
                     0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71)
TARVENA_WEBVIEW2_IID(ICoreWebView2ContainsFullScreenElementChangedEventHandler, 0xE45D98B1, 0xAFEF,
                     0x45BE, 0x8B, 0xAF, 0x6C, 0x77, 0x28, 0x86, 0x7F, 0x73)
TARVENA_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventHandler, 0xB29C7E28, 0xFA79, 0x41A8,
                     0x8E, 0x44, 0x65, 0x81, 0x1C, 0x76, 0xDC, 0xB2)
TARVENA_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xB99369F3,
                     0x9B11, 0x47B5, 0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17)
TARVENA_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xCC67, 0x4BCA, 0x99,
                     0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC)
TARVENA_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs, 0x453E667F, 0x12C7, 0x49D4, 0xBE,
                     0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A)
TARVENA_WEBVIEW2_IID(ICoreWebView2WebResourceRequest, 0x97055CD4, 0x512C, 0x4264, 0x8B, 0x5F, 0xE3,
                     0xF4, 0x46, 0xCE, 0xA6, 0xA5)
TARVENA_WEBVIEW2_IID(ICoreWebView2Deferral, 0xC10E7F7B, 0xB585, 0x46F0, 0xA6, 0x23, 0x8B, 0xEF,
                     0xBF, 0x3E, 0x4E, 0xE0)
TARVENA_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventArgs, 0x9F760F8A, 0xFB79, 0x42BE, 0x99,
                     0x90, 0x7B, 0x56, 0x90, 0x0F, 0xA9, 0xC7)
TARVENA_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventArgs, 0x5B495469, 0xE119, 0x438A, 0x9B,
                     0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49)
TARVENA_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs, 0x34ACB11C, 0xFC37, 0x4418, 0x91,
                     0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9)
TARVENA_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs2, 0xBBC7BAED, 0x74C6, 0x4C92, 0xB6,
                     0x3A, 0x7F, 0x5A, 0xEA, 0xE0, 0x3D, 0xE3)
TARVENA_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs3, 0x842BED3C, 0x6AD6, 0x4DD9, 0xB9,
                     0x38, 0x28, 0xC9, 0x66, 0x67, 0xAD, 0x66)
TARVENA_WEBVIEW2_IID(ICoreWebView2FrameInfo, 0xDA86B8A1, 0xBDF3, 0x4F11, 0x99, 0x55, 0x52, 0x8C,
                     0xEF, 0xA5, 0x97, 0x27)
TARVENA_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler, 0x9ADBE429, 0xF36D, 0x432B, 0x9D,
                     0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3)
TARVENA_WEBVIEW2_IID(ICoreWebView2ContentLoadingEventHandler, 0x364471E7, 0xF2BE, 0x4910, 0xBD,
                     0xBA, 0xD7, 0x20, 0x77, 0xD5, 0x1C, 0x4B)
TARVENA_WEBVIEW2_IID(ICoreWebView2SourceChangedEventHandler, 0x3C067F9F, 0x5388, 0x4772, 0x8B, 0x48,
                     0x79, 0xF7, 0xEF, 0x1A, 0xB3, 0x7C)
TARVENA_WEBVIEW2_IID(ICoreWebView2HistoryChangedEventHandler, 0xC79A420C, 0xEFD9, 0x4058, 0x92,
                     0x95, 0x3E, 0x8B, 0x4B, 0xCA, 0xB6, 0x45)
TARVENA_WEBVIEW2_IID(ICoreWebView2ScriptDialogOpeningEventHandler, 0xEF381BF9, 0xAFA8, 0x4E37, 0x91,
                     0xC4, 0x8A, 0xC4, 0x85, 0x24, 0xBD, 0xFB)
TARVENA_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xD4C185FE, 0xC81C, 0x4989, 0x97,
                     0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51)
TARVENA_WEBVIEW2_IID(ICoreWebView2DocumentTitleChangedEventHandler, 0xF5F2B923, 0x953E, 0x4042,
                     0x9F, 0x95, 0xF3, 0xA1, 0x18, 0xE1, 0xAF, 0xD4)
TARVENA_WEBVIEW2_IID(ICoreWebView2WindowCloseRequestedEventHandler, 0x5C19E9E0, 0x092F, 0x486B,
                     0xAF, 0xFA, 0xCA, 0x82, 0x31, 0x91, 0x30, 0x39)
TARVENA_WEBVIEW2_IID(ICoreWebView2CapturePreviewCompletedHandler, 0x697E05E9, 0x3D8F, 0x45FA, 0x96,
                     0xF4, 0x8F, 0xFE, 0x1E, 0xDE, 0xDA, 0xF5)
TARVENA_WEBVIEW2_IID(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, 0x5C4889F0, 0x5EF6,
                     0x4C5A, 0x95, 0x2C, 0xD8, 0xF1, 0xB9, 0x2D, 0x05, 0x74)
TARVENA_WEBVIEW2_IID(ICoreWebView2NewBrowserVersionAvailableEventHandler, 0xF9A2976E, 0xD34E,
                     0x44FC, 0xAD, 0xEE, 0x81, 0xB6, 0xB5, 0x7C, 0xA9, 0x14)
TARVENA_WEBVIEW2_IID(ICoreWebView2ZoomFactorChangedEventHandler, 0xB52D71D6, 0xC4DF, 0x4543, 0xA9,
                     0x0C, 0x64, 0xA3, 0xE6, 0x0F, 0x38, 0xCB)
TARVENA_WEBVIEW2_IID(ICoreWebView2MoveFocusRequestedEventHandler, 0x69035451, 0x6DC7, 0x4CB8, 0x9B,
                     0xCE, 0xB2, 0xBD, 0x70, 0xAD, 0x28, 0x9F)
TARVENA_WEBVIEW2_IID(ICoreWebView2FocusChangedEventHandler, 0x05EA24BD, 0x6452, 0x4926, 0x90, 0x14,
                     0x4B, 0x82, 0xB4, 0x98, 0x13, 0x5D)
TARVENA_WEBVIEW2_IID(ICoreWebView2RasterizationScaleChangedEventHandler, 0x9C98C8B1, 0xAC53, 0x427E,
                     0xA3, 0x45, 0x30, 0x49, 0xB5, 0x52, 0x4B, 0xBE)
TARVENA_WEBVIEW2_IID(ICoreWebView2Environment2, 0x41F3632B, 0x5EF4, 0x404F, 0xAD, 0x82, 0x2D, 0x60,
                     0x6C, 0x5A, 0x9A, 0x21)
TARVENA_WEBVIEW2_IID(ICoreWebView2Environment3, 0x80A22AE3, 0xBE7C, 0x4CE2, 0xAF, 0xE1, 0x5A, 0x50,
                     0x05, 0x6C, 0xDE, 0xEB)
TARVENA_WEBVIEW2_IID(ICoreWebView2Environment4, 0x20944379, 0x6DCF, 0x41D6, 0xA0, 0xA0, 0xAB, 0xC0,
                     0xFC, 0x50, 0xDE, 0x0D)
TARVENA_WEBVIEW2_IID(ICoreWebView2Environment5, 0x319E423D, 0xE0D7, 0x4B8D, 0x92, 0x54, 0xAE, 0x94,
                     0x75, 0xDE, 0x9B, 0x17)
TARVENA_WEBVIEW2_IID(ICoreWebView2BrowserProcessExitedEventHandler, 0xFA504257, 0xA216, 0x4911,
                     0xA8, 0x60, 0xFE, 0x88, 0x25, 0x71, 0x28, 0x61)
TARVENA_WEBVIEW2_IID(ICoreWebView2BrowserProcessExitedEventArgs, 0x1F00663F, 0xAF8C, 0x4782, 0x9C,
                     0xDD, 0xDD, 0x01, 0xC5, 0x2E, 0x34, 0xCB)

TARVENA_WEBVIEW2_IID(ICoreWebView2_2, 0x9E8F0CF8, 0xE670, 0x4B5E, 0xB2, 0xBC, 0x73, 0xE0, 0x61,
                     0xE3, 0x18, 0x4C)
TARVENA_WEBVIEW2_IID(ICoreWebView2_3, 0xA0D6DF20, 0x3B92, 0x416D, 0xAA, 0x0C, 0x43, 0x7A, 0x9C,
                     0x72, 0x78, 0x57)
TARVENA_WEBVIEW2_IID(ICoreWebView2_4, 0x20D02D59, 0x6DF2, 0x42DC, 0xBD, 0x06, 0xF9, 0x8A, 0x69,
                     0x4B, 0x13, 0x02)
TARVENA_WEBVIEW2_IID(ICoreWebView2DownloadStartingEventHandler, 0xEFEDC989, 0xC396, 0x41CA, 0x83,
                     0xF7, 0x07, 0xF8, 0x45, 0xA5, 0x57, 0x24)
TARVENA_WEBVIEW2_IID(ICoreWebView2DownloadStartingEventArgs, 0xE99BBE21, 0x43E9, 0x4544, 0xA7, 0x32,
                     0x28, 0x27, 0x64, 0xEA, 0xFA, 0x60)
TARVENA_WEBVIEW2_IID(ICoreWebView2DownloadOperation, 0x3D6B6CF2, 0xAFE1, 0x44C7, 0xA9, 0x95, 0xC6,
                     0x51, 0x17, 0x71, 0x43, 0x36)

#undef TARVENA_WEBVIEW2_IID
