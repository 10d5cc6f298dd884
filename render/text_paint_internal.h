// What the inline painter's files share: where one inline box's layout is drawn.
#pragma once

#include <pango/pango.h>

#include "paint_internal.h"

namespace qb::paint {

struct TextPlacement {
  const qb_box *box;
  const qb_style *style; // the inline style (nearest ancestor's)
  PangoLayout *layout;
  double x, y;          // where the layout is drawn
  const GArray *shifts; // pieces moved by relative inline elements, or NULL
};

// Form controls inside text (text_paint_controls.cpp).
void paint_control_fields(cairo_t *cr, const TextPlacement &at);
void paint_caret(cairo_t *cr, const TextPlacement &at);
void paint_toggles(cairo_t *cr, const TextPlacement &at);
void paint_bars(cairo_t *cr, const TextPlacement &at);

} // namespace qb::paint
