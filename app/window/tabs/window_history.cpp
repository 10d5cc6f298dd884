// The tab's history list: owned URL strings, oldest first, and the index of the
// current entry (-1 exactly when the list is empty), and where the view was on each.
#include "window/window_internal.h"

#include "qb_js.h"

#include <algorithm>
#include <cmath>

guint qb_history_add(GPtrArray *history, int *index, const char *url, bool skip_same)
{
  guint keep = static_cast<guint>(*index + 1);
  if (history->len > keep)
    g_ptr_array_remove_range(history, keep, history->len - keep);
  if (skip_same && *index >= 0 && g_strcmp0(static_cast<const char *>(history->pdata[*index]), url) == 0)
    return 0;
  g_ptr_array_add(history, g_strdup(url));
  guint dropped = history->len > QB_HISTORY_MAX_ENTRIES ? history->len - QB_HISTORY_MAX_ENTRIES : 0;
  if (dropped)
    g_ptr_array_remove_range(history, 0, dropped);
  *index = static_cast<int>(history->len) - 1;
  return dropped;
}

void qb_history_replace(GPtrArray *history, int *index, const char *url)
{
  if (*index < 0) {
    qb_history_add(history, index, url, false);
    return;
  }
  g_free(history->pdata[*index]);
  history->pdata[*index] = g_strdup(url);
}

void qb_window_history_add(qb_window *tab, const char *url, bool skip_same)
{
  guint dropped = qb_history_add(tab->history, &tab->history_index, url, skip_same);
  if (!tab->entry_scroll)
    return;
  if (dropped)
    g_array_remove_range(tab->entry_scroll, 0, std::min(dropped, tab->entry_scroll->len));
  if (tab->entry_scroll->len > static_cast<guint>(tab->history_index))
    g_array_set_size(tab->entry_scroll, static_cast<guint>(tab->history_index));
}

namespace {

// The slot of the current entry's remembered place, made when missing.
double &entry_slot(qb_window *tab)
{
  if (!tab->entry_scroll)
    tab->entry_scroll = g_array_new(FALSE, FALSE, sizeof(double));
  auto index = static_cast<guint>(tab->history_index);
  while (tab->entry_scroll->len <= index) {
    double unknown = NAN;
    g_array_append_val(tab->entry_scroll, unknown);
  }
  return g_array_index(tab->entry_scroll, double, index);
}

double remembered_place(const qb_window *tab)
{
  auto index = static_cast<guint>(tab->history_index);
  if (tab->history_index < 0 || !tab->entry_scroll || index >= tab->entry_scroll->len)
    return NAN;
  return g_array_index(tab->entry_scroll, double, index);
}

} // namespace

void qb_window_leave_entry(qb_window *tab)
{
  // NB: while a load is in flight the current entry is not the page on screen.
  if (!tab->vadjustment || tab->history_index < 0 || tab->load_cancellable)
    return;
  entry_slot(tab) = gtk_adjustment_get_value(tab->vadjustment);
}

bool qb_window_return_to_entry(qb_window *tab)
{
  double y = remembered_place(tab);
  if (!tab->vadjustment || std::isnan(y))
    return false;
  gtk_adjustment_set_value(tab->vadjustment, y);
  return true;
}

void qb_window_forget_entry_scroll(qb_window *tab)
{
  if (tab->history_index >= 0)
    entry_slot(tab) = NAN;
}

bool qb_window_return_to_entry_on_load(qb_window *tab)
{
  tab->return_y = tab->vadjustment ? remembered_place(tab) : NAN;
  tab->return_set_y = NAN;
  if (std::isnan(tab->return_y))
    return false;
  qb_window_continue_return(tab);
  return true;
}

void qb_window_continue_return(qb_window *tab)
{
  if (std::isnan(tab->return_y) || !tab->vadjustment)
    return;
  GtkAdjustment *view = tab->vadjustment;
  if (!std::isnan(tab->return_set_y) && std::fabs(gtk_adjustment_get_value(view) - tab->return_set_y) > 0.5) {
    tab->return_y = NAN; // scrolled since by the user or the page: the view stays theirs
    return;
  }
  double limit = std::max(0.0, gtk_adjustment_get_upper(view) - gtk_adjustment_get_page_size(view));
  gtk_adjustment_set_value(view, std::min(tab->return_y, limit));
  tab->return_set_y = gtk_adjustment_get_value(view);
  if (limit >= tab->return_y)
    tab->return_y = NAN;
}
