// Meta refresh: a Refresh header, else the first refresh meta element of the head,
// loads its target (or the page again) after its delay, as a page-started navigation.
#include "window/window_internal.h"

namespace {

// Arms at most one timeout per tab, whose record holds the target resolved beforehand and the
// tab's id, looked up again on firing because the tab may close during the delay.
struct RefreshRecord {
  guint32 tab_id;
  char *target;
};

// GLib calls this after the timer fires and also when g_source_remove drops it early, so
// refresh_fire must not free the record.
void refresh_free(gpointer data)
{
  auto *record = static_cast<RefreshRecord *>(data);
  g_free(record->target);
  g_free(record);
}

gboolean refresh_fire(gpointer data)
{
  auto *record = static_cast<RefreshRecord *>(data);
  if (qb_window *tab = qb_window_for_id(record->tab_id)) {
    // Cleared first, since this source ends here and a later apply would pass the stale id to
    // g_source_remove.
    tab->refresh_timer = 0;
    qb_window_navigate(tab, record->target, QB_LOAD_NEW, QB_NAV_PAGE);
  }
  return G_SOURCE_REMOVE;
}

const char *meta_refresh_content(qb_node *document)
{
  qb_node *head = qb_node_find_first_element(document, "head");
  // Only direct children of the head count; a refresh with empty content is passed over.
  for (qb_node *child = head ? head->first_child : nullptr; child; child = child->next_sibling) {
    if (!qb_node_is_element_named(child, "meta"))
      continue;
    const char *equiv = qb_element_get_attr(child, "http-equiv");
    const char *content = qb_element_get_attr(child, "content");
    if (equiv && g_ascii_strcasecmp(equiv, "refresh") == 0 && content && *content)
      return content;
  }
  return nullptr;
}

} // namespace

void qb_window_apply_meta_refresh(qb_window *tab, const qb_response *response)
{
  const char *source = response && response->refresh && *response->refresh ? response->refresh
                                                                             : meta_refresh_content(tab->dom);
  int delay = 0;
  char *value = nullptr;
  if (!source || !qb_meta_refresh_parse(source, &delay, &value))
    return;
  const char *page = qb_window_current_url(tab);
  // Without a URL or a current page this is NULL, and nothing is armed.
  char *target = value ? qb_resolve_url(tab, value) : g_strdup(page);
  g_free(value);
  if (!target)
    return;
  if (tab->refresh_timer)
    g_source_remove(tab->refresh_timer);
  auto *record = g_new0(RefreshRecord, 1);
  *record = {tab->id, target};
  // Seconds become milliseconds, 5 giving 5000; even 0 waits for the main loop.
  tab->refresh_timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay) * 1000u, refresh_fire, record, refresh_free);
}
