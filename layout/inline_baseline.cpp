// Where an atomic inline meets the baseline of its line: the baseline of its
// last line box (CSS 2.2 § 10.8.1), or its bottom margin edge when it has none
// or clips its overflow.
#include "inline_shape.h"
#include "layout_internal.h"
#include "qb_inline_text.h"

namespace qb::layout {

namespace {

// The last line's baseline of an inline box, below the box's top; < 0: none.
double inline_last_baseline(const qb_box *box)
{
  PangoLayout *layout = box->text && *box->text ? measured_layout(box) : nullptr;
  if (!layout)
    return -1;
  PangoLayoutIter *it = pango_layout_get_iter(layout);
  while (pango_layout_iter_next_line(it)) {
  }
  double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
  pango_layout_iter_free(it);
  return qb_paint_inline_y_offset_for_layout(box, layout) + baseline;
}

bool has_own_baseline(const qb_box *box)
{
  return box->kind == QB_BOX_BLOCK && !qb_box_clips_overflow(box);
}

// The page y of the last line box's baseline inside the box; < 0: none. Atomic
// inlines inside count through their line's layout, so they are not walked again.
double last_baseline_y(const qb_box *box, int depth)
{
  if (box->kind == QB_BOX_INLINE) {
    double b = inline_last_baseline(box);
    return b < 0 ? -1 : box->y + b;
  }
  if (depth > kMaxTreeDepth || !has_own_baseline(box))
    return -1;
  double found = -1;
  for (const qb_box *c = box->first_child; c; c = c->next_sibling)
    if (double y = last_baseline_y(c, depth + 1); y >= 0)
      found = y;
  return found;
}

} // namespace

double qb_layout_atomic_baseline(const qb_box *box)
{
  if (!has_own_baseline(box))
    return margin_box_height(box);
  double y = last_baseline_y(box, 0);
  return y < 0 ? margin_box_height(box) : y - box->y;
}

} // namespace qb::layout
