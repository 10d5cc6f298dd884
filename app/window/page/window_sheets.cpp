// A tab's style sheets: fetched asynchronously (named early in the page text, met by
// the layout's link walk, or imported by a sheet that arrived), kept by URL for the
// document, and collected for each layout from what has arrived. Every URL asked for
// has an entry in the cache at once (empty until its body arrives, and for a failed,
// blocked or mismatched sheet), so collecting never waits for the network.
#include "qb_css_media.h"
#include "qb_debug_log.h"
#include "qb_engine.h"
#include "qb_security.h"
#include "qb_url.h"
#include "qb_text.h"
#include "window/window_internal.h"

#include <cstring>
#include <deque>

namespace {

// Imports nested deeper than this are not followed (as the engine's collection does).
constexpr int kMaxImportDepth = 8;

struct SheetJob {
  guint32 tab_id;
  guint32 document_serial;
  char *url;
  char *integrity;
  int depth;
};

void sheet_job_free(SheetJob *job)
{
  g_free(job->url);
  g_free(job->integrity);
  g_free(job);
}

void ensure_containers(qb_window *tab)
{
  if (!tab->sheet_cache)
    tab->sheet_cache = qb_engine_sheet_cache_new();
  if (!tab->sheets_requested)
    tab->sheets_requested = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  if (!tab->sheet_loader)
    tab->sheet_loader = qb_subresource_loader_new(qb_window_current_url(tab), 0);
}

void store_body(qb_window *tab, const char *url, const guint8 *data, gsize length)
{
  g_hash_table_replace(tab->sheet_cache, g_strdup(url), g_bytes_new(data, length));
}

void on_sheet_fetched(qb_response *response, const GError *error, gpointer data);

// Asks for one sheet once per document; a blocked one is remembered as empty.
void request_sheet(qb_window *tab, const char *url, const char *integrity, int depth)
{
  ensure_containers(tab);
  if (g_hash_table_contains(tab->sheets_requested, url))
    return;
  g_hash_table_add(tab->sheets_requested, g_strdup(url));
  store_body(tab, url, nullptr, 0);
  if (qb_window_subresource_allowed(tab, url, QB_CSP_STYLE_SRC, "stylesheet"))
    return;
  auto *job = g_new0(SheetJob, 1);
  *job = {tab->id, tab->document_serial, g_strdup(url), g_strdup(integrity), depth};
  tab->sheets_pending += 1;
  qb_subresource_loader_fetch(tab->sheet_loader, url, on_sheet_fetched, job);
}

// The imports of a sheet's text, asked for ahead of the layout that needs them.
void request_imports(qb_window *tab, qb_css_stylesheet *sheet, const char *base, int depth)
{
  for (guint i = 0; depth < kMaxImportDepth && sheet && sheet->imports && i < sheet->imports->len; i++) {
    const auto &entry = g_array_index(sheet->imports, qb_css_import, i);
    if (!entry.url || !*entry.url || !qb_css_media_query_matches(entry.media))
      continue;
    if (char *url = qb_url_resolve(base, entry.url)) {
      request_sheet(tab, url, nullptr, depth + 1);
      g_free(url);
    }
  }
}

// The body of a finished fetch, or NULL after the console line that says why not.
const GByteArray *usable_body(qb_window *tab, const SheetJob *job, const qb_response *response, const GError *error)
{
  if (!response) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      qb_window_console_append(tab, "[error] stylesheet: %s \xE2\x80\x94 %s", job->url,
                               error && error->message ? error->message : "fetch failed");
    return nullptr;
  }
  if (response->error) {
    qb_window_console_append(tab, "[error] stylesheet: %s \xE2\x80\x94 %s", job->url, response->error);
    return nullptr;
  }
  if (response->status > 399) {
    qb_window_console_append(tab, "[error] stylesheet: %s \xE2\x80\x94 HTTP %ld", job->url,
                             static_cast<long>(response->status));
    return nullptr;
  }
  const GByteArray *body = response->body;
  if (!body || body->len == 0)
    return nullptr;
  if (!qb_security_sri_check(job->integrity, body->data, body->len)) {
    qb_window_console_append(tab, "SRI mismatch: stylesheet %s (integrity=\"%s\")", job->url, job->integrity);
    return nullptr;
  }
  return body;
}

void on_sheet_fetched(qb_response *response, const GError *error, gpointer data)
{
  auto *job = static_cast<SheetJob *>(data);
  qb_window *tab = qb_window_for_id(job->tab_id);
  // A sheet of a document that has gone since is dropped whole.
  if (tab && tab->document_serial == job->document_serial) {
    tab->sheets_pending = MAX(0, tab->sheets_pending - 1);
    if (const GByteArray *body = usable_body(tab, job, response, error)) {
      store_body(tab, job->url, body->data, body->len);
      qb_css_stylesheet *sheet =
          qb_css_stylesheet_parse(reinterpret_cast<const char *>(body->data), static_cast<gssize>(body->len));
      request_imports(tab, sheet, job->url, job->depth);
      if (sheet)
        qb_css_stylesheet_free(sheet);
      qb_window_drop_layout(tab);
    }
    if (tab->sheets_pending == 0)
      tab->first_paint_done = 1;
    qb_window_queue_draw(tab);
  }
  qb_response_free(response);
  sheet_job_free(job);
}

bool is_separator(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

void request_link(qb_window *tab, const char *href, const char *integrity)
{
  if (char *url = qb_resolve_url(tab, href)) {
    request_sheet(tab, url, integrity, 0);
    g_free(url);
  }
}

void request_style_element_imports(qb_window *tab, qb_node *style)
{
  char *text = qb_node_collect_text(style);
  char *lower = text ? g_ascii_strdown(text, -1) : nullptr;
  bool imports = lower && strstr(lower, "@import");
  g_free(lower);
  g_free(text);
  if (!imports)
    return;
  qb_css_stylesheet *sheet = qb_css_stylesheet_from_style_element(style);
  char *base = qb_window_document_base(tab);
  request_imports(tab, sheet, base, 0);
  g_free(base);
  if (sheet)
    qb_css_stylesheet_free(sheet);
}

// A link that names a sheet for the current media, else false.
bool is_sheet_link(qb_node *node)
{
  const char *href = qb_element_get_attr(node, "href");
  return href && *href && qb_rel_is_stylesheet(qb_element_get_attr(node, "rel")) &&
         qb_css_media_query_matches(qb_element_get_attr(node, "media"));
}

bool names_policy(const char *attrs, const char *close)
{
  char *equiv = qb_raw_html_attr_value(attrs, close, "http-equiv");
  bool policy = equiv && g_ascii_strcasecmp(equiv, "Content-Security-Policy") == 0;
  g_free(equiv);
  return policy;
}

} // namespace

void qb_window_scan_early_stylesheets(qb_window *tab, const char *text, gsize length)
{
  ensure_containers(tab);
  const char *end = text + length;
  for (const char *p = static_cast<const char *>(memchr(text, '<', length)); p;
       p = static_cast<const char *>(memchr(p + 1, '<', static_cast<size_t>(end - p - 1)))) {
    if (end - p < 6 || !is_separator(p[5]))
      continue;
    bool link = g_ascii_strncasecmp(p, "<link", 5) == 0;
    if (!link && g_ascii_strncasecmp(p, "<meta", 5) != 0)
      continue;
    const char *close = static_cast<const char *>(memchr(p + 5, '>', static_cast<size_t>(end - p - 5)));
    if (!close)
      return;
    // The sheets after a policy of the page's own are left to the parsed document,
    // where the policy is known whole.
    if (!link) {
      if (names_policy(p + 5, close))
        return;
      p = close;
      continue;
    }
    char *rel = qb_raw_html_attr_value(p + 5, close, "rel");
    char *href = qb_raw_html_attr_value(p + 5, close, "href");
    char *integrity = qb_raw_html_attr_value(p + 5, close, "integrity");
    if (href && *href && qb_rel_is_stylesheet(rel))
      request_link(tab, href, integrity);
    g_free(rel);
    g_free(href);
    g_free(integrity);
    p = close;
    if (p + 1 >= end)
      return;
  }
}

void qb_window_fetch_linked_stylesheets(qb_window *tab)
{
  if (!tab->dom)
    return;
  ensure_containers(tab);
  std::deque<qb_node *> queue{tab->dom};
  while (!queue.empty()) {
    qb_node *node = queue.front();
    queue.pop_front();
    if (qb_node_is_element_named(node, "noscript"))
      continue;
    if (qb_node_is_element_named(node, "link") && is_sheet_link(node)) {
      request_link(tab, qb_element_get_attr(node, "href"), qb_element_get_attr(node, "integrity"));
      continue;
    }
    if (qb_node_is_element_named(node, "style"))
      request_style_element_imports(tab, node);
    for (qb_node *child = node->first_child; child; child = child->next_sibling)
      queue.push_back(child);
  }
}

void qb_window_collect_stylesheets(qb_window *tab, GPtrArray *sheets)
{
  ensure_containers(tab);
  char *base = qb_window_document_base(tab);
  qb_engine_collect_stylesheets(tab->dom, base, sheets, tab->sheet_cache);
  g_free(base);
}

std::optional<std::span<qb_css_stylesheet *>> qb_window_current_layout_sheets(const qb_window *tab)
{
  if (!tab->box_root || !tab->style_table || !tab->layout_sheets || tab->needs_relayout || tab->relayout_timer)
    return std::nullopt;
  return std::span(reinterpret_cast<qb_css_stylesheet **>(tab->layout_sheets->pdata), tab->layout_sheets->len);
}

void qb_window_drop_stylesheets(qb_window *tab)
{
  tab->document_serial += 1;
  // Completions still to come carry the cancelled error and an old document serial.
  g_clear_pointer(&tab->sheet_loader, qb_subresource_loader_free);
  if (tab->sheet_cache)
    g_hash_table_remove_all(tab->sheet_cache);
  if (tab->sheets_requested)
    g_hash_table_remove_all(tab->sheets_requested);
  tab->sheets_pending = 0;
}
