// One page of a headless run: fetch, parse, style, run the page's scripts, settle, lay
// out, write the result; a page that navigates itself is followed instead.
#include "headless.h"

#include "qb_css_match.h"
#include "qb_engine.h"
#include "qb_paint.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

bool is_picture_mode(int mode)
{
  return mode == QB_DUMP_PNG || mode == QB_DUMP_PDF;
}

void write_out(const char *text, size_t length)
{
  fwrite(text, 1, length, stdout);
  fflush(stdout);
}

// The document of the response body, decoded to UTF-8 first. A body that does not
// parse (markup past the parse limits included) gives an empty document, so the run
// still writes a (blank) result.
qb_node *parse_document(const qb_response *response)
{
  const GByteArray *body = response->body;
  char *text = qb_html_decode_body(body ? reinterpret_cast<const char *>(body->data) : "", body ? body->len : 0);
  if (text && qb_html_over_parse_limits(text, -1))
    g_printerr("headless: the page's markup is past the parse limits; it shows as an empty page\n");
  qb_node *document = qb_html_parse(text ? text : "", -1);
  g_free(text);
  return document ? document : qb_node_new_document();
}

void set_viewport(qb_headless_page *page, const qb_headless_options *options)
{
  page->layout_width = options->viewport_width >= 1 ? options->viewport_width : 1000;
  page->viewport_height =
      options->viewport_height >= 1 ? options->viewport_height : 0.75 * static_cast<double>(page->layout_width);
  qb_css_set_viewport(page->layout_width, page->viewport_height);
}

// :target matches the element the page URL's fragment names.
void set_target_fragment(const char *page_url)
{
  const char *hash = strchr(page_url, '#');
  qb_css_set_target_fragment(hash && hash[1] ? hash + 1 : nullptr);
}

// A web font of the page arrived: the next layout uses it.
void headless_font_arrived(const char *, gpointer page)
{
  static_cast<qb_headless_page *>(page)->arrivals++;
}

// The result of the text, dom and layout modes on standard output.
void write_dump(qb_headless_page *page, int mode)
{
  switch (static_cast<qb_dump_mode>(mode)) {
  case QB_DUMP_TEXT:
  case QB_DUMP_LAYOUT: {
    GString *out = g_string_new(nullptr);
    if (mode == QB_DUMP_TEXT)
      qb_engine_dump_text(page->box_root, out);
    else
      qb_engine_dump_layout(page->box_root, 0, out);
    write_out(out->str, out->len);
    g_string_free(out, TRUE);
    return;
  }
  case QB_DUMP_DOM: {
    GString *out = qb_node_dump(page->document);
    if (out) {
      write_out(out->str, out->len);
      g_string_free(out, TRUE);
    }
    return;
  }
  case QB_DUMP_PNG:
  case QB_DUMP_PDF:
  case QB_DUMP_INSPECT:
    return;
  }
}

} // namespace

void headless_page_teardown(qb_headless_page *page)
{
  // The script host lets go of the loader, then the loader goes before the rest, so that
  // no fetch completion still to come writes into what goes below.
  qb_paint_set_js(nullptr);
  headless_script_teardown(page);
  qb_subresource_loader_free(page->loader);
  page->loader = nullptr;
  qb_paint_set_anim(nullptr);
  qb_anim_free(page->anim);
  page->anim = nullptr;
  qb_font_doc_free(page->fonts);
  page->fonts = nullptr;
  qb_box_free(page->box_root);
  page->box_root = nullptr;
  if (page->style_table)
    g_hash_table_destroy(page->style_table);
  page->style_table = nullptr;
  g_clear_pointer(&page->styled_sheets, g_ptr_array_unref);
  if (page->sheet_cache)
    g_hash_table_destroy(page->sheet_cache);
  page->sheet_cache = nullptr;
  qb_node_free(page->document);
  page->document = nullptr;
  qb_image_cache_free(page->images);
  page->images = nullptr;
  headless_posters_free(page);
  page->focused = nullptr;
  g_free(page->focus_value);
  page->focus_value = nullptr;
}

namespace {

// At most this many of a page's own navigations are followed; the last page is shown.
constexpr int kMaxFollowDepth = 4;

// The last page of a run is followed by the process exit, which gives its document,
// styles and boxes back faster than freeing them node by node: they hold nothing but
// memory. Sanitizer builds free them, so that leak checks still see every owner.
void leave_tree_to_exit(qb_headless_page *page)
{
#if !defined(__SANITIZE_ADDRESS__)
  qb_js_set_layout_root(page->js, nullptr);
  qb_js_set_style_table(page->js, nullptr);
  page->box_root = nullptr;
  page->style_table = nullptr;
  page->document = nullptr;
#else
  (void)page;
#endif
}

// The page's final state: laid out after a second settle period, with --eval= applied.
void settle_final_state(qb_headless_page *page, const qb_headless_options *options)
{
  headless_relayout(page);
  if (!page->js)
    return;
  // Scripts that run from here on (timers, --eval=) find the page's images loaded, as
  // a page's scripts do once its images arrived.
  if (page->images) {
    qb_engine_request_images(page->box_root, page->base_url, page->images, page->loader, &page->arrivals, 1);
    qb_subresource_loader_wait(page->loader);
  }
  if (options->settle_ms > 0) {
    headless_period(page, options->settle_ms);
    headless_relayout(page);
  }
  headless_script_eval(page, options);
  if (qb_js_consume_mutated(page->js))
    headless_relayout(page);
}

} // namespace

int qb_headless_run_page(const qb_headless_options *options, const char *page_url, int depth)
{
  bool picture_mode = is_picture_mode(options->mode);
  gint64 phase = g_get_monotonic_time();
  qb_response *response = headless_fetch_page(page_url, picture_mode);
  if (!response)
    return 1;
  phase = headless_profile("fetch", phase);

  qb_headless_page page;
  // The document is parsed on a worker thread while this one starts the page's script
  // host, which needs no document yet (the engine lives on this thread).
  std::thread parser([&page, response] { page.document = parse_document(response); });
  headless_script_host_new(&page);
  parser.join();
  phase = headless_profile("parse", phase);
  page.base_url = response->final_url ? response->final_url : page_url;
  page.text_output = options->mode == QB_DUMP_TEXT && !(options->inspect_selector && *options->inspect_selector) &&
                     !(options->inspect_at && *options->inspect_at);
  page.lines_deferred = picture_mode;
  set_viewport(&page, options);
  set_target_fragment(page_url);
  page.sheet_cache = qb_engine_sheet_cache_new();
  page.loader = qb_subresource_loader_new(page.base_url, QB_SUBRESOURCE_PAGE_BUDGET_MS);
  // The sheets load while the page's scripts are fetched and the page settles.
  qb_engine_prefetch_stylesheets(page.document, page.base_url, page.sheet_cache, page.loader);
  page.fonts = qb_font_doc_new(page.base_url, headless_font_arrived, &page);
  qb_font_doc_set_loader(page.fonts, page.loader);
  page.anim = qb_anim_new();
  if (picture_mode)
    page.images = qb_image_cache_new();
  headless_script_start(&page, response);

  if (options->settle_ms > 0)
    headless_period(&page, options->settle_ms);
  // The actions are played once: a page that moves on by itself before they ran
  // hands them to the next page, the page they navigated away from does not.
  qb_headless_options next = *options;
  if (options->act && *options->act && !page.follow_url) {
    headless_run_actions(&page, options->act);
    next.act = nullptr;
  }
  if (depth != kMaxFollowDepth) {
    if (char *follow = headless_take_follow_url(&page, page_url)) {
      fprintf(stderr, "[headless follow %s]\n", follow);
      headless_page_teardown(&page);
      qb_response_free(response);
      int status = qb_headless_run_page(&next, follow, depth + 1);
      g_free(follow);
      return status;
    }
  }
  qb_subresource_loader_wait(page.loader);
  phase = headless_profile("sheets", phase);
  settle_final_state(&page, options);
  phase = headless_profile("layout", phase);

  int status = 0;
  if (picture_mode)
    status = headless_picture_sequence(&page, options);
  else
    write_dump(&page, options->mode);
  phase = headless_profile("output", phase);
  std::string report = headless_inspection_report(&page, options);
  write_out(report.data(), report.size());

  phase = g_get_monotonic_time();
  leave_tree_to_exit(&page);
  headless_page_teardown(&page);
  qb_response_free(response);
  headless_profile("teardown", phase);
  return status;
}
