// Inline layout services: the font, wrap mode, alignment, language and direction of
// inline text, and the one Pango layout builder that layout measures with and
// paint draws with, so that painted text, selections and clicks agree.
#include <pango/pangocairo.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "inline_builder.h"
#include "layout_internal.h"
#include "qb_inline_text.h"
#include "qb_dom_text.h"

using qb::layout::keyword_is;
using qb::layout::value_of;

namespace {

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

// What text of one font gives a line, measured once per font description
// from a line holding one space.
struct FontMeasure {
  int space_width;       // px
  double ascent, descent; // px above and below the baseline
};

FontMeasure font_measure(PangoContext *context, const PangoFontDescription *desc)
{
  static GHashTable *measures = g_hash_table_new_full(
      reinterpret_cast<GHashFunc>(pango_font_description_hash), reinterpret_cast<GEqualFunc>(pango_font_description_equal),
      reinterpret_cast<GDestroyNotify>(pango_font_description_free), g_free);
  static guint serial = 0;
  guint now = pango_context_get_serial(context);
  if (now != serial) { // fonts changed
    g_hash_table_remove_all(measures);
    serial = now;
  }
  if (auto *found = static_cast<const FontMeasure *>(g_hash_table_lookup(measures, desc)))
    return *found;
  PangoLayout *scratch = pango_layout_new(context);
  pango_layout_set_font_description(scratch, desc);
  pango_layout_set_text(scratch, " ", 1);
  int w = 0;
  pango_layout_get_pixel_size(scratch, &w, nullptr);
  PangoRectangle logical;
  pango_layout_get_extents(scratch, nullptr, &logical);
  double ascent = pango_layout_get_baseline(scratch) / double(PANGO_SCALE);
  g_object_unref(scratch);
  auto *measure = g_new(FontMeasure, 1);
  *measure = {w, ascent, logical.height / double(PANGO_SCALE) - ascent};
  g_hash_table_insert(measures, pango_font_description_copy(desc), measure);
  return *measure;
}

void apply_tab_stops(PangoLayout *layout, const qb_style *style, const PangoFontDescription *desc)
{
  // NB: stops past a million pixels cannot be placed (Pango keeps positions in
  // 1/1024 px in an int), so a huge tab-size is clamped first.
  constexpr double kMaxTabPx = 1e6 / 32;
  const qb_css_value *tab = style->values[QB_CSS_PROP_TAB_SIZE];
  if (!tab || tab->kind != QB_CSS_VALUE_LENGTH || !(tab->length.number > 0))
    return;
  double g = std::min(tab->length.number, kMaxTabPx);
  if (tab->length.unit == QB_CSS_UNIT_NUMBER)
    g = std::min(g * font_measure(pango_layout_get_context(layout), desc).space_width, kMaxTabPx);
  if (!(g > 0))
    return;
  PangoTabArray *tabs = pango_tab_array_new(32, TRUE);
  for (int i = 0; i < 32; i++)
    pango_tab_array_set_tab(tabs, i, PANGO_TAB_LEFT, int((i + 1) * g + 0.5));
  pango_layout_set_tabs(layout, tabs);
  pango_tab_array_free(tabs);
}

// The width a field control is drawn at when its style, or layout for a
// textarea, fixes one, else 0.
double fixed_field_width(const qb_box_style_run &run, double base)
{
  if (run.kind != QB_RUN_FIELD && run.kind != QB_RUN_FIELD_FOCUSED && run.kind != QB_RUN_BUTTON)
    return 0;
  return qb_layout_control_run_width(&run, base);
}

// The runs of fields of fixed width that end in the closing no-break space.
std::vector<const qb_box_style_run *> fixed_width_fields(const qb_box *box, double base)
{
  std::vector<const qb_box_style_run *> fields;
  if (!box->runs)
    return fields;
  size_t text_length = strlen(box->text);
  for (guint i = 0; i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    // NB: a textarea's box has its width; its lines wrap inside it.
    if (run.length < 2 || run.start + run.length > text_length || qb_node_is_element_named(run.element, "textarea") ||
        memcmp(box->text + run.start + run.length - 2, "\xC2\xA0", 2) || fixed_field_width(run, base) <= 0)
      continue;
    fields.push_back(&run);
  }
  return fields;
}

// The no-break space at `index` drawn as an empty shape `width` Pango units
// wide, as tall as the space (`at`, on a line whose baseline is `baseline`).
void add_space_shape(GPtrArray *attrs, guint index, int width, const PangoRectangle &at, int baseline)
{
  PangoRectangle ink{0, 0, 0, 0}, logical{0, at.y - baseline, width, at.height};
  qb_inline_attrs_add(attrs, pango_attr_shape_new(&ink, &logical), index, index + 2);
}

// A field of fixed width takes that width on its line: its closing no-break
// space becomes an empty shape that reaches the field's right edge (the field
// is drawn from its first character, over all its lines), so content after the
// control is placed past the field paint draws; a button's opening space takes
// half of that room. Fields wider than their width are left alone. `attrs` are
// the layout's attributes, which it takes again with the shapes added.
void reserve_fixed_field_widths(PangoLayout *layout, const std::vector<const qb_box_style_run *> &fields,
                                GPtrArray *attrs, double base)
{
  std::vector<int> indices;
  for (const qb_box_style_run *run : fields) {
    indices.push_back(int(run->start));
    indices.push_back(int(run->start + run->length - 2));
  }
  std::vector<PangoRectangle> at(indices.size());
  std::vector<int> baselines(indices.size());
  qb_inline_index_positions_on_lines(layout, indices.data(), int(indices.size()), at.data(), baselines.data());
  bool added = false;
  for (size_t i = 0; i < fields.size(); i++) {
    const PangoRectangle &first = at[2 * i], &end = at[2 * i + 1];
    double missing = first.x + fixed_field_width(*fields[i], base) * PANGO_SCALE - (end.x + end.width);
    if (end.x < first.x || missing <= 0) // right to left: drawn from its run alone
      continue;
    // A button's label sits in the middle: its opening space takes half the room.
    int before = fields[i]->kind == QB_RUN_BUTTON ? int(missing / 2) : 0;
    if (before > 0)
      add_space_shape(attrs, guint(indices[2 * i]), first.width + before, first, baselines[2 * i]);
    add_space_shape(attrs, guint(indices[2 * i + 1]), end.width + int(missing) - before, end, baselines[2 * i + 1]);
    added = true;
  }
  if (!added) {
    g_ptr_array_free(attrs, TRUE);
    return;
  }
  PangoAttrList *list = qb::layout::attr_list_from(attrs);
  pango_layout_set_attributes(layout, list);
  pango_attr_list_unref(list);
}

enum class Direction { Auto, Ltr, Rtl };

// The base direction of inline text: the nearest dir attribute of "ltr" or
// "rtl" (another value ends the search), else the direction property.
Direction inline_direction(const qb_node *element, const qb_style *style)
{
  int depth = 0;
  for (const qb_node *n = element; n && depth < qb::layout::kMaxTreeDepth; n = n->parent, depth++) {
    const char *dir = n->kind == QB_NODE_ELEMENT ? qb_element_get_attr(n, "dir") : nullptr;
    if (!dir || !*dir)
      continue;
    if (!g_ascii_strcasecmp(dir, "rtl"))
      return Direction::Rtl;
    if (!g_ascii_strcasecmp(dir, "ltr"))
      return Direction::Ltr;
    break;
  }
  return keyword_is(style, QB_CSS_PROP_DIRECTION, "rtl") ? Direction::Rtl : Direction::Auto;
}

const char *inline_language(const qb_node *element)
{
  int depth = 0;
  for (const qb_node *n = element; n && depth < qb::layout::kMaxTreeDepth; n = n->parent, depth++) {
    const char *lang = n->kind == QB_NODE_ELEMENT ? qb_element_get_attr(n, "lang") : nullptr;
    if (lang && *lang)
      return lang;
  }
  return nullptr;
}

// The language and hyphenation attributes of inline text.
void add_i18n_attrs(GPtrArray *attrs, const qb_node *element)
{
  qb_inline_attrs_add(attrs, pango_attr_insert_hyphens_new(FALSE), 0, G_MAXUINT);
  if (const char *lang = inline_language(element))
    qb_inline_attrs_add(attrs, pango_attr_language_new(pango_language_from_string(lang)), 0, G_MAXUINT);
}

// NB: one context per base direction, never changed afterwards: a layout kept
// for paint is laid out again by Pango whenever its context changes.
PangoContext *shared_context(Direction direction)
{
  static PangoContext *contexts[2] = {};
  int i = direction == Direction::Rtl ? 1 : 0;
  if (!contexts[i]) {
    contexts[i] = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_context_set_base_dir(contexts[i], i ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
  }
  return contexts[i];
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
  pango_font_description_set_absolute_size(desc, qb_inline_font_size_units(size));
  if (style) {
    int w = qb_css_font_weight_number(style->values[QB_CSS_PROP_FONT_WEIGHT], -1);
    if (w > 0)
      pango_font_description_set_weight(desc, PangoWeight(qb_inline_weight_rounded(w)));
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
  GPtrArray *gathered = qb::layout::new_attr_array();
  const qb_node *element = box ? nearest_node(box) : nullptr;
  const qb_style *style = box ? nearest_style(box) : nullptr;
  add_i18n_attrs(gathered, element);
  for (guint i = 0; attrs && i < gathered->len; i++)
    pango_attr_list_insert(attrs, pango_attribute_copy(static_cast<PangoAttribute *>(gathered->pdata[i])));
  g_ptr_array_free(gathered, TRUE);
  Direction direction = box ? inline_direction(element, style) : Direction::Auto;
  if (layout && direction != Direction::Auto) {
    pango_layout_set_auto_dir(layout, FALSE);
    pango_context_set_base_dir(pango_layout_get_context(layout),
                               direction == Direction::Rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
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
  else if (!strcmp(align, "center") || !strcmp(align, "-webkit-center"))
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
  return shared_context(Direction::Ltr);
}

namespace qb::layout {

namespace {

void set_line_options(PangoLayout *layout, const qb_box *box, const qb_style *style, double width, double *out_shift_x)
{
  bool nowrap =
      keyword_is(style, QB_CSS_PROP_WHITE_SPACE, "nowrap") || keyword_is(style, QB_CSS_PROP_WHITE_SPACE, "pre");
  bool ellipsis = keyword_is(style, QB_CSS_PROP_TEXT_OVERFLOW, "ellipsis");
  pango_layout_set_width(layout, nowrap && !ellipsis ? -1 : pango_units_of(width));
  pango_layout_set_wrap(layout, qb_paint_wrap_mode_for(style));
  // A continuation's first line carries on a paragraph: it is not indented.
  double indent = box->continues ? 0 : qb_text_indent_px(style, width);
  if (indent > 0)
    pango_layout_set_indent(layout, pango_units_of(indent));
  if (indent < 0 && out_shift_x)
    *out_shift_x = indent;
  if (ellipsis)
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  const qb_css_value *clamp = value_of(style, QB_CSS_PROP_WEBKIT_LINE_CLAMP);
  if (clamp && clamp->kind == QB_CSS_VALUE_LENGTH && clamp->length.number >= 1) {
    pango_layout_set_height(layout, -int(std::min(clamp->length.number, double(G_MAXINT))));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
}

// Whether each line of the text is cut with an ellipsis (no line clamp, which
// counts the lines of the whole text).
bool ellipsizes_each_line(const qb_style *style)
{
  const qb_css_value *clamp = value_of(style, QB_CSS_PROP_WEBKIT_LINE_CLAMP);
  return keyword_is(style, QB_CSS_PROP_TEXT_OVERFLOW, "ellipsis") &&
         !(clamp && clamp->kind == QB_CSS_VALUE_LENGTH && clamp->length.number >= 1);
}

// The text with its line separators as paragraph separators (as long in bytes),
// since Pango cuts each paragraph, not each line, with an ellipsis; `own` is the
// caller's copy of `text` or NULL, and is taken. NB: Pango lays each paragraph out
// at a cost that grows with the text before it, so past a bound the lines stay
// one paragraph (only its first line shows, cut).
char *lines_as_paragraphs(const char *text, char *own)
{
  constexpr int kMaxParagraphs = 1000;
  int count = 0;
  for (const char *p = text; (p = strstr(p, kLineSep)); p += 3)
    if (++count > kMaxParagraphs)
      return own;
  if (count == 0)
    return own;
  char *copy = own ? own : g_strdup(text);
  for (char *p = copy; (p = strstr(p, kLineSep)); p += 3)
    p[2] = '\xA9'; // U+2029
  return copy;
}

} // namespace

LineStrut line_strut(PangoLayout *layout, const qb_style *style)
{
  const PangoFontDescription *desc = pango_layout_get_font_description(layout);
  if (!desc || pango_font_description_get_size(desc) <= 0) // font-size 0: no strut
    return {};
  FontMeasure font = font_measure(pango_layout_get_context(layout), desc);
  const qb_css_value *lh = value_of(style, QB_CSS_PROP_LINE_HEIGHT);
  if (!lh || lh->kind != QB_CSS_VALUE_LENGTH)
    return {font.ascent, font.descent};
  double half_leading = (line_height_px(style) - font.ascent - font.descent) / 2;
  return {font.ascent + half_leading, font.descent + half_leading};
}

InlineLayoutParts prepare_inline_layout(const qb_box *box, const qb_style *style, double width, double *out_shift_x,
                                        InlineMeasure measure)
{
  if (out_shift_x)
    *out_shift_x = 0;
  if (!box || !box->text || !*box->text)
    return {};
  const qb_node *element = nearest_node(box);
  Direction direction = inline_direction(element, nearest_style(box));
  PangoLayout *layout = pango_layout_new(shared_context(direction));
  if (direction != Direction::Auto)
    pango_layout_set_auto_dir(layout, FALSE);
  qb_paint_apply_inline_font(layout, style);
  if (measure == InlineMeasure::MaxContent) {
    pango_layout_set_width(layout, -1);
  } else if (measure == InlineMeasure::MinContent) {
    pango_layout_set_width(layout, 1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  } else {
    set_line_options(layout, box, style, width, out_shift_x);
  }
  g_autofree char *drawn = qb_dom_text_drawn_dup(box->text);
  if (measure != InlineMeasure::MaxContent && measure != InlineMeasure::MinContent && ellipsizes_each_line(style))
    drawn = lines_as_paragraphs(drawn ? drawn : box->text, drawn);
  pango_layout_set_text(layout, drawn ? drawn : box->text, -1);
  GPtrArray *attrs = new_attr_array();
  add_i18n_attrs(attrs, element);
  if (box->items && box->items->len) {
    qb_layout_add_atomic_shapes(attrs, box, line_strut(layout, style));
    qb_layout_add_item_line_heights(attrs, box, style);
  }
  if (style)
    qb_layout_add_spacing_attrs(attrs, style->values[QB_CSS_PROP_LETTER_SPACING],
                                style->values[QB_CSS_PROP_WORD_SPACING], box->text);
  add_metric_runs(attrs, box);
  bool intrinsic = measure == InlineMeasure::MaxContent || measure == InlineMeasure::MinContent;
  if (!intrinsic)
    qb_layout_add_text_line_heights(attrs, box, style); // heights only: widths do not change
  if (measure == InlineMeasure::Painted) {
    qb_paint_add_text_attrs(attrs, box, style);
    qb_paint_apply_text_align(layout, style);
  }
  double base = intrinsic ? 0 : width;
  return {layout, attrs, fixed_width_fields(box, base), base};
}

PangoLayout *finish_inline_layout(InlineLayoutParts &&parts)
{
  if (!parts.layout)
    return nullptr;
  // NB: fields of fixed width are measured in a first layout; their shapes join
  // a copy of the attributes.
  GPtrArray *again = nullptr;
  if (!parts.fields.empty()) {
    again = new_attr_array();
    for (guint i = 0; i < parts.attrs->len; i++)
      g_ptr_array_add(again, pango_attribute_copy(static_cast<PangoAttribute *>(parts.attrs->pdata[i])));
  }
  PangoAttrList *list = attr_list_from(parts.attrs);
  parts.attrs = nullptr;
  pango_layout_set_attributes(parts.layout, list);
  pango_attr_list_unref(list);
  if (again)
    reserve_fixed_field_widths(parts.layout, parts.fields, again, parts.base);
  return std::exchange(parts.layout, nullptr);
}

PangoLayout *build_inline_layout(const qb_box *box, const qb_style *style, double width, double *out_shift_x,
                                 InlineMeasure measure)
{
  return finish_inline_layout(prepare_inline_layout(box, style, width, out_shift_x, measure));
}

} // namespace qb::layout

PangoLayout *qb_inline_layout_build(const qb_box *box, const qb_style *style, double width, double *out_shift_x)
{
  return qb::layout::build_inline_layout(box, style, width, out_shift_x, qb::layout::InlineMeasure::Lines);
}

PangoLayout *qb_paint_inline_layout_new(const qb_box *box, const qb_style *style, double *out_shift_x)
{
  return qb::layout::build_inline_layout(box, style, box ? box->width : 0, out_shift_x,
                                         qb::layout::InlineMeasure::Painted);
}

PangoLayout *qb_paint_build_inline_layout(cairo_t *, const qb_box *box)
{
  if (!box || !box->text)
    return nullptr;
  const qb_style *style = nearest_style(box->parent ? box->parent : box);
  PangoLayout *kept = qb_paint_inline_layout_kept(box, style, nullptr);
  return kept ? kept : qb_paint_inline_layout_new(box, style, nullptr);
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
  // The layout paint draws (aligned), so a point on centred text finds its glyph.
  PangoLayout *layout = qb_paint_inline_layout_kept(box, style, shift_x);
  if (!layout)
    layout = qb_paint_inline_layout_new(box, style, shift_x);
  if (!layout)
    return nullptr;
  *offset_y = qb_paint_inline_y_offset_for_layout(box, layout);
  return layout;
}

// The piece of `shifts` that holds byte `index`, or NULL.
const qb_inline_shift *piece_at(const GArray *shifts, int index)
{
  for (guint i = 0; i < shifts->len; i++) {
    const auto &piece = g_array_index(shifts, qb_inline_shift, i);
    if (piece.start <= guint64(index) && guint64(index) < piece.end)
      return &piece;
  }
  return nullptr;
}

// The byte of text that relative inline elements move under a point of the
// layout (in its own coordinates), where that text is drawn; each distinct move
// is tried once, up to the bound paint draws moves at.
bool moved_index_at(PangoLayout *layout, const GArray *shifts, double x, double y, int *index, int *trailing)
{
  constexpr size_t kMaxMoves = 31;
  std::vector<std::pair<double, double>> tried;
  for (guint i = 0; i < shifts->len && tried.size() < kMaxMoves; i++) {
    const auto &piece = g_array_index(shifts, qb_inline_shift, i);
    std::pair<double, double> move{piece.dx, piece.dy};
    if (std::find(tried.begin(), tried.end(), move) != tried.end())
      continue;
    tried.push_back(move);
    int at = 0, after = 0;
    if (!pango_layout_xy_to_index(layout, int((x - piece.dx) * PANGO_SCALE), int((y - piece.dy) * PANGO_SCALE), &at,
                                  &after))
      continue;
    const qb_inline_shift *hit = piece_at(shifts, at);
    if (hit && hit->dx == piece.dx && hit->dy == piece.dy) {
      *index = at, *trailing = after;
      return true;
    }
  }
  return false;
}

// The byte under a point of the layout as paint draws the text: moved text is
// found where it is drawn, and the place it left answers with the first byte
// after it. True when the point lies on a character where it is drawn.
bool text_index_at(PangoLayout *layout, const qb_box *box, double x, double y, int *index, int *trailing)
{
  bool inside = pango_layout_xy_to_index(layout, int(x * PANGO_SCALE), int(y * PANGO_SCALE), index, trailing);
  GArray *shifts = qb_inline_shifts(box);
  if (!shifts)
    return inside;
  if (moved_index_at(layout, shifts, x, y, index, trailing)) {
    inside = true;
  } else if (inside) {
    if (const qb_inline_shift *left = piece_at(shifts, *index)) {
      *index = int(left->end);
      *trailing = 0;
      inside = false; // the place moved text left
    }
  }
  g_array_unref(shifts);
  return inside;
}

int byte_after(const char *text, int index, int trailing)
{
  const char *p = text + index;
  for (int i = 0; i < trailing && *p; i++)
    p = g_utf8_next_char(p);
  return int(p - text);
}

} // namespace

int qb_paint_inline_xy_to_byte(const qb_box *box, int *out_byte, double x, double y)
{
  double shift = 0, offset = 0;
  PangoLayout *layout = placed_inline_layout(box, &shift, &offset);
  if (!layout)
    return 0;
  double yy = y - offset;
  if (yy < 0)
    yy = 0;
  int index = 0, trailing = 0;
  text_index_at(layout, box, x - shift, yy, &index, &trailing);
  if (out_byte)
    *out_byte = byte_after(box->text, index, trailing);
  g_object_unref(layout);
  return 1;
}

int qb_paint_inline_char_at(const qb_box *box, int *out_byte, double x, double y)
{
  double shift = 0, offset = 0;
  PangoLayout *layout = placed_inline_layout(box, &shift, &offset);
  if (!layout)
    return 0;
  int index = 0, trailing = 0;
  bool inside = text_index_at(layout, box, x - shift, y - offset, &index, &trailing);
  g_object_unref(layout);
  if (inside && out_byte)
    *out_byte = index;
  return inside;
}

int qb_paint_inline_moved_byte_at(const qb_box *box, int *out_byte, double x, double y)
{
  GArray *shifts = qb_inline_shifts(box);
  if (!shifts)
    return 0;
  double shift = 0, offset = 0;
  PangoLayout *layout = placed_inline_layout(box, &shift, &offset);
  int index = 0, trailing = 0;
  bool found = layout && moved_index_at(layout, shifts, x - shift, y - offset, &index, &trailing);
  if (found && out_byte)
    *out_byte = byte_after(box->text, index, trailing);
  if (layout)
    g_object_unref(layout);
  g_array_unref(shifts);
  return found;
}

namespace {

// The painted layout of an inline box with a byte range clamped to its text; NULL
// without text.
PangoLayout *placed_range(const qb_box *box, guint64 *start, guint64 *end, double *shift, double *offset)
{
  PangoLayout *layout = placed_inline_layout(box, shift, offset);
  if (!layout)
    return nullptr;
  guint64 len = strlen(box->text);
  *start = std::min(*start, len);
  *end = std::clamp(*end, *start, len);
  return layout;
}

} // namespace

int qb_paint_inline_range_rect(const qb_box *box, guint64 start, guint64 end, double out[4])
{
  double shift = 0, offset = 0;
  PangoLayout *layout = placed_range(box, &start, &end, &shift, &offset);
  if (!layout)
    return 0;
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

int qb_paint_inline_range_line_rects(const qb_box *box, guint64 start, guint64 end, GArray *out)
{
  double shift = 0, offset = 0;
  PangoLayout *layout = placed_range(box, &start, &end, &shift, &offset);
  if (!layout)
    return 0;
  int count = 0;
  PangoLayoutIter *iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine *line = pango_layout_iter_get_line_readonly(iter);
    guint64 line_start = guint64(line->start_index), line_end = line_start + guint64(line->length);
    if (line_end <= start || line_start >= end)
      continue;
    int *ranges = nullptr, n_ranges = 0;
    pango_layout_line_get_x_ranges(line, int(std::max(start, line_start)), int(std::min(end, line_end)), &ranges,
                                   &n_ranges);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    for (int i = 0; i < n_ranges; i++) {
      // Pango gives a range per glyph run: runs that touch make one rectangle.
      int left = ranges[2 * i], right = ranges[2 * i + 1];
      while (i + 1 < n_ranges && ranges[2 * i + 2] == right)
        right = ranges[2 * ++i + 1];
      double rect[4] = {left / double(PANGO_SCALE) + shift, logical.y / double(PANGO_SCALE) + offset,
                        (right - left) / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
      g_array_append_vals(out, rect, 4);
      count++;
    }
    g_free(ranges);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  g_object_unref(layout);
  return count;
}

int qb_paint_inline_last_line_rect(const qb_box *box, double out[4])
{
  double shift = 0, offset = 0;
  PangoLayout *layout = placed_inline_layout(box, &shift, &offset);
  if (!layout)
    return 0;
  PangoLayoutIter *iter = pango_layout_get_iter(layout);
  while (pango_layout_iter_next_line(iter)) {
  }
  PangoRectangle logical;
  pango_layout_iter_get_line_extents(iter, nullptr, &logical);
  pango_layout_iter_free(iter);
  g_object_unref(layout);
  out[0] = logical.x / double(PANGO_SCALE) + shift;
  out[1] = logical.y / double(PANGO_SCALE) + offset;
  out[2] = logical.width / double(PANGO_SCALE);
  out[3] = logical.height / double(PANGO_SCALE);
  return 1;
}

int qb_paint_inline_line_at(const qb_box *box, guint64 offset, double *x, double *top, double *bottom,
                            int *starts_line)
{
  double shift = 0, y_offset = 0;
  PangoLayout *layout = placed_inline_layout(box, &shift, &y_offset);
  if (!layout)
    return 0;
  int index = int(std::min<guint64>(offset, strlen(box->text)));
  int line = 0, line_x = 0;
  pango_layout_index_to_line_x(layout, index, FALSE, &line, &line_x);
  PangoLayoutIter *iter = pango_layout_get_iter(layout);
  for (int i = 0; i < line && pango_layout_iter_next_line(iter);)
    i++;
  int y0 = 0, y1 = 0;
  pango_layout_iter_get_line_yrange(iter, &y0, &y1);
  PangoRectangle extents;
  pango_layout_iter_get_line_extents(iter, nullptr, &extents);
  *starts_line = pango_layout_iter_get_line_readonly(iter)->start_index >= index;
  pango_layout_iter_free(iter);
  *x = shift + (extents.x + line_x) / double(PANGO_SCALE);
  *top = y_offset + y0 / double(PANGO_SCALE);
  *bottom = y_offset + y1 / double(PANGO_SCALE);
  g_object_unref(layout);
  return 1;
}

int qb_paint_li_is_inside(const qb_style *style)
{
  return qb::layout::keyword_is(style, QB_CSS_PROP_LIST_STYLE_POSITION, "inside");
}

// Only a list item in block flow has a marker: an item the page lays out as a
// flex or grid container, a table or an inline-level box shows none (a row of
// tabs made of `li { display: flex }` has no bullets).
int qb_paint_li_shows_marker(const qb_style *style)
{
  const char *display = qb_style_keyword(style, QB_CSS_PROP_DISPLAY);
  return !display || !strcmp(display, "block") || !strcmp(display, "list-item");
}
