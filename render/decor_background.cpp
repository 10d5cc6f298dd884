// Backgrounds of a box: colour, image from the image cache, and linear, radial
// and conic gradients, clipped by background-clip with the box's corner radii.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "paint_internal.h"
#include "qb_image.h"
#include "qb_texture.h"

using namespace qb::paint;

namespace {

Rect clip_rect(const qb_box *box, const Rect &border)
{
  const qb_style *style = box->style;
  if (keyword_is(style, QB_CSS_PROP_BACKGROUND_CLIP, "padding-box"))
    return padding_box(box);
  if (keyword_is(style, QB_CSS_PROP_BACKGROUND_CLIP, "content-box"))
    return content_box(box);
  return border;
}

// One background-size length against a base; at least 1 px.
double size_part(double number, int unit, double base)
{
  return std::max(1.0, qb_paint_resolve_unit(unit, number, base));
}

void drawn_size(const qb_style *style, double W, double H, const Rect &b, double *w, double *h)
{
  *w = W;
  *h = H;
  const qb_css_value *v = value_of(style, QB_CSS_PROP_BACKGROUND_SIZE);
  if (!v)
    return;
  if (v->kind == QB_CSS_VALUE_KEYWORD) {
    bool cover = !strcmp(v->text, "cover"), contain = !strcmp(v->text, "contain");
    if (!cover && !contain)
      return;
    double s = cover ? std::max(b.w / W, b.h / H) : std::min(b.w / W, b.h / H);
    *w = std::max(1.0, W * s);
    *h = std::max(1.0, H * s);
  } else if (v->kind == QB_CSS_VALUE_LENGTH) {
    *w = size_part(v->length.number, v->length.unit, b.w);
    *h = std::max(1.0, H / W * *w);
  } else if (v->kind == QB_CSS_VALUE_LENGTH_PAIR) {
    if (!v->pair.first_auto) {
      *w = size_part(v->pair.first, v->pair.first_unit, b.w);
      *h = v->pair.second_auto ? std::max(1.0, H / W * *w) : size_part(v->pair.second, v->pair.second_unit, b.h);
    } else if (!v->pair.second_auto) {
      *h = size_part(v->pair.second, v->pair.second_unit, b.h);
      *w = std::max(1.0, W / H * *h);
    }
  }
}

double position_offset(const qb_css_value *v, double box_size, double drawn)
{
  if (!is_length(v))
    return 0;
  if (v->length.unit == QB_CSS_UNIT_PERCENT)
    return (box_size - drawn) * v->length.number / 100;
  return v->length.number;
}

} // namespace

namespace qb::paint {

void paint_background_image(cairo_t *cr, qb_image_entry *entry, const qb_style *style, const Rect &b, const Rect &clip,
                            const double radii[4])
{
  if (!entry || !entry->loaded || !entry->texture)
    return;
  // Sizes are the image's natural ones; a texture kept smaller is stretched over them.
  int W = qb_texture_get_natural_width(entry->texture), H = qb_texture_get_natural_height(entry->texture);
  int pixels_w = qb_texture_get_width(entry->texture), pixels_h = qb_texture_get_height(entry->texture);
  if (W <= 0 || H <= 0 || pixels_w <= 0 || pixels_h <= 0)
    return;
  const char *repeat = qb_style_keyword(style, QB_CSS_PROP_BACKGROUND_REPEAT);
  bool no_repeat = repeat && !strcmp(repeat, "no-repeat");
  bool repeat_x = repeat && !strcmp(repeat, "repeat-x"), repeat_y = repeat && !strcmp(repeat, "repeat-y");
  double w, h;
  drawn_size(style, W, H, b, &w, &h);
  double ix = b.x + position_offset(value_of(style, QB_CSS_PROP_BACKGROUND_POSITION_X), b.w, w);
  double iy = b.y + position_offset(value_of(style, QB_CSS_PROP_BACKGROUND_POSITION_Y), b.h, h);
  cairo_surface_t *surface = texture_surface(entry->texture, nullptr);
  if (!surface)
    return;
  cairo_save(cr);
  qb_paint_rounded_rect_path(cr, clip.x, clip.y, clip.w, clip.h, radii);
  cairo_clip(cr);
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
  cairo_pattern_set_extend(pattern, no_repeat ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_REPEAT);
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, pixels_w / w, pixels_h / h);
  cairo_matrix_translate(&m, -ix, -iy);
  cairo_pattern_set_matrix(pattern, &m);
  if (no_repeat)
    cairo_rectangle(cr, ix, iy, w, h);
  else if (repeat_x)
    cairo_rectangle(cr, b.x, iy, b.w, h);
  else if (repeat_y)
    cairo_rectangle(cr, ix, b.y, w, b.h);
  set_source_on_pixel_grid(cr, pattern);
  if (no_repeat || repeat_x || repeat_y)
    cairo_fill(cr);
  else
    cairo_paint(cr);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

} // namespace qb::paint

namespace {

// The colour of a conic gradient at t (0..1), interpolated between its stops.
qb_paint_color conic_sample(const qb_css_gradient &g, double t)
{
  int n = std::min(g.stop_count, QB_CSS_MAX_GRADIENT_STOPS);
  int a = 0, b = 0;
  if (n >= 2) {
    b = 1;
    while (b < n && g.stops[b].position < t)
      b++;
    if (b >= n)
      a = b = n - 1;
    else
      a = b - 1;
  }
  const qb_css_gradient_stop &sa = g.stops[a], &sb = g.stops[b];
  double e = sb.position > sa.position ? std::clamp((t - sa.position) / (sb.position - sa.position), 0.0, 1.0) : 0;
  return {(sa.r * (1 - e) + sb.r * e) / 255, (sa.g * (1 - e) + sb.g * e) / 255, (sa.b * (1 - e) + sb.b * e) / 255,
          (sa.a * (1 - e) + sb.a * e) / 255};
}

void paint_conic(cairo_t *cr, const qb_css_gradient &g, const Rect &b, const Rect &clip, const double radii[4])
{
  if (g.stop_count < 1)
    return;
  double cx = b.x + g.center_x * b.w, cy = b.y + g.center_y * b.h;
  double radius = sqrt(b.w * b.w + b.h * b.h);
  double last = g.stops[std::min(g.stop_count, QB_CSS_MAX_GRADIENT_STOPS) - 1].position;
  cairo_save(cr);
  qb_paint_rounded_rect_path(cr, clip.x, clip.y, clip.w, clip.h, radii);
  cairo_clip(cr);
  for (int i = 0; i < 360; i++) {
    double t = g.from_angle / 360.0 + (i + 0.5) / 360;
    t -= floor(t);
    if (g.repeating && last > 0)
      t = fmod(t, last);
    set_source(cr, conic_sample(g, t));
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, radius, i / 360.0 * 2 * M_PI - M_PI / 2, (i + 1) / 360.0 * 2 * M_PI - M_PI / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

} // namespace

cairo_pattern_t *qb_paint_gradient_pattern(const qb_css_gradient *g, double left, double top, double bw, double bh)
{
  int n = std::min(g->stop_count, QB_CSS_MAX_GRADIENT_STOPS);
  if (g->conic || n < 1)
    return nullptr;
  double m = 1;
  if (g->repeating) {
    m = g->stops[n - 1].position;
    if (m <= 0)
      m = 1;
  }
  double length;
  cairo_pattern_t *pattern;
  if (g->radial) {
    double cx = left + g->center_x * bw, cy = top + g->center_y * bh;
    double dx = std::max(cx - left, left + bw - cx), dy = std::max(cy - top, top + bh - cy);
    length = std::max(1.0, sqrt(dx * dx + dy * dy));
    double outer = length * m;
    pattern = cairo_pattern_create_radial(cx, cy, 0, cx, cy, outer > 0 ? outer : 1);
  } else {
    double a = g->angle * M_PI / 180, s = sin(a), c = cos(a);
    double half = (fabs(s) * bw + fabs(c) * bh) * 0.5;
    length = 2 * half > 0 ? 2 * half : 1;
    // The gradient line runs through the border-box centre; 0deg points up.
    double sx = left + bw / 2 - s * half, sy = top + bh / 2 + c * half;
    pattern = cairo_pattern_create_linear(sx, sy, sx + 2 * s * half * m, sy - 2 * c * half * m);
  }
  if (g->repeating)
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  for (int i = 0; i < n; i++) {
    const qb_css_gradient_stop &st = g->stops[i];
    double offset = st.position_px ? st.position / length : st.position;
    cairo_pattern_add_color_stop_rgba(pattern, offset / m, st.r / 255.0, st.g / 255.0, st.b / 255.0, st.a / 255.0);
  }
  return pattern;
}

namespace qb::paint {

cairo_pattern_t *gradient_over(const qb_css_gradient *gradient, const Rect &b)
{
  double x = std::floor(b.x), y = std::floor(b.y);
  cairo_pattern_t *pattern = qb_paint_gradient_pattern(gradient, b.x - x, b.y - y, b.w, b.h);
  if (pattern) {
    cairo_matrix_t to_pattern;
    cairo_matrix_init_translate(&to_pattern, -x, -y);
    cairo_pattern_set_matrix(pattern, &to_pattern);
  }
  return pattern;
}

void paint_background(cairo_t *cr, const qb_box *box, const Rect &border, const double radii[4])
{
  Rect clip = clip_rect(box, border);
  const qb_style *style = box->style;
  qb_paint_color bg = qb_paint_resolve_color(box, 5, value_of(style, QB_CSS_PROP_BACKGROUND_COLOR), 0, 0, 0, 0);
  const qb_css_value *mask = value_of(style, QB_CSS_PROP_MASK_IMAGE);
  if (bg.a > 0 && !(mask && mask->kind == QB_CSS_VALUE_URL)) {
    set_source(cr, bg);
    qb_paint_rounded_rect_path(cr, clip.x, clip.y, clip.w, clip.h, radii);
    cairo_fill(cr);
  }
  paint_background_image(cr, box->media ? box->media->background_entry : nullptr, style, border, clip, radii);
  const qb_css_value *image = value_of(style, QB_CSS_PROP_BACKGROUND_IMAGE);
  if (!image || image->kind != QB_CSS_VALUE_GRADIENT)
    return;
  if (image->gradient.conic) {
    paint_conic(cr, image->gradient, border, clip, radii);
    return;
  }
  cairo_pattern_t *pattern = gradient_over(&image->gradient, border);
  if (!pattern)
    return;
  cairo_save(cr);
  cairo_set_source(cr, pattern);
  qb_paint_rounded_rect_path(cr, clip.x, clip.y, clip.w, clip.h, radii);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}

} // namespace qb::paint
