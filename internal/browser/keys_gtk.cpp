// The browser keys of a WebKitGTK view: Ctrl+F finds in the page, Ctrl+P
// prints, Ctrl with plus, minus, 0 or the wheel zooms, Alt+Left and
// Alt+Right go back and forward.
//
// But for Alt with an arrow, WebKit hands a key to the page first and, when the page leaves it
// alone, sends it through GTK once more, where the view's own handler lets it pass. The keys are
// read after that handler (g_signal_connect_after): on the first pass the view takes the key for
// the page and nothing after it runs; only the key the page declined reaches us. Window
// accelerators would come before the page, which is why these keys are none.
#include "internal/browser/keys_gtk.h"

#include <gdk/gdkkeysyms.h>

#include <array>
#include <string>

#include "internal/sys/guard.h"

namespace browser {

namespace {

// The zoom levels a step goes through, as browsers have them.
constexpr std::array<double, 17> kZoom = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                          1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};

double zoomStep(double now, int direction) {
  if (direction > 0) {
    for (double z : kZoom) {
      if (z > now + 0.001) return z;
    }
    return kZoom.back();
  }
  for (auto it = kZoom.rbegin(); it != kZoom.rend(); ++it) {
    if (*it < now - 0.001) return *it;
  }
  return kZoom.front();
}

// One view's keys and its find bar.
struct viewKeys {
  WebKitWebView* view = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* bar = nullptr;  // made when first shown
  GtkWidget* entry = nullptr;
  double wheel = 0;  // smooth scrolling's delta not yet turned into a step
};

void zoom(viewKeys* k, int direction) {
  double level =
      direction == 0 ? 1.0 : zoomStep(webkit_web_view_get_zoom_level(k->view), direction);
  webkit_web_view_set_zoom_level(k->view, level);
}

void find(viewKeys* k) {
  WebKitFindController* fc = webkit_web_view_get_find_controller(k->view);
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(k->entry));
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(fc);
    gtk_style_context_remove_class(gtk_widget_get_style_context(k->entry), "error");
    return;
  }
  webkit_find_controller_search(
      fc, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, G_MAXUINT);
}

void findAgain(viewKeys* k, bool backwards) {
  WebKitFindController* fc = webkit_web_view_get_find_controller(k->view);
  const gchar* asked = webkit_find_controller_get_search_text(fc);
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(k->entry));
  // The field changed since the last search (its own signal comes later).
  if (asked == nullptr || text == nullptr || g_strcmp0(asked, text) != 0) return find(k);
  if (backwards) {
    webkit_find_controller_search_previous(fc);
  } else {
    webkit_find_controller_search_next(fc);
  }
}

void closeFind(viewKeys* k) {
  if (k->bar == nullptr || !gtk_widget_get_visible(k->bar)) return;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(k->view));
  gtk_widget_hide(k->bar);
  gtk_widget_grab_focus(GTK_WIDGET(k->view));
}

GtkWidget* iconButton(const char* icon, const std::string& tip) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_can_focus(b, FALSE);
  if (!tip.empty()) gtk_widget_set_tooltip_text(b, tip.c_str());
  return b;
}

void makeFindBar(viewKeys* k) {
  const Words& w = CurrentWords();
  k->entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(k->entry), w.find.c_str());
  gtk_entry_set_width_chars(GTK_ENTRY(k->entry), 24);
  GtkWidget* previous = iconButton("go-up-symbolic", w.previous);
  GtkWidget* next = iconButton("go-down-symbolic", w.next);
  GtkWidget* close = iconButton("window-close-symbolic", w.close);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(row), GTK_STYLE_CLASS_LINKED);
  gtk_box_pack_start(GTK_BOX(row), k->entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(box), row, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
  g_object_set(box, "margin", 6, nullptr);

  // A frame on the theme's background, over the page's top right corner.
  k->bar = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(k->bar), GTK_STYLE_CLASS_BACKGROUND);
  gtk_container_add(GTK_CONTAINER(k->bar), box);
  gtk_widget_set_halign(k->bar, GTK_ALIGN_END);
  gtk_widget_set_valign(k->bar, GTK_ALIGN_START);
  g_object_set(k->bar, "margin-end", 16, "margin-top", 0, nullptr);
  gtk_widget_show_all(box);
  gtk_overlay_add_overlay(GTK_OVERLAY(k->overlay), k->bar);

  g_signal_connect_swapped(k->entry, "search-changed",
                           G_CALLBACK(+[](viewKeys* k) { sys::Guarded([&] { find(k); }); }), k);
  g_signal_connect_swapped(k->entry, "stop-search",
                           G_CALLBACK(+[](viewKeys* k) { sys::Guarded([&] { closeFind(k); }); }),
                           k);
  g_signal_connect_swapped(
      k->entry, "next-match",
      G_CALLBACK(+[](viewKeys* k) { sys::Guarded([&] { findAgain(k, false); }); }), k);
  g_signal_connect_swapped(
      k->entry, "previous-match",
      G_CALLBACK(+[](viewKeys* k) { sys::Guarded([&] { findAgain(k, true); }); }), k);
  g_signal_connect_swapped(
      previous, "clicked",
      G_CALLBACK(+[](viewKeys* k) { sys::Guarded([&] { findAgain(k, true); }); }), k);
  g_signal_connect_swapped(
      next, "clicked", G_CALLBACK(+[](viewKeys* k) { sys::Guarded([&] { findAgain(k, false); }); }),
      k);
  g_signal_connect_swapped(
      close, "clicked", G_CALLBACK(+[](viewKeys* k) { sys::Guarded([&] { closeFind(k); }); }), k);
  // Enter finds the next, Shift+Enter the one before.
  g_signal_connect(k->entry, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, viewKeys* k) -> gboolean {
                     return sys::Guarded([&]() -> gboolean {
                       if (e->keyval != GDK_KEY_Return && e->keyval != GDK_KEY_KP_Enter &&
                           e->keyval != GDK_KEY_ISO_Enter)
                         return FALSE;
                       findAgain(k, (e->state & GDK_SHIFT_MASK) != 0);
                       return TRUE;
                     });
                   }),
                   k);
  WebKitFindController* fc = webkit_web_view_get_find_controller(k->view);
  g_signal_connect_swapped(fc, "found-text", G_CALLBACK(+[](viewKeys* k) {
                             gtk_style_context_remove_class(gtk_widget_get_style_context(k->entry),
                                                            "error");
                           }),
                           k);
  g_signal_connect_swapped(fc, "failed-to-find-text", G_CALLBACK(+[](viewKeys* k) {
                             gtk_style_context_add_class(gtk_widget_get_style_context(k->entry),
                                                         "error");
                           }),
                           k);
}

void openFind(viewKeys* k) {
  if (k->bar == nullptr) makeFindBar(k);
  gtk_widget_show(k->bar);
  gtk_widget_grab_focus(k->entry);
  // A word there already is searched for again and ready to be typed over.
  gtk_editable_select_region(GTK_EDITABLE(k->entry), 0, -1);
  find(k);
}

void print(viewKeys* k) {
  WebKitPrintOperation* op = webkit_print_operation_new(k->view);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(k->view));
  webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  g_object_unref(op);
}

// The key as the keyboard's first layout names it, so that Ctrl+F is Ctrl+F
// whatever layout is in force (the Russian one gives a Cyrillic letter).
guint latinKey(GdkEventKey* e) {
  guint keyval = e->keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
  guint first = 0;
  if (gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode,
                                          static_cast<GdkModifierType>(e->state), 0, &first,
                                          nullptr, nullptr, nullptr) &&
      first != 0 && gdk_keyval_to_unicode(keyval) > 0x7f)
    keyval = first;
  return gdk_keyval_to_lower(keyval);
}

GdkModifierType modifiers(GdkEventKey* e) {
  return static_cast<GdkModifierType>(
      e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK));
}

// Alt+Left and Alt+Right, before the page: the engine takes every arrow key
// for scrolling, so the page would never leave them.
gboolean onHistoryKey(GtkWidget*, GdkEventKey* e, viewKeys* k) {
  return sys::Guarded([&]() -> gboolean {
    if (modifiers(e) != GDK_MOD1_MASK) return FALSE;
    if (e->keyval == GDK_KEY_Left || e->keyval == GDK_KEY_KP_Left) {
      if (webkit_web_view_can_go_back(k->view)) webkit_web_view_go_back(k->view);
      return TRUE;
    }
    if (e->keyval == GDK_KEY_Right || e->keyval == GDK_KEY_KP_Right) {
      if (webkit_web_view_can_go_forward(k->view)) webkit_web_view_go_forward(k->view);
      return TRUE;
    }
    return FALSE;
  });
}

gboolean onKey(GtkWidget*, GdkEventKey* e, viewKeys* k) {
  return sys::Guarded([&]() -> gboolean {
    GdkModifierType mods = modifiers(e);
    guint key = latinKey(e);
    if ((mods & GDK_CONTROL_MASK) == 0 || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0)
      return FALSE;
    bool shift = (mods & GDK_SHIFT_MASK) != 0;
    switch (key) {
      case GDK_KEY_f:
        if (shift) return FALSE;
        openFind(k);
        return TRUE;
      case GDK_KEY_p:
        if (shift) return FALSE;
        print(k);
        return TRUE;
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add: zoom(k, 1); return TRUE;
      case GDK_KEY_minus:
      case GDK_KEY_underscore:
      case GDK_KEY_KP_Subtract: zoom(k, -1); return TRUE;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
      case GDK_KEY_KP_Insert: zoom(k, 0); return TRUE;
      default: return FALSE;
    }
  });
}

// Ctrl with the wheel zooms, a step a notch; before the page, as the engine
// scrolls with every wheel turn and so never leaves one to us.
gboolean onScroll(GtkWidget*, GdkEventScroll* e, viewKeys* k) {
  return sys::Guarded([&]() -> gboolean {
    if ((e->state & GDK_CONTROL_MASK) == 0) return FALSE;
    switch (e->direction) {
      case GDK_SCROLL_UP: zoom(k, 1); break;
      case GDK_SCROLL_DOWN: zoom(k, -1); break;
      case GDK_SCROLL_SMOOTH:
        k->wheel += e->delta_y;
        while (k->wheel <= -1) {
          zoom(k, 1);
          k->wheel += 1;
        }
        while (k->wheel >= 1) {
          zoom(k, -1);
          k->wheel -= 1;
        }
        break;
      default: break;
    }
    return TRUE;
  });
}

}  // namespace

GtkWidget* WithBrowserKeys(WebKitWebView* view) {
  auto* k = new viewKeys;
  k->view = view;
  k->overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(k->overlay), GTK_WIDGET(view));
  // The keys go with the overlay, which the window destroys with the view.
  g_object_set_data_full(G_OBJECT(k->overlay), "tarvena-keys", k,
                         [](gpointer p) { delete static_cast<viewKeys*>(p); });
  g_signal_connect(view, "key-press-event", G_CALLBACK(onHistoryKey), k);
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(onKey), k);
  g_signal_connect(view, "scroll-event", G_CALLBACK(onScroll), k);
  // A new page starts without the last one's search.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, viewKeys* k) {
                     if (event == WEBKIT_LOAD_COMMITTED) sys::Guarded([&] { closeFind(k); });
                   }),
                   k);
  KeepFullScreenInView(view);
  return k->overlay;
}

void KeepFullScreenInView(WebKitWebView* view) {
  // Handled here, the view shows the element over the whole of itself and
  // the window is left as it is (WebKit's own handling makes the window
  // full screen). Leaving needs nothing of the window either.
  auto keep = +[](WebKitWebView*) -> gboolean { return TRUE; };
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(keep), nullptr);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(keep), nullptr);
}

}  // namespace browser
