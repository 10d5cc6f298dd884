// Inline layout services: the font, wrap mode, alignment, language and direction of
// inline text, and the one Pango layout builder that layout measures with and
// paint draws with, so that painted text, selections and clicks agree.
#include <pango/pangocairo.h>
#include <string.h>

#include <algorithm>

#include "layout_internal.h"
#include "qb_inline_text.h"

using qb::layout::keyword_is;
using qb::layout::value_of;

namespace {

int rounded_weight(int w)
{
  if (w >= 900)
    return w;
  int r = (w + 99) / 100 * 100;
  return r > 900 ? 900 : r;
}

const qb_style *nearest_style(const qb_box *box)
{
  for (const qb_box *b = box; b; b = b->parent)
    if (b->style)
      return b->style;
  return nullptr;
}

const qb_node *nearest_node(const qb_box *box)
{
  for (const qb_box *b = box; b; b = b->parent)
    if (b->node)
      return b->node;
  return nullptr;
}

void apply_tab_stops(PangoLayout *layout, const qb_style *style, const PangoFontDescription *desc)
{
  const qb_css_value *tab = style->values[QB_CSS_PROP_TAB_SIZE];
  if (!tab || tab->kind != QB_CSS_VALUE_LENGTH || tab->length.number <= 0)
    return;
  double g = tab->length.number;
  if (tab->length.unit == QB_CSS_UNIT_NUMBER) {
    PangoLayout *scratch = pango_layout_new(pango_layout_get_context(layout));
    pango_layout_set_font_description(scratch, desc);
    pango_layout_set_text(scratch, " ", 1);
    int w = 0;
    pango_layout_get_pixel_size(scratch, &w, nullptr);
    g_object_unref(scratch);
    g *= w;
  }
  if (g <= 0)
    return;
  PangoTabArray *tabs = pango_tab_array_new(32, TRUE);
  for (int i = 0; i < 32; i++)
    pango_tab_array_set_tab(tabs, i, PANGO_TAB_LEFT, int((i + 1) * g + 0.5));
  pango_layout_set_tabs(layout, tabs);
  pango_tab_array_free(tabs);
}

void insert_attr(PangoAttrList *attrs, PangoAttribute *a, guint start, guint end)
{
  a->start_index = start;
  a->end_index = end;
  pango_attr_list_insert(attrs, a);
}

// Style runs that change metrics. NB: the rise of sub- and superscripts is
// part of the layout so that measured and drawn lines agree.
void add_metric_runs(PangoAttrList *attrs, const qb_box *box)
{
  if (!box->runs)
    return;
  for (guint i = box->runs->len; i-- > 0;) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    guint s = guint(run.start), e = guint(run.start + run.length);
    switch (run.kind) {
    case QB_RUN_BOLD:
      insert_attr(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD), s, e);
      break;
    case QB_RUN_ITALIC:
      insert_attr(attrs, pango_attr_style_new(PANGO_STYLE_ITALIC), s, e);
      break;
    case QB_RUN_MONOSPACE:
      insert_attr(attrs, pango_attr_family_new("monospace"), s, e);
      break;
    case QB_RUN_FONT_SIZE:
      insert_attr(attrs, pango_attr_size_new_absolute(int(run.value * PANGO_SCALE)), s, e);
      break;
    case QB_RUN_FONT_WEIGHT:
      insert_attr(attrs, pango_attr_weight_new(PangoWeight(rounded_weight(run.weight))), s, e);
      break;
    case QB_RUN_FONT_FAMILY: {
      char *family = qb_css_font_family_for_pango(run.family);
      insert_attr(attrs, pango_attr_family_new(family), s, e);
      g_free(family);
      break;
    }
    case QB_RUN_SUPERSCRIPT:
    case QB_RUN_SUBSCRIPT:
      insert_attr(attrs, pango_attr_scale_new(0.75), s, e);
      insert_attr(attrs, pango_attr_rise_new(run.kind == QB_RUN_SUPERSCRIPT ? 4000 : -3000), s, e);
      break;
    case QB_RUN_SMALL_CAPS:
      insert_attr(attrs, pango_attr_variant_new(PANGO_VARIANT_SMALL_CAPS), s, e);
      break;
    default:
      break; // colours, decorations, controls, caret: paint only
    }
  }
}

// The width a field control is drawn at when its style, or layout for a
// textarea, fixes one, else 0.
double fixed_field_width(const qb_box_style_run &run, double base)
{
  if (run.kind != QB_RUN_FIELD && run.kind != QB_RUN_FIELD_FOCUSED && run.kind != QB_RUN_BUTTON)
    return 0;
  return qb_layout_control_run_width(&run, base);
}

// A field of fixed width takes that width on its line: its closing no-break
// space becomes an empty shape that reaches the field's right edge (the field
// is drawn from its first character, over all its lines), so content after the
// control is placed past the field paint draws. Fields wider than their width
// are left alone.
void reserve_fixed_field_widths(PangoLayout *layout, const qb_box *box, double base)
{
  if (!box->runs)
    return;
  PangoAttrList *attrs = nullptr;
  size_t text_length = strlen(box->text);
  for (guint i = 0; i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    double width = fixed_field_width(run, base);
    guint64 last = run.start + run.length - 2;
    if (width <= 0 || run.length < 2 || run.start + run.length > text_length || memcmp(box->text + last, "\xC2\xA0", 2))
      continue;
    PangoRectangle first, end;
    pango_layout_index_to_pos(layout, int(run.start), &first);
    pango_layout_index_to_pos(layout, int(last), &end);
    double missing = first.x + width * PANGO_SCALE - (end.x + end.width);
    if (end.x < first.x || missing <= 0) // right to left: drawn from its run alone
      continue;
    if (!attrs)
      attrs = pango_attr_list_copy(pango_layout_get_attributes(layout));
    PangoRectangle ink{0, 0, 0, 0}, logical{0, 0, end.width + int(missing), 0};
    insert_attr(attrs, pango_attr_shape_new(&ink, &logical), guint(last), guint(last + 2));
  }
  if (!attrs)
    return;
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
}

} // namespace

void qb_paint_apply_inline_font(PangoLayout *layout, const qb_style *style)
{
  if (!layout)
    return;
  PangoFontDescription *desc = pango_font_description_new();
  const char *family_text = style ? qb_style_keyword(style, QB_CSS_PROP_FONT_FAMILY) : nullptr;
  char *family = qb_css_font_family_for_pango(family_text ? family_text : "sans-serif");
  pango_font_description_set_family(desc, family);
  g_free(family);
  double size = style ? qb_css_length_or(style->values[QB_CSS_PROP_FONT_SIZE], 16) : 16;
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  if (style) {
    int w = qb_css_font_weight_number(style->values[QB_CSS_PROP_FONT_WEIGHT], -1);
    if (w > 0)
      pango_font_description_set_weight(desc, PangoWeight(rounded_weight(w)));
    if (qb::layout::keyword_is(style, QB_CSS_PROP_FONT_STYLE, "italic"))
      pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
    else if (qb::layout::keyword_is(style, QB_CSS_PROP_FONT_STYLE, "oblique"))
      pango_font_description_set_style(desc, PANGO_STYLE_OBLIQUE);
    if (qb::layout::keyword_is(style, QB_CSS_PROP_FONT_VARIANT, "small-caps"))
      pango_font_description_set_variant(desc, PANGO_VARIANT_SMALL_CAPS);
  }
  pango_layout_set_font_description(layout, desc);
  if (style)
    apply_tab_stops(layout, style, desc);
  pango_font_description_free(desc);
}

PangoWrapMode qb_paint_wrap_mode_for(const qb_style *style)
{
  using qb::layout::keyword_is;
  if (keyword_is(style, QB_CSS_PROP_WORD_BREAK, "break-all"))
    return PANGO_WRAP_CHAR;
  if (keyword_is(style, QB_CSS_PROP_WORD_BREAK, "keep-all"))
    return PANGO_WRAP_WORD;
  if (keyword_is(style, QB_CSS_PROP_OVERFLOW_WRAP, "break-word") ||
      keyword_is(style, QB_CSS_PROP_OVERFLOW_WRAP, "anywhere"))
    return PANGO_WRAP_WORD_CHAR;
  return PANGO_WRAP_WORD;
}

void qb_paint_apply_i18n(PangoLayout *layout, PangoAttrList *attrs, const qb_box *box)
{
  if (attrs)
    insert_attr(attrs, pango_attr_insert_hyphens_new(FALSE), 0, G_MAXUINT);
  if (!box)
    return;
  const qb_node *element = nearest_node(box);
  const qb_style *style = nearest_style(box);
  if (!element && !style)
    return;
  int depth = 0;
  for (const qb_node *n = element; n && depth < qb::layout::kMaxTreeDepth; n = n->parent, depth++) {
    const char *lang = n->kind == QB_NODE_ELEMENT ? qb_element_get_attr(n, "lang") : nullptr;
    if (lang && *lang) {
      if (attrs)
        insert_attr(attrs, pango_attr_language_new(pango_language_from_string(lang)), 0, G_MAXUINT);
      break;
    }
  }
  depth = 0;
  for (const qb_node *n = element; n && depth < qb::layout::kMaxTreeDepth; n = n->parent, depth++) {
    const char *dir = n->kind == QB_NODE_ELEMENT ? qb_element_get_attr(n, "dir") : nullptr;
    if (!dir || !*dir)
      continue;
    bool rtl = !g_ascii_strcasecmp(dir, "rtl");
    if (!rtl && g_ascii_strcasecmp(dir, "ltr") != 0)
      break;
    if (layout) {
      pango_layout_set_auto_dir(layout, FALSE);
      pango_context_set_base_dir(pango_layout_get_context(layout), rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    }
    return;
  }
  if (layout && qb::layout::keyword_is(style, QB_CSS_PROP_DIRECTION, "rtl")) {
    pango_layout_set_auto_dir(layout, FALSE);
    pango_context_set_base_dir(pango_layout_get_context(layout), PANGO_DIRECTION_RTL);
  }
}

void qb_paint_apply_text_align(PangoLayout *layout, const qb_style *style)
{
  if (!layout)
    return;
  const char *align = qb_style_keyword(style, QB_CSS_PROP_TEXT_ALIGN);
  bool rtl = pango_context_get_base_dir(pango_layout_get_context(layout)) == PANGO_DIRECTION_RTL;
  if (!align || !strcmp(align, "start"))
    pango_layout_set_alignment(layout, rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
  else if (!strcmp(align, "end"))
    pango_layout_set_alignment(layout, rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT);
  else if (!strcmp(align, "center"))
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  else if (!strcmp(align, "right"))
    pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
  else if (!strcmp(align, "justify"))
    pango_layout_set_justify(layout, TRUE);
  else
    pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
}

PangoContext *qb_layout_pango_context(void)
{
  static PangoContext *shared = nullptr;
  if (!shared)
    shared = pango_font_map_create_context(pango_cairo_font_map_get_default());
  return shared;
}

namespace qb::layout {

PangoLayout *build_inline_layout(const qb_box *box, const qb_style *style, double width, double *out_shift_x,
                                 InlineMeasure measure)
{
  if (out_shift_x)
    *out_shift_x = 0;
  if (!box || !box->text || !*box->text)
    return nullptr;
  // NB: a layout per call with its own context copy would lose the shared font
  // cache; the base direction set by the i18n step is reset here instead.
  PangoContext *ctx = qb_layout_pango_context();
  pango_context_set_base_dir(ctx, PANGO_DIRECTION_LTR);
  PangoLayout *layout = pango_layout_new(ctx);
  qb_paint_apply_inline_font(layout, style);
  if (measure == InlineMeasure::MaxContent) {
    pango_layout_set_width(layout, -1);
  } else if (measure == InlineMeasure::MinContent) {
    pango_layout_set_width(layout, 1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  } else {
    bool nowrap =
        keyword_is(style, QB_CSS_PROP_WHITE_SPACE, "nowrap") || keyword_is(style, QB_CSS_PROP_WHITE_SPACE, "pre");
    bool ellipsis = keyword_is(style, QB_CSS_PROP_TEXT_OVERFLOW, "ellipsis");
    pango_layout_set_width(layout, nowrap && !ellipsis ? -1 : int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, qb_paint_wrap_mode_for(style));
    double indent = qb_text_indent_px(style, width);
    if (indent > 0)
      pango_layout_set_indent(layout, int(indent * PANGO_SCALE));
    if (indent < 0 && out_shift_x)
      *out_shift_x = indent;
    if (ellipsis)
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    const qb_css_value *clamp = value_of(style, QB_CSS_PROP_WEBKIT_LINE_CLAMP);
    if (clamp && clamp->kind == QB_CSS_VALUE_LENGTH && clamp->length.number >= 1) {
      pango_layout_set_height(layout, -int(clamp->length.number));
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
  }
  pango_layout_set_text(layout, box->text, -1);
  PangoAttrList *attrs = pango_attr_list_new();
  qb_paint_apply_i18n(layout, attrs, box);
  qb_inline_apply_atomic_shapes(attrs, box);
  if (style)
    qb_layout_add_spacing_attrs(attrs, style->values[QB_CSS_PROP_LETTER_SPACING],
                                style->values[QB_CSS_PROP_WORD_SPACING], box->text);
  add_metric_runs(attrs, box);
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  reserve_fixed_field_widths(layout, box, measure == InlineMeasure::Lines ? width : 0);
  return layout;
}

} // namespace qb::layout

PangoLayout *qb_inline_layout_build(const qb_box *box, const qb_style *style, double width, double *out_shift_x)
{
  return qb::layout::build_inline_layout(box, style, width, out_shift_x, qb::layout::InlineMeasure::Lines);
}

PangoLayout *qb_paint_build_inline_layout(cairo_t *, const qb_box *box)
{
  if (!box || !box->text)
    return nullptr;
  return qb_inline_layout_build(box, nearest_style(box->parent ? box->parent : box), box->width, nullptr);
}

static bool has_field_run(const qb_box *box)
{
  if (!box->runs)
    return false;
  for (guint i = 0; i < box->runs->len; i++) {
    int k = g_array_index(box->runs, qb_box_style_run, i).kind;
    if (k == QB_RUN_FIELD || k == QB_RUN_FIELD_FOCUSED || k == QB_RUN_BUTTON)
      return true;
  }
  return false;
}

double qb_paint_inline_y_offset_for_layout(const qb_box *box, PangoLayout *layout)
{
  if (!box || !layout || has_field_run(box))
    return 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, nullptr, &h);
  double off = (box->height - h) * 0.5;
  return off > 0 ? off : 0;
}

namespace {

// The Pango layout of an inline box placed as paint draws it: aligned, with
// its horizontal shift and vertical offset inside the box. NULL without text.
PangoLayout *placed_inline_layout(const qb_box *box, double *shift_x, double *offset_y)
{
  if (!box || !box->text || !*box->text)
    return nullptr;
  *shift_x = 0;
  const qb_style *style = nearest_style(box->parent ? box->parent : box);
  PangoLayout *layout = qb_inline_layout_build(box, style, box->width, shift_x);
  if (!layout)
    return nullptr;
  qb_paint_apply_text_align(layout, style);
  *offset_y = qb_paint_inline_y_offset_for_layout(box, layout);
  return layout;
}

} // namespace

int qb_paint_inline_xy_to_byte(const qb_box *box, int *out_byte, double x, double y)
{
  double shift = 0, offset = 0;
  PangoLayout *layout = placed_inline_layout(box, &shift, &offset);
  if (!layout)
    return 0;
  // Aligned as paint draws it, so a point on centred text finds its glyph.
  double yy = y - offset;
  if (yy < 0)
    yy = 0;
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(layout, int((x - shift) * PANGO_SCALE), int(yy * PANGO_SCALE), &index, &trailing);
  const char *p = box->text + index;
  for (int i = 0; i < trailing && *p; i++)
    p = g_utf8_next_char(p);
  if (out_byte)
    *out_byte = int(p - box->text);
  g_object_unref(layout);
  return 1;
}

int qb_paint_inline_range_rect(const qb_box *box, guint64 start, guint64 end, double out[4])
{
  double shift = 0, offset = 0;
  PangoLayout *layout = placed_inline_layout(box, &shift, &offset);
  if (!layout)
    return 0;
  guint64 len = strlen(box->text);
  start = std::min(start, len);
  end = std::clamp(end, start, len);
  // The first glyph's rectangle and the last one's; an empty range is the
  // caret position at its start.
  guint64 last = end > start ? guint64(g_utf8_prev_char(box->text + end) - box->text) : start;
  PangoRectangle a, b;
  pango_layout_index_to_pos(layout, int(start), &a);
  pango_layout_index_to_pos(layout, int(last), &b);
  if (end == start)
    a.width = b.width = 0;
  double x0 = std::min(a.x, b.x) / double(PANGO_SCALE), y0 = std::min(a.y, b.y) / double(PANGO_SCALE);
  double x1 = std::max(a.x + a.width, b.x + b.width) / double(PANGO_SCALE);
  double y1 = std::max(a.y + a.height, b.y + b.height) / double(PANGO_SCALE);
  out[0] = x0 + shift;
  out[1] = y0 + offset;
  out[2] = x1 - x0;
  out[3] = y1 - y0;
  g_object_unref(layout);
  return 1;
}

int qb_paint_li_is_inside(const qb_style *style)
{
  return qb::layout::keyword_is(style, QB_CSS_PROP_LIST_STYLE_POSITION, "inside");
}
