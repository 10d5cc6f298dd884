// Tab switching and closing, history moves, and the list of recently closed tabs.
#include "qb_app.h"
#include "window/window_internal.h"

namespace {

// Moves the active tab of a window, closes tabs and steps through a tab's history, and keeps a
// process-wide stack of closed addresses. Every switch ends in qb_window_activate, which shows the
// page and marks its strip button. qb_window_select adds the delayed load of a restored tab.
// Closing pushes the address, takes the tab out of the array and the widgets, and frees it before
// selecting the next one. Reopening pops the newest address into a new tab.
constexpr guint kMaxClosed = 32;

GPtrArray *closed_urls = nullptr;

// Gives -1 both for a missing array and for a tab that is not in it, so callers can test the
// result once.
int index_of(GPtrArray *tabs, qb_window *tab)
{
  guint index = 0;
  return tabs && g_ptr_array_find(tabs, tab, &index) ? static_cast<int>(index) : -1;
}

// The loop also strips the class from the active tab's button, so adding it back has to come last.
void remove_class_from_others(GPtrArray *tabs, qb_window *active)
{
  for (guint i = 0; i < tabs->len; i++) {
    auto *other = static_cast<qb_window *>(tabs->pdata[i]);
    if (other->tab_button)
      gtk_widget_remove_css_class(other->tab_button, "suggested-action");
  }
  if (active->tab_button)
    gtk_widget_add_css_class(active->tab_button, "suggested-action");
}

} // namespace

void qb_window_activate(GtkWidget *window, qb_window *tab)
{
  auto *stack = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "qb-stack"));
  if (stack && tab->page_box)
    gtk_stack_set_visible_child(GTK_STACK(stack), tab->page_box);
  // The title update below writes to the window only for the tab reported as active, so the new
  // tab is recorded first.
  g_object_set_data(G_OBJECT(window), "qb-window", tab);
  qb_window_install_actions(window, tab);
  if (GPtrArray *tabs = qb_browser_tabs(window))
    remove_class_from_others(tabs, tab);
  qb_browser_reveal_active_tab(window);
  qb_window_update_title(tab);
  qb_window_update_nav_state(tab);
}

void qb_window_select(GtkWidget *window, qb_window *tab)
{
  qb_window_activate(window, tab);
  // A tab brought back after a crash loads its page when the person turns to it.
  if (char *url = tab->restore_url) {
    // Cleared before the load starts, so that selecting the tab again does not load the address a
    // second time.
    tab->restore_url = nullptr;
    qb_window_navigate(tab, url, QB_LOAD_NEW, QB_NAV_BROWSER);
    g_free(url);
  }
}

void qb_window_close_tab(qb_window *tab)
{
  const char *url = qb_window_current_url(tab);
  if (url && *url && !g_str_has_prefix(url, "about:"))
    qb_closed_urls_push(url);
  GtkWidget *window = tab->toplevel;
  GPtrArray *tabs = qb_browser_tabs(window);
  // The last tab takes its window with it, so none of the steps below run for it.
  if (!tabs || tabs->len < 2) {
    gtk_window_destroy(GTK_WINDOW(window));
    return;
  }
  qb_window *active = qb_browser_active_tab(window);
  int position = index_of(tabs, tab);
  if (position >= 0)
    g_ptr_array_remove_index(tabs, static_cast<guint>(position));
  auto *strip = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "qb-tab-strip"));
  auto *stack = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "qb-stack"));
  qb_window_detach_widgets(tab);
  if (strip && tab->tab_button)
    gtk_box_remove(GTK_BOX(strip), tab->tab_button);
  if (stack && tab->page_box)
    gtk_stack_remove(GTK_STACK(stack), tab->page_box);
  qb_window_forget_widgets(tab);
  // A background tab leaves the active tab active; closing the active tab activates
  // its successor (the new last tab when it was last).
  qb_window *next = active;
  // The array has already shrunk here, so the old position names the right-hand neighbour. Closing
  // index 1 of 3 picks the new index 1; closing index 2 of 3 gives MIN(2, 1) = 1, the new last
  // tab.
  if (active == tab || !active) {
    guint at = position >= 0 ? MIN(static_cast<guint>(position), tabs->len - 1) : 0;
    next = static_cast<qb_window *>(tabs->pdata[at]);
  }
  // The window must not keep a pointer to the tab that is freed next.
  if (active == tab)
    g_object_set_data(G_OBJECT(window), "qb-window", nullptr);
  qb_window_free(tab);
  qb_window_select(window, next);
}

void qb_window_select_relative(GtkWidget *window, int step)
{
  GPtrArray *tabs = qb_browser_tabs(window);
  int at = index_of(tabs, qb_browser_active_tab(window));
  if (!tabs || tabs->len == 0 || at < 0)
    return;
  int count = static_cast<int>(tabs->len);
  // Adding the count keeps the sum from going negative: with 3 tabs, a step of -1 from index 0
  // gives (0 - 1 + 3) % 3 = 2. A step must not go below -count.
  qb_window_select(window, static_cast<qb_window *>(tabs->pdata[(at + step + count) % count]));
}

void qb_window_select_number(GtkWidget *window, int n)
{
  GPtrArray *tabs = qb_browser_tabs(window);
  if (!tabs || tabs->len == 0)
    return;
  guint last = tabs->len - 1;
  // Numbers above 8 mean the last tab, however many there are. Others count from 1 and are
  // clamped: with 3 tabs, 2 gives index 1, 5 gives index 2 and 0 gives index 0.
  guint at = n > 8 ? last : MIN(static_cast<guint>(MAX(n - 1, 0)), last);
  qb_window_select(window, static_cast<qb_window *>(tabs->pdata[at]));
}

namespace {

// Moves `delta` entries: within the page when the entry is one of its own, else a load.
void go_to_entry(qb_window *tab, int delta)
{
  // Copied before the index moves, because the load needs the address that was showing until now.
  char *shown = g_strdup(qb_window_current_url(tab));
  qb_window_leave_entry(tab);
  tab->history_index += delta;
  if (!qb_window_traverse_within_document(tab, delta))
    qb_window_load_history_entry(tab, shown);
  g_free(shown);
}

} // namespace

void qb_window_go_back(qb_window *tab)
{
  if (tab->history_index <= 0)
    return;
  go_to_entry(tab, -1);
}

void qb_window_go_forward(qb_window *tab)
{
  // The negative test must come first: an index of -1 cast to unsigned and increased by 1 wraps to
  // 0 and would pass as a valid position.
  if (tab->history_index < 0 || static_cast<guint>(tab->history_index) + 1 >= tab->history->len)
    return;
  go_to_entry(tab, 1);
}

void qb_window_go_home(qb_window *tab)
{
  const char *home = qb_app_home_url();
  if (home && *home)
    qb_window_load_url(tab, home, QB_LOAD_NEW);
}

void qb_window_reopen_tab(qb_window *tab)
{
  char *url = qb_closed_urls_pop();
  if (!url)
    return;
  qb_window *reopened = qb_window_new(tab->toplevel);
  if (reopened) {
    const char *target = *url ? url : qb_app_home_url();
    if (target && *target)
      qb_window_load_url(reopened, target, QB_LOAD_NEW);
    // Activated rather than selected, since the load has been started above.
    qb_window_activate(tab->toplevel, reopened);
  }
  g_free(url);
}

void qb_window_focus_url(qb_window *tab)
{
  if (!tab->url_entry)
    return;
  gtk_widget_grab_focus(tab->url_entry);
  gtk_editable_select_region(GTK_EDITABLE(tab->url_entry), 0, -1);
}

void qb_closed_urls_push(const char *url)
{
  if (!closed_urls)
    closed_urls = g_ptr_array_new_with_free_func(g_free);
  g_ptr_array_add(closed_urls, g_strdup(url));
  // The oldest address sits at index 0, so a 33rd push drops the first one.
  while (closed_urls->len > kMaxClosed)
    g_ptr_array_remove_index(closed_urls, 0);
}

char *qb_closed_urls_pop(void)
{
  if (!closed_urls || closed_urls->len == 0)
    return nullptr;
  // Stealing skips the array's free function, so the caller owns the string and must g_free it.
  return static_cast<char *>(g_ptr_array_steal_index(closed_urls, closed_urls->len - 1));
}

void qb_closed_urls_free(void)
{
  g_clear_pointer(&closed_urls, g_ptr_array_unref);
}
