// The desktop's theme preferences as the style engine's colour scheme and reduced
// motion, kept in step with the desktop's settings.
#include "qb_config.h"
#include "qb_css.h"
#include "window_shell.h"

#include <cstring>
#include <initializer_list>

namespace {

// A configured choice of 1 or 2 wins over the desktop; other values fall back to GtkSettings,
// where either the prefer-dark property or a theme name containing "dark", in upper or lower case,
// counts as dark. One watch call applies both results at once and connects to three property
// notifications, each of which works out both values again from the current configuration.
bool theme_is_dark(GtkSettings *settings)
{
  gboolean prefer_dark = FALSE;
  char *name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  char *lower = name ? g_ascii_strdown(name, -1) : nullptr;
  bool dark = prefer_dark || (lower && strstr(lower, "dark"));
  g_free(lower);
  g_free(name);
  return dark;
}

void sync_theme()
{
  const qb_config *config = qb_config_get();
  GtkSettings *settings = gtk_settings_get_default();
  qb_css_set_color_scheme(qb_shell_color_scheme(config ? config->color_scheme : 0, settings));
  qb_css_set_reduced_motion(qb_shell_reduced_motion(config ? config->reduced_motion : 0, settings));
}

void on_gtk_settings_changed(GObject *, GParamSpec *, gpointer)
{
  sync_theme();
}

} // namespace

int qb_shell_color_scheme(int configured, GtkSettings *settings)
{
  // The engine's values are one below the configured ones: 1 gives 0 (light) and 2 gives 1 (dark),
  // so the choice can't be passed through as it is.
  if (configured == 1)
    return 0;
  if (configured == 2)
    return 1;
  return settings && theme_is_dark(settings) ? 1 : 0;
}

int qb_shell_reduced_motion(int configured, GtkSettings *settings)
{
  if (configured == 1)
    return 0;
  if (configured == 2)
    return 1;
  if (!settings)
    return 0;
  gboolean animations = TRUE;
  g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  return animations ? 0 : 1;
}

void qb_shell_watch_theme(void)
{
  sync_theme();
  static bool watching = false;
  GtkSettings *settings = gtk_settings_get_default();
  // The flag stays false while there are no settings, so a later call can still connect; after
  // that, further calls sync but add no second set of handlers.
  if (watching || !settings)
    return;
  watching = true;
  for (const char *signal :
       {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name", "notify::gtk-enable-animations"})
    g_signal_connect(settings, signal, G_CALLBACK(on_gtk_settings_changed), nullptr);
}
