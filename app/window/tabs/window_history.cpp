// The tab's history list: owned URL strings, oldest first, and the index of the
// current entry (-1 exactly when the list is empty), and where the view was on each.
#include "window/window_internal.h"

#include <cmath>

void qb_history_add(GPtrArray *history, int *index, const char *url, bool skip_same)
{
  guint keep = static_cast<guint>(*index + 1);
  if (history->len > keep)
    g_ptr_array_remove_range(history, keep, history->len - keep);
  if (skip_same && *index >= 0 && g_strcmp0(static_cast<const char *>(history->pdata[*index]), url) == 0)
    return;
  g_ptr_array_add(history, g_strdup(url));
  *index = static_cast<int>(history->len) - 1;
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
  qb_history_add(tab->history, &tab->history_index, url, skip_same);
  if (tab->entry_scroll && tab->entry_scroll->len > static_cast<guint>(tab->history_index))
    g_array_set_size(tab->entry_scroll, static_cast<guint>(tab->history_index));
}

void qb_window_leave_entry(qb_window *tab)
{
  if (!tab->vadjustment || tab->history_index < 0)
    return;
  if (!tab->entry_scroll)
    tab->entry_scroll = g_array_new(FALSE, FALSE, sizeof(double));
  auto index = static_cast<guint>(tab->history_index);
  while (tab->entry_scroll->len <= index) {
    double unknown = NAN;
    g_array_append_val(tab->entry_scroll, unknown);
  }
  g_array_index(tab->entry_scroll, double, index) = gtk_adjustment_get_value(tab->vadjustment);
}

bool qb_window_return_to_entry(qb_window *tab)
{
  auto index = static_cast<guint>(tab->history_index);
  if (!tab->vadjustment || tab->history_index < 0 || !tab->entry_scroll || index >= tab->entry_scroll->len)
    return false;
  double y = g_array_index(tab->entry_scroll, double, index);
  if (std::isnan(y))
    return false;
  gtk_adjustment_set_value(tab->vadjustment, y);
  return true;
}
