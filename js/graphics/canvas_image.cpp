// Images on a 2D record: texture pixels as cairo surfaces, gradients and image patterns
// as paints, and drawImage with its three forms of rectangles.
#include "canvas_internal.h"

#include <cmath>
#include <cstring>

namespace qb::canvas {

// The result is always ARGB32, whatever the format of `image`, and belongs to the caller, who must
// destroy it.
cairo_surface_t *copy_surface(cairo_surface_t *image)
{
  cairo_surface_t *copy = cairo_surface_create_similar_image(
      image, CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
  cairo_t *cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return copy;
}

} // namespace qb::canvas

// The caller owns the returned surface. NULL means no texture or no surface to hold its pixels.
cairo_surface_t *qb_canvas_surface_from_texture(qb_texture *texture)
{
  if (!texture)
    return nullptr;
  const int width = qb_texture_get_width(texture), height = qb_texture_get_height(texture);
  cairo_surface_t *surface = qb::canvas::new_image_surface(width, height);
  if (!surface)
    return nullptr;
  // Cairo wants a flush before its pixel memory is written directly and a mark_dirty after, or it
  // may go on using contents it held from before.
  cairo_surface_flush(surface);
  qb_texture_download(texture, cairo_image_surface_get_data(surface), size_t(cairo_image_surface_get_stride(surface)));
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Either way the caller gets a reference of its own to destroy. A still image is converted once
// and kept in the entry, which holds on to its own reference; a failed conversion leaves the entry
// empty, so the next call tries again.
cairo_surface_t *qb_canvas_image_entry_surface(qb_image_entry *entry)
{
  if (!entry || !entry->texture)
    return nullptr;
  if (entry->frames) // the current frame of an animation changes: converted every time
    return qb_canvas_surface_from_texture(entry->texture);
  if (!entry->surface)
    entry->surface = qb_canvas_surface_from_texture(entry->texture);
  return entry->surface ? cairo_surface_reference(entry->surface) : nullptr;
}

// A radial gradient reads all six numbers, as x, y and radius of each circle; a linear one reads
// only the first four, as two points.
cairo_pattern_t *qb_canvas_gradient_new(int radial, const double c[6], const qb_canvas_color_stop *stops, int count)
{
  cairo_pattern_t *pattern = radial ? cairo_pattern_create_radial(c[0], c[1], c[2], c[3], c[4], c[5])
                                    : cairo_pattern_create_linear(c[0], c[1], c[2], c[3]);
  for (int i = 0; i < count; i++) {
    const qb_canvas_color_stop &stop = stops[i];
    if (std::isfinite(stop.offset))
      cairo_pattern_add_color_stop_rgba(pattern, stop.offset, stop.rgba[0], stop.rgba[1], stop.rgba[2], stop.rgba[3]);
  }
  return pattern;
}

cairo_pattern_t *qb_canvas_image_pattern_new(cairo_surface_t *image, const char *repetition, const qb_matrix2d *matrix)
{
  if (!image)
    return nullptr;
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(image);
  const bool once = repetition && std::strcmp(repetition, "no-repeat") == 0;
  cairo_pattern_set_extend(pattern, once ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_REPEAT);
  if (matrix) {
    // Cairo's pattern matrix maps user space to the image, the reverse of the matrix given, hence
    // the inversion. A scale of 2 becomes 0.5, so user x = 10 samples image x = 5. A matrix
    // without an inverse is ignored and the pattern keeps the identity.
    cairo_matrix_t m = {matrix->a, matrix->b, matrix->c, matrix->d, matrix->e, matrix->f};
    if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS)
      cairo_pattern_set_matrix(pattern, &m);
  }
  return pattern;
}

void qb_canvas2d_draw_image(qb_js_canvas2d_surface *canvas, cairo_surface_t *image, int origin_clean,
                            const double *numbers, int count)
{
  // While `singular` is set, cairo still holds the last good transform, so drawing now would land
  // in the wrong place.
  if (!canvas || !image || count < 2 || canvas->singular)
    return;
  const double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  if (iw <= 0 || ih <= 0)
    return;
  double sx = 0, sy = 0, sw = iw, sh = ih, dx, dy, dw = iw, dh = ih;
  if (count >= 8) {
    sx = numbers[0], sy = numbers[1], sw = numbers[2], sh = numbers[3];
    dx = numbers[4], dy = numbers[5], dw = numbers[6], dh = numbers[7];
  } else {
    dx = numbers[0], dy = numbers[1];
    if (count >= 4)
      dw = numbers[2], dh = numbers[3];
  }
  // This has to precede the size test below, which a NaN would pass because every comparison with
  // it is false.
  for (double n : {sx, sy, sw, sh, dx, dy, dw, dh})
    if (!std::isfinite(n))
      return;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
    return;
  // Destination from source: translate (dx, dy), scale, translate (−sx, −sy).
  const double kx = dw / sw, ky = dh / sh;
  // For source (10, 20, 50, 50) and destination (100, 100, 100, 100) the scale is 2 and the
  // offsets are 100 − 20 = 80 and 100 − 40 = 60, so source corner (10, 20) lands on (100, 100).
  const qb_matrix2d placement = {kx, 0, 0, ky, dx - sx * kx, dy - sy * ky};
  cairo_t *cr = canvas->cr;
  if (!qb::canvas::can_transform(cr, placement))
    return;
  // Set only after the early returns, so a rejected call does not taint the canvas.
  if (!origin_clean)
    canvas->origin_clean = false;
  // A canvas drawn onto itself reads a copy of what it held before.
  cairo_surface_t *own_copy = image == canvas->surface ? qb::canvas::copy_surface(image) : nullptr;
  if (own_copy)
    image = own_copy;
  // The clip rectangle below needs an empty path. The saved path returns when `aside` is
  // destroyed, after cairo_restore, and so under the transform it was copied with.
  qb::canvas::PathAside aside(cr);
  cairo_save(cr);
  cairo_set_operator(cr, canvas->composite);
  cairo_matrix_t m = {placement.a, placement.b, placement.c, placement.d, placement.e, placement.f};
  cairo_transform(cr, &m);
  // In source coordinates, as the transform is already applied: the clip keeps the rest of the
  // image from showing around the chosen part.
  cairo_rectangle(cr, sx, sy, sw, sh);
  cairo_clip(cr);
  cairo_set_source_surface(cr, image, 0, 0);
  // The filter belongs to the pattern that the line above has just created, so it must be set
  // after it.
  cairo_pattern_set_filter(cairo_get_source(cr), canvas->smoothing ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  if (canvas->global_alpha < 0.999999)
    cairo_paint_with_alpha(cr, canvas->global_alpha);
  else
    cairo_paint(cr);
  cairo_restore(cr);
  if (own_copy)
    cairo_surface_destroy(own_copy);
}
