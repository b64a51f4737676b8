// The browser host: the one owner of the embedded browser. The run sequence
// fills in the user-data folder and the callbacks, attaches the host to the
// main window, and then drives it with the operations below. Each engine,
// Windows' and Linux's, reads its own events into the plain records here at
// its edge, so nothing of an engine's types reaches the program; what is to
// be done about an event is the program's answer, which the host carries
// out. Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/browser/failure.h"
#include "internal/win/win.h"

namespace browser {

// The oldest engine the Windows program accepts (a version of Microsoft's
// runtime), and the version it asks the engine to be compatible with.
inline constexpr std::string_view kMinRuntimeVersion = "86.0.616.0";

// A text and the error that kept it from being read (empty on success).
struct TextResult {
  std::string value;
  std::string error;
};

// A message a page posted: its text and the URI of the document that posted
// it, as the engine reports it (never anything the page can set); empty
// when the engine could not tell.
struct Message {
  std::string text;
  std::string source;
};

// Which documents' messages the engine lets through, and how many: handed
// to the host by the program. Where an engine can judge inside the page
// (WebKitGTK's relay), a document of any other origin is never heard and a
// document's messages past the bound are dropped before they cross to the
// program; the program judges every message that does cross once more.
struct MessagePolicy {
  // Origins as a browser writes them ("https://host", a port only when it is
  // not the scheme's default), and addresses matched whole ("about:blank").
  std::vector<std::string> origins;
  // In any one second, per document: at most this many messages, and at
  // most this many bytes of their texts (UTF-8).
  int perSecond = 0;
  std::size_t bytesPerSecond = 0;
  // The longest message text the program reads, in UTF-8 bytes: the host
  // drops a longer one before converting it. Until the program says, the
  // host reads none.
  std::size_t maxBytes = 0;
};

// A finished top-level navigation. An event whose outcome cannot be read is
// dropped by the backend.
struct Navigation {
  bool success = false;
  LoadFailure failure = LoadFailure::Unknown;  // on failure
  std::optional<int> httpStatus;               // when the engine could read one
  // The navigation's identity, as its start reported it (NavigationRequest
  // `id`); 0 when the engine could not tell which navigation ended.
  std::uint64_t id = 0;
};

// A top-level navigation about to start, or a page's request for a new
// window, as the engine reports it.
struct NavigationRequest {
  std::string url;
  bool userInitiated = false;  // the user started it (a click, a form), not a script
  bool redirect = false;       // a server's redirect of an earlier request
  bool newWindow = false;      // a request for a new window
  // In a pop-up window of the program (for a new window: asked for by one).
  bool popup = false;
  // A form submission; only where the engine tells them from links.
  bool form = false;
  // The document that asked, as the engine reports it: for a navigation the
  // one its window shows now, for a new window its opener's. Empty when the
  // engine cannot tell.
  std::string source;
  // A top-level navigation's identity: every navigation the engine starts in
  // the main view, the program's own included, gets its own, a redirect
  // keeps the one it had, and its completion carries it. 0 when the engine
  // gives none (a new window, say, or a navigation the engine cannot tell
  // from a nested frame's); a pop-up's navigations are numbered apart.
  std::uint64_t id = 0;
  // A nested frame's navigation inside that frame: the top document stays.
  bool nestedFrame = false;
  // For a new window: the address of the frame's document that asked for it,
  // where the engine names the frame (the top document's own, when it asked
  // itself); nothing where the engine does not tell.
  std::optional<std::string> frame;
  // The window it comes from: 0 for the main one, else the pop-up's own
  // number, which no other pop-up of the run gets.
  std::uint64_t window = 0;
};

// What a pop-up of the program shows, as its engine reports it: after a
// commit, a redirect or a new address of its document, and right after a
// navigation in it was cancelled.
struct PopupDocument {
  std::uint64_t window = 0;
  std::string uri;
  bool cancelled = false;  // reported after a cancelled navigation
};

// A key pressed in the main view that the engine would act on itself, as
// Windows names it: the virtual-key code and the modifiers held with it.
struct KeyPress {
  std::uint32_t key = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// What a page asks the user's leave for.
enum class Permission {
  Notifications,
  Location,
  Camera,
  Microphone,
  CameraAndMicrophone,
  Screen,  // what the screen shows
  Clipboard,
};

// A page's request for a permission, as the engine reports it: what it asks
// for, and the address of the document that asked, empty when the engine
// cannot tell which document it was.
struct PermissionRequest {
  Permission kind = Permission::Notifications;
  std::string source;
  // The window it comes from: 0 for the main one, else the pop-up's number.
  std::uint64_t window = 0;
};

// The program's browser settings, applied once right after Attach.
struct Tuning {
  bool devTools = false;  // developer tools can be opened
  bool dark = false;      // the program follows the dark theme
  // The user's languages as BCP 47 tags, most wanted first, for the pages'
  // navigator.languages and Accept-Language; empty keeps the engine's own.
  std::vector<std::string> languages;
  // What the browser shows where no page has drawn yet: the theme's
  // background colour, as the program's window has it.
  win::Colour background = 0;
};

// A download that a view of the host is about to begin, where the engine
// lets the program decide (WebKitGTK; WebView2 keeps its downloads, and
// only tells of them).
struct DownloadRequest {
  std::string url;
  // The last navigation the view let through was the user's own (a click,
  // a form), and this download is what it turned into.
  bool userInitiated = false;
  // The user closed the box that asks where the file goes without naming
  // one; the download is cancelled whatever the answer.
  bool declined = false;
};

// The host's own words, where neither the engine nor the system has any:
// the errors of its own making, the box that asks where a download goes and
// the controls it draws itself (WebKitGTK's find bar). Process-wide, as a
// system error is worded far from any host: the program hands its own down
// (SetWords) before it makes a host; until then they are these.
struct Words {
  std::string notMade = "the browser is not made yet";
  std::string noDocument = "no document yet";
  std::string noWindow = "the browser was given no window";
  std::string noMessageHandler = "the pages' message handler could not be connected";
  // Followed by the code, where the system has no text for it.
  std::string systemError = "system error";
  std::string saveTitle = "Save file";
  std::string save = "Save";
  std::string cancel = "Cancel";
  // The find bar: its field's placeholder and its buttons' tooltips.
  std::string find = "Find in page";
  std::string previous = "Previous match";
  std::string next = "Next match";
  std::string close = "Close";
};
void SetWords(Words words);
const Words& CurrentWords();

// Why the engine could not be made, in the program's terms.
enum class CreationError {
  WindowGone,    // the window was destroyed before the browser was made
  ProfileInUse,  // another browser process holds the profile folder, with other options
  Other,
};

// A failed attempt to make the engine, as the host reports it.
struct CreationFailure {
  CreationError error = CreationError::Other;
  int attempt = 1;    // the attempts made so far, this one included
  int exitWaits = 0;  // the waits for an old browser process made so far
};

// What the program answers: report the failure (as today, to onError), or
// try again from a new start after a pause; with `afterExit`, the pause
// ends early once the engine tells that the old browser process has ended.
struct CreationAnswer {
  bool retry = false;
  std::uint32_t delayMs = 0;
  bool afterExit = false;
};

// The runtime query: the version of the installed engine; empty, with no
// error, when none that the program can use is installed.
struct RuntimeQuery {
  std::string version;
  std::string error;
};
RuntimeQuery QueryRuntime();

// What the host tells the program and asks it, one member per event: the
// program fills them in all at once (BrowserHost::SetEvents), from one place
// where each event meets the program's answer. They run guarded
// (sys::Guarded): an exception that escapes one ends in the program's crash
// path and never unwinds into the engine.
struct Events {
  std::function<void(const std::string& message)> onError;  // the program's `fatal`
  std::function<void(const Message&)> onMessage;
  // The program's rule for where messages may come from: asked with the
  // document's address before anything of a message's text is copied or
  // logged; a message from a source it refuses is dropped whole. Also asked
  // once per document, with the answer unused, when the page itself refused
  // that document's messages, so that the refusal is known. Left empty,
  // every source is accepted.
  std::function<bool(const std::string& source)> acceptsSource;
  // The page itself dropped messages of the document at `source` past the
  // policy's bound: once per document.
  std::function<void(const std::string& source)> onMessagesDropped;
  std::function<void(const Navigation&)> onNavigationCompleted;
  // A process failed; `code` is the engine's own number for its kind, for
  // the log. Once the browser itself is gone (BrowserExited) the host asks
  // nothing more of it: its operations do nothing, and those that
  // give an error back give one.
  std::function<void(ProcessFailure kind, int code)> onProcessFailed;
  // Decides a navigation or a new window before it happens: true lets it go
  // on, false cancels it. A new window that is let through opens as a pop-up
  // window of the program, made by the host: owned by the main window and
  // closed with it, its caption its page's title, closed by its page's
  // window.close(); its navigations and new windows come here too (marked
  // `popup`), it runs no document script, has no channel to post on and
  // nothing it posts reaches onMessage. Left empty, navigations go on and no
  // window opens.
  std::function<bool(const NavigationRequest&)> onNavigationStarting;
  // A creation attempt failed: the program says whether to try again. Left
  // empty, every failure is reported.
  std::function<CreationAnswer(const CreationFailure&)> onCreationFailed;
  // A download began in the main view, at this address; the download itself
  // stays the engine's own. An engine that reports none leaves it empty.
  std::function<void(const std::string& url)> onDownloadStarting;
  // Whether a download may begin, where the engine lets the program decide:
  // false cancels it; one let through asks the user where the file goes (a
  // box over the view's window that starts in the Downloads folder with the
  // server's name for the file). Asked again when the user declines to name
  // one. Left empty, nothing is downloaded.
  std::function<bool(const DownloadRequest&)> onDownloadRequested;
  // Whether a pop-up may keep what it shows: false closes it. Asked after
  // each of its navigations that was cancelled, and after each change of its
  // document that the engine reports (WebKitGTK reports its commits and a
  // document written into it; WebView2 reports neither, and every
  // navigation of a pop-up passes onNavigationStarting first). Left empty,
  // pop-ups stay.
  std::function<bool(const PopupDocument&)> onPopupDocument;
  // A key the engine is about to act on as its own accelerator, before the
  // page sees it: true takes the key from the engine and the page, and the
  // program acts on it itself. Asked when the key goes down (auto-repeats
  // included), never when it is released. Left empty, and on an engine with
  // no keys of its own (WebKitGTK), every key stays the engine's.
  std::function<bool(const KeyPress&)> onAcceleratorKey;
  // A page asks for a permission: true grants it. The host asks here one
  // request at a time, and a request the program refuses, or one that comes
  // with no handler set, is refused. WebView2 keeps the runtime's own
  // handling, which asks the user itself, and never asks here; WebKitGTK,
  // which would refuse them all without a word, asks for notifications,
  // location, camera, microphone, screen and clipboard, and keeps its own
  // handling of the rest.
  std::function<bool(const PermissionRequest&)> onPermissionRequested;
  // The program's log, for the host's own lines.
  std::function<void(std::string_view line)> log;
};

class BrowserHost : public Events {
 public:
  // Set before Attach.
  std::string userDataFolder;
  // The document script that Attach adds, before any the program adds
  // later (the pages' second way to post, window.external.invoke); none
  // when empty.
  std::string firstScript;
  // The program's answers to the events, set before Attach.
  void SetEvents(Events events) { static_cast<Events&>(*this) = std::move(events); }

  BrowserHost() = default;
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;
  virtual ~BrowserHost() = default;

  // Creates the browser for the window and pumps the thread's messages until
  // it is ready and every event is subscribed. Failures go to onError; false
  // when the browser is not ready.
  virtual bool Attach(win::Handle hwnd) = 0;

  // A script that runs in every document the main view makes, before the
  // document's own; failures go to onError.
  virtual void AddDocumentScript(std::string_view script) = 0;
  // Runs `next` once every document script added so far is in place, which
  // on some engines comes later, through the message loop (at once when
  // they are); a script the engine could not add goes to onError instead,
  // and `next` never runs.
  virtual void AfterDocumentScripts(std::function<void()> next) = 0;
  // The documents whose messages may reach the program, and their bound;
  // before Attach or after. Takes effect from the next document.
  virtual void SetMessagePolicy(const MessagePolicy& policy) = 0;
  // Dropped without a browser or while shutting down; no result is awaited.
  virtual void ExecuteScript(std::string_view script) = 0;
  // Failures of these go to onError.
  virtual void Navigate(std::string_view url) = 0;
  // Shows a page of the program's own, given as its HTML text.
  virtual void ShowHTML(std::string_view html) = 0;
  // The window's client area, in physical pixels, as the browser's bounds;
  // nothing before a window is known or without a browser.
  virtual void FitToWindow() = 0;

  // These give their error back (empty on success).
  // The window moved: what the browser shows outside it (menus, tooltips)
  // follows.
  virtual std::string FollowWindow() = 0;
  // The keyboard focus goes to the page.
  virtual std::string Focus() = 0;
  // The URI of the top-level document.
  virtual TextResult DocumentURI() = 0;

  // Every failure is ignored: a setting the engine refuses keeps its default.
  virtual void Tune(const Tuning& tuning) = 0;

  // The browser is given up (its process has failed): every browser of the
  // host, the main one and the pop-ups', is closed and nothing more is asked
  // of them; `exited` runs once the engine tells that its processes have
  // ended and its profile is free, and never when the engine cannot tell.
  virtual void CloseBrowser(std::function<void()> exited) = 0;
  // Whether the engine tells a form's submission from a link when it asks
  // about a navigation (NavigationRequest::form); where it does not, the
  // program learns of its forms from its own pages.
  virtual bool TellsForms() const = 0;

  // Set by `finish` just before the window is destroyed: no script runs any
  // more (ExecuteScript drops it), and the first page is not asked for.
  virtual void SetShuttingDown() { shuttingDown_ = true; }
  bool ShuttingDown() const { return shuttingDown_; }

 private:
  bool shuttingDown_ = false;
};

// A host on the platform's engine, not yet attached.
std::unique_ptr<BrowserHost> NewBrowserHost();

}  // namespace browser
