// Clip paths of boxes, replaced images with object-fit, object-position,
// image-rendering and filters, and the resolution of lengths for painting.
#include "qb_layout.h"
#include <math.h>
#include <string.h>

#include <algorithm>

#include "paint_internal.h"
#include "qb_style.h"

using namespace qb::paint;

namespace {

// Shape lengths are held to a million px: cairo keeps coordinates in fixed point
// (about eight million px) and splits an arc into more pieces the larger its radius,
// so a radius of 1e308 px would never finish; a shape that size clips nothing more
// on any page cairo can draw.
constexpr double kMaxShapeLength = 1e6;

double shape_length(double v)
{
  return std::clamp(v, -kMaxShapeLength, kMaxShapeLength);
}

// The number at *p (after spaces and tabs); *percent is set when "%" follows.
bool read_number(const char **p, double *out, bool *percent)
{
  while (**p == ' ' || **p == '\t')
    (*p)++;
  char *end = nullptr;
  double v = g_ascii_strtod(*p, &end);
  if (end == *p || std::isnan(v))
    return false;
  *p = end;
  *percent = **p == '%';
  if (*percent)
    (*p)++;
  *out = v;
  return true;
}

bool clip_polygon(cairo_t *cr, const char *text, const Rect &r)
{
  const char *open = strchr(text, '('), *close = strrchr(text, ')');
  if (!open || !close || close < open)
    return false;
  char *inner = g_strndup(open + 1, gsize(close - open - 1));
  char **pieces = g_strsplit(inner, ",", -1);
  int points = 0;
  for (char **piece = pieces; *piece; piece++) {
    const char *p = g_strstrip(*piece);
    double x, y;
    bool xp, yp;
    // A leading fill-rule word is not a number: the piece is skipped.
    if (!read_number(&p, &x, &xp) || !read_number(&p, &y, &yp))
      continue;
    double px = r.x + shape_length(xp ? x / 100 * r.w : x), py = r.y + shape_length(yp ? y / 100 * r.h : y);
    if (points++ == 0)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
  }
  g_strfreev(pieces);
  g_free(inner);
  if (points == 0)
    return false;
  cairo_close_path(cr);
  cairo_clip(cr);
  return true;
}

bool clip_shape(cairo_t *cr, const char *text, const Rect &r)
{
  double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const char *args = strchr(text, '(');
  if (!g_ascii_strncasecmp(text, "circle", 6)) {
    double radius = 0.5 * std::min(r.w, r.h), v;
    bool percent;
    const char *p = args ? args + 1 : text + strlen(text);
    if (read_number(&p, &v, &percent) && v > 0)
      radius = percent ? v / 100 * 0.5 * std::min(r.w, r.h) : v;
    radius = shape_length(radius);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_clip(cr);
    return true;
  }
  if (!g_ascii_strncasecmp(text, "ellipse", 7)) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, r.w / 2 > 0 ? r.w / 2 : 1e-9, r.h / 2 > 0 ? r.h / 2 : 1e-9);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr); // the path keeps its device coordinates
    cairo_clip(cr);
    return true;
  }
  if (!g_ascii_strncasecmp(text, "polygon", 7))
    return clip_polygon(cr, text, r);
  if (!g_ascii_strncasecmp(text, "inset", 5) && args) {
    const char *p = args + 1;
    double v;
    bool percent;
    if (!read_number(&p, &v, &percent))
      return false;
    if (percent)
      v = v / 100 * std::min(r.w, r.h);
    v = shape_length(v);
    cairo_rectangle(cr, r.x + v, r.y + v, r.w - 2 * v, r.h - 2 * v);
    cairo_clip(cr);
    return true;
  }
  return false;
}

double object_offset(const qb_css_value *v, double size, double drawn)
{
  if (!is_length(v))
    return (size - drawn) / 2;
  if (v->length.unit == QB_CSS_UNIT_PERCENT)
    return (size - drawn) * v->length.number / 100;
  return qb_paint_resolve_unit(v->length.unit, v->length.number, size);
}

} // namespace

namespace qb::paint {

namespace {

GQuark surface_quark()
{
  return g_quark_from_static_string("qb-texture-cairo-surface");
}

void bytes_unref(void *bytes)
{
  g_bytes_unref(static_cast<GBytes *>(bytes));
}

// A surface over the texture's own pixels, which never change: nothing is copied. The
// surface holds the pixels itself: it may outlive the texture (cairo keeps snapshots
// of a source surface and reads it again when it goes).
cairo_surface_t *surface_in_place(qb_texture *texture)
{
  size_t stride = 0;
  GBytes *bytes = qb_texture_peek_pixels(texture, &stride);
  if (!bytes)
    return nullptr;
  // cairo only reads a source surface.
  auto *pixels = static_cast<guint8 *>(const_cast<void *>(g_bytes_get_data(bytes, nullptr)));
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      pixels, CAIRO_FORMAT_ARGB32, qb_texture_get_width(texture), qb_texture_get_height(texture), int(stride));
  static cairo_user_data_key_t pixels_key;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &pixels_key, g_bytes_ref(bytes), bytes_unref) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// A copy of the texture's pixels, filtered when a filter is given.
cairo_surface_t *surface_copy(qb_texture *texture, const char *filter)
{
  int w = qb_texture_get_width(texture), h = qb_texture_get_height(texture);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  guint8 *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  qb_texture_download(texture, data, size_t(stride));
  if (filter)
    qb_paint_apply_filters(data, stride, w, h, filter);
  cairo_surface_mark_dirty(surface);
  return surface;
}

} // namespace

cairo_surface_t *texture_surface(qb_texture *texture, const char *filter)
{
  if (filter)
    return surface_copy(texture, filter);
  auto *cached = static_cast<cairo_surface_t *>(g_object_get_qdata(G_OBJECT(texture), surface_quark()));
  if (cached)
    return cairo_surface_reference(cached);
  cairo_surface_t *surface = surface_in_place(texture);
  if (!surface)
    surface = surface_copy(texture, nullptr);
  if (surface)
    g_object_set_qdata_full(G_OBJECT(texture), surface_quark(), cairo_surface_reference(surface),
                            reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
  return surface;
}

} // namespace qb::paint

// NB: shapes and corners lie on the border box; a box's own x and y are its
// margin-box origin.
int qb_paint_clip_path(cairo_t *cr, const qb_box *box)
{
  if (!cr || !box)
    return 0;
  Rect r = border_box(box);
  double radii[4];
  qb_paint_resolve_border_radii(box->style, radii);
  bool clipped = false;
  if (radii[0] > 0 || radii[1] > 0 || radii[2] > 0 || radii[3] > 0) {
    qb_paint_rounded_rect_path(cr, r.x, r.y, r.w, r.h, radii);
    cairo_clip(cr);
    clipped = true;
  }
  const char *text = qb_style_keyword(box->style, QB_CSS_PROP_CLIP_PATH);
  if (!text || !*text || !strcmp(text, "none"))
    return clipped;
  return clip_shape(cr, text, r) || clipped;
}

// NB: the image fills the box's content box (its origin lies inside the
// border and padding), not a rectangle at the margin-box origin.
void qb_paint_replaced_image(cairo_t *cr, const qb_box *box, qb_texture *texture)
{
  if (!cr || !box || !texture)
    return;
  // Layout in the image's natural size; a texture kept smaller is stretched over it.
  int tw = qb_texture_get_natural_width(texture), th = qb_texture_get_natural_height(texture);
  int pixels_w = qb_texture_get_width(texture), pixels_h = qb_texture_get_height(texture);
  if (tw < 1 || th < 1 || pixels_w < 1 || pixels_h < 1 || box->width <= 0 || box->height <= 0)
    return;
  const qb_style *style = box->style;
  const char *filter = qb_style_keyword(style, QB_CSS_PROP_FILTER);
  cairo_surface_t *surface = texture_surface(texture, filter);
  if (!surface)
    return;
  Rect c = content_box(box);
  double sx = c.w / tw, sy = c.h / th, m = 0;
  if (style) {
    qb_paint_clip_path(cr, box);
    cairo_rectangle(cr, c.x, c.y, c.w, c.h);
    cairo_clip(cr);
    const char *fit = qb_style_keyword(style, QB_CSS_PROP_OBJECT_FIT);
    if (fit && !strcmp(fit, "contain"))
      m = std::min(sx, sy);
    else if (fit && !strcmp(fit, "cover"))
      m = std::max(sx, sy);
    else if (fit && !strcmp(fit, "none"))
      m = 1;
    else if (fit && !strcmp(fit, "scale-down"))
      m = std::min({sx, sy, 1.0});
  }
  double ox = 0, oy = 0;
  if (m > 0) {
    ox = object_offset(value_of(style, QB_CSS_PROP_OBJECT_POSITION_X), c.w, tw * m);
    oy = object_offset(value_of(style, QB_CSS_PROP_OBJECT_POSITION_Y), c.h, th * m);
  }
  cairo_translate(cr, c.x + ox, c.y + oy);
  if (m > 0)
    cairo_scale(cr, m, m);
  else
    cairo_scale(cr, sx, sy);
  cairo_scale(cr, double(tw) / pixels_w, double(th) / pixels_h);
  cairo_pattern_t *pixels = cairo_pattern_create_for_surface(surface);
  set_source_on_pixel_grid(cr, pixels);
  cairo_pattern_destroy(pixels);
  const char *rendering = qb_style_keyword(style, QB_CSS_PROP_IMAGE_RENDERING);
  if (rendering && (!strcmp(rendering, "pixelated") || !strcmp(rendering, "crisp-edges")))
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
}

int qb_paint_replaced_draw_size(const qb_box *box, double scale, uint32_t *width, uint32_t *height)
{
  if (!box || !box->style || scale <= 0)
    return 0;
  const qb_style *style = box->style;
  // Drawn at the image's own pixel size, or sampled pixel by pixel: every pixel counts.
  if (keyword_is(style, QB_CSS_PROP_OBJECT_FIT, "none") ||
      keyword_is(style, QB_CSS_PROP_IMAGE_RENDERING, "pixelated") ||
      keyword_is(style, QB_CSS_PROP_IMAGE_RENDERING, "crisp-edges") || qb_style_keyword(style, QB_CSS_PROP_FILTER))
    return 0;
  // A side the style leaves to the image is unknown until the image is.
  bool fixed_w = is_length(value_of(style, QB_CSS_PROP_WIDTH));
  bool fixed_h = is_length(value_of(style, QB_CSS_PROP_HEIGHT));
  if (!fixed_w && !fixed_h)
    return 0;
  Rect c = content_box(box);
  auto device = [scale](double css) { return uint32_t(std::clamp(std::ceil(css * scale), 1.0, 1e9)); };
  *width = fixed_w ? device(c.w) : 0;
  *height = fixed_h ? device(c.h) : 0;
  return 1;
}

double qb_paint_resolve_unit(int unit, double number, double base)
{
  return qb_layout_unit_px(unit, number, base);
}

double qb_paint_resolve_length(const qb_css_value *v, double font_size, double base)
{
  return qb_layout_styled_length_px(v, font_size, base);
}
