// The process-wide table of live tabs by id. Ids count up from 1 and are never
// reused, so a completion that carries the id of a closed tab finds nothing.
#include "window/window_internal.h"

namespace {

GHashTable *tabs_by_id = nullptr;
guint32 last_id = 0;

} // namespace

guint32 qb_window_table_add(qb_window *tab)
{
  if (!tabs_by_id)
    tabs_by_id = g_hash_table_new(g_direct_hash, g_direct_equal);
  guint32 id = ++last_id;
  g_hash_table_insert(tabs_by_id, GUINT_TO_POINTER(id), tab);
  return id;
}

void qb_window_table_remove(guint32 id)
{
  if (tabs_by_id)
    g_hash_table_remove(tabs_by_id, GUINT_TO_POINTER(id));
}

qb_window *qb_window_for_id(guint32 id)
{
  if (!id || !tabs_by_id)
    return nullptr;
  return static_cast<qb_window *>(g_hash_table_lookup(tabs_by_id, GUINT_TO_POINTER(id)));
}

void qb_window_table_free(void)
{
  g_clear_pointer(&tabs_by_id, g_hash_table_destroy);
}

qb_window *qb_window_ticket_tab(const qb_window_load_ticket &ticket)
{
  qb_window *tab = qb_window_for_id(ticket.tab_id);
  return tab && tab->load_generation == ticket.generation ? tab : nullptr;
}
