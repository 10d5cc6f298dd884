// The inline box of a ::before or ::after pseudo-element: its text from the
// counter pre-pass (or read on the spot outside a build) and the style runs of
// the pseudo-element's own colour and font.
#include <string.h>

#include "generated_content.h"
#include "layout_internal.h"

namespace qb::layout {

namespace {

qb_box_style_run run_over(int kind, guint64 start, guint64 length)
{
  qb_box_style_run run = {};
  run.kind = kind;
  run.start = start;
  run.length = length;
  return run;
}

// A colour run of a colour value (red in the lowest byte, alpha in the highest).
void add_color_run(GArray *runs, int kind, const qb_css_value *color, guint64 start, guint64 length)
{
  if (!color || color->kind != QB_CSS_VALUE_COLOR)
    return;
  qb_box_style_run run = run_over(kind, start, length);
  run.color = guint32(color->color.r) | (guint32(color->color.g) << 8) | (guint32(color->color.b) << 16) |
              (guint32(color->color.a) << 24);
  g_array_append_val(runs, run);
}

} // namespace

void add_pseudo_runs(GArray *runs, const qb_style *pseudo, guint64 start, guint64 length)
{
  add_color_run(runs, QB_RUN_COLOR, value_of(pseudo, QB_CSS_PROP_COLOR), start, length);
  add_color_run(runs, QB_RUN_BACKGROUND, value_of(pseudo, QB_CSS_PROP_BACKGROUND_COLOR), start, length);
  const qb_css_value *size = value_of(pseudo, QB_CSS_PROP_FONT_SIZE);
  if (size && size->kind == QB_CSS_VALUE_LENGTH && size->length.unit == QB_CSS_UNIT_PX) {
    qb_box_style_run run = run_over(QB_RUN_FONT_SIZE, start, length);
    run.value = size->length.number;
    g_array_append_val(runs, run);
  }
  int weight = qb_css_font_weight_number(value_of(pseudo, QB_CSS_PROP_FONT_WEIGHT), -1);
  if (weight > 0) {
    qb_box_style_run run = run_over(QB_RUN_FONT_WEIGHT, start, length);
    run.weight = weight;
    g_array_append_val(runs, run);
  }
  if (keyword_is(pseudo, QB_CSS_PROP_FONT_STYLE, "italic") || keyword_is(pseudo, QB_CSS_PROP_FONT_STYLE, "oblique")) {
    qb_box_style_run run = run_over(QB_RUN_ITALIC, start, length);
    g_array_append_val(runs, run);
  }
}

char *generated_text(const qb_style *pseudo, const qb_node *element)
{
  const char *text = nullptr;
  bool known = false;
  if (prepass_generated_text(pseudo, element, &text, &known))
    return g_strdup(text);
  if (known)
    return nullptr;
  const char *content = generating_content(pseudo);
  if (!content || keyword_is(pseudo, QB_CSS_PROP_DISPLAY, "none"))
    return nullptr;
  if (!*content) // an empty string: a box without text
    return g_strdup("");
  return qb_layout_marker_text(content, element);
}

void append_generated_text(GString *text, const qb_style *style, const qb_node *element, int slot)
{
  if (!style || !style->pseudo[slot])
    return;
  if (char *t = generated_text(style->pseudo[slot], element)) {
    g_string_append(text, t);
    g_free(t);
  }
}

} // namespace qb::layout

qb_box *qb_layout_generated_content(const qb_style *pseudo, qb_node *element)
{
  char *text = qb::layout::generated_text(pseudo, element);
  if (!text)
    return nullptr;
  qb_box *box = qb_box_alloc(QB_BOX_INLINE);
  box->text = text;
  box->style = const_cast<qb_style *>(pseudo);
  box->runs = g_array_new(FALSE, TRUE, sizeof(qb_box_style_run));
  qb::layout::add_pseudo_runs(box->runs, pseudo, 0, strlen(text));
  return box;
}
