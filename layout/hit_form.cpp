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
// win over text fields, atomic items over both.
struct Candidates {
  qb_node *item = nullptr;
  qb_node *button_like = nullptr;
  qb_node *text_like = nullptr;

  void take_run(const qb_box_style_run &run)
  {
    if (run.kind >= QB_RUN_BUTTON)
      button_like = run.element;
    else if (!text_like)
      text_like = run.element;
  }
  qb_node *best() const { return item ? item : button_like ? button_like : text_like; }
};

// The layout of an inline box as paint draws it, and the point in its space.
struct PlacedText {
  const qb_box *box;
  const qb_style *style;
  PangoLayout *layout;
  double x, y;   // the point relative to the drawn text
  double item_y; // the point relative to the box top (atomic items)
  const GArray *shifts; // pieces moved by relative inline elements, or NULL
};

// How far the byte at `offset` is drawn moved.
Rect moved(const PlacedText &t, guint64 offset)
{
  Rect m{};
  qb_inline_shift_at(t.shifts, offset, &m.x, &m.y);
  return m;
}

// The position rectangle of a byte of the layout, in px.
Rect pos_of(PangoLayout *layout, guint64 index)
{
  PangoRectangle r;
  pango_layout_index_to_pos(layout, int(index), &r);
  double scale = PANGO_SCALE;
  return {r.x / scale, r.y / scale, r.width / scale, r.height / scale};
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
          moved(t, item.offset).x == 0 && moved(t, item.offset).y == 0)
        c.item = item.child->node;
    }
  if (t.box->runs)
    for (guint k = 0; k < t.box->runs->len; k++) {
      const auto &run = g_array_index(t.box->runs, qb_box_style_run, k);
      // Moved controls are not where the text under the point is: the band
      // pass finds them where they are drawn.
      Rect m = moved(t, run.start);
      if (is_control_run(run) && !run_excluded(run, t.style) && run.start <= i && i < run.start + run.length &&
          m.x == 0 && m.y == 0)
        c.take_run(run);
    }
}

// A band around each control run, so a point on a control's empty area (a
// text field's blank width, a checkbox's padding) still finds it.
bool in_band(const PlacedText &t, const qb_box_style_run &run)
{
  Rect m = moved(t, run.start);
  Rect p0 = pos_of(t.layout, run.start), p1 = pos_of(t.layout, run.start + run.length - 1);
  p0.x += m.x, p0.y += m.y, p1.x += m.x;
  double top = p0.y - kBandSlackY, bottom = p0.y + p0.h + kBandSlackY;
  if (run.control_height > 0) {
    double middle = (top + bottom) / 2;
    top = middle - run.control_height / 2;
    bottom = middle + run.control_height / 2;
  }
  double width = qb_layout_control_run_width(&run, t.box->width);
  // A field takes exactly its run's room across the line, as paint draws it;
  // the smaller toggles get slack on both sides.
  double slack = width > 0 || is_field_run(run) ? 0 : kBandSlackX;
  double left = p0.x - slack;
  double right = width > 0 ? p0.x + width : p1.x + p1.w + slack;
  return t.x >= left && t.x <= right && t.y >= top && t.y <= bottom;
}

void band_pass(const PlacedText &t, Candidates &c)
{
  if (!t.box->runs)
    return;
  for (guint k = 0; k < t.box->runs->len; k++) {
    const auto &run = g_array_index(t.box->runs, qb_box_style_run, k);
    if (is_control_run(run) && run.length > 0 && !run_excluded(run, t.style) && in_band(t, run))
      c.take_run(run);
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
    Rect p = pos_of(t.layout, item.offset), m = moved(t, item.offset);
    if (qb_node *r = qb_box_hit_inline(item.child, t.style, t.x - p.x - m.x, t.item_y - p.y - m.y))
      c.item = r;
  }
}

bool has_controls_or_items(const qb_box *b)
{
  return b->kind == QB_BOX_INLINE && b->text && *b->text &&
         ((b->runs && b->runs->len > 0) || (b->items && b->items->len > 0));
}

qb_node *hit_inline_content(qb_box *box, const qb_style *style, double x, double y)
{
  double shift = 0;
  PangoLayout *layout = qb_paint_inline_layout_kept(box, style, &shift);
  if (!layout)
    layout = qb_paint_inline_layout_new(box, style, nullptr, &shift);
  if (!layout)
    return nullptr;
  double text_x = x - box->x - shift;
  GArray *shifts = qb_inline_shifts(box);
  PlacedText t{box,        style, layout, text_x, y - box->y - qb_paint_inline_y_offset_for_layout(box, layout),
               y - box->y, shifts};
  Candidates c;
  exact_pass(t, c);
  band_pass(t, c);
  item_pass(t, c);
  if (shifts)
    g_array_unref(shifts);
  g_object_unref(layout);
  return c.best();
}

} // namespace

qb_node *qb_box_hit_inline(qb_box *box, const qb_style *inherited, double x, double y)
{
  if (!box)
    return nullptr;
  const qb_style *style = box->style ? box->style : inherited;
  qb_node *own =
      is_control_element(box->node) && border_box(box).holds(x, y) && !excluded(box->style) ? box->node : nullptr;
  if (has_controls_or_items(box))
    if (qb_node *found = hit_inline_content(box, style, x, y))
      return found;
  // NB: a control's own border lies outside its padding box; it still answers.
  if (clipped_away(box, x, y))
    return own;
  qb_node *found = last_hit_of_children<qb_node>(
      box, x, y, [&](qb_box *child, double cx, double cy) { return qb_box_hit_inline(child, style, cx, cy); });
  return found ? found : own;
}

qb_node *qb_box_hit_form_dom(qb_box *box, double x, double y)
{
  return qb_box_hit_inline(box, nullptr, x, y);
}
