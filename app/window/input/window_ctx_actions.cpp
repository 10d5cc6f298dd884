// The context menu's actions: each acts on what lay under the pointer when the menu
// opened (kept in the tab), or on the focused control for the editing entries.
#include "window_input.h"

#include "qb_app.h"
#include "qb_bookmarks.h"
#include "qb_media.h"
#include "qb_pages.h"

#include <algorithm>

namespace {

// Acts on a resolved URL; a URL that does not resolve opens nothing.
// The page's link or image, resolved; a local file only from a local page.
template <class Act> void with_resolved(qb_window *tab, const char *raw, Act &&act)
{
  // A missing link or image gives a null url, which skips the action; g_free accepts null. The url
  // is freed once act returns, so act must not keep the pointer.
  char *url = raw ? qb_resolve_url(tab, raw) : nullptr;
  if (url && qb_net_page_may_open(qb_window_current_url(tab), url))
    act(url);
  g_free(url);
}

// Copies the resolved URL, or the raw text when it does not resolve.
void copy_url(qb_window *tab, const char *raw)
{
  if (!raw)
    return;
  char *url = qb_resolve_url(tab, raw);
  // The text points into either url or raw, so url is freed only after the clipboard and the
  // status line have used it. A raw "a.html" that does not resolve is copied as "a.html".
  const char *text = url ? url : raw;
  qb_window_copy_text(tab, text);
  qb_window_set_status(tab, "Copied %s", text);
  g_free(url);
}

// The tab is added first and its result is then made the active one, so the user lands on the new
// page. Without a toplevel there is no window to add to and nothing happens.
void open_in_new_tab(qb_window *tab, const char *url)
{
  if (!tab->toplevel)
    return;
  GtkApplication *application = gtk_window_get_application(GTK_WINDOW(tab->toplevel));
  qb_browser_set_active(tab->toplevel, qb_browser_add_tab(tab->toplevel, application, url));
}

// The load gets the resolved string owned by with_resolved, not the one kept in the tab, so it
// does not depend on the stored target staying in place.
void on_open_link(qb_window *tab)
{
  with_resolved(tab, tab->ctx_link_url, [&](const char *url) { qb_window_load_url(tab, url, QB_LOAD_NEW); });
}

void on_open_link_new_tab(qb_window *tab)
{
  with_resolved(tab, tab->ctx_link_url, [&](const char *url) { open_in_new_tab(tab, url); });
}

// The new window joins the application that owns this one, which is why a toplevel is needed.
void on_open_link_new_window(qb_window *tab)
{
  with_resolved(tab, tab->ctx_link_url, [&](const char *url) {
    if (tab->toplevel)
      qb_spawn_window(gtk_window_get_application(GTK_WINDOW(tab->toplevel)), url);
  });
}

void on_copy_link(qb_window *tab)
{
  copy_url(tab, tab->ctx_link_url);
}

// A toggle: choosing the entry again on the same link removes the bookmark. The lookup, the
// removal and the addition use the same resolved address, so a relative link is found again in its
// full form. The address also serves as the title.
void on_bookmark_link(qb_window *tab)
{
  qb_bookmarks *bookmarks = qb_app_bookmarks();
  if (!tab->ctx_link_url || !bookmarks)
    return;
  char *url = qb_resolve_url(tab, tab->ctx_link_url);
  const char *link = url ? url : tab->ctx_link_url;
  if (qb_bookmarks_contains(bookmarks, link)) {
    qb_bookmarks_remove(bookmarks, link);
    qb_window_set_status(tab, "Removed bookmark %s", link);
  } else {
    qb_bookmarks_add(bookmarks, link, link);
    qb_window_set_status(tab, "Bookmarked %s", link);
  }
  g_free(url);
}

void on_open_image(qb_window *tab)
{
  with_resolved(tab, tab->ctx_image_url, [&](const char *url) { qb_window_load_url(tab, url, QB_LOAD_NEW); });
}

void on_open_image_new_tab(qb_window *tab)
{
  with_resolved(tab, tab->ctx_image_url, [&](const char *url) { open_in_new_tab(tab, url); });
}

void on_copy_image_address(qb_window *tab)
{
  copy_url(tab, tab->ctx_image_url);
}

// The stored address and its two flags were filled together when the menu opened and are passed on
// as a set. The status line changes only if the launch reports success. The escaped bytes are the
// UTF-8 form of an ellipsis.
void on_open_media(qb_window *tab)
{
  if (tab->ctx_media_url &&
      qb_media_launch_external(tab->toplevel, tab->ctx_media_url, tab->ctx_media_is_video, tab->ctx_media_is_page))
    qb_window_set_status(tab, "Opening %s in external player\xE2\x80\xA6", tab->ctx_media_is_video ? "video" : "audio");
}

void on_copy_media_address(qb_window *tab)
{
  if (!tab->ctx_media_url)
    return;
  qb_window_copy_text(tab, tab->ctx_media_url);
  qb_window_set_status(tab, "Copied %s", tab->ctx_media_url);
}

// Copies the text gathered when the menu opened, so a selection that changes afterwards makes no
// difference. The status counts characters, not bytes: "né" is 3 bytes but is reported as 2.
void on_copy_selection(qb_window *tab)
{
  const char *text = tab->ctx_selection_text;
  if (!text || !*text)
    return;
  qb_window_copy_text(tab, text);
  qb_window_set_status(tab, "Copied %ld characters", g_utf8_strlen(text, -1));
}

// The results open in a new tab, so the page with the selection stays as it is. The search address
// is allocated for this call and freed here.
void on_search_selection(qb_window *tab)
{
  if (!tab->ctx_selection_text || !*tab->ctx_selection_text)
    return;
  char *url = qb_window_search_url(tab->ctx_selection_text);
  open_in_new_tab(tab, url);
  g_free(url);
}

void on_copy_url(qb_window *tab)
{
  if (const char *url = qb_window_current_url(tab)) {
    qb_window_copy_text(tab, url);
    qb_window_set_status(tab, "Copied %s", url);
  }
}

// Switches to the source from whatever other mode is set, and from the source back to the rendered
// page. The mode must change before the render call. Without document bytes there is no source to
// show.
void on_view_source(qb_window *tab)
{
  if (!tab->doc_bytes)
    return;
  tab->view_mode = tab->view_mode == QB_VIEW_SOURCE ? QB_VIEW_RENDERED : QB_VIEW_SOURCE;
  qb_window_render(tab);
}

void on_home(qb_window *tab)
{
  const char *home = qb_app_home_url();
  if (home && *home)
    qb_window_load_url(tab, home, QB_LOAD_NEW);
}

// The editing entries: keys of the focused control, as if typed.
void edit_with(qb_window *tab, guint keyval)
{
  // The focus is checked again because the control may have gone while the menu was open. The
  // Control modifier makes the key a shortcut: x cuts rather than typing an x.
  if (qb_window_focus_valid(tab))
    qb_window_edit_key(tab, keyval, GDK_CONTROL_MASK);
}

void on_cut(qb_window *tab)
{
  edit_with(tab, GDK_KEY_x);
}

void on_copy_field(qb_window *tab)
{
  edit_with(tab, GDK_KEY_c);
}

// Pasting goes through the focused control's key handling, like the other editing entries, rather
// than calling qb_window_paste directly.
void on_paste(qb_window *tab)
{
  edit_with(tab, GDK_KEY_v);
}

void on_select_all(qb_window *tab)
{
  edit_with(tab, GDK_KEY_a);
}

// One row of the table below: an action name and the function it runs. The handler is a plain
// function pointer, so its only context is the tab; what to act on comes from the tab's stored
// targets or its focus.
struct CtxAction {
  const char *name;
  void (*handler)(qb_window *tab);
};

// "ctx-bookmark-page" is one of the feature actions, with its accelerator.
constexpr CtxAction kCtxActions[] = {
    {"ctx-open-link", on_open_link},
    {"ctx-open-link-new-tab", on_open_link_new_tab},
    {"ctx-open-link-new-window", on_open_link_new_window},
    {"ctx-copy-link", on_copy_link},
    {"ctx-bookmark-link", on_bookmark_link},
    {"ctx-open-image", on_open_image},
    {"ctx-open-image-new-tab", on_open_image_new_tab},
    {"ctx-copy-image-address", on_copy_image_address},
    {"ctx-open-media", on_open_media},
    {"ctx-copy-media-address", on_copy_media_address},
    {"ctx-copy-selection", on_copy_selection},
    {"ctx-search-selection", on_search_selection},
    {"ctx-copy-url", on_copy_url},
    {"ctx-view-source", on_view_source},
    {"ctx-home", on_home},
    {"ctx-cut", on_cut},
    {"ctx-copy-field", on_copy_field},
    {"ctx-paste", on_paste},
    {"ctx-select-all", on_select_all},
};

} // namespace

// The actions are added to the toplevel and given this tab, so the toplevel must be set before
// this runs; otherwise none are added. A new entry needs only a handler and a row in the table.
void qb_install_ctx_actions(qb_window *tab)
{
  if (!tab->toplevel)
    return;
  for (const CtxAction &action : kCtxActions)
    qb_window_add_tab_action(tab->toplevel, action.name, action.handler, tab);
}

// The menu actions find their window through the tab, while the find and zoom actions use the
// window passed in.
void qb_window_install_input_actions(GtkWidget *window, qb_window *tab)
{
  qb_install_ctx_actions(tab);
  qb_window_install_find_actions(window, tab);
  qb_window_install_zoom_actions(window, tab);
}
