// What a block box paints besides its decorations: its outside list marker,
// the rule of an hr, and one site's audio-player bar.
#include <algorithm>
#include <string.h>

#include <initializer_list>

#include "paint_internal.h"

using namespace qb::paint;

namespace {

// Matching is exact and case-sensitive, and a null type counts as not numeric, so a marker outside
// an ol then falls through to a drawn shape.
bool is_numeric_type(const char *type)
{
  if (!type)
    return false;
  for (const char *t : {"decimal", "decimal-leading-zero", "upper-alpha", "lower-alpha", "upper-latin", "lower-latin",
                        "upper-roman", "lower-roman", "lower-greek"})
    if (!strcmp(type, t))
      return true;
  return false;
}

void draw_marker_text(cairo_t *cr, const char *text, double size, double ref_x, double baseline)
{
  if (!text || !*text)
    return;
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text, &ext);
  // Subtracting the bearing as well as the width puts the right edge of the ink, not of the
  // advance, 0.35 font sizes left of ref_x: at size 16 the ink ends 5.6 units before it, however
  // long the text is.
  cairo_move_to(cr, ref_x - 0.35 * size - ext.width - ext.x_bearing, baseline);
  cairo_show_text(cr, text);
}

// Both shapes are centred 0.8 font sizes left of ref_x and 0.32 above the baseline. At size 16 the
// square has side 5.12 and spans 7.68 to 2.56 above the baseline, so its middle is at 5.12, as the
// circle's is. Any type other than square or circle, null included, gives a filled disc.
void draw_marker_shape(cairo_t *cr, const char *type, double size, double ref_x, double baseline)
{
  double x = ref_x - 0.8 * size;
  if (type && !strcmp(type, "square")) {
    double s = 0.32 * size;
    cairo_rectangle(cr, x - 0.5 * s, baseline - 1.5 * s, s, s);
    cairo_fill(cr);
    return;
  }
  // Without a new sub-path, a current point left on the context would be joined to the start of
  // the arc by a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, baseline - 0.32 * size, 0.18 * size, 0, 2 * G_PI);
  if (type && !strcmp(type, "circle")) {
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
}

// Relative and sticky boxes count as in flow, and so does a box with no float value.
bool out_of_flow(const qb_box *box)
{
  const qb_style *style = box->style;
  const char *float_kw = qb_style_keyword(style, QB_CSS_PROP_FLOAT);
  return (float_kw && strcmp(float_kw, "none") != 0) || keyword_is(style, QB_CSS_PROP_POSITION, "absolute") ||
         keyword_is(style, QB_CSS_PROP_POSITION, "fixed");
}

// An outside marker sits on the baseline of the item's first line: the first
// inline box with text in the item, looking past floated and absolutely
// positioned descendants. Without a line, a baseline 0.7 font sizes below the
// item's content top.
double marker_baseline(const qb_box *item, double size)
{
  // The climb stops before the item itself, so an item that is floated or absolutely positioned
  // still finds its own first line.
  auto in_flow = [item](const qb_box *b) {
    for (; b && b != item; b = b->parent)
      if (out_of_flow(b))
        return false;
    return true;
  };
  qb_box *line = walk_pre_order(const_cast<qb_box *>(item), [&](const qb_box *b) {
    return b->kind == QB_BOX_INLINE && b->text && *b->text && in_flow(b);
  });
  double baseline = 0;
  if (line && inline_first_baseline(line, &baseline))
    return baseline;
  return item->y + item->margin[0] + item->padding[0] + 0.7 * size;
}

} // namespace

namespace qb::paint {

void paint_list_marker(cairo_t *cr, const qb_box *box)
{
  const qb_node *li = box->node;
  // The check of the parent's name also guards the strcmp against "ol" further down.
  if (!qb_node_is_element_named(li, "li") || !li->parent || li->parent->kind != QB_NODE_ELEMENT || !li->parent->name)
    return;
  const qb_style *style = box->style;
  if (keyword_is(style, QB_CSS_PROP_LIST_STYLE_POSITION, "inside") || !qb_paint_li_shows_marker(style))
    return;
  const char *type = qb_style_keyword(style, QB_CSS_PROP_LIST_STYLE_TYPE);
  int suppress = 0;
  char *content = qb_paint_content_text(li, style, type, &suppress);
  // Generated content wins over a list type of none; suppress wins over both. The text is owned
  // here, so this exit has to free it too.
  if (suppress || (!content && type && !strcmp(type, "none"))) {
    g_free(content);
    return;
  }
  const qb_style *marker = style ? style->pseudo[QB_STYLE_SLOT_MARKER] : nullptr;
  double size = qb_css_length_or(value_of(style, QB_CSS_PROP_FONT_SIZE), 16);
  if (is_length(value_of(marker, QB_CSS_PROP_FONT_SIZE)))
    size = qb_css_length_or(marker->values[QB_CSS_PROP_FONT_SIZE], size);
  double baseline = marker_baseline(box, size);
  double ref_x = box->x + box->margin[3] + box->padding[3];
  qb_paint_color c{0.1, 0.1, 0.1, 1};
  // The marker's own colour comes first, then the item's. The second result is ignored: the
  // near-black default stands when neither gives a colour, which relies on color_of leaving c
  // alone when it fails.
  if (!color_of(value_of(marker, QB_CSS_PROP_COLOR), &c))
    color_of(value_of(style, QB_CSS_PROP_COLOR), &c);
  cairo_save(cr);
  set_source(cr, c);
  if (content) {
    draw_marker_text(cr, content, size, ref_x, baseline);
  } else if (!strcmp(li->parent->name, "ol") || is_numeric_type(type)) {
    char counter[32], text[40];
    qb_paint_format_counter(qb_paint_list_style_type_for(li, type), qb_paint_li_ordinal(li), counter);
    // The counter holds at most 31 characters, so with the full stop and the terminator 33 bytes
    // are needed of the 40.
    g_snprintf(text, sizeof text, "%s.", counter);
    draw_marker_text(cr, text, size, ref_x, baseline);
  } else {
    draw_marker_shape(cr, type, size, ref_x, baseline);
  }
  cairo_restore(cr);
  g_free(content);
}

void paint_hr_rule(cairo_t *cr, const qb_box *box)
{
  if (!qb_node_is_element_named(box->node, "hr"))
    return;
  // One side with a positive border width is enough to leave the rule out.
  for (double w : box->border)
    if (w > 0)
      return;
  // A page that gives its rule a background or shadow draws it that way (`border:
  // none; height: 1px; background: #eee`); a line of the text colour would lie below it.
  if (qb_paint_has_box_decoration(box->style))
    return;
  const qb_style *style = box->style;
  double x0 = box->x + box->margin[3], x1 = x0 + box->width, y = box->y + box->margin[0] + 4;
  double t = 1;
  const qb_css_value *height = value_of(style, QB_CSS_PROP_HEIGHT);
  // Only a positive length replaces the thickness of 1, and it is capped: a height of 30 draws 24.
  if (is_length(height) && height->length.number > 0)
    t = std::min(height->length.number, 24.0);
  qb_paint_color c{0.65, 0.65, 0.65, 1};
  color_of(value_of(style, QB_CSS_PROP_COLOR), &c);
  cairo_save(cr);
  set_source(cr, c);
  // A thin rule is stroked centred on y, while a thicker one is filled downwards from y.
  if (t <= 1.5) {
    cairo_set_line_width(cr, t);
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x1, y);
    cairo_stroke(cr);
  } else {
    cairo_rectangle(cr, x0, y, x1 - x0, t);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void paint_audio_player_bar(cairo_t *cr, const qb_box *box)
{
  if (!qb_paint_element_has_class(box->node, "mw-tmh-player") || !qb_paint_element_has_class(box->node, "audio"))
    return;
  Rect c = content_box(box);
  if (c.w <= 0 || c.h <= 0)
    return;
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_rectangle(cr, c.x, c.y, c.w, c.h);
  cairo_fill(cr);
  // The radius follows the bar's height within limits: a height of 30 gives 7.8, 10 gives 5 and 40
  // gives 9. The triangle's centre stays 20 units from the left edge whatever the width.
  double r = CLAMP(0.26 * c.h, 5, 9), cx = c.x + 20, cy = c.y + c.h / 2;
  cairo_set_source_rgba(cr, 1, 1, 1, 0.94);
  cairo_move_to(cr, cx - 0.55 * r, cy - r);
  cairo_line_to(cr, cx + r, cy);
  cairo_line_to(cr, cx - 0.55 * r, cy + r);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

} // namespace qb::paint
