// The runs of form controls: the control run (size, native look, background),
// the font and colour runs of a field's text, and the caret and selection runs.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "form_controls.h"
#include "media_sources.h"
#include "qb_layout.h"

namespace qb::layout {

namespace {

// A control run ties a range of the text to its element, style, size and look.
// qb_layout_append_control_run resolves the size before a containing width is known, so
// percentages come out as 0 there. qb_layout_fill_control_heights then works on the runs already
// in the array and supplies heights that are still unset, while qb_layout_control_run_width
// resolves the width again against a real base. Font, colour, caret and selection runs are
// separate entries in such an array, placed by byte offsets into the text.
constexpr guint8 kDisabledGrey[3] = {130, 130, 130};
constexpr guint8 kPlaceholderGrey[3] = {117, 117, 117};

bool any_radius(const qb_style *s)
{
  for (int id : {QB_CSS_PROP_BORDER_RADIUS, QB_CSS_PROP_BORDER_TOP_LEFT_RADIUS, QB_CSS_PROP_BORDER_TOP_RIGHT_RADIUS,
                 QB_CSS_PROP_BORDER_BOTTOM_RIGHT_RADIUS, QB_CSS_PROP_BORDER_BOTTOM_LEFT_RADIUS})
    if (qb_css_length_or(s->values[id], 0) > 0)
      return true;
  return false;
}

// Whether paint draws the engine's own chrome for the control: not when the
// author styled it (appearance, background, shadow, radius or border), nor for a
// classed field or button laid out as a box of its own.
int native_look(const qb_node *element, const qb_style *s, int kind)
{
  if (keyword_is(s, QB_CSS_PROP_APPEARANCE, "none"))
    return 0;
  const qb_css_value *bg = s->values[QB_CSS_PROP_BACKGROUND_COLOR];
  // A fully transparent background colour does not count as styling, so the native look survives
  // it.
  if (bg && bg->kind == QB_CSS_VALUE_COLOR && bg->color.a != 0)
    return 0;
  const qb_css_value *shadow = s->values[QB_CSS_PROP_BOX_SHADOW];
  if (shadow && shadow->kind == QB_CSS_VALUE_SHADOW_LIST && shadow->shadows.count > 0)
    return 0;
  const qb_css_value *image = s->values[QB_CSS_PROP_BACKGROUND_IMAGE];
  if (image && (image->kind == QB_CSS_VALUE_GRADIENT || image->kind == QB_CSS_VALUE_URL))
    return 0;
  if (any_radius(s) || draws_any_border(s))
    return 0;
  bool boxed = false;
  for (const char *d : {"block", "flex", "grid", "inline-block", "inline-flex", "inline-grid"})
    boxed = boxed || keyword_is(s, QB_CSS_PROP_DISPLAY, d);
  // The comparison relies on the numbering of the run kinds: those up to QB_RUN_BUTTON lose the
  // native look here, and later kinds keep it.
  if (boxed && qb_element_get_attr(element, "class"))
    return kind <= QB_RUN_BUTTON ? 0 : 1;
  return 1;
}

void set_background(qb_box_style_run &run, const qb_style *s)
{
  const qb_css_value *image = s->values[QB_CSS_PROP_BACKGROUND_IMAGE];
  // Only an image with a URL is recorded on the run; a gradient leaves both background fields
  // empty.
  if (!image || image->kind != QB_CSS_VALUE_URL)
    return;
  run.background_url = image->text;
  run.background_entry = qb_layout_peek_image(image->text);
}

void set_textarea_defaults(qb_box_style_run &run, const qb_node *textarea, double fs)
{
  // Only a size the style left unset is replaced. At a font size of 16 without cols or rows, the
  // width is 16 * 0.5 * 20 + 8 = 168 and the height 16 * 1.3 * 2 + 6 = 47.6.
  if (run.control_width <= 0) {
    long cols = leading_decimal_attr(textarea, "cols");
    run.control_width = fs * 0.5 * double(cols > 0 ? cols : 20) + 8;
  }
  if (run.control_height <= 0) {
    long rows = leading_decimal_attr(textarea, "rows");
    run.control_height = fs * 1.3 * double(rows > 0 ? rows : 2) + 6;
  }
}

void add_valued_run(GArray *runs, int kind, guint64 start, guint64 end, double value, int weight, const char *family)
{
  guint before = runs->len;
  qb_box_add_run(runs, kind, start, end);
  // If no run was added, the last entry belongs to something else and must not be overwritten.
  if (runs->len == before)
    return;
  auto &run = g_array_index(runs, qb_box_style_run, runs->len - 1);
  run.value = value;
  run.weight = weight;
  run.family = family;
}

void add_grey_run(GArray *runs, guint64 start, guint64 end, const guint8 grey[3])
{
  qb_box_add_color_run(runs, start, end, grey[0], grey[1], grey[2], 255);
}

void add_colour_value_run(GArray *runs, guint64 start, guint64 end, const qb_css_value *c)
{
  qb_box_add_color_run(runs, start, end, c->color.r, c->color.g, c->color.b, c->color.a);
}

void add_placeholder_runs(GArray *runs, const qb_style *p, guint64 start, guint64 end, bool disabled)
{
  const qb_css_value *c = p->values[QB_CSS_PROP_COLOR];
  // The disabled grey wins even over a colour the placeholder style sets; slant and weight below
  // still apply.
  if (disabled)
    add_grey_run(runs, start, end, kDisabledGrey);
  else if (c && c->kind == QB_CSS_VALUE_COLOR)
    add_colour_value_run(runs, start, end, c);
  else
    add_grey_run(runs, start, end, kPlaceholderGrey);
  if (keyword_is(p, QB_CSS_PROP_FONT_STYLE, "italic") || keyword_is(p, QB_CSS_PROP_FONT_STYLE, "oblique"))
    qb_box_add_run(runs, QB_RUN_ITALIC, start, end);
  // The fallback of -1 means no weight was given, so no weight run is added.
  int weight = qb_css_font_weight_number(p->values[QB_CSS_PROP_FONT_WEIGHT], -1);
  if (weight > 0)
    add_valued_run(runs, QB_RUN_FONT_WEIGHT, start, end, 0, weight, nullptr);
}

// A single-line field or input button whose style gives no height is as tall as
// its line of text with the vertical padding and borders its style gives it (a
// field of `padding: 10px 12px` is forty pixels tall, not the height of its text).
// 0 without any. (A control of the native look keeps the size of its own chrome.)
double auto_control_height(const qb_box_style_run &run)
{
  const qb_style *s = run.style;
  if (!s || tag_is(run.element, "textarea") ||
      (run.kind != QB_RUN_FIELD && run.kind != QB_RUN_FIELD_FOCUSED && run.kind != QB_RUN_BUTTON))
    return 0;
  double fs = qb_css_length_or(s->values[QB_CSS_PROP_FONT_SIZE], 16);
  double edges = qb_layout_styled_length_px(s->values[QB_CSS_PROP_PADDING_TOP], fs, 0) +
                 qb_layout_styled_length_px(s->values[QB_CSS_PROP_PADDING_BOTTOM], fs, 0);
  // Adding 0 or 2 to a top property's id reaches the top and bottom borders, which relies on the
  // bottom ids lying two after the top ones. A border with style none or hidden adds no height,
  // whatever its width.
  for (int side : {0, 2})
    if (!keyword_is(s, QB_CSS_PROP_BORDER_TOP_STYLE + side, "none") &&
        !keyword_is(s, QB_CSS_PROP_BORDER_TOP_STYLE + side, "hidden"))
      edges += std::max(0.0, qb_css_length_or(s->values[QB_CSS_PROP_BORDER_TOP_WIDTH + side], 0));
  return edges > 0 ? line_height_px(s) + edges : 0;
}

} // namespace

// A bound that resolves to 0 is ignored, as is one that is missing. Size 300 with min 100 and max
// 200 gives 200; an unset size with min 50 gives 50, and with only a max it stays 0, which callers
// read as no size.
double qb_layout_size_clamped(const qb_style *s, int size_id, int min_id, int max_id, double fs, double base)
{
  if (!s)
    return 0;
  double result = qb_layout_styled_length_px(s->values[size_id], fs, base);
  double min = qb_layout_styled_length_px(s->values[min_id], fs, base);
  if (min > 0)
    result = std::max(result, min);
  double max = qb_layout_styled_length_px(s->values[max_id], fs, base);
  if (max > 0)
    result = std::min(result, max); // max wins over min
  return result;
}

void qb_layout_append_control_run(GArray *runs, int kind, guint64 start, guint64 end, qb_node *element,
                                  GHashTable *styles)
{
  if (!runs || start >= end)
    return;
  qb_box_style_run run = {};
  run.kind = kind;
  run.start = start;
  run.length = end - start;
  run.element = element;
  // Without a style the control keeps the native look, and the font size of 16 serves the textarea
  // defaults.
  run.native_look = 1;
  qb_style *s = style_of(styles, element);
  double fs = 16;
  if (s) {
    run.style = s;
    fs = qb_css_length_or(s->values[QB_CSS_PROP_FONT_SIZE], 16);
    run.control_width =
        qb_layout_size_clamped(s, QB_CSS_PROP_WIDTH, QB_CSS_PROP_MIN_WIDTH, QB_CSS_PROP_MAX_WIDTH, fs, 0);
    run.control_height =
        qb_layout_size_clamped(s, QB_CSS_PROP_HEIGHT, QB_CSS_PROP_MIN_HEIGHT, QB_CSS_PROP_MAX_HEIGHT, fs, 0);
    set_background(run, s);
    run.native_look = native_look(element, s, kind);
  }
  // This comes after the style's sizes, so the defaults only fill what those left at 0.
  if (tag_is(element, "textarea"))
    set_textarea_defaults(run, element, fs);
  g_array_append_val(runs, run);
}

void qb_layout_fill_control_heights(GArray *runs, const qb_node *own_block)
{
  // Heights already set are skipped, so a repeated pass changes nothing it filled before. A null
  // array is accepted.
  for (guint i = 0; runs && i < runs->len; i++) {
    auto &run = g_array_index(runs, qb_box_style_run, i);
    // A control laid out as a box of its own has its padding and borders on that box.
    if (run.control_height <= 0 && !run.native_look && run.element != own_block)
      run.control_height = auto_control_height(run);
  }
}

void qb_box_add_control_text_runs(GArray *runs, const qb_style *s, guint64 field_start, guint64 field_end,
                                  guint64 text_start, guint64 text_end, bool placeholder, bool disabled)
{
  // Font size and family cover the whole field, while the colour runs further down cover only its
  // text. An empty field therefore still gets its font runs.
  if (field_start < field_end && s) {
    // The fallback of 0 means a style without a font size adds no size run.
    double fs = qb_css_length_or(s->values[QB_CSS_PROP_FONT_SIZE], 0);
    if (fs > 0)
      add_valued_run(runs, QB_RUN_FONT_SIZE, field_start, field_end, fs, 0, nullptr);
    if (const qb_css_value *family = s->values[QB_CSS_PROP_FONT_FAMILY]; family && family->kind == QB_CSS_VALUE_KEYWORD)
      add_valued_run(runs, QB_RUN_FONT_FAMILY, field_start, field_end, 0, 0, family->text);
  }
  if (text_start >= text_end)
    return;
  const qb_style *p = s ? s->pseudo[QB_STYLE_SLOT_PLACEHOLDER] : nullptr;
  const qb_css_value *color = value_of(s, QB_CSS_PROP_COLOR);
  // The first match decides: placeholder style, plain placeholder grey, disabled grey, then the
  // style's own colour. Ordinary text without a colour value gets no colour run.
  if (placeholder && p)
    add_placeholder_runs(runs, p, text_start, text_end, disabled);
  else if (placeholder)
    add_grey_run(runs, text_start, text_end, disabled ? kDisabledGrey : kPlaceholderGrey);
  else if (disabled)
    add_grey_run(runs, text_start, text_end, kDisabledGrey);
  else if (color && color->kind == QB_CSS_VALUE_COLOR)
    add_colour_value_run(runs, text_start, text_end, color);
}

// Reads digits from the very first character: "12px" gives 12, while a missing attribute, a
// leading space or a sign gives 0. The cap is applied at each digit, so a long row of digits
// cannot overflow.
long leading_decimal_attr(const qb_node *element, const char *name)
{
  const char *text = qb_element_get_attr(element, name);
  long n = 0;
  for (const char *p = text; p && *p >= '0' && *p <= '9'; p++)
    n = std::min(n * 10 + (*p - '0'), 1000000L);
  return n;
}

// The whole attribute must be one finite number, with white space allowed around it: " 12 " is
// accepted and "12px" is not. On failure it returns 0 and leaves out untouched, so callers need
// their own fallback.
int qb_layout_number_attr(const qb_node *element, const char *name, double *out)
{
  const char *text = qb_element_get_attr(element, name);
  if (!text || !*text)
    return 0;
  while (g_ascii_isspace(*text))
    text++;
  char *end = nullptr;
  double v = g_ascii_strtod(text, &end);
  if (end == text)
    return 0;
  while (g_ascii_isspace(*end))
    end++;
  if (*end || !isfinite(v))
    return 0;
  *out = v;
  return 1;
}

void append_with_line_separators(GString *out, const char *text, guint64 n, guint64 caret, guint64 selection_end,
                                 guint64 *caret_out, guint64 *selection_end_out)
{
  // Both offsets are held within the text, so the loop is sure to meet each of them and set both
  // results.
  caret = std::min(caret, n);
  selection_end = std::min(selection_end, n);
  for (guint64 i = 0;; i++) {
    // Offsets are taken from the output length before the byte at i is copied, since separators
    // and dropped carriage returns shift positions. For "a\r\nb" with the caret at 3, the result
    // is the length of "a" plus one separator. The loop also visits i == n, which catches a caret
    // at the very end.
    if (i == caret)
      *caret_out = out->len;
    if (i == selection_end)
      *selection_end_out = out->len;
    if (i == n)
      break;
    if (text[i] == '\n')
      g_string_append(out, kLineSep);
    else if (text[i] != '\r')
      g_string_append_c(out, text[i]);
  }
}

void add_caret_runs(GArray *runs, guint64 caret, guint64 selection_end)
{
  // A selection may run backwards: caret 7 with selection end 3 selects 3 to 7, and the caret run
  // still starts at 7.
  if (caret != selection_end)
    qb_box_add_run(runs, QB_RUN_SELECTION, std::min(caret, selection_end), std::max(caret, selection_end));
  qb_box_add_run(runs, QB_RUN_CARET, caret, caret + 1);
}

} // namespace qb::layout

double qb_layout_styled_length_px(const qb_css_value *v, double fs, double base)
{
  if (!v)
    return 0;
  // A calc of 100% - 20px gives 180 on a base of 200. Without a base the percentage part drops
  // out, and the remaining -20 is raised to 0.
  if (v->kind == QB_CSS_VALUE_CALC)
    return std::max(0.0, v->calc.px + (base > 0 ? v->calc.percent * base / 100 : 0));
  if (v->kind != QB_CSS_VALUE_LENGTH)
    return 0;
  double n = v->length.number;
  // Em is resolved here because qb_layout_unit_px is not given the font size.
  if (v->length.unit == QB_CSS_UNIT_EM)
    return n * fs;
  if (v->length.unit == QB_CSS_UNIT_PERCENT)
    return base > 0 ? n * base / 100 : 0;
  return qb_layout_unit_px(v->length.unit, n, base);
}

// Resolves the style again because the stored width was worked out with a base of 0: a width of
// 50% was 0 then, and is 200 on a base of 400. The stored width, such as a textarea's default, is
// used only when the style yields nothing.
double qb_layout_control_run_width(const qb_box_style_run *run, double base)
{
  double width = 0;
  if (run->style) {
    double fs = qb_css_length_or(run->style->values[QB_CSS_PROP_FONT_SIZE], 16);
    width = qb::layout::qb_layout_size_clamped(run->style, QB_CSS_PROP_WIDTH, QB_CSS_PROP_MIN_WIDTH,
                                               QB_CSS_PROP_MAX_WIDTH, fs, base);
  }
  return width > 0 ? width : std::max(0.0, run->control_width);
}

double qb_layout_toggle_side(const qb_box_style_run *run)
{
  // With both sizes set the smaller one is the side, so 20 by 14 gives 14. With one set, the
  // maximum below picks it, and with neither the side is 0.
  if (run->control_width > 0 && run->control_height > 0)
    return std::min(run->control_width, run->control_height);
  return std::max({0.0, run->control_width, run->control_height});
}
