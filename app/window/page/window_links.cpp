// Following links: script URLs under the page's policy, fragments of the page itself,
// mail links (left to the mail program), new windows and tabs, and ordinary loads.
#include "window_links.h"

#include "window/input/window_events.h"

#include "qb_csp.h"
#include "qb_js.h"

#include <cstring>

namespace {

constexpr const char *kProceedScheme = "qb-proceed:";
constexpr const char *kScriptScheme = "javascript:";
constexpr size_t kScriptSchemeLength = 11;

// The error page of an untrusted certificate offers to proceed to its host; only a
// click on that page itself accepts it, never a page's own navigation.
void proceed_insecurely(qb_window *tab, const char *host)
{
  if (!tab->tls_error_host || g_strcmp0(tab->tls_error_host, host) != 0)
    return;
  if (!tab->insecure_hosts)
    tab->insecure_hosts = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  g_hash_table_add(tab->insecure_hosts, g_strdup(host));
  qb_window_reload(tab, QB_LOAD_HISTORY);
}

// The text after the scheme runs as a script of the page, as written (no
// percent-decoding), unless the page's policy forbids script URLs.
void run_script_url(qb_window *tab, const char *href)
{
  if (!qb_csp_javascript_url_allowed(qb_window_page_policy(tab))) {
    g_warning("CSP blocked: javascript: URL navigation");
    return;
  }
  const char *source = href + kScriptSchemeLength;
  if (!tab->js || !*source)
    return;
  g_free(qb_js_eval_source(tab->js, source, "href"));
  qb_window_check_mutated(tab);
}

} // namespace

void qb_window_activate_link(qb_window *tab, const char *href, const char *target, GdkModifierType state)
{
  if (!href || !*href)
    return;
  if (g_str_has_prefix(href, kProceedScheme)) {
    proceed_insecurely(tab, href + strlen(kProceedScheme));
    return;
  }
  // NB: in any case, as every scheme is.
  if (g_ascii_strncasecmp(href, kScriptScheme, kScriptSchemeLength) == 0) {
    run_script_url(tab, href);
    return;
  }
  if (href[0] == '#') {
    qb_window_navigate_to_fragment(tab, href + 1);
    return;
  }
  if (g_str_has_prefix(href, "mailto:"))
    return;
  char *url = qb_resolve_url(tab, href);
  if (!url)
    return;
  if ((state & GDK_CONTROL_MASK) || g_strcmp0(target, "_blank") == 0)
    qb_window_open_from_page(tab, url, true);
  else
    qb_window_navigate_from(tab, url, QB_LOAD_NEW, qb_window_current_url(tab));
  g_free(url);
}

void qb_window_follow_link(qb_window *tab, uint64_t frame, const char *href, const char *target,
                           GdkModifierType state)
{
  char *resolved = nullptr;
  if (frame && tab->js) {
    // Control opens the link in a new window, wherever it is.
    const char *frame_target = (state & GDK_CONTROL_MASK) ? "_blank" : target;
    if (qb_js_follow_frame_link(tab->js, frame, href, frame_target, &resolved))
      return;
  }
  qb_window_activate_link(tab, resolved ? resolved : href, target, state);
  g_free(resolved);
}

void qb_window_open_from_page(qb_window *tab, const char *url, bool new_window)
{
  GtkWidget *window = tab->toplevel;
  if (!window || !url)
    return;
  char *page = g_strdup(qb_window_current_url(tab));
  if (new_window) {
    GtkApplication *application = gtk_window_get_application(GTK_WINDOW(window));
    window = qb_browser_window_new(application);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
  }
  if (qb_window *opened = qb_window_new(window)) {
    qb_window_activate(window, opened);
    qb_window_navigate_from(opened, url, QB_LOAD_NEW, page);
  }
  g_free(page);
}

int qb_window_media_target(qb_window *tab, qb_box *box, char **url, int *is_video, int *is_page)
{
  *url = nullptr;
  *is_video = *is_page = 0;
  bool video = box && qb_node_is_element_named(box->node, "video");
  if (!video && !(box && qb_node_is_element_named(box->node, "audio")))
    return 0;
  const char *source = box->media ? (video ? box->media->video_src : box->media->audio_src) : nullptr;
  char *resolved = source && *source ? qb_resolve_url(tab, source) : nullptr;
  *is_video = video;
  if (resolved && !g_str_has_prefix(resolved, "blob:") && !g_str_has_prefix(resolved, "data:")) {
    *url = resolved;
    return 1;
  }
  g_free(resolved);
  // The player resolves the page itself (a streaming site's player page).
  const char *page = qb_window_current_url(tab);
  if (!page)
    return 0;
  *url = g_strdup(page);
  *is_page = 1;
  return 1;
}
