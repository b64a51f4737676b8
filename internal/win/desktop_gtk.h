// The GTK desktop, shared by the backend's files; portable code sees it only
// as win::Desktop through win::System(). A Handle is the GtkWindow's address.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "internal/win/win.h"

namespace win::detail {

// What one main window carries besides the GtkWindow itself.
struct Window {
  GtkWidget* widget = nullptr;
  std::string className;
  std::shared_ptr<const Handlers> handlers;
  GtkWidget* header = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::uint32_t, GtkWidget*> items;  // system-menu items by command
  std::map<std::uintptr_t, guint> timers;     // GLib sources by timer id
  // The last rectangle in the normal state, physical pixels, and the state.
  Rect normal;
  bool maximized = false;
  bool iconified = false;
  bool wasMaximized = false;  // before it was iconified
  int scale = 1;
  // Set while a check mark is applied: GTK activates the item with it, and
  // that activation is no command of the user's.
  bool checking = false;
};

class GtkDesktop final : public Desktop {
 public:
  Failure RegisterClass(std::string_view className, int iconId, Colour background) override;
  CreateResult CreateWindow(std::string_view className, std::string_view title) override;
  void SetHandlers(Handle hwnd, Handlers handlers) override;

  void SetWindowText(Handle hwnd, std::string_view text) override;
  void ShowWindow(Handle hwnd, Show how) override;
  void UpdateWindow(Handle hwnd) override;
  void DestroyWindow(Handle hwnd) override;

  void MessageLoop() override;
  void PostQuitMessage(int code) override;
  void HoldSessionEnd(Handle hwnd, std::string_view reason) override;

  void SetWords(Words words) override;
  Answer MessageBox(Handle owner, std::string_view title, std::string_view text, Box box) override;

  bool ActivateOtherInstance(std::string_view className) override;

  void AddSystemMenuItem(Handle hwnd, Command id, std::string_view text, bool checked) override;
  void CheckSystemMenuItem(Handle hwnd, std::uint32_t id, bool checked) override;
  void EnableSystemMenuItem(Handle hwnd, Command id, bool enabled) override;
  void AddMenuKey(Handle hwnd, Command id, std::string_view key) override;

  void SetTimer(Handle hwnd, std::uintptr_t id, std::uint32_t ms) override;
  void KillTimer(Handle hwnd, std::uintptr_t id) override;

  Failure OpenURL(std::string_view url) override;
  Failure Run(std::string_view program, std::string_view args, std::string_view dir) override;

  PlacementResult GetPlacement(Handle hwnd) override;
  bool SetPlacement(Handle hwnd, const Rect& r, bool maximized) override;
  std::uint32_t DPI(Handle hwnd) override;
  void MoveTo(Handle hwnd, const Rect& r) override;

  void SetDPIAware() override;
  bool AppsUseDarkTheme() override;
  void SetDarkTitleBar(Handle hwnd, bool dark) override;

 private:
  Words words_;
};

// The icon of the windows made from now on: `name` from the desktop's icon
// theme where the program is installed, else the picture `image` (an SVG or
// PNG file's bytes), else none.
void SetWindowIcon(std::string name, std::string image);

// Whether GTK could open the display; every window operation needs it.
bool gtkReady();
// The window record of a handle this desktop made, or null.
Window* windowOf(Handle h);
inline Handle handleOf(GtkWidget* w) { return reinterpret_cast<Handle>(w); }

// The instance channel: the first window of a class answers on a socket in
// the user's private runtime folder, so a second start of any process of the
// same user finds it and asks it to come to the front.
void listenForActivation(Window& w);
void stopListening(Window& w);
// Asks the window of the class that another process shows to come forward;
// false when none answers.
bool activateRemote(std::string_view className);
// Brings a window of this process to the front, restoring it when minimised;
// a hidden one stays hidden.
void present(Window& w);

// The rectangle of the window in physical pixels, as GTK places it.
Rect currentRect(Window& w);

}  // namespace win::detail
