// Geometry and traversal shared by the hit tests: box rectangles, the boxes
// that never answer themselves, and children visited in stacking order.
#pragma once

#include <vector>

#include "qb_box.h"
#include "qb_inline_text.h"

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
  GHashTable *owners = nullptr;
  // The point moves into each box on the way to the layer: by scroll offsets, and to
  // the place of each atomic inline item the layer hangs in.
  auto ask_layer = [&](qb_box *layer) {
    GPtrArray *path = qb_box_layer_path(context, layer, owners);
    double px = x + context->scroll_x, py = y + context->scroll_y;
    bool reached = path->len > 0;
    for (guint i = 0; reached && i < path->len; i++) {
      auto *b = static_cast<const qb_box *>(path->pdata[i]);
      double ox = 0, oy = 0;
      if (qb_box_is_item_root(b)) {
        reached = i > 0 && qb_paint_inline_item_origin(static_cast<const qb_box *>(path->pdata[i - 1]), b, &ox, &oy);
        px -= ox;
        py -= oy;
      }
      if (!reached || i + 1 == path->len)
        break;
      reached = !clipped_away(b, px, py);
      px += b->scroll_x;
      py += b->scroll_y;
    }
    g_ptr_array_free(path, TRUE);
    if (!reached)
      return;
    if (T *r = test(layer, px, py))
      found = r;
  };
  guint count = 0, negative = 0;
  double row = y + context->scroll_y;
  const double rows[2] = {row, row};
  qb_box **layers = qb_box_stacking_layers(context, rows, &count, &negative, &owners);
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
  if (owners)
    g_hash_table_unref(owners);
  return found;
}

} // namespace qb::layout::hit
