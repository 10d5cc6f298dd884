// The window's actions ("win."): one dispatch point for the toolbar, the menus and
// the accelerators. They are made again at each tab activation with the active tab
// as their data, so they always act on it.
#include "window/features/window_features.h"
#include "window/window_internal.h"

namespace {

using TabHandler = void (*)(qb_window *tab);

void on_win_focus_url(qb_window *tab)
{
  qb_window_focus_url(tab);
}

void on_win_reload(qb_window *tab)
{
  qb_window_reload(tab, QB_LOAD_HISTORY);
}

void on_win_hard_reload(qb_window *tab)
{
  qb_window_reload(tab, QB_LOAD_NEW);
}

// Escape is Stop's key, but the address bar, or a focused field or an open dialog of
// the page having the keyboard, takes it first (the window's shortcuts hear a key
// before the focused widget does).
void on_win_stop(qb_window *tab)
{
  if (!qb_window_url_entry_escape(tab) && !qb_window_escape_to_page(tab))
    qb_window_stop(tab);
}

void on_win_close_window(qb_window *tab)
{
  gtk_window_destroy(GTK_WINDOW(tab->toplevel));
}

void on_win_next_tab(qb_window *tab)
{
  qb_window_select_relative(tab->toplevel, 1);
}

void on_win_prev_tab(qb_window *tab)
{
  qb_window_select_relative(tab->toplevel, -1);
}

void on_win_fullscreen(qb_window *tab)
{
  GtkWindow *window = GTK_WINDOW(tab->toplevel);
  if (gtk_window_is_fullscreen(window))
    gtk_window_unfullscreen(window);
  else
    gtk_window_fullscreen(window);
}

// Printing, saving and the console come with their own windows; their actions join
// this table with them. The page's input adds finding, zoom and the context menu's.
struct ActionEntry {
  const char *name;
  TabHandler handler;
};

const ActionEntry kActions[] = {
    {"focus-url", on_win_focus_url},
    {"reload", on_win_reload},
    {"hard-reload", on_win_hard_reload},
    {"stop", on_win_stop},
    {"close", qb_window_close_tab},
    {"close-window", on_win_close_window},
    {"back", qb_window_go_back},
    {"forward", qb_window_go_forward},
    {"home", qb_window_go_home},
    {"next-tab", on_win_next_tab},
    {"prev-tab", on_win_prev_tab},
    {"reopen-tab", qb_window_reopen_tab},
    {"fullscreen", on_win_fullscreen},
};

void on_action_activate(GSimpleAction *action, GVariant *, gpointer tab)
{
  auto handler = reinterpret_cast<TabHandler>(g_object_get_data(G_OBJECT(action), "qb-handler"));
  handler(static_cast<qb_window *>(tab));
}

void on_win_select_tab(GSimpleAction *, GVariant *parameter, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  qb_window_select_number(tab->toplevel, g_variant_get_int32(parameter));
}

void replace_action(GtkWidget *window, GSimpleAction *action)
{
  g_action_map_remove_action(G_ACTION_MAP(window), g_action_get_name(G_ACTION(action)));
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action));
  g_object_unref(action);
}

} // namespace

void qb_window_add_tab_action(GtkWidget *window, const char *name, void (*handler)(qb_window *tab), qb_window *tab)
{
  GSimpleAction *action = g_simple_action_new(name, nullptr);
  g_object_set_data(G_OBJECT(action), "qb-handler", reinterpret_cast<gpointer>(handler));
  g_signal_connect(action, "activate", G_CALLBACK(on_action_activate), tab);
  replace_action(window, action);
}

void qb_window_install_actions(GtkWidget *window, qb_window *tab)
{
  for (const ActionEntry &entry : kActions)
    qb_window_add_tab_action(window, entry.name, entry.handler, tab);
  qb_window_install_feature_actions(window, tab);
  GSimpleAction *select = g_simple_action_new("select-tab", G_VARIANT_TYPE_INT32);
  g_signal_connect(select, "activate", G_CALLBACK(on_win_select_tab), tab);
  replace_action(window, select);
  qb_window_install_input_actions(window, tab);
}
