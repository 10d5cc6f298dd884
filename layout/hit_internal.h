// Geometry and traversal shared by the hit tests: box rectangles, the boxes
// that never answer themselves, and children visited in stacking order.
#pragma once

#include <vector>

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

// A floated box: drawn over the blocks of its flow, whose lines go around it.
bool is_float(const qb_box *box);

// A clipping box hides from its children every point outside its padding box.
bool clipped_away(const qb_box *box, double x, double y);

// Calls test(box, x', y') for every box that `context` paints after its own
// content, in paint order: its lifted boxes with negative z, its children in
// tree order (lifted ones aside, floats after the others), its other lifted boxes. Each point is moved
// by the scroll offsets of the boxes on the way down, and a lifted box behind
// a clipping box that hides the point is not asked, nor a box out of reach of
// it. The last non-null answer wins, so what is drawn on top answers.
template <typename T, typename Test> T *last_hit_of_children(qb_box *context, double x, double y, Test &&test)
{
  T *found = nullptr;
  auto ask_layer = [&](qb_box *layer) {
    std::vector<qb_box *> between;
    for (qb_box *b = layer->parent; b && b != context; b = b->parent)
      between.push_back(b);
    double px = x + context->scroll_x, py = y + context->scroll_y;
    for (auto it = between.rbegin(); it != between.rend(); ++it) {
      if (clipped_away(*it, px, py))
        return;
      px += (*it)->scroll_x;
      py += (*it)->scroll_y;
    }
    if (T *r = test(layer, px, py))
      found = r;
  };
  guint count = 0, negative = 0;
  double row = y + context->scroll_y;
  qb_box **layers = qb_box_stacking_layers_between(context, row, row, &count, &negative);
  for (guint i = 0; i < negative; i++)
    ask_layer(layers[i]);
  // The floats after the blocks of the flow: a block may lie under the floats
  // beside it, and a point on a float is the float's.
  for (bool floats : {false, true})
    for (qb_box *c = context->first_child; c; c = c->next_sibling)
      if (!qb_box_is_lifted(c) && !qb_box_out_of_reach(c, row, row) && is_float(c) == floats)
        if (T *r = test(c, x + context->scroll_x, row))
          found = r;
  for (guint i = negative; i < count; i++)
    ask_layer(layers[i]);
  g_free(layers);
  return found;
}

} // namespace qb::layout::hit
