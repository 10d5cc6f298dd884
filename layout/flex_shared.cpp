// Helpers shared by row flex and grid layout: gaps, content distribution and
// the container's definite height.
#include <string.h>

#include "flex_grid.h"

namespace qb::layout {

// Turns style values into the pixel numbers that row flex and grid place items with, and lays out
// or shifts the items themselves. Results go back through return values, reference parameters or
// the item. With 90 free and three items, space-between gives start 0 and extra 45, space-evenly
// gives 22.5 for both, and an unlisted keyword leaves both 0.
void distribute_content(const char *keyword, double free, size_t n, bool right_is_end, double &start, double &extra)
{
  start = extra = 0;
  if (!keyword || n == 0)
    return;
  if (!strcmp(keyword, "flex-end") || !strcmp(keyword, "end") || (right_is_end && !strcmp(keyword, "right"))) {
    start = free;
  } else if (!strcmp(keyword, "center")) {
    start = free / 2;
  } else if (!strcmp(keyword, "space-between")) {
    extra = n >= 2 ? free / double(n - 1) : 0;
  } else if (!strcmp(keyword, "space-around")) {
    extra = free / double(n);
    start = extra / 2;
  } else if (!strcmp(keyword, "space-evenly")) {
    extra = free / double(n + 1);
    start = extra;
  }
}

void lay_out_or_move(qb_box *item, const qb_style *child_style, double width, double x, double y, ItemLayout &last)
{
  // The record in last must describe this item's latest layout: at an equal width only the
  // position can differ, so the subtree is shifted by the difference instead of being laid out
  // again.
  if (last.width == width) {
    qb_layout_translate_subtree(item, x - last.x, y - last.y);
  } else {
    item->x = x;
    item->y = y;
    qb_layout_box(item, child_style, width);
  }
  last = {width, x, y};
}

double main_axis_gap(const qb_style *s, double width)
{
  const qb_css_value *g = value_of(s, QB_CSS_PROP_COLUMN_GAP);
  // A column-gap that is missing or not a length falls through to gap.
  if (!g || g->kind != QB_CSS_VALUE_LENGTH)
    g = value_of(s, QB_CSS_PROP_GAP);
  if (!g || g->kind != QB_CSS_VALUE_LENGTH)
    return 0;
  if (g->length.unit == QB_CSS_UNIT_PERCENT)
    return width > 0 ? width * g->length.number / 100 : 0;
  return g->length.number;
}

double cross_axis_gap(const qb_style *s)
{
  const qb_css_value *rg = value_of(s, QB_CSS_PROP_ROW_GAP);
  // A negative row-gap is passed over too, and gap decides.
  if (rg && rg->kind == QB_CSS_VALUE_LENGTH && rg->length.number >= 0)
    return rg->length.number;
  const qb_css_value *g = value_of(s, QB_CSS_PROP_GAP);
  return g && g->kind == QB_CSS_VALUE_LENGTH ? g->length.number : 0;
}

double definite_content_height(const qb_box *box, double W)
{
  if (box == context().offsets_box)
    return context().offsets_height;
  const qb_css_value *hv = value_of(box->style, QB_CSS_PROP_HEIGHT);
  if (!is_length_or_calc(hv))
    return qb_layout_ratio_height(box->style, W);
  double h = qb_layout_value_px(hv, W, -1);
  // A border-box height includes the vertical edges, so they come off to leave the content height.
  if (keyword_is(box->style, QB_CSS_PROP_BOX_SIZING, "border-box"))
    h -= vedges(box);
  return h;
}

} // namespace qb::layout
