// Box layout by kind: the single entry through which every box is laid out at
// an available width, and the inline line layout over Pango.
#include <algorithm>
#include <utility>
#include <cmath>
#include <string.h>

#include <vector>

#include "inline_shape.h"
#include "layout_internal.h"
#include "media_sources.h"
#include "table_internal.h"
#include "qb_inline_text.h"

namespace qb::layout {

namespace {

bool is_query_container(const qb_style *s)
{
  const char *t = qb_style_keyword(s, QB_CSS_PROP_CONTAINER_TYPE);
  return t && g_ascii_strcasecmp(t, "normal") != 0;
}

void update_container_dims(const qb_box *box)
{
  if (is_query_container(box->style))
    container_query_flag() = 1;
  if (!container_query_flag())
    return;
  for (const qb_box *a = box->parent; a; a = a->parent)
    if (is_query_container(a->style)) {
      qb_css_set_container_dims(a->width, a->height);
      return;
    }
  qb_css_set_container_dims(0, 0);
}

// A native-look control raises its line to hold its chrome, an author-styled
// one to the height its style gives it.
bool raises_line(const qb_box_style_run &run)
{
  return (run.kind == QB_RUN_FIELD || run.kind == QB_RUN_FIELD_FOCUSED || run.kind == QB_RUN_BUTTON) &&
         (run.native_look == 1 || run.control_height > 0) && !tag_is(run.element, "textarea");
}

guint64 run_end(const qb_box_style_run &run)
{
  return run.start + run.length;
}

// For each control run, the first font-size run in run order that covers it
// (G_MAXUINT: none): a sweep over starts with a minimum tree over ends, where
// a scan of every run per control would cost quadratic time.
std::vector<guint> first_covering_sizes(const GArray *runs, const std::vector<guint> &controls)
{
  auto at = [&](guint i) -> const qb_box_style_run & { return g_array_index(runs, qb_box_style_run, i); };
  std::vector<guint> sizes;
  std::vector<guint64> ends;
  for (guint i = 0; i < runs->len; i++)
    if (at(i).kind == QB_RUN_FONT_SIZE) {
      sizes.push_back(i);
      ends.push_back(run_end(at(i)));
    }
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  size_t m = ends.size();
  // Slot 1 holds the largest end, so the ends at or past a bound are a prefix.
  auto slot = [&](guint64 end) { return m - size_t(std::lower_bound(ends.begin(), ends.end(), end) - ends.begin()); };
  std::vector<guint> first(m + 1, G_MAXUINT);
  auto by_start = [&](guint a, guint b) { return at(a).start < at(b).start; };
  std::sort(sizes.begin(), sizes.end(), by_start);
  std::vector<size_t> order(controls.size());
  for (size_t i = 0; i < order.size(); i++)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return by_start(controls[a], controls[b]); });
  std::vector<guint> result(controls.size(), G_MAXUINT);
  size_t next = 0;
  for (size_t c : order) {
    const qb_box_style_run &control = at(controls[c]);
    for (; next < sizes.size() && at(sizes[next]).start <= control.start; next++)
      for (size_t p = slot(run_end(at(sizes[next]))); p <= m; p += p & -p)
        first[p] = std::min(first[p], sizes[next]);
    for (size_t p = slot(run_end(control)); p > 0; p -= p & -p)
      result[c] = std::min(result[c], first[p]);
  }
  return result;
}

// The line height of text of `size` px inside a box of style `style` whose own
// line height is `lh`: a number scales with the text's size, lengths inherit as
// they are. The box's own line is never lower (its strut).
double run_line_height(const qb_style *style, double lh, double size)
{
  const qb_css_value *v = value_of(style, QB_CSS_PROP_LINE_HEIGHT);
  if (!v || v->kind != QB_CSS_VALUE_LENGTH || v->length.unit != QB_CSS_UNIT_NUMBER || !(size > 0))
    return lh;
  return std::max(lh, v->length.number * size);
}

// Whether the box's text holds a run larger than its own font size.
bool has_larger_text(const qb_box *box, const qb_style *style)
{
  double fs = style ? qb_css_length_or(style->values[QB_CSS_PROP_FONT_SIZE], 16) : 16;
  for (guint i = 0; box->runs && i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (run.kind == QB_RUN_FONT_SIZE && run.value > fs)
      return true;
  }
  return false;
}

} // namespace

// The line height raised by native-look controls on the line.
double control_line_height(const qb_box *box, double lh)
{
  double result = lh;
  if (!box->runs)
    return result;
  std::vector<guint> controls;
  for (guint i = 0; i < box->runs->len; i++)
    if (raises_line(g_array_index(box->runs, qb_box_style_run, i)))
      controls.push_back(i);
  if (controls.empty())
    return result;
  std::vector<guint> sizes = first_covering_sizes(box->runs, controls);
  for (size_t i = 0; i < controls.size(); i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, controls[i]);
    if (run.native_look != 1) {
      result = std::max(result, run.control_height);
      continue;
    }
    double c = run.control_height > 0 ? run.control_height + 8 : lh + 18;
    if (sizes[i] != G_MAXUINT) {
      double fs = g_array_index(box->runs, qb_box_style_run, sizes[i]).value;
      if (fs > 0)
        c = std::max(1.3 * fs + 12, c);
    }
    result = std::max(result, c);
  }
  return result;
}

double line_height_px(const qb_style *style)
{
  double fs = style ? qb_css_length_or(style->values[QB_CSS_PROP_FONT_SIZE], 16) : 16;
  const qb_css_value *lh = value_of(style, QB_CSS_PROP_LINE_HEIGHT);
  if (!lh || lh->kind != QB_CSS_VALUE_LENGTH)
    return 1.2 * fs;
  switch (lh->length.unit) {
  case QB_CSS_UNIT_PX:
    return lh->length.number;
  case QB_CSS_UNIT_NUMBER:
  case QB_CSS_UNIT_EM:
    return lh->length.number * fs;
  case QB_CSS_UNIT_PERCENT:
    return lh->length.number / 100 * fs;
  default:
    return 1.2 * fs;
  }
}

void qb_layout_box(qb_box *box, const qb_style *parent_style, double available)
{
  update_container_dims(box);
  switch (box->kind) {
  case QB_BOX_BLOCK:
  case QB_BOX_CAPTION:
    qb_layout_block(box, parent_style, available);
    return;
  case QB_BOX_TABLE:
    layout_table(box, parent_style, available);
    return;
  case QB_BOX_INLINE:
    layout_inline(box, parent_style, available);
    return;
  case QB_BOX_IMAGE:
  case QB_BOX_VIDEO:
    qb_layout_replaced_size(box, available);
    return;
  case QB_BOX_TEXT:
  case QB_BOX_ROW:
  case QB_BOX_CELL:
    break;
  }
  box->width = available;
  box->height = 0;
}

void layout_inline(qb_box *box, const qb_style *style, double available)
{
  if (!box->text || !*box->text) {
    box->width = box->height = 0;
    return;
  }
  if (box->items)
    for (guint i = 0; i < box->items->len; i++)
      if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child) {
        // NB: an atomic inline is not in the tree's child lists; while it is laid out
        // it hangs under its line's box, so that its percentage heights find the
        // block the line sits in (an image of height 100% in a box of fixed height).
        qb_box *parent = std::exchange(child->parent, box);
        qb_layout_box(child, style, available);
        child->parent = parent;
      }
  auto [ph, lines] = measure_lines(box, style, available);
  double lh = control_line_height(box, line_height_px(style));
  const qb_css_value *lhv = value_of(style, QB_CSS_PROP_LINE_HEIGHT);
  box->width = available;
  bool fixed_lines = lhv && lhv->kind == QB_CSS_VALUE_LENGTH && !(box->items && box->items->len);
  // Lines of the given height are counted at that height; larger text in them
  // makes them taller by the height Pango gives them.
  bool taller = fixed_lines && has_larger_text(box, style) && ph > lines * lh;
  box->height = fixed_lines && !taller ? lines * lh : std::max(double(ph), lines * lh);
}

// The top of an atomic inline's margin box above the baseline (negative up),
// by its vertical-align.
static double atomic_top(const qb_box *child, double h)
{
  double fs = child->style ? qb_css_length_or(child->style->values[QB_CSS_PROP_FONT_SIZE], 16) : 16;
  const char *va = qb_style_keyword(child->style, QB_CSS_PROP_VERTICAL_ALIGN);
  if (!va)
    return -std::min(h, qb_layout_atomic_baseline(child));
  if (!strcmp(va, "middle"))
    return -(0.25 * fs + 0.5 * h);
  if (!strcmp(va, "text-top") || !strcmp(va, "top"))
    return -0.8 * fs;
  if (!strcmp(va, "text-bottom") || !strcmp(va, "bottom") || !strcmp(va, "sub"))
    return 0.2 * fs - h;
  if (!strcmp(va, "super"))
    return -h - 0.3 * fs;
  return -std::min(h, qb_layout_atomic_baseline(child));
}

// Boxes aligned to the line's top or bottom stand outside the baseline's
// strut: a line of one such box is as tall as the box.
static bool joins_strut(const qb_box *child)
{
  const char *va = qb_style_keyword(child->style, QB_CSS_PROP_VERTICAL_ALIGN);
  return !va || (strcmp(va, "top") && strcmp(va, "bottom"));
}

void qb_layout_add_atomic_shapes(GPtrArray *attrs, const qb_box *box, LineStrut strut)
{
  if (!attrs || !box->items)
    return;
  for (guint i = 0; i < box->items->len; i++) {
    const auto &item = g_array_index(box->items, qb_box_inline_item, i);
    const qb_box *child = item.child;
    if (!child)
      continue;
    double w = std::max(0.0, margin_box_width(child)), h = std::max(0.0, margin_box_height(child));
    double y = atomic_top(child, h);
    PangoRectangle ink{0, pango_units_of(y), pango_units_of(w), pango_units_of(h)}, logical = ink;
    // The line keeps its strut's room around the box (the gap under an image
    // alone on its line); paint places the box by its ink rectangle.
    if (joins_strut(child)) {
      double top = std::min(y, -strut.above), bottom = std::max(y + h, strut.below);
      logical.y = pango_units_of(top);
      logical.height = pango_units_of(bottom - top);
    }
    qb_inline_attrs_add(attrs, pango_attr_shape_new(&ink, &logical), guint(item.offset), guint(item.offset + 3));
  }
}

void qb_layout_add_item_line_heights(GPtrArray *attrs, const qb_box *box, const qb_style *style)
{
  const qb_css_value *lh = value_of(style, QB_CSS_PROP_LINE_HEIGHT);
  if (!attrs || !box->items || !lh || lh->kind != QB_CSS_VALUE_LENGTH)
    return;
  int height = pango_units_of(std::max(0.0, line_height_px(style)));
  guint from = 0;
  auto add = [&](guint to) {
    if (from < to)
      qb_inline_attrs_add(attrs, pango_attr_line_height_new_absolute(height), from, to);
  };
  for (guint i = 0; i < box->items->len; i++) {
    guint offset = guint(g_array_index(box->items, qb_box_inline_item, i).offset);
    add(offset);
    from = std::max(from, offset + 3);
  }
  add(G_MAXUINT);
}

// Atomic inlines keep their lines' own heights: they may be taller than the raised
// height, and a line height is the line's height exactly, even below its content's.
// Lines without them are as tall as the line height the style gives, which the
// box's height counts on (Pango would space them by their fonts); text of a
// larger size in them takes its own line height.
void qb_layout_add_text_line_heights(GPtrArray *attrs, const qb_box *box, const qb_style *style)
{
  if (!attrs || (box->items && box->items->len))
    return;
  double lh = line_height_px(style);
  // Whole pixels: Pango rounds a line's height up, and the box's height (the lines
  // times the raised height) must not grow by it.
  double raised = std::floor(control_line_height(box, lh));
  const qb_css_value *given = value_of(style, QB_CSS_PROP_LINE_HEIGHT);
  if (raised > lh) {
    qb_inline_attrs_add(attrs, pango_attr_line_height_new_absolute(pango_units_of(raised)), 0, G_MAXUINT);
    return;
  }
  if (!given || given->kind != QB_CSS_VALUE_LENGTH)
    return;
  qb_inline_attrs_add(attrs, pango_attr_line_height_new_absolute(pango_units_of(std::max(0.0, lh))), 0, G_MAXUINT);
  // Last to first, as the font runs: an inner run, added before the one around it, wins.
  for (guint i = box->runs ? box->runs->len : 0; i-- > 0;) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    double own = run.kind == QB_RUN_FONT_SIZE ? run_line_height(style, lh, run.value) : lh;
    if (own > lh)
      qb_inline_attrs_add(attrs, pango_attr_line_height_new_absolute(pango_units_of(own)), guint(run.start),
                          guint(run.start + run.length));
  }
}

static double px_length(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_LENGTH && v->length.unit == QB_CSS_UNIT_PX ? v->length.number : 0;
}

void qb_layout_add_spacing_attrs(GPtrArray *attrs, const qb_css_value *letter, const qb_css_value *word,
                                 const char *text)
{
  double ls = px_length(letter), ws = px_length(word);
  if (ls != 0)
    qb_inline_attrs_add(attrs, pango_attr_letter_spacing_new(pango_units_of(ls)), 0, G_MAXUINT);
  if (ws == 0 || !text)
    return;
  for (const char *p = text; *p; p++)
    if (*p == ' ')
      qb_inline_attrs_add(attrs, pango_attr_letter_spacing_new(pango_units_of(ls + ws)), guint(p - text),
                          guint(p - text) + 1);
}

} // namespace qb::layout

void qb_inline_apply_atomic_shapes(PangoAttrList *attrs, const qb_box *box)
{
  if (!attrs || !box || !box->items || !box->items->len)
    return;
  GPtrArray *shapes = qb::layout::new_attr_array();
  qb::layout::qb_layout_add_atomic_shapes(shapes, box, {});
  for (guint i = 0; i < shapes->len; i++)
    pango_attr_list_insert(attrs, static_cast<PangoAttribute *>(shapes->pdata[i]));
  g_ptr_array_set_free_func(shapes, nullptr);
  g_ptr_array_free(shapes, TRUE);
}
