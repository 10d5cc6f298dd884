// The drawing state of a 2D record: styles, line state, shadow, global alpha, the
// composite operator and the text placement keywords, as the bindings hand them over
// before each operation.
#include "canvas_internal.h"

#include "qb_css_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qb::canvas {
namespace {

// Checks and stores what a script sets on a 2D record before it draws. Line cap, join, miter limit
// and dashes go straight into the record's cairo context, while colours, paints, line width, font,
// shadow, alpha, operator and text placement wait in the record's own fields until an operation
// reads them. At that point set_style_source turns a style into the cairo source, and a
// PaintOwnPixels object can swap a pattern over the canvas's own surface for one over a copy.
// Input that cannot be used either leaves the old value or selects a default, depending on the
// setter.
struct Keyword {
  const char *name;
  cairo_operator_t op;
};

constexpr Keyword kComposite[] = {
    {"source-over", CAIRO_OPERATOR_OVER},
    {"source-in", CAIRO_OPERATOR_IN},
    {"source-out", CAIRO_OPERATOR_OUT},
    {"source-atop", CAIRO_OPERATOR_ATOP},
    {"destination-over", CAIRO_OPERATOR_DEST_OVER},
    {"destination-in", CAIRO_OPERATOR_DEST_IN},
    {"destination-out", CAIRO_OPERATOR_DEST_OUT},
    {"destination-atop", CAIRO_OPERATOR_DEST_ATOP},
    {"lighter", CAIRO_OPERATOR_ADD},
    {"copy", CAIRO_OPERATOR_SOURCE},
    {"xor", CAIRO_OPERATOR_XOR},
    {"multiply", CAIRO_OPERATOR_MULTIPLY},
    {"screen", CAIRO_OPERATOR_SCREEN},
    {"overlay", CAIRO_OPERATOR_OVERLAY},
    {"darken", CAIRO_OPERATOR_DARKEN},
    {"lighten", CAIRO_OPERATOR_LIGHTEN},
    {"color-dodge", CAIRO_OPERATOR_COLOR_DODGE},
    {"color-burn", CAIRO_OPERATOR_COLOR_BURN},
    {"hard-light", CAIRO_OPERATOR_HARD_LIGHT},
    {"soft-light", CAIRO_OPERATOR_SOFT_LIGHT},
    {"difference", CAIRO_OPERATOR_DIFFERENCE},
    {"exclusion", CAIRO_OPERATOR_EXCLUSION},
    {"hue", CAIRO_OPERATOR_HSL_HUE},
    {"saturation", CAIRO_OPERATOR_HSL_SATURATION},
    {"color", CAIRO_OPERATOR_HSL_COLOR},
    {"luminosity", CAIRO_OPERATOR_HSL_LUMINOSITY},
};

// A null text matches no keyword, so a setter handed null falls through to its default.
bool equals(const char *text, const char *word)
{
  return text && std::strcmp(text, word) == 0;
}

// The colour of a style from CSS text; the parse is skipped when the text is the one
// the colour came from (a script that fills many rectangles in one colour).
int set_color(Style &style, const char *css)
{
  if (!css)
    return 0;
  if (style.color_text == css)
    return 1;
  double rgba[4];
  // Text that does not parse leaves the colour and color_text as they were. The two change only
  // together, which keeps the shortcut above right.
  if (!qb_canvas_parse_color(css, rgba))
    return 0;
  style.color = {rgba[0], rgba[1], rgba[2], rgba[3]};
  style.color_text = css;
  return 1;
}

// Takes over the caller's reference to paint and drops the one held before. Null clears the paint,
// after which set_style_source uses the colour again; set_color alone does not clear it.
void set_paint(Style &style, cairo_pattern_t *paint, int origin_clean)
{
  if (style.paint)
    cairo_pattern_destroy(style.paint);
  style.paint = paint;
  style.paint_clean = origin_clean != 0;
}

} // namespace

// A paint wins over the colour and goes to cairo as it is; global alpha enters only on the colour
// path.
void set_style_source(qb_js_canvas2d_surface *canvas, cairo_t *cr, Style &style)
{
  if (style.paint) {
    // The canvas loses its clean mark when such a paint is used as a source, not when it is set on
    // the style.
    if (!style.paint_clean)
      canvas->origin_clean = false;
    cairo_set_source(cr, style.paint);
    return;
  }
  set_color_source(canvas, cr, style);
}

// Makes a drawing read pixels that it does not change itself while it runs. The object has to
// exist before the style becomes the cairo source, or the source would still be the original
// pattern.
PaintOwnPixels::PaintOwnPixels(qb_js_canvas2d_surface *canvas, Style &style) : style_(style)
{
  cairo_surface_t *image = nullptr;
  // Gradients have no surface and fail the cairo call; they and patterns over other surfaces leave
  // the style untouched.
  if (!style.paint || cairo_pattern_get_surface(style.paint, &image) != CAIRO_STATUS_SUCCESS ||
      image != canvas->surface)
    return;
  cairo_surface_t *copy = copy_surface(image);
  cairo_pattern_t *paint = cairo_pattern_create_for_surface(copy);
  // The pattern holds its own reference to the copy, so the pixels live until the destructor
  // destroys the pattern.
  cairo_surface_destroy(copy);
  cairo_matrix_t matrix;
  // A new pattern starts with the identity matrix, no repeat and the default filter. Without these
  // three the copy would be placed, tiled or sampled differently from the original.
  cairo_pattern_get_matrix(style.paint, &matrix);
  cairo_pattern_set_matrix(paint, &matrix);
  cairo_pattern_set_extend(paint, cairo_pattern_get_extend(style.paint));
  cairo_pattern_set_filter(paint, cairo_pattern_get_filter(style.paint));
  // The style's reference moves to original_ and the new pattern takes its place. The style must
  // not be given another paint while this object lives: the destructor destroys whatever paint it
  // finds there and puts the original back.
  original_ = style.paint;
  style.paint = paint;
}

PaintOwnPixels::~PaintOwnPixels()
{
  if (!original_)
    return;
  cairo_pattern_destroy(style_.paint);
  style_.paint = original_;
}

// Global alpha multiplies the colour's own, so 0.5 under a global 0.5 paints at 0.25. The style
// keeps the unmultiplied colour, and a later change of global alpha needs no new parse.
void set_color_source(const qb_js_canvas2d_surface *canvas, cairo_t *cr, const Style &style)
{
  const Rgba &c = style.color;
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * canvas->global_alpha);
}

} // namespace qb::canvas

using qb::canvas::equals;

// Channels arrive as bytes and leave as 0 to 1, so 128 becomes about 0.502. The array is written
// only on success, which lets a caller preset its fallback, as qb_canvas2d_set_shadow does.
int qb_canvas_parse_color(const char *text, double rgba[4])
{
  uint8_t r, g, b, a;
  if (!text || !qb_css_parse_color(text, &r, &g, &b, &a))
    return 0;
  rgba[0] = r / 255.0;
  rgba[1] = g / 255.0;
  rgba[2] = b / 255.0;
  rgba[3] = a / 255.0;
  return 1;
}

int qb_canvas2d_set_fill_color(qb_js_canvas2d_surface *canvas, const char *css)
{
  return canvas ? qb::canvas::set_color(canvas->fill, css) : 0;
}

int qb_canvas2d_set_stroke_color(qb_js_canvas2d_surface *canvas, const char *css)
{
  return canvas ? qb::canvas::set_color(canvas->stroke, css) : 0;
}

// The reference to paint passes in even without a canvas, when it is dropped at once, so the
// caller must not destroy it in either case.
void qb_canvas2d_set_fill_paint(qb_js_canvas2d_surface *canvas, cairo_pattern_t *paint, int origin_clean)
{
  if (canvas)
    qb::canvas::set_paint(canvas->fill, paint, origin_clean);
  else if (paint)
    cairo_pattern_destroy(paint);
}

void qb_canvas2d_set_stroke_paint(qb_js_canvas2d_surface *canvas, cairo_pattern_t *paint, int origin_clean)
{
  if (canvas)
    qb::canvas::set_paint(canvas->stroke, paint, origin_clean);
  else if (paint)
    cairo_pattern_destroy(paint);
}

// Zero, negative and non-finite widths are ignored and the former width stays.
void qb_canvas2d_set_line_width(qb_js_canvas2d_surface *canvas, double width)
{
  if (canvas && std::isfinite(width) && width > 0)
    canvas->line_width = width;
}

// An unknown keyword or null sets butt; it does not keep the former cap.
void qb_canvas2d_set_line_cap(qb_js_canvas2d_surface *canvas, const char *cap)
{
  if (!canvas)
    return;
  cairo_set_line_cap(canvas->cr, equals(cap, "round")    ? CAIRO_LINE_CAP_ROUND
                                 : equals(cap, "square") ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
}

void qb_canvas2d_set_line_join(qb_js_canvas2d_surface *canvas, const char *join)
{
  if (!canvas)
    return;
  cairo_set_line_join(canvas->cr, equals(join, "round")   ? CAIRO_LINE_JOIN_ROUND
                                  : equals(join, "bevel") ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
}

void qb_canvas2d_set_miter_limit(qb_js_canvas2d_surface *canvas, double limit)
{
  if (canvas && std::isfinite(limit) && limit > 0)
    cairo_set_miter_limit(canvas->cr, limit);
}

void qb_canvas2d_set_line_dash(qb_js_canvas2d_surface *canvas, const double *dashes, int count, double offset)
{
  if (!canvas)
    return;
  constexpr int kMaxDashes = 64;
  double list[kMaxDashes];
  // Entries past the 64th are dropped and a negative count becomes 0, which keeps the loop within
  // list.
  int n = std::clamp(count, 0, kMaxDashes);
  bool any = false;
  for (int i = 0; i < n; i++) {
    // A negative dash would put the cairo context in an error state, so it becomes 0, as does a
    // non-finite one: {5, -1, 3} is set as {5, 0, 3}.
    list[i] = std::isfinite(dashes[i]) && dashes[i] > 0 ? dashes[i] : 0;
    any = any || list[i] > 0;
  }
  // cairo refuses a list of zeros for good (the context would stop drawing).
  cairo_set_dash(canvas->cr, list, any ? n : 0, std::isfinite(offset) ? offset : 0);
}

int qb_canvas2d_set_font(qb_js_canvas2d_surface *canvas, const char *font)
{
  if (!canvas || !font)
    return 0;
  if (canvas->font == font)
    return 1;
  PangoFontDescription *description = qb::canvas::parse_font(font);
  if (!description)
    return 0;
  // The old description is freed only once the new text has parsed, so a bad font string keeps the
  // former font together with its text.
  if (canvas->font_description)
    pango_font_description_free(canvas->font_description);
  canvas->font_description = description;
  canvas->font = font;
  return 1;
}

// The pointer belongs to the record's string and is good only until the font is set again or the
// record is freed.
const char *qb_canvas2d_font(const qb_js_canvas2d_surface *canvas)
{
  return canvas ? canvas->font.c_str() : "10px sans-serif";
}

void qb_canvas2d_set_shadow(qb_js_canvas2d_surface *canvas, const char *color, double blur, double offset_x,
                            double offset_y)
{
  if (!canvas)
    return;
  // A missing or unparsable colour stays transparent, and with_shadow then skips the shadow
  // whatever the blur and offsets are.
  double rgba[4] = {0, 0, 0, 0};
  if (color)
    qb_canvas_parse_color(color, rgba);
  canvas->shadow_color = {rgba[0], rgba[1], rgba[2], rgba[3]};
  canvas->shadow_blur = std::isfinite(blur) && blur > 0 ? blur : 0;
  canvas->shadow_x = std::isfinite(offset_x) ? offset_x : 0;
  canvas->shadow_y = std::isfinite(offset_y) ? offset_y : 0;
}

void qb_canvas2d_set_global_alpha(qb_js_canvas2d_surface *canvas, double alpha)
{
  // NaN is tested first because clamp would let it through.
  if (canvas)
    canvas->global_alpha = std::isnan(alpha) ? 1 : std::clamp(alpha, 0.0, 1.0);
}

void qb_canvas2d_set_composite(qb_js_canvas2d_surface *canvas, const char *name)
{
  if (!canvas)
    return;
  // An unknown or null name ends up as source-over, not as the operator set before.
  canvas->composite = CAIRO_OPERATOR_OVER;
  for (const auto &keyword : qb::canvas::kComposite)
    if (equals(name, keyword.name))
      canvas->composite = keyword.op;
}

void qb_canvas2d_set_image_smoothing(qb_js_canvas2d_surface *canvas, int enabled)
{
  if (canvas)
    canvas->smoothing = enabled != 0;
}

void qb_canvas2d_set_text_align(qb_js_canvas2d_surface *canvas, const char *align)
{
  using qb::canvas::TextAlign;
  if (!canvas)
    return;
  canvas->text_align = equals(align, "end")      ? TextAlign::End
                       : equals(align, "left")   ? TextAlign::Left
                       : equals(align, "right")  ? TextAlign::Right
                       : equals(align, "center") ? TextAlign::Center
                       : equals(align, "start")  ? TextAlign::Start
                       : align                   ? TextAlign::Left // an unknown keyword places as "left"
                                                 : TextAlign::Start;
}

void qb_canvas2d_set_text_baseline(qb_js_canvas2d_surface *canvas, const char *baseline)
{
  using qb::canvas::TextBaseline;
  if (!canvas)
    return;
  canvas->text_baseline = equals(baseline, "top")           ? TextBaseline::Top
                          : equals(baseline, "hanging")     ? TextBaseline::Hanging
                          : equals(baseline, "middle")      ? TextBaseline::Middle
                          : equals(baseline, "ideographic") ? TextBaseline::Ideographic
                          : equals(baseline, "bottom")      ? TextBaseline::Bottom
                                                            : TextBaseline::Alphabetic;
}

void qb_canvas2d_set_direction(qb_js_canvas2d_surface *canvas, const char *direction)
{
  // Direction matters to align_offset only for the start and end keywords.
  if (canvas)
    canvas->rtl = equals(direction, "rtl");
}
