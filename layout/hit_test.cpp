// Hit testing over a laid-out box tree: the box, the scroll container and the
// link under a point in page px. The walks only read the tree. Recursion depth
// follows the box tree, whose construction is depth-limited.
#include <string.h>

#include <algorithm>
#include <vector>

#include "hit_internal.h"
#include "layout_internal.h"
#include "qb_inline_text.h"

namespace qb::layout::hit {

Rect padding_box(const qb_box *b)
{
  return {b->x + b->margin[QB_SIDE_LEFT] + b->border[QB_SIDE_LEFT],
          b->y + b->margin[QB_SIDE_TOP] + b->border[QB_SIDE_TOP],
          b->padding[QB_SIDE_LEFT] + b->width + b->padding[QB_SIDE_RIGHT],
          b->padding[QB_SIDE_TOP] + b->height + b->padding[QB_SIDE_BOTTOM]};
}

Rect border_box(const qb_box *b)
{
  return {b->x + b->margin[QB_SIDE_LEFT], b->y + b->margin[QB_SIDE_TOP], b->width + hedges(b), b->height + vedges(b)};
}

Rect margin_box(const qb_box *b)
{
  return {b->x, b->y, margin_box_width(b), margin_box_height(b)};
}

bool excluded(const qb_style *style)
{
  return keyword_is(style, QB_CSS_PROP_POINTER_EVENTS, "none") || keyword_is(style, QB_CSS_PROP_VISIBILITY, "hidden") ||
         keyword_is(style, QB_CSS_PROP_VISIBILITY, "collapse");
}

bool is_float(const qb_box *box)
{
  return floats_as_box(box->style);
}

bool clipped_away(const qb_box *box, double x, double y)
{
  return qb_box_clips_overflow(box) && !padding_box(box).holds(x, y);
}

} // namespace qb::layout::hit

using namespace qb::layout::hit;

namespace {

// Blocks and captions answer over their margin box, so the gaps of collapsed
// margins still belong to a box, and over all their border box, which a negative
// margin puts partly outside the margin box; every other kind over its border box.
Rect own_rect(const qb_box *box)
{
  Rect b = border_box(box);
  if (box->kind != QB_BOX_BLOCK && box->kind != QB_BOX_CAPTION)
    return b;
  Rect m = margin_box(box);
  double left = std::min(b.x, m.x), top = std::min(b.y, m.y);
  return {left, top, std::max(b.x + b.w, m.x + m.w) - left, std::max(b.y + b.h, m.y + m.h) - top};
}

bool has_links(const qb_box *box)
{
  return box->kind == QB_BOX_INLINE && box->links && box->links->len > 0;
}

// The link whose byte range holds the text position under the point; beside
// the box only text moved there by relative inline elements counts.
qb_box_link *link_at(qb_box *box, double x, double y, bool inside)
{
  int byte = 0;
  if (inside ? !qb_paint_inline_xy_to_byte(box, &byte, x - box->x, y - box->y)
             : !qb_paint_inline_moved_byte_at(box, &byte, x - box->x, y - box->y))
    return nullptr;
  for (guint i = 0; i < box->links->len; i++) {
    qb_box_link &link = g_array_index(box->links, qb_box_link, i);
    if (link.start <= guint64(byte) && guint64(byte) < link.start + link.length)
      return &link;
  }
  return nullptr;
}

qb_box *hit_placed(qb_box *box, double x, double y, double *local_x, double *local_y);

// The atomic inlines of an inline box (images, canvases, inline blocks) are drawn
// where their placeholders stand in its text, each child relative to that place: the
// point is moved there, and the last child painted that holds it answers.
qb_box *hit_atomic_items(qb_box *box, double x, double y, double *local_x, double *local_y)
{
  if (box->kind != QB_BOX_INLINE || !box->items || !box->items->len || !border_box(box).holds(x, y))
    return nullptr;
  std::vector<double> origins(2 * box->items->len);
  if (!qb_paint_inline_item_origins(box, origins.data()))
    return nullptr;
  qb_box *found = nullptr;
  for (guint i = 0; i < box->items->len; i++)
    if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
      if (!qb_box_is_lifted(child)) // a positioned item answers as a layer of its stacking context
        if (qb_box *hit = hit_placed(child, x - origins[2 * i], y - origins[2 * i + 1], local_x, local_y))
          found = hit;
  return found;
}

// The box under the point and the point in that box's coordinates (scroll offsets
// and atomic inline places taken off on the way down).
qb_box *hit_placed(qb_box *box, double x, double y, double *local_x, double *local_y)
{
  if (!box)
    return nullptr;
  double ax = 0, ay = 0;
  qb_box *found = hit_atomic_items(box, x, y, &ax, &ay);
  if (!found && !clipped_away(box, x, y))
    found = last_hit_of_children<qb_box>(box, x, y, [&](qb_box *child, double px, double py) {
      double cx = 0, cy = 0;
      qb_box *hit = hit_placed(child, px, py, &cx, &cy);
      if (hit) {
        ax = cx;
        ay = cy;
      }
      return hit;
    });
  if (found) {
    *local_x = ax;
    *local_y = ay;
    return found;
  }
  if (excluded(box->style) || !box->node || !own_rect(box).holds(x, y))
    return nullptr;
  *local_x = x;
  *local_y = y;
  return box;
}

// The innermost inline element whose text holds the byte and takes the pointer: of the
// element runs holding it the one starting last, of those the shortest, and of runs
// over the same text the first (an element's run follows those of the elements in it).
const qb_box_style_run *element_in_text(const qb_box *box, guint64 byte)
{
  const qb_box_style_run *inner = nullptr;
  for (guint i = 0; i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    bool element = run.kind == QB_RUN_ELEMENT || run.kind == QB_RUN_POSITIONED;
    if (!element || !run.element || byte < run.start || byte >= run.start + run.length || excluded(run.style))
      continue;
    if (!inner || run.start > inner->start || (run.start == inner->start && run.length < inner->length))
      inner = &run;
  }
  return inner;
}

// The box under the point and, when the point is on a glyph of an inline element in
// its text, that element's run.
qb_box *hit_with_run(qb_box *root, double x, double y, const qb_box_style_run **run)
{
  *run = nullptr;
  double local_x = 0, local_y = 0;
  qb_box *box = hit_placed(root, x, y, &local_x, &local_y);
  if (!box)
    return nullptr;
  // The box's inline children hold its text, placed in its scrolled content.
  double px = local_x + box->scroll_x, py = local_y + box->scroll_y;
  for (qb_box *c = box->first_child; c && !*run; c = c->next_sibling) {
    if (c->kind != QB_BOX_INLINE || !c->runs || !Rect{c->x, c->y, c->width, c->height}.holds(px, py))
      continue;
    int byte = 0;
    if (qb_paint_inline_char_at(c, &byte, px - c->x, py - c->y))
      *run = element_in_text(c, guint64(byte));
  }
  return box;
}

} // namespace

qb_node *qb_box_hit_element(qb_box *root, double x, double y)
{
  return qb_box_hit_element_at(root, x, y, nullptr, nullptr);
}

qb_node *qb_box_hit_element_at(qb_box *root, double x, double y, qb_box **box_out, const qb_style **style)
{
  const qb_box_style_run *run = nullptr;
  qb_box *box = hit_with_run(root, x, y, &run);
  if (box_out)
    *box_out = box;
  if (style)
    *style = run && run->style ? run->style : box ? box->style : nullptr;
  if (run)
    return run->element;
  return box && box->node && box->node->kind == QB_NODE_ELEMENT ? box->node : nullptr;
}

qb_box *qb_box_hit_test(qb_box *box, double x, double y)
{
  double local_x, local_y;
  return hit_placed(box, x, y, &local_x, &local_y);
}

qb_box *qb_box_hit_test_local(qb_box *box, double x, double y, double *local_x, double *local_y)
{
  return hit_placed(box, x, y, local_x, local_y);
}

qb_box *qb_box_hit_scrollable(qb_box *box, double x, double y)
{
  if (!box || clipped_away(box, x, y))
    return nullptr;
  for (qb_box *c = box->first_child; c; c = c->next_sibling)
    if (!qb_box_out_of_reach(c, y + box->scroll_y, y + box->scroll_y))
      if (qb_box *found = qb_box_hit_scrollable(c, x + box->scroll_x, y + box->scroll_y))
        return found;
  bool can_scroll = box->scroll_container && (box->max_scroll_x > 0 || box->max_scroll_y > 0);
  return can_scroll && padding_box(box).holds(x, y) ? box : nullptr;
}

qb_box_link *qb_box_hit_link_range(qb_box *box, double x, double y)
{
  if (!box)
    return nullptr;
  if (!excluded(box->style) && has_links(box)) {
    bool inside = Rect{box->x, box->y, box->width, box->height}.holds(x, y);
    qb_box_link *link = link_at(box, x, y, inside);
    if (inside || link)
      return link;
  }
  if (clipped_away(box, x, y))
    return nullptr;
  return last_hit_of_children<qb_box_link>(box, x, y, qb_box_hit_link_range);
}

const char *qb_box_hit_link(qb_box *box, double x, double y)
{
  qb_box_link *link = qb_box_hit_link_range(box, x, y);
  return link ? link->href : nullptr;
}
