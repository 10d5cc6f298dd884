// The Settings window: home page, search template and HTTP proxy, saved to the
// configuration file; and clearing the disk cache and the tab's history.
#include "qb_app.h"
#include "qb_cache.h"
#include "qb_config.h"
#include "qb_net.h"
#include "window_features.h"

#include <initializer_list>

namespace {

// Keeps the state of an open Settings window in a qb_settings_dialog attached to the window
// object, so dialog_free runs when the window goes away. Opening fills the entries from the
// current configuration; Save writes them back to the shared configuration and then to disk. Save
// and Cancel both finish by destroying the window, while clearing the cache and history acts at
// once and leaves it open. The tab is remembered by id and looked up again when needed, since it
// may have closed meanwhile.
void dialog_free(gpointer data)
{
  auto *dialog = static_cast<qb_settings_dialog *>(data);
  g_free(dialog->proxy_shown);
  g_free(dialog);
}

// Returns the entry so the caller can keep it and read it on Save. A null value becomes empty
// text, which lets the placeholder show.
GtkWidget *setting_row(GtkWidget *grid, int row, const char *label_text, const char *value, const char *placeholder)
{
  GtkWidget *label = gtk_label_new(label_text);
  gtk_widget_set_halign(label, GTK_ALIGN_END);
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  GtkWidget *entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), value ? value : "");
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), placeholder);
  gtk_widget_set_hexpand(entry, TRUE);
  gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
  return entry;
}

GtkWidget *button_row(qb_settings_dialog *dialog)
{
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_top(row, 8);
  GtkWidget *clear = gtk_button_new_with_label("Clear cache and history");
  g_signal_connect(clear, "clicked", G_CALLBACK(on_settings_clear_clicked), dialog);
  // An empty box that takes all the spare width, which pushes Clear to the left edge and Cancel
  // and Save to the right.
  GtkWidget *gap = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(gap, TRUE);
  GtkWidget *cancel = gtk_button_new_with_label("Cancel");
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_settings_cancel_clicked), dialog);
  GtkWidget *save = gtk_button_new_with_label("Save");
  gtk_widget_add_css_class(save, "suggested-action");
  g_signal_connect(save, "clicked", G_CALLBACK(on_settings_save_clicked), dialog);
  for (GtkWidget *child : {clear, gap, cancel, save})
    gtk_box_append(GTK_BOX(row), child);
  return row;
}

GtkWidget *saved_to_note()
{
  const char *path = qb_config_path();
  char *text = path ? g_strdup_printf("Saved to %s. New requests pick up changes immediately.", path)
                    : g_strdup("Saved to (no config path). New requests pick up changes immediately.");
  GtkWidget *note = gtk_label_new(text);
  g_free(text);
  gtk_label_set_wrap(GTK_LABEL(note), TRUE);
  gtk_label_set_xalign(GTK_LABEL(note), 0);
  gtk_widget_add_css_class(note, "dim-label");
  return note;
}

void fill_window(qb_settings_dialog *dialog)
{
  const qb_config *config = qb_config_get();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_margin_start(box, 16);
  gtk_widget_set_margin_end(box, 16);
  gtk_widget_set_margin_top(box, 16);
  gtk_widget_set_margin_bottom(box, 12);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  dialog->home_entry = setting_row(grid, 0, "Home URL:", config->home_url, "about:start");
  dialog->search_entry =
      setting_row(grid, 1, "Search engine:", config->search_engine, "https://search.example/?q=%s");
  // The proxy's password never shows; the entry holds the masked form until edited.
  dialog->proxy_shown = qb_net_proxy_mask(config->http_proxy);
  // The entry must start with exactly the text kept in proxy_shown, because Save compares the two
  // to tell whether the user edited the proxy.
  dialog->proxy_entry = setting_row(grid, 2, "HTTP proxy:", dialog->proxy_shown,
                                    "http://host:port  (leave blank for direct)");
  gtk_box_append(GTK_BOX(box), grid);
  gtk_box_append(GTK_BOX(box), saved_to_note());
  gtk_box_append(GTK_BOX(box), button_row(dialog));
  gtk_window_set_child(GTK_WINDOW(dialog->window), box);
}

const char *entry_text(GtkWidget *entry)
{
  return gtk_editable_get_text(GTK_EDITABLE(entry));
}

} // namespace

// Keeps the masked form out of the configuration. If the entry still equals what was shown, the
// configured value, real password included, is returned; otherwise the typed text is. So an
// untouched entry keeps the proxy as it was, and an emptied one stores "". The result is never
// null and the caller frees it.
char *qb_settings_proxy_to_store(const char *entry_text, const char *shown, const char *configured)
{
  if (g_strcmp0(entry_text, shown) == 0)
    return g_strdup(configured ? configured : "");
  return g_strdup(entry_text ? entry_text : "");
}

GtkWidget *qb_settings_window_open(qb_window *tab)
{
  auto *dialog = g_new0(qb_settings_dialog, 1);
  dialog->tab_id = tab->id;
  dialog->window = gtk_window_new();
  GtkWindow *window = GTK_WINDOW(dialog->window);
  gtk_window_set_title(window, "Settings \xE2\x80\x94 Quillembrook");
  gtk_window_set_icon_name(window, "quillembrook");
  gtk_window_set_default_size(window, 520, -1);
  gtk_window_set_resizable(window, FALSE);
  if (GTK_IS_WINDOW(tab->toplevel))
    gtk_window_set_transient_for(window, GTK_WINDOW(tab->toplevel));
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  // The window takes ownership here, before the buttons that carry this pointer are made, so the
  // struct lasts as long as the window.
  g_object_set_data_full(G_OBJECT(window), "qb-settings", dialog, dialog_free);
  fill_window(dialog);
  gtk_window_present(window);
  // home_entry exists only once fill_window has run.
  gtk_widget_grab_focus(dialog->home_entry);
  return dialog->window;
}

void on_settings_clicked(GtkButton *, gpointer tab)
{
  qb_settings_window_open(static_cast<qb_window *>(tab));
}

void on_settings_save_clicked(GtkButton *, gpointer data)
{
  auto *dialog = static_cast<qb_settings_dialog *>(data);
  qb_config *config = qb_config_mut();
  // The new value is a copy of its own, made before the field is replaced, because it may come
  // from config->http_proxy itself.
  char *proxy = qb_settings_proxy_to_store(entry_text(dialog->proxy_entry), dialog->proxy_shown, config->http_proxy);
  qb_config_set_string(&config->http_proxy, proxy);
  g_free(proxy);
  qb_config_set_string(&config->home_url, entry_text(dialog->home_entry));
  qb_config_set_string(&config->search_engine, entry_text(dialog->search_entry));
  qb_app_set_home_url(config->home_url);
  GError *error = nullptr;
  // The values are already changed in memory at this point, so a failed write leaves them in force
  // for this session and affects only the message below.
  bool saved = qb_config_save(&error);
  // If the tab has closed, the settings are still saved but the outcome is not reported.
  if (qb_window *tab = qb_window_for_id(dialog->tab_id)) {
    if (saved)
      qb_window_set_status(tab, "Settings saved to %s", qb_config_path());
    else
      qb_window_set_status(tab, "Failed to save settings: %s", error && error->message ? error->message : "unknown error");
  }
  g_clear_error(&error);
  // This comes last because the dialog struct is freed with its window; nothing may read it
  // afterwards.
  gtk_window_destroy(GTK_WINDOW(dialog->window));
}

void on_settings_cancel_clicked(GtkButton *, gpointer data)
{
  gtk_window_destroy(GTK_WINDOW(static_cast<qb_settings_dialog *>(data)->window));
}

void qb_window_keep_current_history_only(qb_window *tab)
{
  const char *current = qb_window_current_url(tab);
  // Copied first, because the current URL may be a string held by the history that is emptied
  // below.
  char *kept = current ? g_strdup(current) : nullptr;
  // The indexes are about to change, so only the fact that the current entry is the one on display
  // is carried over. With history_index and shown_index both 3, both become 0; with 3 and 2,
  // history_index becomes 0 and shown_index -1. Without a current URL both end at -1.
  bool shown = tab->shown_index >= 0 && tab->shown_index == tab->history_index;
  g_ptr_array_set_size(tab->history, 0);
  if (tab->entry_scroll)
    g_array_set_size(tab->entry_scroll, 0);
  tab->history_index = -1;
  tab->shown_index = -1;
  if (kept) {
    // The array takes over the copy, so it is not freed here.
    g_ptr_array_add(tab->history, kept);
    tab->history_index = 0;
    tab->shown_index = shown ? 0 : -1;
  }
  qb_window_update_nav_state(tab);
}

void on_settings_clear_clicked(GtkButton *, gpointer data)
{
  auto *dialog = static_cast<qb_settings_dialog *>(data);
  // The cache does not depend on the tab, so it is cleared even when the tab has gone and there is
  // no history left to trim. Cancel does not bring either back.
  qb_cache_clear();
  qb_window *tab = qb_window_for_id(dialog->tab_id);
  if (!tab)
    return;
  qb_window_keep_current_history_only(tab);
  qb_window_set_status(tab, "Cleared cache and history");
}
