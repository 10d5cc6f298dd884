// Fixed and sticky positioned boxes. The layout places fixed boxes as seen from the
// top of the page and hangs them from the root box, whatever their element's place in
// the document; a window that scrolls moves them with its view. Sticky boxes stay
// where the layout put them; the painter, or a window's view, sticks them.
#include <string.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "hit_internal.h"
#include "layout_internal.h"

using qb::layout::keyword_is;
using qb::layout::value_of;

namespace {

bool is_fixed(const qb_box *box)
{
  return keyword_is(box->style, QB_CSS_PROP_POSITION, "fixed");
}

bool is_sticky(const qb_box *box)
{
  return keyword_is(box->style, QB_CSS_PROP_POSITION, "sticky");
}

bool offset_px(const qb_style *style, int prop, double *out)
{
  const qb_css_value *v = value_of(style, prop);
  if (!v || v->kind != QB_CSS_VALUE_LENGTH ||
      (v->length.unit != QB_CSS_UNIT_PX && v->length.unit != QB_CSS_UNIT_NUMBER))
    return false;
  *out = v->length.number;
  return true;
}

// One axis of a sticky offset: `near` sticks to the view's start, `far` to its end.
double sticky_axis(const qb_style *style, int near_prop, int far_prop, double pos, double size, double view_lo,
                   double view_hi, double parent_lo, double parent_hi)
{
  double d = 0, v;
  if (offset_px(style, near_prop, &v) && view_lo + v > pos)
    d = std::min(view_lo + v - pos, std::max(0.0, parent_hi - (pos + size)));
  if (d == 0 && offset_px(style, far_prop, &v) && pos + size > view_hi - v)
    d = std::max(view_hi - v - (pos + size), std::min(0.0, parent_lo - pos));
  // A box moved to where it sticks is found there again, give or take a rounding.
  return std::abs(d) < 1e-6 ? 0 : d;
}

struct Span {
  double x1, y1, x2, y2;
};

// The part of the view a box's children are seen through, or false when they are not
// seen through the view itself (moved by a transform or a scroll, or clipped to a path).
bool view_of_children(const qb_box *box, Span &view)
{
  const qb_css_value *transform = value_of(box->style, QB_CSS_PROP_TRANSFORM);
  const char *clip_path = qb_style_keyword(box->style, QB_CSS_PROP_CLIP_PATH);
  if ((transform && transform->kind == QB_CSS_VALUE_TRANSFORM_LIST && transform->transform.count > 0) ||
      (clip_path && strcmp(clip_path, "none") != 0) || box->scroll_x != 0 || box->scroll_y != 0)
    return false;
  if (qb_box_clips_overflow(box)) {
    qb::layout::hit::Rect p = qb::layout::hit::padding_box(box);
    view = {std::max(view.x1, p.x), std::max(view.y1, p.y), std::min(view.x2, p.x + p.w), std::min(view.y2, p.y + p.h)};
  }
  return true;
}

// A sticky box back to its laid-out place, then to where it sticks in `view` (when given).
void place(qb_box *box, const Span *view)
{
  qb::layout::qb_layout_translate_subtree(box, -box->sticky_dx, -box->sticky_dy);
  box->sticky_dx = box->sticky_dy = 0;
  if (!view)
    return;
  qb_box_sticky_offset(box, view->x1, view->y1, view->x2, view->y2, &box->sticky_dx, &box->sticky_dy);
  qb::layout::qb_layout_translate_subtree(box, box->sticky_dx, box->sticky_dy);
}

} // namespace

int qb_box_has_fixed(const qb_box *root)
{
  for (const qb_box *c = root ? root->first_child : nullptr; c; c = c->next_sibling)
    if (is_fixed(c))
      return 1;
  return 0;
}

int qb_box_has_sticky(const qb_box *root)
{
  for (const qb_box *b = root; b;) {
    if (is_sticky(b))
      return 1;
    if (b->first_child) {
      b = b->first_child;
      continue;
    }
    while (b && b != root && !b->next_sibling)
      b = b->parent;
    b = b && b != root ? b->next_sibling : nullptr;
  }
  return 0;
}

void qb_box_move_fixed(qb_box *root, double dx, double dy)
{
  for (qb_box *c = root ? root->first_child : nullptr; c; c = c->next_sibling)
    if (is_fixed(c))
      qb::layout::qb_layout_translate_subtree(c, dx, dy);
}

void qb_box_sticky_offset(const qb_box *box, double x1, double y1, double x2, double y2, double *dx, double *dy)
{
  *dx = *dy = 0;
  if (!box || !is_sticky(box))
    return;
  double px = x1, py = 0, pw = x2 - x1, ph = 8.988465674311579e307;
  if (const qb_box *p = box->parent) {
    px = qb::layout::content_left(p), py = qb::layout::content_top(p);
    pw = std::max(0.0, p->width), ph = std::max(0.0, p->height);
  }
  double w = qb::layout::margin_box_width(box), h = qb::layout::margin_box_height(box);
  *dy = sticky_axis(box->style, QB_CSS_PROP_TOP, QB_CSS_PROP_BOTTOM, box->y, h, y1, y2, py, py + ph);
  *dx = sticky_axis(box->style, QB_CSS_PROP_LEFT, QB_CSS_PROP_RIGHT, box->x, w, x1, x2, px, px + pw);
}

void qb_box_place_sticky(qb_box *root, const double *view)
{
  if (!root)
    return;
  // Each box with the part of the view it is seen through; none: not seen through the
  // view (or no view), its sticky boxes go back to their laid-out places.
  std::optional<Span> whole;
  if (view)
    whole = Span{view[0], view[1], view[0] + view[2], view[1] + view[3]};
  std::vector<std::pair<qb_box *, std::optional<Span>>> stack{{root, whole}};
  while (!stack.empty()) {
    auto [box, seen] = stack.back();
    stack.pop_back();
    if (is_sticky(box))
      place(box, seen ? &*seen : nullptr);
    if (seen && !view_of_children(box, *seen))
      seen.reset();
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      stack.push_back({c, seen});
  }
}
