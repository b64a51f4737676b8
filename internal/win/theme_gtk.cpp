// The desktop's theme and the title bar that follows it, on GTK.
#include <cstdlib>
#include <string>

#include "internal/win/desktop_gtk.h"

namespace win::detail {

namespace {

bool darkName(const char* theme) {
  if (theme == nullptr) return false;
  gchar* lower = g_ascii_strdown(theme, -1);
  std::string t = lower;
  g_free(lower);
  return t.find(":dark") != std::string::npos ||
         (t.size() >= 5 && t.compare(t.size() - 5, 5, "-dark") == 0);
}

// The desktop's colour-scheme choice, where the desktop keeps one; reading
// a schema that is not installed would end the process, so it is looked up.
bool prefersDarkScheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) return false;
  bool dark = false;
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    gchar* scheme = g_settings_get_string(settings, "color-scheme");
    dark = g_strcmp0(scheme, "prefer-dark") == 0;
    g_free(scheme);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return dark;
}

}  // namespace

bool GtkDesktop::AppsUseDarkTheme() {
  if (darkName(std::getenv("GTK_THEME"))) return true;
  if (!gtkReady()) return false;
  if (prefersDarkScheme()) return true;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean preferDark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme,
               nullptr);
  bool dark = preferDark || darkName(theme);
  g_free(theme);
  return dark;
}

void GtkDesktop::SetDarkTitleBar(Handle hwnd, bool dark) {
  // The header bar is drawn by the theme: its dark variant darkens the title
  // bar (and the program's boxes with it).
  if (windowOf(hwnd) == nullptr) return;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  }
}

}  // namespace win::detail
