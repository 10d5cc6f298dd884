// The shaped text layout keeps on an inline box, and the checks that tell
// whether it still fits the box.
#include "inline_shape.h"

#include "inline_cache.h"

#include <string.h>

#include "qb_inline_text.h"

struct qb_inline_shape {
  PangoLayout *painted = nullptr; // lines with paint attributes and alignment
  const qb_style *style = nullptr;
  double width = 0, shift_x = 0;
  guint64 items = 0;          // sizes of the atomic inlines it was shaped with
  double container[2] = {};   // query container size (lengths in its units)
  qb::layout::LineMeasure measure{0, 1};
  struct Intrinsic {
    bool known = false;
    const qb_style *style = nullptr;
    guint64 items = 0;
    double width = 0;
  } intrinsic[2]; // max-content, min-content
};

namespace qb::layout {

namespace {

guint64 mix(guint64 h, guint64 v)
{
  return (h ^ v) * 1099511628211ull;
}

guint64 bits_of(double d)
{
  guint64 v;
  memcpy(&v, &d, sizeof v);
  return v;
}

// What the atomic inline shapes are made from: each child's margin box and style.
guint64 item_sizes_key(const qb_box *box)
{
  guint64 h = 1469598103934665603ull;
  if (!box->items)
    return h;
  for (guint i = 0; i < box->items->len; i++) {
    const qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child;
    if (!child)
      continue;
    h = mix(h, bits_of(margin_box_width(child)));
    h = mix(h, bits_of(margin_box_height(child)));
    h = mix(h, guint64(reinterpret_cast<guintptr>(child->style)));
  }
  return h;
}

qb_inline_shape &shape_of(qb_box *box)
{
  if (!box->shape)
    box->shape = new qb_inline_shape;
  return *box->shape;
}

bool fits(const qb_inline_shape *shape, const qb_box *box, const qb_style *style, double width)
{
  return shape && shape->painted && shape->style == style && shape->width == width &&
         shape->items == item_sizes_key(box);
}

} // namespace

LineMeasure measure_lines(qb_box *box, const qb_style *style, double width)
{
  if (context().without_lines)
    return {};
  qb_inline_shape &shape = shape_of(box);
  double container[2] = {qb_css_container_w(), qb_css_container_h()};
  if (fits(&shape, box, style, width) && !memcmp(container, shape.container, sizeof container))
    return shape.measure;
  if (shape.painted)
    g_object_unref(shape.painted);
  ShapedText shaped =
      shape_inline_text(prepare_inline_layout(box, style, width, &shape.shift_x, InlineMeasure::Painted), true);
  shape.painted = shaped.layout;
  shape.style = style;
  shape.width = width;
  shape.items = item_sizes_key(box);
  memcpy(shape.container, container, sizeof container);
  shape.measure = {shaped.height, shaped.lines};
  return shape.measure;
}

PangoLayout *measured_layout(const qb_box *box)
{
  return box->shape ? box->shape->painted : nullptr;
}

double measure_intrinsic(qb_box *box, const qb_style *style, InlineMeasure measure)
{
  if (context().without_lines)
    return 0;
  auto &known = shape_of(box).intrinsic[measure == InlineMeasure::MaxContent ? 0 : 1];
  guint64 items = item_sizes_key(box);
  if (known.known && known.style == style && known.items == items)
    return known.width;
  double w = shape_inline_text(prepare_inline_layout(box, style, 0, nullptr, measure), false).width;
  known = {true, style, items, w};
  return w;
}

} // namespace qb::layout

PangoLayout *qb_paint_inline_layout_kept(const qb_box *box, const qb_style *style, double *out_shift_x)
{
  if (!box || !qb::layout::fits(box->shape, box, style, box->width))
    return nullptr;
  if (out_shift_x)
    *out_shift_x = box->shape->shift_x;
  return static_cast<PangoLayout *>(g_object_ref(box->shape->painted));
}

void qb_inline_shape_free(qb_inline_shape *shape)
{
  if (!shape)
    return;
  if (shape->painted)
    g_object_unref(shape->painted);
  delete shape;
}
