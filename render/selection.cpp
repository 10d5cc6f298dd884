// The text selection of a tab: anchor and focus as inline box and byte
// offset, set from points, collected as text, measured and highlighted.
#include <pango/pangocairo.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "paint_internal.h"
#include "qb_inline_text.h"
#include "qb_layout.h"
#include "text_paint_internal.h"

using namespace qb::paint;

namespace {

// Keeps a selection as two ends, each a box and a byte offset into its text, in the order the user
// made them. Points become such ends through point_to_position. for_each_part sorts the ends into
// tree order and cuts the range into one byte range per box; copying, measuring and highlighting
// all go through it, so they cover the same boxes. The selection holds plain pointers into the box
// tree, so it must be cleared or set anew before those boxes are freed.
bool has_text(const qb_box *b)
{
  return b && b->kind == QB_BOX_INLINE && b->text && *b->text;
}
// Hit testing needs a box with an area, while selecting all and measuring ask just for text.
bool qualifies(const qb_box *b)
{
  return has_text(b) && b->width > 0 && b->height > 0;
}
gsize text_len(const qb_box *b)
{
  return b && b->text ? strlen(b->text) : 0;
}

// visit returns true to end the walk and false to go on.
void walk(qb_box *root, const std::function<bool(qb_box *)> &visit)
{
  walk_pre_order(root, visit);
}

// The deepest qualifying box under the point: children before their parent.
qb_box *box_under(qb_box *box, double x, double y)
{
  for (qb_box *c = box->first_child; c; c = c->next_sibling)
    if (qb_box *found = box_under(c, x, y))
      return found;
  // Edges count on both sides, so a point on the border between two siblings goes to the earlier
  // one.
  if (qualifies(box) && x >= box->x && x <= box->x + box->width && y >= box->y && y <= box->y + box->height)
    return box;
  return nullptr;
}

qb_box *nearest_box(qb_box *root, double x, double y)
{
  qb_box *best = nullptr;
  double best_d = 1e18;
  walk(root, [&](qb_box *b) {
    if (!qualifies(b))
      return false;
    // Measures to the box's centre, not its edge. The square is enough for comparing, and a tie
    // keeps the earlier box.
    double dx = x - (b->x + b->width / 2), dy = y - (b->y + b->height / 2), d = dx * dx + dy * dy;
    if (d < best_d) {
      best_d = d;
      best = b;
    }
    return false;
  });
  return best;
}

bool point_to_position(qb_box *root, double x, double y, qb_box **out_box, gsize *out_offset)
{
  if (!root)
    return false;
  qb_box *box = box_under(root, x, y);
  if (!box)
    box = nearest_box(root, x, y);
  if (!box)
    return false;
  int byte = 0;
  // A point matched by nearest_box lies outside the box, so it is pulled to the edge: x 500
  // against a box from 100 to 300 becomes 200 within the box.
  qb_paint_inline_xy_to_byte(box, &byte, std::clamp(x - box->x, 0.0, box->width),
                             std::clamp(y - box->y, 0.0, box->height));
  *out_box = box;
  *out_offset = std::min(gsize(std::max(byte, 0)), text_len(box));
  return true;
}

struct Ordered {
  qb_box *start, *end;
  gsize start_offset, end_offset;
};

// Guards the callers of for_each_part, which reads both end boxes without checking them.
bool usable(const qb_selection *s)
{
  return s && qb_selection_has_range(s);
}

Ordered tree_order(qb_box *root, const qb_selection *s)
{
  // Within one box the offsets alone decide, so dragging from 9 back to 4 gives 4 to 9.
  if (s->anchor_box == s->focus_box)
    return {s->anchor_box, s->focus_box, std::min(s->anchor_offset, s->focus_offset),
            std::max(s->anchor_offset, s->focus_offset)};
  // Assumes a backward drag. The walk stops at whichever end it meets first, and swaps the order
  // if that is the anchor.
  Ordered o{s->focus_box, s->anchor_box, s->focus_offset, s->anchor_offset};
  walk(root, [&](qb_box *b) {
    if (b->kind != QB_BOX_INLINE)
      return false;
    if (b == s->anchor_box)
      o = {s->anchor_box, s->focus_box, s->anchor_offset, s->focus_offset};
    return b == s->anchor_box || b == s->focus_box;
  });
  return o;
}

// Calls part(box, from, to, whole_inside) for each selected part in walk order.
void for_each_part(qb_box *root, const qb_selection *s, const std::function<void(qb_box *, gsize, gsize, bool)> &part)
{
  Ordered o = tree_order(root, s);
  if (o.start == o.end) {
    // Offsets are cut to the text's present length, so a stale offset cannot read past its end.
    gsize len = text_len(o.start);
    part(o.start, std::min(o.start_offset, len), std::min(o.end_offset, len), false);
    return;
  }
  // 0 before the start box, 1 from there on. With "Hello" from 2, "big", and "world" to 3, the
  // parts are 2 to 5, 0 to 3 and 0 to 3, with a separator after the first two.
  int state = 0;
  walk(root, [&](qb_box *b) {
    if (b->kind != QB_BOX_INLINE)
      return false;
    gsize len = text_len(b);
    // A text cut where floats end is one paragraph: no line feed between its pieces.
    bool separated = !b->next_sibling || !b->next_sibling->continues;
    if (state == 0 && b == o.start) {
      part(b, std::min(o.start_offset, len), len, separated);
      state = 1;
    } else if (state == 1 && b == o.end) {
      part(b, 0, std::min(o.end_offset, len), false);
      // Ends the walk, so boxes after the end box are not visited.
      return true;
    } else if (state == 1 && len > 0) {
      part(b, 0, len, separated);
    }
    return false;
  });
}

// These defaults apply without a selection style: a translucent fill that leaves the text
// readable, so no redraw.
struct Highlight {
  qb_paint_color fill{0.2, 0.4, 0.85, 0.3};
  bool redraw = false;
  qb_paint_color text{0.1, 0.1, 0.1, 1};
};

// An inline box may have no style of its own; the nearest ancestor's is used then.
const qb_style *style_of(const qb_box *box)
{
  for (const qb_box *b = box; b; b = b->parent)
    if (b->style)
      return b->style;
  return nullptr;
}

Highlight highlight_for(const qb_box *box)
{
  Highlight h;
  const qb_style *style = style_of(box);
  const qb_style *sel = style ? style->pseudo[QB_STYLE_SLOT_SELECTION] : nullptr;
  if (!sel)
    return h;
  qb_paint_color bg, fg;
  bool has_bg = color_of(sel->values[QB_CSS_PROP_BACKGROUND_COLOR], &bg);
  bool has_fg = color_of(sel->values[QB_CSS_PROP_COLOR], &fg);
  if (has_bg) {
    h.fill = bg;
    if (has_fg) {
      h.redraw = true;
      // A selection colour always needs the glyphs drawn again, whatever the fill.
      h.text = fg;
    } else if (bg.a >= 0.999) {
      // An opaque fill would hide the text, so it is drawn again in its own colour. A fill with
      // alpha 0.5 and no text colour leaves the glyphs as they are.
      h.redraw = true;
      color_of(style->values[QB_CSS_PROP_COLOR], &h.text);
    }
  } else if (has_fg) {
    // Just a text colour was given, so the default fill stays.
    h.redraw = true;
    h.text = fg;
  }
  return h;
}

void paint_part(cairo_t *cr, qb_box *box, gsize a, gsize b)
{
  if (a >= b)
    return;
  PangoLayout *layout = qb_paint_build_inline_layout(cr, box);
  if (!layout)
    return;
  // Aligned as the painter draws it, so the highlight lies under the glyphs.
  qb_paint_apply_text_align(layout, style_of(box->parent ? box->parent : box));
  Highlight h = highlight_for(box);
  double oy = qb_paint_inline_y_offset_for_layout(box, layout);
  const LayoutLines &rows = layout_lines(layout);
  auto [first, end] = rows.in_clip(cr, box->y + oy);
  for (size_t l = first; l < end; l++) {
    const PangoLayoutLine *line = rows.lines[l];
    gsize ls = gsize(line->start_index), le = ls + gsize(line->length);
    // Cuts the part to this line: line bytes 10 to 20 and a part from 15 to 40 give 15 to 20. A
    // line outside the part gives s >= e.
    gsize s = std::max(ls, a), e = std::min(le, b);
    if (s >= e)
      continue;
    int *ranges = nullptr, n = 0;
    // Text of mixed direction can split one byte range into several stretches, so n may exceed 1.
    // The array holds n pairs in Pango units, and we free it.
    pango_layout_line_get_x_ranges(const_cast<PangoLayoutLine *>(line), int(s), int(e), &ranges, &n);
    double top = box->y + oy + rows.top[l] / double(PANGO_SCALE);
    double ht = std::max(1.0, rows.height[l] / double(PANGO_SCALE));
    for (int i = 0; i < n; i++) {
      double x0 = std::min(ranges[2 * i], ranges[2 * i + 1]) / double(PANGO_SCALE);
      // Pango units become user units here (10240 is 10), with a minimum of 1 so that a very
      // narrow stretch still shows.
      double w = std::max(1.0, std::abs(ranges[2 * i + 1] - ranges[2 * i]) / double(PANGO_SCALE));
      set_source(cr, h.fill);
      cairo_rectangle(cr, box->x + x0, top, w, ht);
      cairo_fill(cr);
      if (!h.redraw)
        continue;
      // The layout is drawn with the clip set to this rectangle, so just the glyphs inside it take
      // the new colour.
      cairo_save(cr);
      cairo_rectangle(cr, box->x + x0, top, w, ht);
      cairo_clip(cr);
      set_source(cr, h.text);
      show_layout_in_clip(cr, layout, box->x, box->y + oy);
      cairo_restore(cr);
    }
    g_free(ranges);
  }
  g_object_unref(layout);
}

} // namespace

void qb_selection_clear(qb_selection *s)
{
  if (!s)
    return;
  *s = {};
}

// A plain click sets both ends to the same position, which is active but not a range.
int qb_selection_has_range(const qb_selection *s)
{
  return s && s->active && s->anchor_box && s->focus_box &&
         (s->anchor_box != s->focus_box || s->anchor_offset != s->focus_offset);
}

int qb_selection_anchor_at(qb_selection *s, qb_box *root, double x, double y)
{
  if (!s)
    return 0;
  qb_box *box = nullptr;
  gsize offset = 0;
  if (!point_to_position(root, x, y, &box, &offset)) {
    // Pressing where no text can be found also removes the earlier selection.
    qb_selection_clear(s);
    return 0;
  }
  *s = {box, offset, box, offset, 1};
  return 1;
}

int qb_selection_extend_to(qb_selection *s, qb_box *root, double x, double y)
{
  // Extending needs an anchor from qb_selection_anchor_at or qb_selection_select_all first.
  if (!s || !s->active || !s->anchor_box)
    return 0;
  qb_box *box = nullptr;
  gsize offset = 0;
  // On failure the old focus stays, so a drag keeps what it had selected.
  if (!point_to_position(root, x, y, &box, &offset))
    return 0;
  s->focus_box = box;
  s->focus_offset = offset;
  return 1;
}

int qb_selection_select_all(qb_selection *s, qb_box *root)
{
  if (!s || !root)
    return 0;
  qb_box *first = nullptr, *last = nullptr;
  walk(root, [&](qb_box *b) {
    // Takes text boxes without an area too, which a point could not reach.
    if (!has_text(b))
      return false;
    if (!first)
      first = b;
    last = b;
    return false;
  });
  // Without text in the tree the old selection is left as it was.
  if (!first)
    return 0;
  *s = {first, 0, last, text_len(last), 1};
  return 1;
}

char *qb_selection_collect_text(qb_box *root, const qb_selection *s)
{
  if (!usable(s))
    return nullptr;
  GString *out = g_string_new(nullptr);
  for_each_part(root, s, [&](qb_box *b, gsize from, gsize to, bool separated) {
    if (to > from)
      qb_layout_append_plain_text(out, b->text + from, to - from);
    // Added even when the part is empty, so a selection starting at the end of a box still begins
    // with a line feed.
    if (separated)
      g_string_append_c(out, '\n');
  });
  // The buffer passes to the caller, who frees it with g_free.
  return g_string_free(out, FALSE);
}

int qb_selection_bounds(qb_box *root, const qb_selection *s, double *ox, double *oy, double *ow, double *oh)
{
  if (!usable(s))
    return 0;
  // Starts inside out, so the first box sets all four edges.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  bool any = false;
  for_each_part(root, s, [&](qb_box *b, gsize, gsize, bool) {
    if (!has_text(b))
      return;
    any = true;
    // Whole boxes are joined, so a box with one selected letter counts in full.
    x0 = std::min(x0, b->x);
    y0 = std::min(y0, b->y);
    x1 = std::max(x1, b->x + b->width);
    y1 = std::max(y1, b->y + b->height);
  });
  if (!any)
    return 0;
  if (ox)
    *ox = x0;
  if (oy)
    *oy = y0;
  if (ow)
    *ow = x1 - x0;
  if (oh)
    *oh = y1 - y0;
  return 1;
}

void qb_selection_paint(cairo_t *cr, qb_box *root, const qb_selection *s)
{
  if (!cr || !usable(s))
    return;
  for_each_part(root, s, [&](qb_box *b, gsize from, gsize to, bool) { paint_part(cr, b, from, to); });
}
