// The cascade and the relayout of one page outside any window.
#include "qb_anim.h"
#include "qb_debug_log.h"
#include "qb_engine.h"
#include "qb_font.h"
#include "qb_render.h"
#include "qb_style.h"

#include <algorithm>

namespace {

// The sheets of one collection, freed when it goes out of scope.
class SheetList {
public:
  SheetList(qb_node *root, const char *base_url, GHashTable *fetch_cache)
      : sheets_(g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_stylesheet_free)))
  {
    qb_engine_collect_stylesheets(root, base_url, sheets_, fetch_cache);
  }
  ~SheetList() { g_ptr_array_unref(sheets_); }
  SheetList(const SheetList &) = delete;
  SheetList &operator=(const SheetList &) = delete;

  qb_css_stylesheet **data() const { return reinterpret_cast<qb_css_stylesheet **>(sheets_->pdata); }
  guint count() const { return sheets_->len; }
  bool same_as(const GPtrArray *other) const
  {
    return other && other->len == sheets_->len &&
           std::equal(sheets_->pdata, sheets_->pdata + sheets_->len, other->pdata);
  }
  // Makes `list` hold these sheets.
  void keep_in(GPtrArray *list) const
  {
    g_ptr_array_set_size(list, 0);
    for (guint i = 0; i < sheets_->len; i++)
      g_ptr_array_add(list, qb_css_stylesheet_ref(data()[i]));
  }

private:
  GPtrArray *sheets_;
};

// The styles of the last relayout computed again where its attribute changes reach, when
// nothing else changed: the same sheets, and no web font rewrite already applied.
GHashTable *restyled(qb_node *root, const SheetList &sheets, const qb_engine_restyle *restyle)
{
  if (!restyle || !restyle->previous || !restyle->changed || !sheets.same_as(restyle->sheets) ||
      qb_font_any_web_font())
    return nullptr;
  return qb_css_compute_partial(root, sheets.data(), static_cast<int>(sheets.count()), restyle->previous,
                                reinterpret_cast<qb_node *const *>(restyle->changed->pdata), restyle->changed->len);
}

} // namespace

GPtrArray *qb_engine_sheet_list_new(void)
{
  return g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_stylesheet_free));
}

GHashTable *qb_engine_compute_cascade(qb_node *root, const char *base_url, GHashTable *fetch_cache,
                                      GPtrArray *kept_sheets)
{
  SheetList sheets(root, base_url, fetch_cache);
  if (kept_sheets)
    sheets.keep_in(kept_sheets);
  return qb_css_compute(root, sheets.data(), static_cast<int>(sheets.count()));
}

GHashTable *qb_engine_relayout(qb_node *root, const char *base_url, int layout_width, qb_image_cache *images,
                               qb_anim *anim, qb_js *js, double viewport_height, GHashTable *fetch_cache,
                               qb_node *focused, guint64 caret_start, guint64 caret_end, qb_box **out_root,
                               qb_font_doc *fonts, GHashTable *early_styles, qb_engine_restyle *restyle)
{
  SheetList sheets(root, base_url, fetch_cache);
  GHashTable *given_styles = early_styles ? early_styles : restyled(root, sheets, restyle);
  if (restyle && restyle->sheets)
    sheets.keep_in(restyle->sheets);
  qb_render_request request{};
  request.root = root;
  request.sheets = sheets.data();
  request.sheet_count = sheets.count();
  request.layout_width = layout_width;
  request.viewport_height = viewport_height > 0 ? viewport_height : 0.75 * layout_width;
  request.zoom = 1.0;
  request.images = images;
  request.base_url = base_url;
  request.anim = anim;
  request.js = js;
  request.focused = focused;
  request.caret_start = caret_start;
  request.caret_end = caret_end;
  request.fonts = fonts;
  request.styles = given_styles;
  GHashTable *styles = qb_render_relayout(&request, out_root);
  qb_debug_log_emit(QB_DLOG_RENDER, "relayout", "styles=%u vw=%d", styles ? g_hash_table_size(styles) : 0u,
                    layout_width);
  return styles;
}

void qb_engine_load_keyframes(qb_anim *anim, qb_node *root, const char *base_url, GHashTable *fetch_cache)
{
  if (!anim)
    return;
  SheetList sheets(root, base_url, fetch_cache);
  for (guint i = 0; i < sheets.count(); i++)
    qb_anim_load_from_stylesheet(anim, sheets.data()[i]);
}

void qb_engine_anim_observe(qb_anim *anim, GHashTable *styles, gint64 now)
{
  if (!anim || !styles)
    return;
  GHashTableIter it;
  gpointer element, style;
  g_hash_table_iter_init(&it, styles);
  while (g_hash_table_iter_next(&it, &element, &style))
    qb_anim_observe(anim, static_cast<qb_node *>(element), static_cast<const qb_style *>(style), now);
  qb_anim_prune(anim, styles);
}
