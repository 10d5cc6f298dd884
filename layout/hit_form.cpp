// The form control under a point. Controls inside inline text are control
// runs (and atomic inline items) of an inline box, so the test rebuilds that
// box's Pango layout exactly as paint draws it and matches the point against
// the same glyph positions the user sees.
#include <algorithm>

#include "hit_internal.h"
#include "layout_internal.h"
#include "qb_inline_text.h"

using namespace qb::layout::hit;

namespace {

// Slack beside a check box or radio run and above and below a control run
// without a known height, in px.
constexpr double kBandSlackX = 10;
constexpr double kBandSlackY = 5;
// Bytes of the U+FFFC placeholder an atomic inline stands for.
constexpr guint64 kPlaceholderBytes = 3;

// The control under the point, and where it is drawn in the point's space.
qb_node *hit_inline_at(qb_box *box, const qb_style *inherited, double x, double y, Rect *drawn);

bool is_control_element(const qb_node *node)
{
  for (const char *tag : {"button", "input", "select", "textarea"})
    if (qb_node_is_element_named(node, tag))
      return true;
  return false;
}

bool is_field_run(const qb_box_style_run &run)
{
  return run.kind == QB_RUN_FIELD || run.kind == QB_RUN_FIELD_FOCUSED || run.kind == QB_RUN_BUTTON;
}

bool is_control_run(const qb_box_style_run &run)
{
  return run.kind >= QB_RUN_FIELD && run.kind <= QB_RUN_RADIO_CHECKED && run.element;
}

// A run's own style decides, else the text style around it.
bool run_excluded(const qb_box_style_run &run, const qb_style *text_style)
{
  return excluded(run.style ? run.style : text_style);
}

// Candidates met while testing one inline box; buttons, checkboxes and radios
// win over text fields, atomic items over both. Each comes with where it is drawn,
// in the space of the text (items: of the box).
struct Candidates {
  qb_node *item = nullptr;
  qb_node *button_like = nullptr;
  qb_node *text_like = nullptr;
  Rect item_rect{}, button_rect{}, text_rect{};

  void take_run(const qb_box_style_run &run, const Rect &drawn)
  {
    if (run.kind >= QB_RUN_BUTTON) {
      button_like = run.element;
      button_rect = drawn;
    } else if (!text_like) {
      text_like = run.element;
      text_rect = drawn;
    }
  }
  qb_node *best() const { return item ? item : button_like ? button_like : text_like; }
  Rect best_rect() const { return item ? item_rect : button_like ? button_rect : text_rect; }
};

// The layout of an inline box as paint draws it, and the point in its space.
struct PlacedText {
  const qb_box *box;
  const qb_style *style;
  PangoLayout *layout;
  double x, y;   // the point relative to the drawn text
  double item_y; // the point relative to the box top (atomic items)
  double caller_x, caller_y; // the point as the caller gave it
  const GArray *shifts; // pieces moved by relative inline elements, or NULL
};

// A rectangle of the text's space in the caller's.
Rect in_caller(const PlacedText &t, Rect r)
{
  return {r.x + t.caller_x - t.x, r.y + t.caller_y - t.y, r.w, r.h};
}

// How far the byte at `offset` is drawn moved.
Rect moved(const PlacedText &t, guint64 offset)
{
  Rect m{};
  qb_inline_shift_at(t.shifts, offset, &m.x, &m.y);
  return m;
}

Rect px_rect(const PangoRectangle &r)
{
  double scale = PANGO_SCALE;
  return {r.x / scale, r.y / scale, r.width / scale, r.height / scale};
}

// The position rectangle of a byte of the layout, in px.
Rect pos_of(PangoLayout *layout, guint64 index)
{
  PangoRectangle r;
  pango_layout_index_to_pos(layout, int(index), &r);
  return px_rect(r);
}

// Where the box of the atomic inline at `offset` is drawn, in px.
Rect item_pos_of(PangoLayout *layout, guint64 offset)
{
  PangoRectangle r;
  int index = int(offset);
  qb_inline_item_positions(layout, &index, 1, &r);
  return px_rect(r);
}

// Where a control run is drawn (its first line), in the space of the text.
Rect run_rect(const PlacedText &t, const qb_box_style_run &run)
{
  Rect m = moved(t, run.start);
  Rect p0 = pos_of(t.layout, run.start), p1 = pos_of(t.layout, run.start + run.length - 1);
  p0.x += m.x, p0.y += m.y, p1.x += m.x;
  double top = p0.y, bottom = p0.y + p0.h;
  if (run.control_height > 0) {
    double middle = (top + bottom) / 2;
    top = middle - run.control_height / 2;
    bottom = middle + run.control_height / 2;
  }
  double width = qb_layout_control_run_width(&run, t.box->width);
  double right = width > 0 ? p0.x + width : p1.x + p1.w;
  return {p0.x, top, right - p0.x, bottom - top};
}

// The byte under the point when it lies on the text itself.
void exact_pass(const PlacedText &t, Candidates &c)
{
  int index = -1, trailing = 0;
  if (!pango_layout_xy_to_index(t.layout, int(t.x * PANGO_SCALE), int(t.y * PANGO_SCALE), &index, &trailing) ||
      index < 0)
    return;
  guint64 i = guint64(index);
  if (t.box->items)
    for (guint k = 0; k < t.box->items->len; k++) {
      const auto &item = g_array_index(t.box->items, qb_box_inline_item, k);
      if (item.child && item.offset <= i && i < item.offset + kPlaceholderBytes && is_control_element(item.child->node) &&
          moved(t, item.offset).x == 0 && moved(t, item.offset).y == 0) {
        Rect p = item_pos_of(t.layout, item.offset), own = border_box(item.child);
        c.item = item.child->node;
        c.item_rect = {own.x + t.caller_x - (t.x - p.x), own.y + t.caller_y - (t.item_y - p.y), own.w, own.h};
      }
    }
  if (t.box->runs)
    for (guint k = 0; k < t.box->runs->len; k++) {
      const auto &run = g_array_index(t.box->runs, qb_box_style_run, k);
      // Moved controls are not where the text under the point is: the band
      // pass finds them where they are drawn.
      Rect m = moved(t, run.start);
      if (is_control_run(run) && !run_excluded(run, t.style) && run.start <= i && i < run.start + run.length &&
          m.x == 0 && m.y == 0)
        c.take_run(run, in_caller(t, run_rect(t, run)));
    }
}

// A band around each control run, so a point on a control's empty area (a
// text field's blank width, a checkbox's padding) still finds it.
bool in_band(const PlacedText &t, const qb_box_style_run &run, const Rect &drawn)
{
  // A field takes exactly its run's room across the line, as paint draws it;
  // the smaller toggles get slack on both sides.
  double width = qb_layout_control_run_width(&run, t.box->width);
  double slack = width > 0 || is_field_run(run) ? 0 : kBandSlackX;
  double slack_y = run.control_height > 0 ? 0 : kBandSlackY;
  return t.x >= drawn.x - slack && t.x <= drawn.x + drawn.w + slack && t.y >= drawn.y - slack_y &&
         t.y <= drawn.y + drawn.h + slack_y;
}

void band_pass(const PlacedText &t, Candidates &c)
{
  if (!t.box->runs)
    return;
  for (guint k = 0; k < t.box->runs->len; k++) {
    const auto &run = g_array_index(t.box->runs, qb_box_style_run, k);
    if (!is_control_run(run) || run.length == 0 || run_excluded(run, t.style))
      continue;
    Rect drawn = run_rect(t, run);
    if (in_band(t, run, drawn))
      c.take_run(run, in_caller(t, drawn));
  }
}

// Atomic inline items are drawn at their placeholder, moved with the relative
// inline elements around them; their own subtree may hold controls.
void item_pass(const PlacedText &t, Candidates &c)
{
  if (!t.box->items)
    return;
  for (guint k = 0; k < t.box->items->len; k++) {
    const auto &item = g_array_index(t.box->items, qb_box_inline_item, k);
    if (!item.child)
      continue;
    Rect p = item_pos_of(t.layout, item.offset), m = moved(t, item.offset);
    double x = t.x - p.x - m.x, y = t.item_y - p.y - m.y;
    Rect drawn{};
    if (qb_node *r = hit_inline_at(item.child, t.style, x, y, &drawn)) {
      c.item = r;
      c.item_rect = {drawn.x + t.caller_x - x, drawn.y + t.caller_y - y, drawn.w, drawn.h};
    }
  }
}

bool has_controls_or_items(const qb_box *b)
{
  return b->kind == QB_BOX_INLINE && b->text && *b->text &&
         ((b->runs && b->runs->len > 0) || (b->items && b->items->len > 0));
}

qb_node *hit_inline_content(qb_box *box, const qb_style *style, double x, double y, Rect *drawn)
{
  double shift = 0;
  PangoLayout *layout = qb_paint_inline_layout_kept(box, style, &shift);
  if (!layout)
    layout = qb_paint_inline_layout_new(box, style, &shift);
  if (!layout)
    return nullptr;
  double text_x = x - box->x - shift;
  GArray *shifts = qb_inline_shifts(box);
  PlacedText t{box, style, layout, text_x, y - box->y - qb_paint_inline_y_offset_for_layout(box, layout),
               y - box->y, x,     y,      shifts};
  Candidates c;
  exact_pass(t, c);
  band_pass(t, c);
  item_pass(t, c);
  if (shifts)
    g_array_unref(shifts);
  g_object_unref(layout);
  *drawn = c.best_rect();
  return c.best();
}

qb_node *hit_inline_at(qb_box *box, const qb_style *inherited, double x, double y, Rect *drawn)
{
  if (!box || qb_box_out_of_reach(box, y, y))
    return nullptr;
  const qb_style *style = box->style ? box->style : inherited;
  qb_node *own =
      is_control_element(box->node) && border_box(box).holds(x, y) && !excluded(box->style) ? box->node : nullptr;
  if (own)
    *drawn = border_box(box);
  if (has_controls_or_items(box))
    if (qb_node *found = hit_inline_content(box, style, x, y, drawn))
      return found;
  // NB: a control's own border lies outside its padding box; it still answers.
  if (clipped_away(box, x, y))
    return own;
  Rect inner{};
  qb_node *found = last_hit_of_children<qb_node>(box, x, y, [&](qb_box *child, double cx, double cy) {
    Rect r{};
    qb_node *hit = hit_inline_at(child, style, cx, cy, &r);
    if (hit)
      inner = {r.x + x - cx, r.y + y - cy, r.w, r.h};
    return hit;
  });
  if (found)
    *drawn = inner;
  return found ? found : own;
}

} // namespace

qb_node *qb_box_hit_inline(qb_box *box, const qb_style *inherited, double x, double y)
{
  Rect drawn{};
  return hit_inline_at(box, inherited, x, y, &drawn);
}

qb_node *qb_box_hit_form_dom(qb_box *box, double x, double y)
{
  return qb_box_hit_inline(box, nullptr, x, y);
}

qb_node *qb_box_hit_form_dom_rect(qb_box *box, double x, double y, double rect[4])
{
  Rect drawn{};
  qb_node *found = hit_inline_at(box, nullptr, x, y, &drawn);
  rect[0] = drawn.x, rect[1] = drawn.y, rect[2] = drawn.w, rect[3] = drawn.h;
  return found;
}
