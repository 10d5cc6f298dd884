// The loading/idle switch of a tab's toolbar, the Back/Forward state and Stop.
#include "qb_js.h"
#include "window/window_internal.h"

namespace {

void set_cursors(qb_window *tab, const char *name)
{
  if (tab->toplevel)
    gtk_widget_set_cursor_from_name(tab->toplevel, name);
  if (tab->drawing_area)
    gtk_widget_set_cursor_from_name(tab->drawing_area, name);
}

void set_action_enabled(GtkWidget *window, const char *name, bool enabled)
{
  GAction *action = g_action_map_lookup_action(G_ACTION_MAP(window), name);
  if (G_IS_SIMPLE_ACTION(action))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

bool is_active_tab(qb_window *tab)
{
  return qb_browser_active_tab(tab->toplevel) == tab;
}

} // namespace

void qb_window_set_loading(qb_window *tab, int loading)
{
  if (!tab)
    return;
  tab->loading = loading ? 1 : 0;
  if (tab->go_button)
    gtk_widget_set_sensitive(tab->go_button, !loading);
  if (tab->home_button)
    gtk_widget_set_sensitive(tab->home_button, !loading);
  if (tab->stop_button) {
    // Once the page is in, Stop halts its scripts while they may still run.
    bool scripts_run = tab->js && !qb_js_is_halted(tab->js);
    gtk_widget_set_sensitive(tab->stop_button, loading || scripts_run ? TRUE : FALSE);
    gtk_widget_set_tooltip_text(tab->stop_button, loading ? "Stop loading" : "Stop scripts");
  }
  qb_window_set_stage(tab, loading ? QB_STAGE_FETCHING : QB_STAGE_IDLE);
  qb_window_update_logo_loading(tab, loading);
  set_cursors(tab, loading ? "wait" : nullptr);
  if (loading) {
    if (tab->back_button)
      gtk_widget_set_sensitive(tab->back_button, FALSE);
    if (tab->forward_button)
      gtk_widget_set_sensitive(tab->forward_button, FALSE);
  } else {
    qb_window_update_nav_state(tab);
  }
}

void qb_window_update_nav_state(qb_window *tab)
{
  if (!tab || !GTK_IS_WINDOW(tab->toplevel))
    return;
  bool back = tab->history_index > 0;
  bool forward = tab->history_index >= 0 && static_cast<guint>(tab->history_index) + 1 < tab->history->len;
  if (tab->back_button)
    gtk_widget_set_sensitive(tab->back_button, back);
  if (tab->forward_button)
    gtk_widget_set_sensitive(tab->forward_button, forward);
  // The window's actions belong to its active tab only.
  if (is_active_tab(tab)) {
    set_action_enabled(tab->toplevel, "back", back);
    set_action_enabled(tab->toplevel, "forward", forward);
  }
}

void qb_window_stop(qb_window *tab)
{
  if (!tab)
    return;
  if (tab->find_revealer && gtk_revealer_get_reveal_child(GTK_REVEALER(tab->find_revealer))) {
    gtk_revealer_set_reveal_child(GTK_REVEALER(tab->find_revealer), FALSE);
    g_clear_pointer(&tab->find_text, g_free);
    qb_window_queue_draw(tab);
    return;
  }
  if (GTK_IS_WINDOW(tab->toplevel) && gtk_window_is_fullscreen(GTK_WINDOW(tab->toplevel))) {
    gtk_window_unfullscreen(GTK_WINDOW(tab->toplevel));
    return;
  }
  bool page_loads = tab->load_cancellable != nullptr;
  bool sheets_load = tab->sheet_loader && tab->sheets_pending;
  bool scripts_run = tab->js && !qb_js_is_halted(tab->js);
  if (!page_loads && !sheets_load && !scripts_run)
    return;
  if (page_loads) {
    g_cancellable_cancel(tab->load_cancellable);
    g_clear_object(&tab->load_cancellable);
    tab->load_generation += 1; // its completion is stale now, even if already queued
  }
  // Every subresource fetch of the document stops with the page load.
  if (page_loads || sheets_load) {
    if (tab->sheet_loader)
      qb_subresource_loader_cancel(tab->sheet_loader);
    qb_image_cache_cancel_cb(tab->image_cache, tab);
  }
  // The page's scripts stop too: they could start new loads of their own.
  if (scripts_run)
    qb_js_halt(tab->js);
  qb_window_set_loading(tab, 0);
  qb_window_queue_draw(tab);
}
