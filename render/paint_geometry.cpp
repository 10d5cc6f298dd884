// Box rectangles and small style reads shared by the painter's files.
#include <string.h>

#include <algorithm>
#include <cmath>

#include "paint_internal.h"

namespace qb::paint {

Rect margin_box(const qb_box *b)
{
  double w = b->margin[3] + b->border[3] + b->padding[3] + b->width + b->padding[1] + b->border[1] + b->margin[1];
  double h = b->margin[0] + b->border[0] + b->padding[0] + b->height + b->padding[2] + b->border[2] + b->margin[2];
  return {b->x, b->y, std::max(0.0, w), std::max(0.0, h)};
}

Rect border_box(const qb_box *b)
{
  double w = b->width + b->padding[1] + b->padding[3] + b->border[1] + b->border[3];
  double h = b->height + b->padding[0] + b->padding[2] + b->border[0] + b->border[2];
  return {b->x + b->margin[3], b->y + b->margin[0], std::max(0.0, w), std::max(0.0, h)};
}

Rect padding_box(const qb_box *b)
{
  Rect r = border_box(b);
  return {r.x + b->border[3], r.y + b->border[0], std::max(0.0, r.w - b->border[1] - b->border[3]),
          std::max(0.0, r.h - b->border[0] - b->border[2])};
}

Rect content_box(const qb_box *b)
{
  Rect r = padding_box(b);
  return {r.x + b->padding[3], r.y + b->padding[0], std::max(0.0, b->width), std::max(0.0, b->height)};
}

bool color_of(const qb_css_value *v, qb_paint_color *out)
{
  if (!v || v->kind != QB_CSS_VALUE_COLOR)
    return false;
  *out = {v->color.r / 255.0, v->color.g / 255.0, v->color.b / 255.0, v->color.a / 255.0};
  return true;
}

qb_paint_color color_of_word(guint32 rgba)
{
  return {(rgba & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0,
          ((rgba >> 24) & 0xff) / 255.0};
}

void set_dash(cairo_t *cr, const char *style, double width)
{
  if (!style)
    return;
  const double dashed[2] = {3 * width, 2 * width}, dotted[2] = {width, width};
  if (!strcmp(style, "dashed"))
    cairo_set_dash(cr, dashed, 2, 0);
  else if (!strcmp(style, "dotted"))
    cairo_set_dash(cr, dotted, 2, 0);
}

namespace {

// pixman's 16.16 fixed point for the offsets; the factors one bit coarser, so that
// they place a pixel's middle (a half) exactly too. cairo checks its own rounding at
// the middle of the area drawn, which a band cuts: with a half unit left there, its
// correction would tip either way.
constexpr double kOffsetSteps = 65536, kFactorSteps = 32768;

// A value rounded to a multiple of 1 / `steps`.
double on_grid(double value, double steps)
{
  return std::nearbyint(value * steps) / steps;
}

// The whole device pixel nearest the middle of the pattern's picture (its origin when
// it has no size), or false when the matrix cannot place it.
bool middle_pixel(const cairo_matrix_t &to_pixels, cairo_pattern_t *pattern, double *x, double *y)
{
  cairo_surface_t *surface = nullptr;
  *x = *y = 0;
  if (cairo_pattern_get_surface(pattern, &surface) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    *x = cairo_image_surface_get_width(surface) / 2.0;
    *y = cairo_image_surface_get_height(surface) / 2.0;
  }
  cairo_matrix_t to_device = to_pixels;
  if (cairo_matrix_invert(&to_device) != CAIRO_STATUS_SUCCESS)
    return false;
  cairo_matrix_transform_point(&to_device, x, y);
  *x = std::floor(*x);
  *y = std::floor(*y);
  return std::fabs(*x) < 1e6 && std::fabs(*y) < 1e6;
}

} // namespace

// The factors are rounded as they are, the offset where it is at the picture's middle
// pixel: rounding them at the device's origin would leave the rounded factors' error
// grown with the distance from it (pictures low on a tall page drawn a fraction of a
// pixel off). Both ways the transform stays on the grid, so moved by whole pixels it
// is still the same numbers pixman samples with.
void set_source_on_pixel_grid(cairo_t *cr, cairo_pattern_t *pattern)
{
  cairo_matrix_t to_user, to_pixels;
  cairo_get_matrix(cr, &to_user);
  double x, y;
  if (cairo_matrix_invert(&to_user) == CAIRO_STATUS_SUCCESS) {
    cairo_pattern_get_matrix(pattern, &to_pixels);
    cairo_matrix_multiply(&to_pixels, &to_user, &to_pixels); // device to user, then to pixels
    if (middle_pixel(to_pixels, pattern, &x, &y)) {
      cairo_matrix_t grid = to_pixels;
      for (double *factor : {&grid.xx, &grid.yx, &grid.xy, &grid.yy})
        *factor = on_grid(*factor, kFactorSteps);
      grid.x0 = on_grid(to_pixels.xx * x + to_pixels.xy * y + to_pixels.x0, kOffsetSteps) - grid.xx * x - grid.xy * y;
      grid.y0 = on_grid(to_pixels.yx * x + to_pixels.yy * y + to_pixels.y0, kOffsetSteps) - grid.yx * x - grid.yy * y;
      cairo_pattern_set_matrix(pattern, &grid);
      cairo_identity_matrix(cr);
    }
  }
  cairo_set_source(cr, pattern);
}

bool is_length(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_LENGTH;
}

} // namespace qb::paint
