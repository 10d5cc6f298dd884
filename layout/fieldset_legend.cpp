// A fieldset's legend stands over the fieldset's top border, as wide as its
// content: its vertical middle on the border line, the fieldset's content
// starting below it.
#include <algorithm>

#include "layout_internal.h"
#include "qb_layout.h"

namespace qb::layout {

double place_fieldset_legend(qb_box *box, double bottom)
{
  qb_box *legend = const_cast<qb_box *>(qb_layout_fieldset_legend(box));
  if (!legend)
    return bottom;
  const qb_style *style = box->style;
  double fit = std::min(legend->width, qb_layout_intrinsic_max(legend, style));
  if (fit < legend->width) {
    double height = legend->height;
    qb_layout_block(legend, style, fit + hedges(legend) + legend->margin[1] + legend->margin[3]);
    legend->height = height; // what follows it was placed under this height
  }
  double top = box->border[0], pad = box->padding[0], tall = margin_box_height(legend);
  qb_layout_translate_subtree(legend, 0, -(top + pad));
  // Below the legend (or the border, when that is thicker) and the padding.
  double up = std::min(top, tall);
  for (qb_box *c = legend->next_sibling; c; c = c->next_sibling)
    qb_layout_translate_subtree(c, 0, -up);
  return bottom - up;
}

} // namespace qb::layout

const qb_box *qb_layout_fieldset_legend(const qb_box *box)
{
  using namespace qb::layout;
  if (!box || box->kind != QB_BOX_BLOCK || !tag_is(box->node, "fieldset"))
    return nullptr;
  const qb_box *first = box->first_child;
  if (!first || first->kind != QB_BOX_BLOCK || !tag_is(first->node, "legend") ||
      position_is_out_of_flow(first->style) || floats_as_box(first->style))
    return nullptr;
  return first;
}
