// Native looks of the form controls that live inside text: fields and buttons,
// the caret, check boxes and radio buttons, progress and meter bars.
#include <math.h>
#include <string.h>

#include <algorithm>

#include <initializer_list>

#include "qb_inline_text.h"
#include "qb_layout.h"
#include "text_paint_internal.h"

using namespace qb::paint;

namespace {

guint64 last_byte(const qb_box_style_run &run)
{
  return run.length > 0 ? run.start + run.length - 1 : run.start;
}

bool has_control_look(int kind)
{
  return (kind >= QB_RUN_FIELD && kind <= QB_RUN_METER) || kind == QB_RUN_CARET;
}

struct Extent {
  double left, top, right, bottom;
  double line_top, line_height;
};

Extent run_extent(const TextPlacement &at, const qb_box_style_run &run)
{
  PangoRectangle p0 = at.positions.at(run.start), p1 = at.positions.at(last_byte(run));
  double s = PANGO_SCALE, dx, dy;
  qb_inline_shift_at(at.shifts, run.start, &dx, &dy);
  double x = at.x + dx, y = at.y + dy;
  return {x + p0.x / s, y + p0.y / s, x + (p1.x + p1.width) / s, y + (p0.y + p0.height) / s, y + p0.y / s,
          p0.height / s};
}

bool is_field(int kind)
{
  return kind == QB_RUN_FIELD || kind == QB_RUN_FIELD_FOCUSED || kind == QB_RUN_BUTTON;
}

qb_paint_color accent(const qb_style *style)
{
  qb_paint_color c{0.13, 0.36, 0.8, 1};
  color_of(value_of(style, QB_CSS_PROP_ACCENT_COLOR), &c);
  return c;
}

bool box_belongs_to(const qb_box *box, const qb_node *element)
{
  return box && box->node && element && (box->node == element || box->node->parent == element);
}

// The field rectangle of a control run (left, top, right, bottom in px). Across
// the line it takes exactly the room layout reserved for the run (its leading
// and trailing no-break spaces are the field's inner padding, its filler the
// empty width), so what follows the control on the line stays outside it; hit
// testing finds the control over the same rectangle. Up and down it grows 5 px
// into the height layout gives a line with a control.
Extent field_rect(const TextPlacement &at, const qb_box_style_run &run)
{
  Extent e = run_extent(at, run);
  const qb_box *own = at.box->parent;
  if (own && own->node == run.element && qb_node_is_element_named(run.element, "textarea")) {
    // A textarea's lines sit in a box of its own: the frame is that box's border box.
    e.left = own->x + own->margin[3];
    e.top = own->y + own->margin[0];
    e.right = e.left + own->border[3] + own->padding[3] + own->width + own->padding[1] + own->border[1];
    e.bottom = e.top + own->border[0] + own->padding[0] + own->height + own->padding[2] + own->border[2];
    return e;
  }
  e.top -= 5;
  e.bottom += 5;
  double u = qb_layout_control_run_width(&run, at.box->width);
  if (u > 0) {
    e.right = e.left + u;
  } else if (run.kind != QB_RUN_BUTTON) {
    bool fills_box =
        run.start < 3 && run.start + run.length >= strlen(at.box->text) && box_belongs_to(at.box->parent, run.element);
    if (fills_box)
      e.right = std::max(e.right, at.x + at.box->width);
  }
  if (run.control_height > 0) {
    double mid = (e.top + e.bottom) / 2;
    e.top = mid - run.control_height / 2;
    e.bottom = mid + run.control_height / 2;
  }
  if (e.left > e.right)
    std::swap(e.left, e.right);
  return e;
}

void default_look(cairo_t *cr, const Extent &e, int kind)
{
  double w = e.right - e.left, h = e.bottom - e.top;
  if (kind == QB_RUN_BUTTON)
    cairo_set_source_rgb(cr, 0.902, 0.902, 0.902);
  else
    cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, e.left, e.top, w, h);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.722, 0.722, 0.722);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, e.left + 0.5, e.top + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  if (kind != QB_RUN_FIELD_FOCUSED)
    return;
  cairo_set_source_rgb(cr, 0.13, 0.36, 0.8);
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, e.left + 0.5, e.top + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
}

// An author-styled control: shadows, background colour and image, and borders with its
// own corner radii (the decoration steps of boxes, on the field rectangle).
void styled_look(cairo_t *cr, const Extent &e, const qb_box_style_run &run)
{
  Rect r{e.left, e.top, e.right - e.left, e.bottom - e.top};
  if (r.w <= 0 || r.h <= 0)
    return;
  qb_box shape{};
  shape.style = run.style;
  shape.x = r.x;
  shape.y = r.y;
  shape.width = r.w;
  shape.height = r.h;
  for (int side = 0; side < 4; side++)
    shape.border[side] = qb_css_length_or(run.style->values[QB_CSS_PROP_BORDER_TOP_WIDTH + side], 0);
  double radii[4];
  qb_paint_resolve_border_radii(run.style, radii);
  cairo_save(cr);
  paint_outer_shadows(cr, &shape, r, radii);
  qb_paint_color bg;
  if (color_of(run.style->values[QB_CSS_PROP_BACKGROUND_COLOR], &bg) && bg.a > 0) {
    set_source(cr, bg);
    qb_paint_rounded_rect_path(cr, r.x, r.y, r.w, r.h, radii);
    cairo_fill(cr);
  }
  paint_background_image(cr, run.background_entry, run.style, r, r, radii);
  paint_borders(cr, &shape, r, radii);
  cairo_restore(cr);
}

const qb_node *nearest_node(const qb_box *box)
{
  for (const qb_box *b = box; b; b = b->parent)
    if (b->node)
      return b->node;
  return nullptr;
}

// Where the caret before the character at `index` stands. The closing no-break
// space of a field of fixed width is a shape without height (it only keeps the
// width): a caret there stands after the character before it, on its line.
PangoRectangle caret_rect(const TextPlacement &at, guint64 index)
{
  PangoRectangle p = at.positions.at(index);
  const char *text = at.box->text;
  const char *prev = p.height > 0 || index == 0 ? nullptr : g_utf8_find_prev_char(text, text + index);
  if (!prev)
    return p;
  PangoRectangle q;
  pango_layout_index_to_pos(at.layout, int(prev - text), &q);
  return {q.x + q.width, q.y, 0, q.height};
}

} // namespace

namespace qb::paint {

ControlPositions::ControlPositions(const qb_box *box, PangoLayout *layout) : layout_(layout)
{
  for (guint i = 0; box->runs && i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (!has_control_look(run.kind))
      continue;
    indices_.push_back(int(run.start));
    indices_.push_back(int(last_byte(run)));
  }
  std::sort(indices_.begin(), indices_.end());
  indices_.erase(std::unique(indices_.begin(), indices_.end()), indices_.end());
  rects_.resize(indices_.size());
  qb_inline_index_positions(layout, indices_.data(), int(indices_.size()), rects_.data());
}

PangoRectangle ControlPositions::at(guint64 index) const
{
  auto it = std::lower_bound(indices_.begin(), indices_.end(), int(index));
  if (it != indices_.end() && *it == int(index))
    return rects_[size_t(it - indices_.begin())];
  PangoRectangle r;
  pango_layout_index_to_pos(layout_, int(index), &r);
  return r;
}

void paint_control_fields(cairo_t *cr, const TextPlacement &at)
{
  if (!at.box->runs)
    return;
  const qb_node *owner = nearest_node(at.box);
  for (guint i = 0; i < at.box->runs->len; i++) {
    const auto &run = g_array_index(at.box->runs, qb_box_style_run, i);
    if (!is_field(run.kind))
      continue;
    Extent e = field_rect(at, run);
    bool own_content = owner && owner == run.element;
    bool decorated = qb_paint_has_box_decoration(run.style) != 0;
    cairo_save(cr);
    // A textarea's frame stays put while its lines scroll under it.
    if (const qb_box *frame = at.box->parent; own_content && frame && frame->node == run.element)
      cairo_translate(cr, frame->scroll_x, frame->scroll_y);
    if (own_content && decorated) {
      // the control's own box paints its decorations
    } else if (run.native_look) {
      bool bare_button = run.kind == QB_RUN_BUTTON && run.element && qb_element_get_attr(run.element, "class") &&
                         run.control_width <= 0 && run.control_height <= 0;
      if (!bare_button)
        default_look(cr, e, run.kind);
    } else if (!own_content && decorated) {
      styled_look(cr, e, run);
    }
    cairo_restore(cr);
  }
}

void paint_caret(cairo_t *cr, const TextPlacement &at)
{
  if (!at.box->runs || !state_caret_visible())
    return;
  size_t len = strlen(at.box->text);
  for (guint i = 0; i < at.box->runs->len; i++) {
    const auto &run = g_array_index(at.box->runs, qb_box_style_run, i);
    if (run.kind != QB_RUN_CARET || run.start >= len)
      continue;
    PangoRectangle p = caret_rect(at, run.start);
    double h = p.height / double(PANGO_SCALE);
    qb_paint_color c{0, 0, 0, 1};
    const qb_style *caret_style = at.style;
    for (guint j = 0; j < at.box->runs->len; j++) {
      const auto &f = g_array_index(at.box->runs, qb_box_style_run, j);
      if ((f.kind == QB_RUN_FIELD || f.kind == QB_RUN_FIELD_FOCUSED) && f.start <= run.start &&
          run.start < f.start + f.length) {
        caret_style = f.style;
        break;
      }
    }
    color_of(value_of(caret_style, QB_CSS_PROP_CARET_COLOR), &c);
    double dx, dy;
    qb_inline_shift_at(at.shifts, run.start, &dx, &dy);
    double x = at.x + dx + p.x / double(PANGO_SCALE) + 0.5, y = at.y + dy + p.y / double(PANGO_SCALE);
    cairo_save(cr);
    set_source(cr, c);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x, y + (h < 1 ? 14 : h));
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

namespace {

bool is_toggle(int kind)
{
  return kind >= QB_RUN_CHECKBOX && kind <= QB_RUN_RADIO_CHECKED;
}

// The square a checkbox or radio button is drawn in, centred in its room on the line.
Rect toggle_rect(const TextPlacement &at, const qb_box_style_run &run)
{
  double s = qb_layout_toggle_side(&run);
  if (s <= 0)
    s = 0.82 * qb_css_length_or(value_of(at.style, QB_CSS_PROP_FONT_SIZE), 16);
  Extent e = run_extent(at, run);
  return {(e.left + e.right) / 2 - s / 2, e.line_top + (e.line_height - s) / 2, s, s};
}

} // namespace

void paint_toggles(cairo_t *cr, const TextPlacement &at)
{
  if (!at.box->runs)
    return;
  for (guint i = 0; i < at.box->runs->len; i++) {
    const auto &run = g_array_index(at.box->runs, qb_box_style_run, i);
    if (!is_toggle(run.kind))
      continue;
    Rect square = toggle_rect(at, run);
    double s = square.w, x = square.x, y = square.y;
    qb_paint_color fill = accent(at.style);
    bool checked = run.kind == QB_RUN_CHECKBOX_CHECKED || run.kind == QB_RUN_RADIO_CHECKED;
    bool radio = run.kind == QB_RUN_RADIO || run.kind == QB_RUN_RADIO_CHECKED;
    cairo_save(cr);
    // NB: the path is not part of the saved state: the text drawn before leaves a
    // current point, which an arc would be joined to.
    cairo_new_path(cr);
    if (radio)
      cairo_arc(cr, x + s / 2, y + s / 2, s / 2, 0, 2 * M_PI);
    else
      cairo_rectangle(cr, x, y, s, s);
    if (checked && !radio)
      set_source(cr, fill);
    else
      cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (checked && radio) {
      set_source(cr, fill);
      cairo_arc(cr, x + s / 2, y + s / 2, 0.3 * s, 0, 2 * M_PI);
      cairo_fill(cr);
    } else if (checked) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 0.18 * s);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_move_to(cr, x + 0.2 * s, y + 0.55 * s);
      cairo_line_to(cr, x + 0.42 * s, y + 0.78 * s);
      cairo_line_to(cr, x + 0.8 * s, y + 0.28 * s);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }
}

void paint_bars(cairo_t *cr, const TextPlacement &at)
{
  if (!at.box->runs)
    return;
  for (guint i = 0; i < at.box->runs->len; i++) {
    const auto &run = g_array_index(at.box->runs, qb_box_style_run, i);
    if (run.kind != QB_RUN_PROGRESS && run.kind != QB_RUN_METER)
      continue;
    Extent e = run_extent(at, run);
    double left = e.left + 2, width = std::max(4.0, e.right - e.left - 4);
    double hb = std::max(6.0, 0.55 * e.line_height), top = e.line_top + (e.line_height - hb) / 2, r = hb / 2;
    cairo_save(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, left + r, top + r, r, M_PI / 2, 3 * M_PI / 2);
    cairo_arc(cr, left + width - r, top + r, r, -M_PI / 2, M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.9);
    cairo_fill_preserve(cr);
    cairo_clip(cr);
    double f = std::min(run.value, 1.0);
    qb_paint_color c = run.kind == QB_RUN_METER && (run.color >> 24) > 0 ? color_of_word(run.color) : accent(at.style);
    set_source(cr, c);
    if (run.kind == QB_RUN_PROGRESS && f < 0)
      cairo_rectangle(cr, left + width * 0.325, top, width * 0.35, hb);
    else
      cairo_rectangle(cr, left, top, width * std::max(0.0, f), hb);
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

// The outline a control's style gives it (the ring of one the keyboard reached), around
// where the control is drawn. A control with a box of its own (a textarea, a block-level
// field) has it drawn with that box.
void paint_control_outlines(cairo_t *cr, const TextPlacement &at)
{
  if (!at.box->runs)
    return;
  const qb_node *owner = nearest_node(at.box);
  for (guint i = 0; i < at.box->runs->len; i++) {
    const auto &run = g_array_index(at.box->runs, qb_box_style_run, i);
    if (!(is_field(run.kind) || is_toggle(run.kind)) || !has_outline(run.style) || (owner && owner == run.element))
      continue;
    if (is_toggle(run.kind)) {
      stroke_outline(cr, run.style, toggle_rect(at, run));
      continue;
    }
    Extent e = field_rect(at, run);
    stroke_outline(cr, run.style, {e.left, e.top, e.right - e.left, e.bottom - e.top});
  }
}

} // namespace qb::paint
