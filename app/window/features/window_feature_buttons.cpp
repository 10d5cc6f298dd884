// The toolbar buttons that open the bookmark list, the developer console, Settings and About, and the logo
// button's home page.
#include "window_features.h"

namespace {

GtkWidget *feature_button(GtkWidget *toolbar, const char *icon, const char *tooltip, GCallback handler,
                          qb_window *tab)
{
  GtkWidget *button = gtk_button_new_from_icon_name(icon);
  gtk_widget_set_tooltip_text(button, tooltip);
  g_signal_connect(button, "clicked", handler, tab);
  gtk_box_append(GTK_BOX(toolbar), button);
  return button;
}

} // namespace

void qb_window_build_feature_buttons(qb_window *tab, GtkWidget *toolbar)
{
  tab->bookmarks_button =
      feature_button(toolbar, "user-bookmarks-symbolic", "Show bookmarks", G_CALLBACK(on_bookmarks_clicked), tab);
  // The console button acts through the window action, as its accelerators do.
  tab->console_button = gtk_button_new_from_icon_name("utilities-terminal-symbolic");
  gtk_widget_set_tooltip_text(tab->console_button, "JavaScript console (Ctrl+Shift+J)");
  gtk_actionable_set_action_name(GTK_ACTIONABLE(tab->console_button), "win.open-console");
  gtk_box_append(GTK_BOX(toolbar), tab->console_button);
  tab->settings_button =
      feature_button(toolbar, "preferences-system-symbolic", "Settings", G_CALLBACK(on_settings_clicked), tab);
  tab->about_button =
      feature_button(toolbar, "help-about-symbolic", "About Quillembrook", G_CALLBACK(on_about_clicked), tab);
}

void on_logo_clicked(GtkButton *, gpointer tab)
{
  qb_window_load_url(static_cast<qb_window *>(tab), QB_PRODUCT_HOME_URL, QB_LOAD_NEW);
}
