// Relayout of the headless page and the periods in which the page's other events
// (fetch completions, image loads) run.
#include "headless.h"

#include "qb_engine.h"
#include "qb_layout.h"

#include <cstdio>

namespace {

constexpr guint kFrameTickMs = 16;

gboolean headless_quit_loop(gpointer loop)
{
  g_main_loop_quit(static_cast<GMainLoop *>(loop));
  return G_SOURCE_REMOVE;
}

// Every 16 ms of a period: animated images and animations advance and the page's frame
// runs (image events, animation-frame callbacks). Nothing is painted.
gboolean headless_frame_tick(gpointer data)
{
  auto *page = static_cast<qb_headless_page *>(data);
  gint64 now = g_get_monotonic_time();
  if (page->images && qb_image_cache_tick(page->images, now))
    page->frames_changed = true;
  qb_anim_tick(page->anim, now);
  qb_js_run_animation_frame(page->js);
  return G_SOURCE_CONTINUE;
}

} // namespace

void headless_relayout(qb_headless_page *page)
{
  if (g_getenv("QB_ANIM_DEBUG"))
    fputs("[anim] headless_relayout\n", stderr);
  // The script host lets go of the old tree and styles before they are freed.
  qb_js_set_layout_root(page->js, nullptr);
  qb_js_set_style_table(page->js, nullptr);
  // The new layout shows every change made so far.
  if (page->js)
    qb_js_consume_mutated(page->js);
  // Only the first layout can find the early cascade still current; later ones restyle
  // what the scripts' attribute changes reach, when that is all they changed.
  GHashTable *early = page->early_styles_current && !page->box_root ? page->style_table : nullptr;
  page->early_styles_current = false;
  GPtrArray *changed = g_ptr_array_new();
  if (!page->styled_sheets)
    page->styled_sheets = qb_engine_sheet_list_new();
  // Focus changes what :focus matches, outside the scripts' attribute changes.
  bool attributes_only =
      qb_js_take_restyle(page->js, changed) && !page->focused && !page->styled_focus && !page->host_changed;
  page->styled_focus = page->focused;
  page->host_changed = false;
  qb_engine_restyle restyle{page->style_table, attributes_only ? changed : nullptr, page->styled_sheets};
  qb_box_free(page->box_root);
  page->box_root = nullptr;
  page->arrivals = 0;
  page->lines_unmeasured = (page->text_output || page->lines_deferred) && !page->geometry_read;
  qb_layout_set_without_lines(page->lines_unmeasured);
  GHashTable *previous = page->style_table;
  page->style_table =
      qb_engine_relayout(page->document, page->base_url, page->layout_width, page->images, page->anim, page->js,
                         page->viewport_height, page->sheet_cache, page->focused, page->caret_start, page->caret_end,
                         &page->box_root, page->fonts, early, &restyle);
  if (previous && previous != early)
    g_hash_table_destroy(previous);
  g_ptr_array_unref(changed);
  qb_js_set_style_table(page->js, page->style_table);
  qb_js_set_layout_root(page->js, page->box_root);
}

bool headless_relayout_if_changed(qb_headless_page *page)
{
  if (page->arrivals == 0 && page->box_root)
    return false;
  headless_relayout(page);
  return true;
}

void headless_period(qb_headless_page *page, int ms)
{
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  // The quit source removes itself when it ends the loop.
  g_timeout_add(static_cast<guint>(ms), headless_quit_loop, loop);
  guint tick = g_timeout_add(kFrameTickMs, headless_frame_tick, page);
  g_main_loop_run(loop);
  g_source_remove(tick);
  g_main_loop_unref(loop);
}

gint64 headless_profile(const char *phase, gint64 start_us)
{
  gint64 now = g_get_monotonic_time();
  static const bool enabled = g_getenv("QB_PROFILE") != nullptr;
  if (enabled)
    fprintf(stderr, "[profile] headless.%s=%.1fms\n", phase, static_cast<double>(now - start_us) / 1000.0);
  return now;
}
