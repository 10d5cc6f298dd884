// The script steps of a headless page: the page's script host with the headless
// callbacks (console lines on standard error as "[js] ...", the page's own navigation
// kept as the URL to follow), the early cascade that scripts see, the page's scripts
// run to its load event, and the evaluation of --eval=.
#include "headless.h"

#include "engine/console_text.h"

#include "qb_csp.h"
#include "qb_engine.h"
#include "qb_js_beacon.h"
#include "qb_pages.h"
#include "qb_url.h"

#include <cstdio>
#include <cstring>

namespace {

// The page's scripts get this long to reach their load event; network fetches have
// timeouts of their own, this bounds a page whose scripts keep it loading.
constexpr guint kScriptLoadCapMs = 30 * 1000;

// One "[js] " line per line of the message, control characters escaped, so that a
// page cannot write lines that read as the driver's own.
void headless_console_to_stderr(const char *message, void *)
{
  std::string text = qb_console_escape(message ? message : "");
  size_t start = 0;
  do {
    size_t end = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    fprintf(stderr, "[js] %.*s\n", static_cast<int>(line.size()), line.data());
    start = end == std::string::npos ? end : end + 1;
  } while (start != std::string::npos);
}

// The driver polls qb_js_consume_mutated for relayouts; the first change only tells
// that the early cascade no longer matches the tree.
void headless_on_dom_mutated(void *user_data)
{
  static_cast<qb_headless_page *>(user_data)->early_styles_current = false;
}

void headless_on_navigate(const char *url, int, void *user_data)
{
  auto *page = static_cast<qb_headless_page *>(user_data);
  if (!url || !*url)
    return;
  g_free(page->follow_url);
  page->follow_url = g_strdup(url);
}

// A script reads layout geometry: lay out now unless the tree is current.
void headless_on_layout_flush(void *user_data)
{
  auto *page = static_cast<qb_headless_page *>(user_data);
  if (!page->js)
    return;
  bool changed = qb_js_consume_mutated(page->js);
  page->geometry_read = true;
  if (page->box_root && !changed && !page->lines_unmeasured)
    return;
  headless_relayout(page);
}

gboolean mark_cap_reached(gpointer reached)
{
  *static_cast<bool *>(reached) = true;
  return G_SOURCE_REMOVE;
}

// Runs the main loop while the page is still on its way to a load (bounded). The load
// ends in one of the loop's own callbacks, so the state is looked at after every
// dispatch: the run ends as soon as the load did, not at the next poll.
void wait_while(qb_js *js, int (*loading)(qb_js *))
{
  if (!loading(js))
    return;
  bool cap_reached = false;
  guint cap = g_timeout_add(kScriptLoadCapMs, mark_cap_reached, &cap_reached);
  while (loading(js) && !cap_reached)
    g_main_context_iteration(nullptr, TRUE);
  if (!cap_reached)
    g_source_remove(cap);
}

} // namespace

void headless_script_host_new(qb_headless_page *page)
{
  page->js = qb_js_new(headless_console_to_stderr, nullptr, headless_on_dom_mutated, page, headless_on_navigate, page);
}

void headless_script_start(qb_headless_page *page, const qb_response *response)
{
  if (!page->js)
    return;
  // The early cascade: scripts may read styles before the first layout, so they wait
  // for the style sheets (as HTML has scripts wait for pending sheets). A page without
  // scripts has nobody to read them and is styled by its first layout alone.
  if (qb_node_find_first_element(page->document, "script")) {
    qb_subresource_loader_wait(page->loader);
    // The first relayout may restyle only what the scripts change from here on.
    page->styled_sheets = qb_engine_sheet_list_new();
    page->style_table =
        qb_engine_compute_cascade(page->document, page->base_url, page->sheet_cache, page->styled_sheets);
    qb_js_take_restyle(page->js, nullptr);
    page->early_styles_current = page->style_table != nullptr;
    // The animation runtime sees the styles as loaded: animations start now, and what
    // the scripts change from here on can start transitions. (Without scripts the
    // first layout is that first look.)
    qb_engine_load_keyframes(page->anim, page->document, page->base_url, page->sheet_cache);
    qb_engine_anim_observe(page->anim, page->style_table, g_get_monotonic_time());
  }
  page->csp = qb_csp_parse(response->content_security_policy);
  qb_js_set_csp(page->js, page->csp);
  qb_js_set_style_table(page->js, page->style_table);
  qb_js_set_image_cache(page->js, page->images);
  qb_js_set_layout_flush_cb(page->js, headless_on_layout_flush, page);
  qb_js_set_form_submit_cb(page->js, headless_on_form_submit, page);
  qb_js_set_subresource_loader(page->js, page->loader);
  qb_js_run_scripts_in_doc(page->js, page->document, response->final_url);
  wait_while(page->js, qb_js_document_loading);
}

void headless_wait_for_frames(qb_headless_page *page)
{
  if (page->js)
    wait_while(page->js, qb_js_frames_loading);
}

void headless_script_eval(qb_headless_page *page, const qb_headless_options *options)
{
  if (!page->js || !options->eval_source || !*options->eval_source)
    return;
  char *result = qb_js_eval_source(page->js, options->eval_source, "headless-eval");
  if (result) {
    printf("eval: %s\n", result);
    fflush(stdout);
  }
  g_free(result);
}

namespace {

char *resolved_follow_url(qb_headless_page *page, const char *page_url)
{
  char *url = page->follow_url;
  page->follow_url = nullptr;
  if (!url || strstr(url, "://"))
    return url;
  char *resolved = qb_url_resolve(page->base_url ? page->base_url : page_url, url);
  if (!resolved)
    return url;
  g_free(url);
  return resolved;
}

} // namespace

char *headless_take_follow_url(qb_headless_page *page, const char *page_url)
{
  char *url = resolved_follow_url(page, page_url);
  if (url && !qb_net_page_may_open(page_url, url)) {
    fprintf(stderr, "[headless] not followed: a web page may not open %s\n", url);
    g_clear_pointer(&url, g_free);
  }
  return url;
}

// How long the end of a run waits for the page's beacons to reach their servers.
constexpr int kBeaconWaitMs = 5000;

void headless_script_teardown(qb_headless_page *page)
{
  if (page->js) {
    qb_js_wait_for_beacons(page->js, kBeaconWaitMs);
    qb_js_set_subresource_loader(page->js, nullptr);
    qb_js_set_layout_flush_cb(page->js, nullptr, nullptr);
    qb_js_set_form_submit_cb(page->js, nullptr, nullptr);
    qb_js_set_layout_root(page->js, nullptr);
    qb_js_set_style_table(page->js, nullptr);
    qb_js_free(page->js);
    page->js = nullptr;
  }
  qb_csp_free(page->csp);
  page->csp = nullptr;
  g_free(page->follow_url);
  page->follow_url = nullptr;
}
