// What names a tab: its label and icon in the strip, the window title while it is the
// active tab, the drawing area's accessible label, and the favicon.
#include "qb_config.h"
#include "qb_js.h"
#include "qb_url.h"
#include "window/window_internal.h"

#include <initializer_list>
#include <cstring>

namespace {

// Works out the texts and icon that identify a tab and puts them on its widgets. A title change
// reported by the page is deferred to an idle callback, which refreshes the strip label, then the
// window title and the accessible label. The favicon comes from the page's head or a fallback
// address, and its callback sets favicon_set, which stops the label update from putting a stock
// icon back. Scrolling to a pending fragment is handled here too, and may take several calls.
constexpr int kLabelChars = 40;
constexpr int kFaviconPixels = 14;
constexpr const char *kProduct = "Quillembrook";

// The callers own the returned string and free it.
char *document_title(qb_window *tab)
{
  return qb_window_current_title(tab);
}

const char *named_icon(const char *url)
{
  if (g_str_has_prefix(url, "about:"))
    return "quillembrook";
  if (g_str_has_prefix(url, "file:"))
    return "folder-symbolic";
  return "web-browser-symbolic";
}

// Compares whole words without regard to case, so "shortcut icon" matches while "mask-icon" does
// not. Repeated spaces give empty tokens, which match nothing.
bool has_icon_token(const char *rel)
{
  bool found = false;
  char **tokens = g_strsplit_set(rel, " \t\n\r\f", -1);
  for (char **t = tokens; *t && !found; t++)
    for (const char *word : {"icon", "shortcut", "apple-touch-icon", "apple-touch-icon-precomposed"})
      found = found || g_ascii_strcasecmp(*t, word) == 0;
  g_strfreev(tokens);
  return found;
}

// The icon a page names in its head, resolved; NULL when it names none.
char *linked_icon(qb_window *tab)
{
  qb_node *head = qb_node_find_first_element(tab->dom, "head");
  // Looks at direct children of the head only, and the first fitting link wins.
  for (qb_node *child = head ? head->first_child : nullptr; child; child = child->next_sibling) {
    if (child->kind != QB_NODE_ELEMENT || !child->name || g_ascii_strcasecmp(child->name, "link") != 0)
      continue;
    const char *rel = qb_element_get_attr(child, "rel");
    const char *href = qb_element_get_attr(child, "href");
    if (rel && href && *href && has_icon_token(rel))
      return qb_resolve_url(tab, href);
  }
  return nullptr;
}

// Leaves the present icon alone when the load failed or the texture has no area, so favicon_set
// stays clear and the stock icon remains in use.
void on_favicon_loaded(qb_image_entry *entry, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (!tab->tab_icon || !entry || !entry->loaded || !entry->texture)
    return;
  if (qb_texture_get_width(entry->texture) <= 0 || qb_texture_get_height(entry->texture) <= 0)
    return;
  gtk_image_set_from_paintable(GTK_IMAGE(tab->tab_icon), GDK_PAINTABLE(entry->texture));
  gtk_image_set_pixel_size(GTK_IMAGE(tab->tab_icon), kFaviconPixels);
  tab->favicon_set = 1;
}

// Carries the tab's id instead of its pointer, so a tab closed in the meantime is not found and
// nothing happens.
gboolean on_title_idle(gpointer id)
{
  if (qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(id))) {
    tab->title_update = 0;
    qb_window_update_title(tab);
  }
  return G_SOURCE_REMOVE;
}

// NB: not at once: the page may change its title while a frame is drawn, when GTK
// allows no widget changes.
void on_page_title(void *data)
{
  auto *tab = static_cast<qb_window *>(data);
  // Several changes before the idle callback share one update; it reads the title when it runs, so
  // the latest one is shown.
  if (!tab->title_update)
    tab->title_update = qb_window_after_frame(on_title_idle, GUINT_TO_POINTER(tab->id));
}

} // namespace

void qb_window_wire_title(qb_window *tab)
{
  qb_js_set_title_cb(tab->js, on_page_title, tab);
}

bool qb_window_is_active(qb_window *tab)
{
  return tab && tab->toplevel && qb_browser_active_tab(tab->toplevel) == tab;
}

// A background tab leaves the window title untouched. A null title shows the product name alone.
void qb_window_set_toplevel_title(qb_window *tab, const char *title)
{
  if (qb_window_is_active(tab) && GTK_IS_WINDOW(tab->toplevel))
    gtk_window_set_title(GTK_WINDOW(tab->toplevel), title ? title : kProduct);
}

void qb_window_update_tab_label(qb_window *tab)
{
  if (!tab || !tab->tab_label)
    return;
  char *title = document_title(tab);
  const char *url = qb_window_current_url(tab);
  if (!url)
    url = tab->restore_url; // a restored tab is named by the page it will load
  const char *text = title && *title ? title : url && *url ? url : "New Tab";
  // g_utf8_strncpy needs valid UTF-8, and a page title or address may not be.
  char *valid = g_utf8_make_valid(text, -1);
  // Room for 40 characters of up to 4 bytes each and the terminator, 161 bytes in all.
  char cut[4 * kLabelChars + 1];
  g_utf8_strncpy(cut, valid, kLabelChars);
  gtk_label_set_text(GTK_LABEL(tab->tab_label), cut);
  g_free(valid);
  g_free(title);
  if (!tab->favicon_set && tab->tab_icon)
    gtk_image_set_from_icon_name(GTK_IMAGE(tab->tab_icon), named_icon(url ? url : ""));
}

void qb_window_update_title(qb_window *tab)
{
  if (!tab)
    return;
  qb_window_update_tab_label(tab);
  // An error page gets a fixed window title, whatever title the document has.
  if (tab->error_page) {
    qb_window_set_toplevel_title(tab, "Error \xE2\x80\x94 Quillembrook");
    return;
  }
  char *raw = document_title(tab);
  std::string title = qb_window_collapse_title(raw);
  g_free(raw);
  if (title.empty()) {
    qb_window_set_toplevel_title(tab, nullptr);
    return;
  }
  // A title of "News" becomes "News — Quillembrook" for the window and "Web page: News" for the
  // drawing area's accessible label.
  char *full = g_strdup_printf("%s \xE2\x80\x94 %s", title.c_str(), kProduct);
  qb_window_set_toplevel_title(tab, full);
  g_free(full);
  if (tab->drawing_area) {
    char *label = g_strdup_printf("Web page: %s", title.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(tab->drawing_area), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
    g_free(label);
  }
}

void qb_window_request_favicon(qb_window *tab)
{
  const qb_config *config = qb_config_get();
  const char *page = qb_window_current_url(tab);
  // A missing config counts as images enabled. Once an icon is set, further calls do nothing.
  if (!tab->image_cache || !tab->tab_icon || tab->favicon_set || (config && !config->images_enabled) || !page)
    return;
  if (g_str_has_prefix(page, "about:") || g_str_has_prefix(page, "file:") || g_str_has_prefix(page, "data:"))
    return;
  char *url = linked_icon(tab);
  // A page that names no icon falls back to favicon.ico at the root of its origin; this applies to
  // HTTP and HTTPS pages only.
  if (!url && qb_url_is_http_or_https(page)) {
    char *origin = qb_url_origin_from(page);
    url = origin ? g_strdup_printf("%s/favicon.ico", origin) : nullptr;
    g_free(origin);
  }
  if (url && qb_url_is_http_or_https(url) && !qb_window_subresource_allowed(tab, url, QB_CSP_IMG_SRC, "favicon"))
    qb_image_cache_get(tab->image_cache, url, page, on_favicon_loaded, tab);
  g_free(url);
}

// The fragment stays pending on the early returns, so a later call can try again, and is cleared
// once the view has moved. Otherwise a later range change would pull the reader back to it.
void qb_window_scroll_to_fragment(qb_window *tab)
{
  if (!tab->fragment || !tab->vadjustment)
    return;
  // An empty fragment and "top" in any case both mean the start of the page.
  if (*tab->fragment && g_ascii_strcasecmp(tab->fragment, "top") != 0) {
    qb_box *box = tab->box_root ? qb_box_find_by_id_or_name(tab->box_root, tab->fragment) : nullptr;
    if (!box)
      return;
    double upper = gtk_adjustment_get_upper(tab->vadjustment);
    double limit = upper - gtk_adjustment_get_page_size(tab->vadjustment);
    int height = -1;
    if (tab->drawing_area)
      gtk_widget_get_size_request(tab->drawing_area, nullptr, &height);
    // A page laid out just now is not sized yet: the view scrolls once its range has
    // grown to the page (the adjustment's "changed" comes back here).
    if (box->y > limit && upper < height)
      return;
    // With a range of 2000 and a view of 600 the limit is 1400, so a box at 1700 scrolls to 1400.
    // A page shorter than the view gives a limit of 0 or less, which MAX turns into 0.
    gtk_adjustment_set_value(tab->vadjustment, MAX(0.0, MIN(box->y, limit)));
  } else {
    gtk_adjustment_set_value(tab->vadjustment, 0);
  }
  g_clear_pointer(&tab->fragment, g_free);
}
