// The pop-ups of the WebKitGTK host: the windows the program lets a page
// open, each a top-level window of the host's own over the main window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>

#include "internal/browser/host.h"
#include "internal/browser/keys_gtk.h"
#include "internal/browser/state_gtk.h"
#include "internal/sys/guard.h"

namespace browser::detail {

void WebKitHost::judgePopup(viewState* v, const std::string& uri, bool cancelled) {
  if (v->closing) return;
  if (!onPopupDocument || onPopupDocument(PopupDocument{v->id, uri, cancelled})) return;
  v->closing = true;
  closeLater(v);
}
void WebKitHost::closePopup(viewState* v) {
  auto it = std::find_if(popups_.begin(), popups_.end(),
                         [v](const std::unique_ptr<viewState>& p) { return p.get() == v; });
  if (it == popups_.end()) return;
  std::unique_ptr<viewState> gone = std::move(*it);
  popups_.erase(it);
  if (gone->view != nullptr) {
    g_signal_handlers_disconnect_by_data(gone->view, gone.get());
    g_object_remove_weak_pointer(G_OBJECT(gone->view), reinterpret_cast<gpointer*>(&gone->view));
  }
  if (gone->window != nullptr) {
    g_signal_handlers_disconnect_by_data(gone->window, gone.get());
    gtk_widget_destroy(gone->window);
  }
}

void WebKitHost::closeLater(viewState* v) {
  // Not from inside the view's own signal: the view goes with its window,
  // whose "destroy" lets the pop-up go. The reference keeps the window
  // valid should it be closed meanwhile.
  if (v->window == nullptr) return;
  g_idle_add(
      [](gpointer window) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(window));
        g_object_unref(window);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(v->window));
}

GtkWidget* WebKitHost::onCreate(WebKitWebView* view, WebKitNavigationAction* action,
                                gpointer state) {
  return sys::Guarded([&]() -> GtkWidget* {
    auto* opener = static_cast<viewState*>(state);
    WebKitHost* host = opener->host;
    NavigationRequest r;
    WebKitURIRequest* request =
        action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    if (request != nullptr && webkit_uri_request_get_uri(request) != nullptr)
      r.url = webkit_uri_request_get_uri(request);
    r.userInitiated = action != nullptr && webkit_navigation_action_is_user_gesture(action);
    r.newWindow = true;
    r.popup = opener->popup;
    r.source = opener->committed;
    r.window = opener->id;
    // WebKit names no frame that asked (its navigation action has only the
    // name of the frame a navigation targets), so `frame` stays unknown.
    if (!host->onNavigationStarting || !host->onNavigationStarting(r)) return nullptr;

    // A window of the program's, over the main window and closed with it.
    // Its view shares the opener's engine process, as window.open needs.
    // The engine also runs the opener's scripts in it, even in a view made
    // with an empty user content manager of its own (the view then names
    // that manager, yet the opener's scripts run), so the relay itself
    // refuses to speak for a pop-up, and the program trusts no address but
    // the main view's document.
    auto popup = std::make_unique<viewState>();
    popup->host = host;
    popup->popup = true;
    popup->id = ++host->lastPopup_;
    popup->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(view));
    g_object_add_weak_pointer(G_OBJECT(popup->view), reinterpret_cast<gpointer*>(&popup->view));
    popup->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(popup->window);
    gtk_window_set_transient_for(w, GTK_WINDOW(host->window_));
    gtk_window_set_destroy_with_parent(w, TRUE);
    if (const gchar* caption = gtk_window_get_title(GTK_WINDOW(host->window_)))
      gtk_window_set_title(w, caption);
    gtk_window_set_default_size(w, 900, 700);
    // The browser keys and the find bar, as in the main window.
    gtk_container_add(GTK_CONTAINER(popup->window), WithBrowserKeys(popup->view));
    viewState* p = popup.get();
    host->popups_.push_back(std::move(popup));
    host->watch(p);
    g_signal_connect_swapped(p->view, "ready-to-show", G_CALLBACK(gtk_widget_show_all), p->window);
    // The page's window.close().
    g_signal_connect(p->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer state) {
                       closeLater(static_cast<viewState*>(state));
                     }),
                     p);
    g_signal_connect(
        p->view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer state) {
          const gchar* title = webkit_web_view_get_title(v);
          if (title != nullptr && *title != '\0')
            gtk_window_set_title(GTK_WINDOW(static_cast<viewState*>(state)->window), title);
        }),
        p);
    // Closed by the user, or with the main window.
    g_signal_connect(p->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer state) {
                       auto* v = static_cast<viewState*>(state);
                       v->window = nullptr;
                       v->host->closePopup(v);
                     }),
                     p);
    return GTK_WIDGET(p->view);
  });
}

}  // namespace browser::detail
