// The tab's history list: owned URL strings, oldest first, and the index of the
// current entry (-1 exactly when the list is empty).
#include "window/window_internal.h"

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
