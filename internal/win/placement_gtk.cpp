// Placement and scale on GTK. Rectangles are physical pixels, like
// Windows' placements: GTK's own units times the scale.
#include <algorithm>
#include <cstdint>
#include <string>

#include "internal/win/desktop_gtk.h"

namespace win::detail {

namespace {

// A monitor's rectangle in physical pixels; its scale comes back in `scale`.
Rect physicalGeometry(GdkMonitor* m, int& scale) {
  GdkRectangle g{};
  gdk_monitor_get_geometry(m, &g);
  scale = std::max(1, gdk_monitor_get_scale_factor(m));
  return Rect{g.x * scale, g.y * scale, (g.x + g.width) * scale, (g.y + g.height) * scale};
}

// The monitor that shows any part of the rectangle (physical pixels), or
// null; its scale comes back in `scale`.
GdkMonitor* monitorShowing(const Rect& want, int& scale) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    int s = 1;
    Rect r = physicalGeometry(m, s);
    if (want.Left < r.Right && want.Right > r.Left && want.Top < r.Bottom && want.Bottom > r.Top) {
      scale = s;
      return m;
    }
  }
  return nullptr;
}

// The smallest rectangle around all monitors, physical pixels.
Rect displayBounds() {
  Rect all;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return all;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    int scale = 1;
    Rect r = physicalGeometry(gdk_display_get_monitor(display, i), scale);
    if (i == 0) {
      all = r;
      continue;
    }
    all.Left = std::min(all.Left, r.Left);
    all.Top = std::min(all.Top, r.Top);
    all.Right = std::max(all.Right, r.Right);
    all.Bottom = std::max(all.Bottom, r.Bottom);
  }
  return all;
}

}  // namespace

Rect currentRect(Window& w) {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(w.widget), &x, &y);
  gtk_window_get_size(GTK_WINDOW(w.widget), &width, &height);
  int s = w.scale;
  return Rect{x * s, y * s, (x + width) * s, (y + height) * s};
}

PlacementResult GtkDesktop::GetPlacement(Handle hwnd) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return {};
  if (!w->maximized && !w->iconified && gtk_widget_get_visible(w->widget)) {
    w->normal = currentRect(*w);
  }
  PlacementResult r;
  r.rect = w->normal;
  // GDK keeps the maximised state of a minimised window, so a window
  // minimised from the maximised state counts as maximised.
  r.maximized = w->maximized;
  r.ok = true;
  return r;
}

bool GtkDesktop::SetPlacement(Handle hwnd, const Rect& asked, bool maximized) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return false;
  const std::int64_t width = std::int64_t{asked.Right} - asked.Left;
  const std::int64_t height = std::int64_t{asked.Bottom} - asked.Top;
  if (width < 200 || height < 150) return false;
  int scale = 1;
  if (monitorShowing(asked, scale) == nullptr) return false;
  // Windows keeps a window within its largest tracking size, about that of
  // the screen; GTK would make it as large as asked (up to X's 32767 pixels
  // a side, every one of them drawn). A rectangle wider or higher than all
  // monitors (a hand-edited settings file) spans them in that direction.
  Rect r = asked;
  Rect all = displayBounds();
  if (width > std::int64_t{all.Right} - all.Left) {
    r.Left = all.Left;
    r.Right = all.Right;
  }
  if (height > std::int64_t{all.Bottom} - all.Top) {
    r.Top = all.Top;
    r.Bottom = all.Bottom;
  }
  GtkWindow* win = GTK_WINDOW(w->widget);
  // Moved first, so that a maximised window fills the monitor it was on.
  gtk_window_set_position(win, GTK_WIN_POS_NONE);
  gtk_window_move(win, r.Left / scale, r.Top / scale);
  gtk_window_resize(win, (r.Right - r.Left) / scale, (r.Bottom - r.Top) / scale);
  w->normal = r;
  if (maximized) {
    gtk_window_maximize(win);
  } else {
    gtk_window_unmaximize(win);
  }
  gtk_widget_show_all(w->widget);
  return true;
}

std::uint32_t GtkDesktop::DPI(Handle hwnd) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return 96;
  return static_cast<std::uint32_t>(96 * std::max(1, gtk_widget_get_scale_factor(w->widget)));
}

void GtkDesktop::MoveTo(Handle hwnd, const Rect& r) {
  Window* w = windowOf(hwnd);
  if (w == nullptr) return;
  int s = std::max(1, w->scale);
  gtk_window_move(GTK_WINDOW(w->widget), r.Left / s, r.Top / s);
  gtk_window_resize(GTK_WINDOW(w->widget), std::max(1, (r.Right - r.Left) / s),
                    std::max(1, (r.Bottom - r.Top) / s));
}

void GtkDesktop::SetDPIAware() {
  // GTK follows each monitor's scale by itself.
}

}  // namespace win::detail
