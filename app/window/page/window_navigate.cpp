// Navigation of a tab: address text to URL, the same-document fragment move, the
// history entry and the asynchronous page fetch tagged with the tab's id and load
// generation.
#include "qb_css.h"
#include "qb_css_match.h"
#include "qb_debug_log.h"
#include "qb_js.h"
#include "qb_mobile.h"
#include "qb_net.h"
#include "qb_pages.h"
#include "qb_url.h"
#include "qb_text.h"
#include "window/input/window_events.h"
#include "window/features/window_features.h"

#include <cstring>

namespace {

void show_in_entry(qb_window *tab, const char *url)
{
  if (!tab->url_entry)
    return;
  char *display = qb_url_to_display(url);
  gtk_editable_set_text(GTK_EDITABLE(tab->url_entry), display ? display : url);
  g_free(display);
}

gboolean on_entry_idle(gpointer id)
{
  if (qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(id))) {
    tab->entry_update = 0;
    if (const char *url = qb_window_current_url(tab))
      show_in_entry(tab, url);
    qb_window_update_nav_state(tab);
  }
  return G_SOURCE_REMOVE;
}

// The URL a navigation goes to: typed text is read as the user's words; every other
// text is the URL as written (resolved against the page when relative).
char *navigation_url(qb_window *tab, const char *text, qb_nav_initiator initiator)
{
  if (initiator == QB_NAV_USER_TYPED)
    return qb_window_url_from_input(text);
  if (!text || !*text)
    return nullptr;
  if (initiator == QB_NAV_PAGE)
    return qb_resolve_url(tab, text);
  if (char *resolved = qb_url_resolve(nullptr, text))
    return resolved;
  return g_strdup(text);
}

void replace_with(char **url, char *other)
{
  if (other) {
    g_free(*url);
    *url = other;
  }
}

// The URL without its fragment, and the fragment (NULL when there is none).
char *split_fragment(char *url, char **fragment)
{
  char *hash = strchr(url, '#');
  *fragment = hash ? g_strdup(hash + 1) : nullptr;
  if (hash)
    *hash = '\0';
  return url;
}

// The page part of a history entry (the entry itself when it has no fragment).
bool same_document(const char *entry, const char *url)
{
  if (!entry)
    return false;
  const char *hash = strchr(entry, '#');
  size_t length = hash ? static_cast<size_t>(hash - entry) : strlen(entry);
  return strlen(url) == length && strncmp(entry, url, length) == 0;
}

void move_within_document(qb_window *tab, const char *url, int mode)
{
  char *old_url = g_strdup(qb_window_current_url(tab));
  char *target = g_strconcat(url, "#", tab->fragment, nullptr);
  qb_css_set_target_fragment(*tab->fragment ? tab->fragment : nullptr);
  if (mode != QB_LOAD_HISTORY)
    qb_window_history_push(target, mode == QB_LOAD_REPLACE, tab);
  if (mode == QB_LOAD_NEW && tab->js)
    qb_js_history_fragment(tab->js, target);
  tab->needs_relayout = 1;
  // NB: at the width the page is shown at, so the first draw need not lay out again.
  qb_window_ensure_layout(tab, qb_window_page_width(tab));
  qb_window_scroll_to_fragment(tab);
  qb_window_queue_draw(tab);
  if (old_url && g_strcmp0(old_url, target) != 0)
    qb_window_script_hashchange(tab, old_url, target);
  g_free(old_url);
  g_free(target);
}

void cancel_load(qb_window *tab)
{
  if (tab->load_cancellable) {
    g_cancellable_cancel(tab->load_cancellable);
    g_clear_object(&tab->load_cancellable);
  }
}

// A form's body; a plain load has none.
struct RequestBody {
  bool post = false;
  const guint8 *bytes = nullptr;
  gsize length = 0;
  const char *content_type = nullptr;
};

void start_fetch(qb_window *tab, const char *url, const char *initiator, const RequestBody &body = {})
{
  tab->load_cancellable = g_cancellable_new();
  qb_window_set_loading(tab, 1);
  qb_window_update_nav_state(tab);
  qb_debug_log_emit(QB_DLOG_NET, "navigate", "%s%s", body.post ? "POST " : "", url);
  tab->load_generation += 1;
  auto *ticket = g_new(qb_window_load_ticket, 1);
  *ticket = {tab->id, tab->load_generation};
  // The page becomes the tab's top-level document: its own site's cookies go with it.
  const char *const navigation[] = {"X-QB-Navigation: top-level", nullptr};
  qb_net_request_async(url, initiator, body.post ? "POST" : nullptr, body.bytes, body.length, body.content_type,
                       navigation, tab->load_cancellable, qb_window_on_fetch_done, ticket);
}

// The URL a request really goes to: upgraded by the HSTS list, then the mobile rules.
char *request_url(char *url)
{
  replace_with(&url, qb_net_hsts_upgrade(url));
  replace_with(&url, qb_mobile_rewrite_url(url));
  return url;
}

} // namespace

void qb_window_load_url(qb_window *tab, const char *text, int mode)
{
  qb_window_navigate(tab, text, mode, QB_NAV_BROWSER);
}

void qb_window_navigate(qb_window *tab, const char *text, int mode, qb_nav_initiator initiator)
{
  if (!tab)
    return;
  char *url = navigation_url(tab, text, initiator);
  if (!url)
    return;
  // A page may start a load of a local file only from a local page of its own.
  qb_window_navigate_from(tab, url, mode, initiator == QB_NAV_PAGE ? qb_window_current_url(tab) : nullptr);
  g_free(url);
}

namespace {

// `shown` is the URL of the document on screen (a fragment of it moves within it).
void navigate_showing(qb_window *tab, const char *absolute_url, int mode, const char *page, const char *shown)
{
  if (!qb_net_page_may_open(page, absolute_url))
    return;
  g_clear_pointer(&tab->restore_url, g_free);
  char *initiator = g_strdup(page);
  char *url = request_url(g_strdup(absolute_url));
  g_clear_pointer(&tab->fragment, g_free);
  split_fragment(url, &tab->fragment);
  tab->return_y = NAN;
  if (tab->fragment && same_document(shown, url)) {
    move_within_document(tab, url, mode);
  } else {
    // The page left is found where it was when its entry is gone back to.
    if (mode == QB_LOAD_NEW)
      qb_window_leave_entry(tab);
    cancel_load(tab);
    int before_index = tab->history_index;
    if (mode == QB_LOAD_NEW) {
      qb_window_history_add(tab, url, true);
    } else if (mode == QB_LOAD_REPLACE) {
      qb_history_replace(tab->history, &tab->history_index, url);
      qb_window_forget_entry_scroll(tab);
    }
    tab->load_added_entry = tab->history_index != before_index;
    show_in_entry(tab, url);
    start_fetch(tab, url, initiator);
  }
  g_free(initiator);
  g_free(url);
}

} // namespace

void qb_window_navigate_from(qb_window *tab, const char *absolute_url, int mode, const char *page)
{
  char *shown = g_strdup(qb_window_current_url(tab));
  navigate_showing(tab, absolute_url, mode, page, shown);
  g_free(shown);
}

void qb_window_load_history_entry(qb_window *tab, const char *shown)
{
  char *url = g_strdup(qb_window_current_url(tab));
  if (url)
    navigate_showing(tab, url, QB_LOAD_HISTORY, nullptr, shown);
  g_free(url);
}

void qb_window_reload(qb_window *tab, int mode)
{
  // A reload always fetches: with nothing on screen to compare with, an entry that
  // names a fragment of the page shown is not taken as a move within it.
  char *url = g_strdup(qb_window_current_url(tab));
  qb_window_leave_entry(tab);
  if (url)
    navigate_showing(tab, url, mode, nullptr, nullptr);
  g_free(url);
}

bool qb_window_traverse_within_document(qb_window *tab, int delta)
{
  const char *entry = qb_window_current_url(tab);
  // While another page loads, the page's entries are no longer the tab's.
  if (!tab->js || !entry || tab->load_cancellable)
    return false;
  guint32 id = tab->id;
  char *url = g_strdup(entry);
  double before = tab->vadjustment ? gtk_adjustment_get_value(tab->vadjustment) : 0;
  bool moved = qb_js_history_traverse(tab->js, delta, url) != 0;
  // The page's listeners ran: the tab is found again, and a navigation they started
  // is left alone.
  tab = qb_window_for_id(id);
  if (moved && tab && !tab->load_cancellable) {
    show_in_entry(tab, url);
    g_clear_pointer(&tab->fragment, g_free);
    split_fragment(url, &tab->fragment);
    qb_css_set_target_fragment(tab->fragment && *tab->fragment ? tab->fragment : nullptr);
    tab->needs_relayout = 1;
    qb_window_ensure_layout(tab, qb_window_page_width(tab));
    // The view goes back to where it was on that entry, unless the page's listeners
    // scrolled it themselves.
    bool page_scrolled = tab->vadjustment && gtk_adjustment_get_value(tab->vadjustment) != before;
    if (!page_scrolled && !qb_window_return_to_entry(tab)) {
      if (tab->fragment)
        qb_window_scroll_to_fragment(tab);
      else if (tab->vadjustment)
        gtk_adjustment_set_value(tab->vadjustment, 0);
    }
    qb_window_check_mutated(tab);
    qb_window_update_nav_state(tab);
  }
  g_free(url);
  return moved;
}

void qb_window_navigate_to_fragment(qb_window *tab, const char *fragment)
{
  const char *current = qb_window_current_url(tab);
  char *base = g_strdup(current ? current : "");
  if (char *hash = strchr(base, '#'))
    *hash = '\0';
  g_free(tab->fragment);
  tab->fragment = g_strdup(fragment);
  move_within_document(tab, base, QB_LOAD_NEW);
  g_free(base);
}

void qb_window_post(qb_window *tab, const char *absolute_url, const char *page, const guint8 *body, gsize length,
                    const char *content_type)
{
  if (!qb_net_page_may_open(page, absolute_url))
    return;
  g_clear_pointer(&tab->restore_url, g_free);
  char *initiator = g_strdup(page);
  char *url = request_url(g_strdup(absolute_url));
  cancel_load(tab);
  qb_window_history_add(tab, url, false);
  tab->load_added_entry = 1;
  show_in_entry(tab, url);
  start_fetch(tab, url, initiator, {true, body, length, content_type});
  g_free(initiator);
  g_free(url);
}

void qb_window_history_push(const char *url, int replace, qb_window *tab)
{
  if (!tab || !url)
    return;
  if (replace && tab->history_index >= 0) {
    qb_history_replace(tab->history, &tab->history_index, url);
  } else {
    qb_window_leave_entry(tab);
    qb_window_history_add(tab, url, false);
  }
  // NB: after the script: it may push thousands of entries in one run, and each change
  // of the address bar's text costs the toolkit a layout of the whole URL.
  if (!tab->entry_update)
    tab->entry_update = qb_window_after_frame(on_entry_idle, GUINT_TO_POINTER(tab->id));
}

const char *qb_window_current_url(qb_window *tab)
{
  if (!tab || tab->history_index < 0 || static_cast<guint>(tab->history_index) >= tab->history->len)
    return nullptr;
  return static_cast<const char *>(tab->history->pdata[tab->history_index]);
}

char *qb_window_current_title(qb_window *tab)
{
  if (tab && tab->pdf)
    return qb_window_pdf_name(tab);
  qb_node *title = tab && tab->dom ? qb_node_find_first_element(tab->dom, "title") : nullptr;
  return title ? qb_node_collect_text(title) : nullptr;
}

char *qb_window_document_base(qb_window *tab)
{
  const char *page = qb_window_current_url(tab);
  if (!page)
    return nullptr;
  qb_node *base = tab->dom ? qb_node_find_first_element(tab->dom, "base") : nullptr;
  const char *href = base ? qb_element_get_attr(base, "href") : nullptr;
  if (href && *href) {
    char *resolved = qb_url_resolve(page, href);
    if (resolved && qb_url_is_http_or_https(resolved))
      return resolved;
    g_free(resolved);
  }
  return g_strdup(page);
}

char *qb_resolve_url(qb_window *tab, const char *url)
{
  if (!url || !*url)
    return nullptr;
  char *base = qb_window_document_base(tab);
  char *resolved = qb_url_resolve(base, url);
  g_free(base);
  return resolved;
}

char *qb_window_resolve_url_cb(const char *url, gpointer tab)
{
  return qb_resolve_url(static_cast<qb_window *>(tab), url);
}

void qb_window_on_js_navigate(const char *url, int replace, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (!tab || !url)
    return;
  // A script's navigation is the page's own: the URL as written, the page as initiator.
  qb_window_navigate(tab, url, replace ? QB_LOAD_REPLACE : QB_LOAD_NEW, QB_NAV_PAGE);
}

void qb_window_on_js_soft_nav(const char *url, int replace, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (tab && url)
    qb_window_history_push(url, replace, tab);
}
