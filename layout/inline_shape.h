// What layout keeps of an inline box's shaped text: the painted layout of its
// last line layout, which paint draws while nothing it was made from has
// changed, and its intrinsic widths. Each text is thus shaped once per build
// and width, and not again by paint.
#pragma once

#include "layout_internal.h"

namespace qb::layout {

struct LineMeasure {
  int height; // px, as Pango gives it
  int lines;  // at least 1
};

// The lines of the box's text at `width` under `style`, shaped when the box,
// style, width, its atomic inlines' sizes or the query container changed.
LineMeasure measure_lines(qb_box *box, const qb_style *style, double width);
// The lines of the box's last measure (borrowed), NULL before any.
PangoLayout *measured_layout(const qb_box *box);
// The max-content or min-content width of the box's text, measured once per
// style and atomic inline sizes.
double measure_intrinsic(qb_box *box, const qb_style *style, InlineMeasure measure);

} // namespace qb::layout

G_BEGIN_DECLS
void qb_inline_shape_free(struct qb_inline_shape *shape);
G_END_DECLS
