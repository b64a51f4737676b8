/* The floor of the start and memory benchmarks: a GTK window with one
 * WebKitGTK view that loads the page and does nothing else. The profile
 * lives where the XDG folders say, as a plain WebKitGTK program's does.
 *   floor URL [--document-viewer] [--no-acceleration]
 * The options apply what a program that shows one site can afford: the
 * cache model of a document viewer, and no hardware acceleration. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  gboolean viewer = FALSE, software = FALSE;
  for (int i = 2; i < argc; i++) {
    viewer |= strcmp(argv[i], "--document-viewer") == 0;
    software |= strcmp(argv[i], "--no-acceleration") == 0;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (viewer)
    webkit_web_context_set_cache_model(webkit_web_view_get_context(view),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (software)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
