// Geometry and traversal shared by the hit tests: box rectangles, the boxes
// that never answer themselves, and children visited in stacking order.
#pragma once

#include "qb_box.h"

namespace qb::layout::hit {

struct Rect {
  double x, y, w, h;
  bool holds(double px, double py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
};

Rect padding_box(const qb_box *b);
Rect border_box(const qb_box *b);
Rect margin_box(const qb_box *b);

// pointer-events: none, or visibility hidden or collapse: the box never
// answers itself, though its descendants may.
bool excluded(const qb_style *style);

// A clipping box hides from its children every point outside its padding box.
bool clipped_away(const qb_box *box, double x, double y);

// Calls test(child, x', y') for every child in stacking order with the point
// moved by the box's scroll offset; the last non-null answer wins, so what is
// drawn on top answers.
template <typename T, typename Test> T *last_hit_of_children(qb_box *box, double x, double y, Test &&test)
{
  x += box->scroll_x;
  y += box->scroll_y;
  T *found = nullptr;
  guint count = 0;
  qb_box **order = qb_box_positioned_children(box, &count);
  if (order) {
    for (guint i = 0; i < count; i++)
      if (T *r = test(order[i], x, y))
        found = r;
    g_free(order);
    return found;
  }
  for (qb_box *c = box->first_child; c; c = c->next_sibling)
    if (T *r = test(c, x, y))
      found = r;
  return found;
}

} // namespace qb::layout::hit
