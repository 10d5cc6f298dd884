// Inline boxes: the text of a line container drawn through the one inline
// layout builder that layout measures with, with the paint-only attributes
// (colours, decorations, find highlights, ::first-line), text shadows, the caret,
// form-control looks and the atomic inline children.
#include <pango/pangocairo.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "paint_internal.h"
#include "qb_inline_text.h"
#include "qb_layout.h"
#include "text_paint_internal.h"

using namespace qb::paint;

namespace {

void add_attr(PangoAttrList *attrs, PangoAttribute *a, guint start, guint end)
{
  a->start_index = start;
  a->end_index = end;
  pango_attr_list_insert(attrs, a);
}

void add_foreground(PangoAttrList *attrs, const qb_paint_color &c, guint s, guint e)
{
  add_attr(attrs, pango_attr_foreground_new(guint16(c.r * 65535), guint16(c.g * 65535), guint16(c.b * 65535)), s, e);
  if (c.a < 1)
    add_attr(attrs, pango_attr_foreground_alpha_new(c.a > 0 ? guint16(c.a * 65535) : 1), s, e);
}

void add_decoration_colour(GPtrArray *attrs, const qb_style *style, int kind, guint s, guint e)
{
  qb_paint_color c;
  if (!color_of(value_of(style, QB_CSS_PROP_TEXT_DECORATION_COLOR), &c))
    return;
  guint16 r = guint16(c.r * 65535), g = guint16(c.g * 65535), b = guint16(c.b * 65535);
  if (kind == QB_RUN_UNDERLINE)
    qb_inline_attrs_add(attrs, pango_attr_underline_color_new(r, g, b), s, e);
  else if (kind == QB_RUN_OVERLINE)
    qb_inline_attrs_add(attrs, pango_attr_overline_color_new(r, g, b), s, e);
  else
    qb_inline_attrs_add(attrs, pango_attr_strikethrough_color_new(r, g, b), s, e);
}

PangoUnderline underline_kind(const qb_style *style)
{
  if (keyword_is(style, QB_CSS_PROP_TEXT_DECORATION_STYLE, "double"))
    return PANGO_UNDERLINE_DOUBLE;
  if (keyword_is(style, QB_CSS_PROP_TEXT_DECORATION_STYLE, "wavy"))
    return PANGO_UNDERLINE_ERROR;
  return PANGO_UNDERLINE_SINGLE;
}

// Set while paint shapes a layout of its own for a box whose colour runs animate. The
// layout that layout keeps on the box is shaped with the colours of the style alone.
bool animated_colours = false;

// A colour run's colour while paint shapes its own layout: the animated one.
guint32 run_colour(const qb_box_style_run &run, int channel)
{
  return animated_colours ? live_run_colour(run, channel) : run.color;
}

// Paint-only style runs, last to first; metric runs are already in the layout.
void add_paint_runs(GPtrArray *attrs, const qb_box *box, const qb_style *style)
{
  if (!box->runs)
    return;
  for (guint i = box->runs->len; i-- > 0;) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    guint s = guint(run.start), e = guint(run.start + run.length);
    switch (run.kind) {
    case QB_RUN_UNDERLINE:
      qb_inline_attrs_add(attrs, pango_attr_underline_new(style ? underline_kind(style) : PANGO_UNDERLINE_SINGLE), s, e);
      add_decoration_colour(attrs, style, run.kind, s, e);
      break;
    case QB_RUN_OVERLINE:
      qb_inline_attrs_add(attrs, pango_attr_overline_new(PANGO_OVERLINE_SINGLE), s, e);
      add_decoration_colour(attrs, style, run.kind, s, e);
      break;
    case QB_RUN_LINE_THROUGH:
      qb_inline_attrs_add(attrs, pango_attr_strikethrough_new(TRUE), s, e);
      add_decoration_colour(attrs, style, run.kind, s, e);
      break;
    case QB_RUN_CHECKBOX:
    case QB_RUN_CHECKBOX_CHECKED:
    case QB_RUN_RADIO:
    case QB_RUN_RADIO_CHECKED:
      qb_inline_attrs_add(attrs, pango_attr_foreground_alpha_new(1), s, e);
      break;
    case QB_RUN_COLOR: {
      guint32 colour = run_colour(run, QB_ANIM_CHANNEL_COLOR);
      guint8 alpha = guint8(colour >> 24);
      qb_inline_attrs_add(attrs,
               pango_attr_foreground_new(guint16((colour & 0xff) * 257), guint16(((colour >> 8) & 0xff) * 257),
                                         guint16(((colour >> 16) & 0xff) * 257)),
               s, e);
      if (alpha < 255)
        qb_inline_attrs_add(attrs, pango_attr_foreground_alpha_new(alpha > 0 ? guint16(alpha * 257) : 1), s, e);
      break;
    }
    case QB_RUN_SELECTION:
      qb_inline_attrs_add(attrs, pango_attr_background_new(0xb400, 0xd500, 0xfe00), s, e);
      qb_inline_attrs_add(attrs, pango_attr_foreground_new(0, 0, 0), s, e);
      break;
    default:
      break;
    }
  }
}

bool bytes_equal(const char *a, const char *b, size_t n, bool exact)
{
  return exact ? !memcmp(a, b, n) : !g_ascii_strncasecmp(a, b, n);
}

// Calls `match` with the byte offset of each place the find text occurs in the box's
// text, as the find bar matches (in its case, or in any ASCII case), until it returns
// false.
template <typename Match> void each_find_match(const qb_box *box, const char *find, Match &&match)
{
  if (!find || !*find || !box->text)
    return;
  size_t n = strlen(find), len = strlen(box->text);
  bool exact = qb::paint::state_case_sensitive() != 0;
  for (size_t i = 0; i + n <= len;) {
    if (!bytes_equal(box->text + i, find, n, exact)) {
      i++;
      continue;
    }
    if (!match(i))
      return;
    i += n;
  }
}

// The find bar's highlights under the text of the lines in view, drawn as the
// layout's backgrounds would be: the layout kept for the text is drawn as it
// is, where a layout of its own with the highlights in it would be shaped anew
// for every frame (seconds for a long text).
void paint_find_highlights(cairo_t *cr, const qb_box *box, PangoLayout *layout, const char *find, double x, double y)
{
  const LayoutLines &rows = layout_lines(layout);
  // NB: plain names, not a structured binding, which the lambda below could not capture.
  std::pair<size_t, size_t> in_view = rows.in_clip(cr, y);
  size_t first = in_view.first, end = in_view.second;
  if (first >= end || !find || !*find)
    return;
  size_t n = strlen(find), from = size_t(rows.lines[first]->start_index);
  if (qb::paint::state_current_match() == box)
    cairo_set_source_rgb(cr, 1, 1, 0.4);
  else
    cairo_set_source_rgb(cr, 1, 0xee / 255.0, 0xb0 / 255.0);
  auto line_end = [&](size_t l) { return size_t(rows.lines[l]->start_index + rows.lines[l]->length); };
  size_t to = line_end(end - 1), line = first;
  each_find_match(box, find, [&](size_t i) {
    if (i >= to)
      return false;
    if (i + n <= from) // above the lines in view
      return true;
    while (line < end && line_end(line) <= i)
      line++;
    for (size_t l = line; l < end && size_t(rows.lines[l]->start_index) < i + n; l++) {
      int *ranges = nullptr, count = 0;
      pango_layout_line_get_x_ranges(rows.lines[l], int(i), int(i + n), &ranges, &count);
      for (int r = 0; r < count; r++) {
        double left = std::min(ranges[2 * r], ranges[2 * r + 1]) / double(PANGO_SCALE);
        double width = std::abs(ranges[2 * r + 1] - ranges[2 * r]) / double(PANGO_SCALE);
        cairo_rectangle(cr, x + left, y + rows.top[l] / double(PANGO_SCALE), width,
                        rows.height[l] / double(PANGO_SCALE));
      }
      g_free(ranges);
    }
    return true;
  });
  cairo_fill(cr);
}

void add_first_line(PangoLayout *layout, PangoAttrList *attrs, const qb_box *box, const qb_style *style)
{
  const qb_style *fl = style ? style->pseudo[QB_STYLE_SLOT_FIRST_LINE] : nullptr;
  if (!fl || !box->parent || box->parent->first_child != box)
    return;
  PangoLayoutLine *line = pango_layout_get_line_readonly(layout, 0);
  if (!line)
    return;
  guint s = guint(line->start_index), e = guint(line->start_index + line->length);
  const qb_css_value *size = fl->values[QB_CSS_PROP_FONT_SIZE];
  if (is_length(size) && size->length.unit == QB_CSS_UNIT_PX)
    add_attr(attrs, pango_attr_size_new_absolute(qb_inline_font_size_units(size->length.number)), s, e);
  qb_paint_color c;
  if (color_of(fl->values[QB_CSS_PROP_COLOR], &c))
    add_foreground(attrs, c, s, e);
  if (color_of(fl->values[QB_CSS_PROP_BACKGROUND_COLOR], &c))
    add_attr(attrs, pango_attr_background_new(guint16(c.r * 65535), guint16(c.g * 65535), guint16(c.b * 65535)), s, e);
  int w = qb_css_font_weight_number(fl->values[QB_CSS_PROP_FONT_WEIGHT], -1);
  if (w > 0)
    add_attr(attrs, pango_attr_weight_new(PangoWeight(qb_inline_weight_rounded(w))), s, e);
  if (keyword_is(fl, QB_CSS_PROP_FONT_STYLE, "italic") || keyword_is(fl, QB_CSS_PROP_FONT_STYLE, "oblique"))
    add_attr(attrs, pango_attr_style_new(PANGO_STYLE_ITALIC), s, e);
  if (const char *family = qb_style_keyword(fl, QB_CSS_PROP_FONT_FAMILY)) {
    char *pango_family = qb_css_font_family_for_pango(family);
    add_attr(attrs, pango_attr_family_new(pango_family), s, e);
    g_free(pango_family);
  }
  if (keyword_is(fl, QB_CSS_PROP_FONT_VARIANT, "small-caps"))
    add_attr(attrs, pango_attr_variant_new(PANGO_VARIANT_SMALL_CAPS), s, e);
  if (keyword_is(fl, QB_CSS_PROP_TEXT_DECORATION, "underline"))
    add_attr(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), s, e);
}

void paint_text_shadows(cairo_t *cr, PangoLayout *layout, const qb_style *style, double lx, double ly)
{
  const qb_css_value *v = value_of(style, QB_CSS_PROP_TEXT_SHADOW);
  if (!v || v->kind != QB_CSS_VALUE_SHADOW_LIST)
    return;
  static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int i = std::min(v->shadows.count, QB_CSS_MAX_SHADOWS); i-- > 0;) {
    const qb_css_shadow &s = v->shadows.items[i];
    int n = std::min(6, int(s.blur + 0.5));
    double alpha = s.a / 255.0 / (n >= 1 ? 4 * n + 1 : 1);
    cairo_set_source_rgba(cr, s.r / 255.0, s.g / 255.0, s.b / 255.0, alpha);
    for (int l = 1; l <= n; l++)
      for (const auto &d : dirs)
        show_layout_in_clip(cr, layout, lx + s.x + d[0] * l * 0.7, ly + s.y + d[1] * l * 0.7);
    show_layout_in_clip(cr, layout, lx + s.x, ly + s.y);
  }
}

// Where paint puts each atomic inline child of the box (page px, item order): at the
// placeholder's place in the layout drawn from lx, moved with its relative inline.
std::vector<std::pair<double, double>> atomic_origins(const qb_box *box, PangoLayout *layout, double lx,
                                                      const GArray *shifts)
{
  std::vector<int> offsets;
  for (guint i = 0; i < box->items->len; i++)
    offsets.push_back(int(g_array_index(box->items, qb_box_inline_item, i).offset));
  std::vector<PangoRectangle> at(offsets.size());
  qb_inline_item_positions(layout, offsets.data(), int(offsets.size()), at.data());
  std::vector<std::pair<double, double>> origins;
  for (guint i = 0; i < box->items->len; i++) {
    double dx, dy;
    qb_inline_shift_at(shifts, g_array_index(box->items, qb_box_inline_item, i).offset, &dx, &dy);
    origins.emplace_back(lx + dx + at[i].x / double(PANGO_SCALE), box->y + dy + at[i].y / double(PANGO_SCALE));
  }
  return origins;
}

void paint_atomic_children(cairo_t *cr, qb_box *box, PangoLayout *layout, double lx, const GArray *shifts,
                           const char *find)
{
  if (!box->items || !box->items->len)
    return;
  std::vector<std::pair<double, double>> origins = atomic_origins(box, layout, lx, shifts);
  for (guint i = 0; i < box->items->len; i++) {
    const auto &item = g_array_index(box->items, qb_box_inline_item, i);
    if (!item.child || qb_box_is_lifted(item.child))
      continue; // a positioned item is painted by its stacking context
    cairo_save(cr);
    cairo_translate(cr, origins[i].first, origins[i].second);
    qb_paint_box_if_visible(cr, item.child, find);
    cairo_restore(cr);
  }
}

using Move = std::pair<double, double>;

// Hides the text that is not drawn moved by `move`: the pass with a zero move
// draws what no piece moves and the pieces whose moves get no pass of their own.
void hide_all_but(PangoAttrList *attrs, const GArray *shifts, const Move &move, const std::vector<Move> &passes,
                  guint64 length)
{
  auto hide = [&](guint64 from, guint64 to) {
    if (from >= to)
      return;
    add_attr(attrs, pango_attr_foreground_alpha_new(1), guint(from), guint(to));
    add_attr(attrs, pango_attr_background_alpha_new(1), guint(from), guint(to));
  };
  bool unmoved = move == Move{0, 0};
  guint64 at = 0;
  for (guint i = 0; i < shifts->len; i++) {
    const auto &piece = g_array_index(shifts, qb_inline_shift, i);
    Move m{piece.dx, piece.dy};
    bool own_pass = std::find(passes.begin(), passes.end(), m) != passes.end();
    bool drawn_here = unmoved ? !own_pass : m == move;
    if (!unmoved)
      hide(at, piece.start);
    if (!drawn_here)
      hide(piece.start, piece.end);
    at = piece.end;
  }
  if (!unmoved)
    hide(at, length);
}

void paint_text_at(cairo_t *cr, PangoLayout *layout, const qb_style *style, const qb_paint_color &colour, double x,
                   double y)
{
  paint_text_shadows(cr, layout, style, x, y);
  set_source(cr, colour);
  show_layout_in_clip(cr, layout, x, y);
}

// The text, with the pieces that relative inline elements move drawn at their
// place: one pass for the unmoved text and one per distinct move (up to a
// bound; further moves are drawn unmoved). The layout's attributes are put back.
void paint_text(cairo_t *cr, PangoLayout *layout, const qb_box *box, const qb_style *style,
                const qb_paint_color &colour, double x, double y, const GArray *shifts)
{
  if (!shifts) {
    paint_text_at(cr, layout, style, colour, x, y);
    return;
  }
  constexpr size_t kMaxPasses = 32;
  std::vector<Move> passes{{0, 0}};
  for (guint i = 0; i < shifts->len && passes.size() < kMaxPasses; i++) {
    const auto &piece = g_array_index(shifts, qb_inline_shift, i);
    Move m{piece.dx, piece.dy};
    if (std::find(passes.begin(), passes.end(), m) == passes.end())
      passes.push_back(m);
  }
  PangoAttrList *base = pango_layout_get_attributes(layout);
  base = base ? pango_attr_list_ref(base) : pango_attr_list_new();
  guint64 length = strlen(box->text);
  for (const Move &move : passes) {
    PangoAttrList *attrs = pango_attr_list_copy(base);
    hide_all_but(attrs, shifts, move, passes, length);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    paint_text_at(cr, layout, style, colour, x + move.first, y + move.second);
  }
  pango_layout_set_attributes(layout, base);
  pango_attr_list_unref(base);
}

const qb_style *inline_style(const qb_box *box)
{
  for (const qb_box *b = box->parent; b; b = b->parent)
    if (b->style)
      return b->style;
  return nullptr;
}

// The colour an inline box's text starts from: its container's, or, while colours
// animate, that of the nearest box up the chain that hands the same colour value down
// and has it animated (text inherits an animated colour). The walk is bounded.
qb_paint_color base_text_colour(const qb_box *box, const qb_style *style)
{
  constexpr int kMaxInheritedLevels = 32;
  const qb_css_value *colour = value_of(style, QB_CSS_PROP_COLOR);
  if (qb_anim_showing(state_anim())) {
    int levels = 0;
    for (const qb_box *b = box->parent; b && levels < kMaxInheritedLevels; b = b->parent) {
      if (!b->style)
        continue;
      if (value_of(b->style, QB_CSS_PROP_COLOR) != colour)
        break;
      guint8 rgba[4];
      if (b->node && qb_anim_get_color(state_anim(), b->node, QB_ANIM_CHANNEL_COLOR, rgba))
        return qb_paint_color{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
      levels++;
    }
  }
  return qb_paint_resolve_color(nullptr, QB_ANIM_CHANNEL_COLOR, colour, 0.07, 0.07, 0.07, 1);
}

// Some colour run of the box shows an animated colour now.
bool shows_animated_runs(const qb_box *box)
{
  if (!box->runs || !qb_anim_showing(state_anim()))
    return false;
  guint8 rgba[4];
  for (guint i = 0; i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if ((run.kind == QB_RUN_COLOR || run.kind == QB_RUN_BACKGROUND) && run.element &&
        qb_anim_get_color(state_anim(), run.element,
                          run.kind == QB_RUN_COLOR ? QB_ANIM_CHANNEL_COLOR : QB_ANIM_CHANNEL_BACKGROUND, rgba))
      return true;
  }
  return false;
}

bool has_first_line_style(const qb_box *box, const qb_style *style)
{
  return style && style->pseudo[QB_STYLE_SLOT_FIRST_LINE] && box->parent && box->parent->first_child == box;
}

// The layout of an inline box with every attribute paint adds, aligned, and
// where it is drawn: the one layout shaped unless ::first-line styling (which
// changes metrics) or animated colour runs ask for a layout of its own.
PangoLayout *painted_layout(const qb_box *box, const qb_style *style, double *out_x, double *out_y)
{
  double shift = 0;
  bool first_line = has_first_line_style(box, style);
  bool animated = shows_animated_runs(box);
  PangoLayout *layout = first_line || animated ? nullptr : qb_paint_inline_layout_kept(box, style, &shift);
  if (!layout) {
    animated_colours = animated;
    layout = qb_paint_inline_layout_new(box, style, &shift);
    animated_colours = false;
  }
  if (!layout)
    return nullptr;
  if (first_line) {
    PangoAttrList *attrs = pango_attr_list_copy(pango_layout_get_attributes(layout));
    if (!attrs)
      attrs = pango_attr_list_new();
    add_first_line(layout, attrs, box, style);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  *out_x = box->x + shift;
  *out_y = box->y + qb_paint_inline_y_offset_for_layout(box, layout);
  return layout;
}

} // namespace

namespace qb::paint {

guint32 live_run_colour(const qb_box_style_run &run, int channel)
{
  guint8 rgba[4];
  if (!run.element || !qb_anim_get_color(state_anim(), run.element, channel, rgba))
    return run.color;
  return guint32(rgba[0]) | (guint32(rgba[1]) << 8) | (guint32(rgba[2]) << 16) | (guint32(rgba[3]) << 24);
}

bool inline_first_baseline(const qb_box *box, double *out_y)
{
  if (!box || box->kind != QB_BOX_INLINE || !box->text || !*box->text)
    return false;
  double lx = 0, ly = 0;
  PangoLayout *layout = painted_layout(box, inline_style(box), &lx, &ly);
  if (!layout)
    return false;
  *out_y = ly + pango_layout_get_baseline(layout) / double(PANGO_SCALE);
  g_object_unref(layout);
  return true;
}

} // namespace qb::paint

void qb_paint_add_text_attrs(GPtrArray *attrs, const qb_box *box, const qb_style *style)
{
  if (!attrs || !box)
    return;
  add_paint_runs(attrs, box, style);
}

int qb_paint_inline_item_origins(const qb_box *box, double *origins)
{
  if (!box || !box->items || !box->items->len || !box->text || !*box->text)
    return 0;
  double lx = 0, ly = 0;
  PangoLayout *layout = painted_layout(box, inline_style(box), &lx, &ly);
  if (!layout)
    return 0;
  GArray *shifts = qb_inline_shifts(box);
  std::vector<std::pair<double, double>> placed = atomic_origins(box, layout, lx, shifts);
  for (size_t i = 0; i < placed.size(); i++) {
    origins[2 * i] = placed[i].first;
    origins[2 * i + 1] = placed[i].second;
  }
  if (shifts)
    g_array_unref(shifts);
  g_object_unref(layout);
  return 1;
}

int qb_paint_inline_item_origin(const qb_box *owner, const qb_box *item, double *x, double *y)
{
  if (!owner || !owner->items || !owner->items->len)
    return 0;
  std::vector<double> origins(2 * owner->items->len);
  if (!qb_paint_inline_item_origins(owner, origins.data()))
    return 0;
  for (guint i = 0; i < owner->items->len; i++)
    if (g_array_index(owner->items, qb_box_inline_item, i).child == item) {
      *x = origins[2 * i];
      *y = origins[2 * i + 1];
      return 1;
    }
  return 0;
}

void qb_paint_inline_box(cairo_t *cr, qb_box *box, const char *find_text)
{
  if (!cr || !box || !box->text || !*box->text)
    return;
  const qb_style *style = inline_style(box);
  qb_paint_color text_colour = base_text_colour(box, style);
  double lx = 0, ly = 0;
  PangoLayout *layout = painted_layout(box, style, &lx, &ly);
  if (!layout)
    return;
  GArray *shifts = qb_inline_shifts(box);
  ControlPositions positions(box, layout);
  TextPlacement at{box, style, layout, lx, ly, positions, shifts};
  paint_control_fields(cr, at);
  paint_inline_backgrounds(cr, at);
  paint_find_highlights(cr, box, layout, find_text, lx, ly);
  paint_text(cr, layout, box, style, text_colour, lx, ly, shifts);
  paint_caret(cr, at);
  paint_toggles(cr, at);
  paint_bars(cr, at);
  paint_atomic_children(cr, box, layout, lx, shifts, find_text);
  paint_inline_outlines(cr, at);
  paint_control_outlines(cr, at);
  if (shifts)
    g_array_unref(shifts);
  g_object_unref(layout);
}

const LayoutLines &qb::paint::layout_lines(PangoLayout *layout)
{
  auto *rows = static_cast<LayoutLines *>(g_object_get_data(G_OBJECT(layout), "qb-layout-lines"));
  if (rows && rows->serial == pango_layout_get_serial(layout))
    return *rows;
  rows = new LayoutLines;
  PangoLayoutIter *iter = pango_layout_get_iter(layout);
  std::vector<int> tops;
  do {
    PangoRectangle ink, logical;
    pango_layout_iter_get_line_extents(iter, &ink, &logical);
    rows->lines.push_back(pango_layout_iter_get_line_readonly(iter));
    rows->x.push_back(logical.x);
    rows->top.push_back(logical.y);
    rows->height.push_back(logical.height);
    rows->baseline.push_back(pango_layout_iter_get_baseline(iter));
    int bottom = std::max(ink.y + ink.height, logical.y + logical.height);
    rows->reach_down.push_back(rows->reach_down.empty() ? bottom : std::max(rows->reach_down.back(), bottom));
    tops.push_back(std::min(ink.y, logical.y));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  rows->reach_up.resize(tops.size());
  for (size_t i = tops.size(); i-- > 0;)
    rows->reach_up[i] = i + 1 < tops.size() ? std::min(tops[i], rows->reach_up[i + 1]) : tops[i];
  // The serial after the walk: laying the lines out may have moved it.
  rows->serial = pango_layout_get_serial(layout);
  g_object_set_data_full(G_OBJECT(layout), "qb-layout-lines", rows,
                         [](gpointer p) { delete static_cast<LayoutLines *>(p); });
  return *rows;
}

std::pair<size_t, size_t> qb::paint::LayoutLines::in_clip(cairo_t *cr, double y) const
{
  double left, top, right, bottom;
  cairo_clip_extents(cr, &left, &top, &right, &bottom);
  double s = PANGO_SCALE;
  auto first = std::lower_bound(reach_down.begin(), reach_down.end(), (top - y) * s,
                                [](int reach, double limit) { return reach < limit; });
  auto end = std::upper_bound(reach_up.begin(), reach_up.end(), (bottom - y) * s,
                              [](double limit, int reach) { return limit < reach; });
  size_t a = size_t(first - reach_down.begin()), b = size_t(end - reach_up.begin());
  return {a, std::max(a, b)};
}

std::vector<qb::paint::LayoutLines::RunSpan> &qb::paint::LayoutLines::runs_of(size_t i) const
{
  if (run_spans_.size() != lines.size())
    run_spans_.resize(lines.size());
  std::vector<RunSpan> &spans = run_spans_[i];
  if (!spans.empty() || !lines[i]->runs)
    return spans;
  int x = this->x[i];
  for (GSList *r = lines[i]->runs; r; r = r->next) {
    auto *run = static_cast<PangoGlyphItem *>(r->data);
    int width = pango_glyph_string_get_width(run->glyphs);
    spans.push_back({run->item->offset, run->item->offset + run->item->length, x, x + width, run, {}});
    x += width;
  }
  std::sort(spans.begin(), spans.end(), [](const RunSpan &a, const RunSpan &b) { return a.start < b.start; });
  return spans;
}

// The x (layout units) of the edge before `byte` in a run: its characters' widths
// summed once per run, so that cutting a long run many times stays linear.
int qb::paint::LayoutLines::x_in_run(RunSpan &span, int byte) const
{
  if (span.advance.empty()) {
    PangoItem *item = span.item->item;
    const char *whole = pango_layout_get_text(lines[0]->layout), *text = whole + item->offset;
    std::vector<int> widths(size_t(item->num_chars) + 1);
    pango_glyph_item_get_logical_widths(span.item, whole, widths.data());
    span.advance.assign(size_t(item->length) + 1, 0);
    int sum = 0, k = 0;
    for (const char *p = text; p < text + item->length && k < item->num_chars; p = g_utf8_next_char(p), k++) {
      span.advance[size_t(p - text)] = sum;
      sum += widths[size_t(k)];
      for (const char *q = p + 1; q < g_utf8_next_char(p) && q < text + item->length; q++)
        span.advance[size_t(q - text)] = sum;
    }
    span.advance[size_t(item->length)] = sum;
  }
  int before = span.advance[size_t(std::clamp(byte - span.start, 0, span.end - span.start))];
  return span.item->item->analysis.level % 2 ? span.x1 - before : span.x0 + before;
}

bool qb::paint::LayoutLines::x_extent(size_t i, int from, int to, int *left, int *right) const
{
  std::vector<RunSpan> &spans = runs_of(i);
  auto it = std::upper_bound(spans.begin(), spans.end(), from, [](int byte, const RunSpan &s) { return byte < s.end; });
  bool any = false;
  for (; it != spans.end() && it->start < to; ++it) {
    int a = it->x0, b = it->x1;
    if (from > it->start || to < it->end) { // a run the range cuts
      int xa = x_in_run(*it, std::max(from, it->start)), xb = x_in_run(*it, std::min(to, it->end));
      a = std::min(xa, xb);
      b = std::max(xa, xb);
    }
    *left = any ? std::min(*left, a) : a;
    *right = any ? std::max(*right, b) : b;
    any = true;
  }
  return any && *right > *left;
}

void qb::paint::show_layout_in_clip(cairo_t *cr, PangoLayout *layout, double x, double y)
{
  const LayoutLines &rows = layout_lines(layout);
  auto [first, end] = rows.in_clip(cr, y);
  for (size_t i = first; i < end; i++) {
    cairo_move_to(cr, x + rows.x[i] / double(PANGO_SCALE), y + rows.baseline[i] / double(PANGO_SCALE));
    pango_cairo_show_layout_line(cr, rows.lines[i]);
  }
}
