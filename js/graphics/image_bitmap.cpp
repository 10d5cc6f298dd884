// ImageBitmaps: pixels of their own (a copy, or an image that never changes), charged to
// the page's canvas budget until they are closed or freed.
#include "canvas_internal.h"

#include <cstring>

// Holds images as surfaces whose bytes stay reserved in a canvas budget for as long as the pixels
// live. Each constructor first gets a surface with its bytes reserved, fills it where needed and
// passes it to wrap, which takes over the surface and the reservation. Closing gives both back and
// leaves an empty bitmap that can still be asked for its size; freeing closes first and then drops
// the budget reference. A null result does not always come with an error status, so callers must
// test the pointer too.
struct qb_js_image_bitmap {
  cairo_surface_t *surface = nullptr;
  int width = 0, height = 0;
  bool origin_clean = true;
  qb_canvas_budget *budget = nullptr;
};

namespace {

using qb::canvas::surface_bytes;

// A new transparent surface charged to the budget; NULL with the status set.
cairo_surface_t *charged_surface(qb_canvas_budget *budget, int width, int height, qb_canvas_status *status)
{
  // The bytes are reserved before the pixels are allocated, so a request over budget allocates
  // nothing.
  if (!qb::canvas::budget_reserve(budget, surface_bytes(width, height))) {
    *status = QB_CANVAS_OVER_BUDGET;
    return nullptr;
  }
  cairo_surface_t *surface = qb::canvas::new_image_surface(width, height);
  if (!surface) {
    // A failed allocation returns its reservation, or the budget would stay charged for pixels
    // nobody holds.
    qb::canvas::budget_release(budget, surface_bytes(width, height));
    *status = QB_CANVAS_NO_MEMORY;
  }
  return surface;
}

// The surface must already be charged for exactly its own size, because closing works out the
// bytes to release from the width and height read here.
qb_js_image_bitmap *wrap(qb_canvas_budget *budget, cairo_surface_t *charged, bool origin_clean)
{
  auto *bitmap = new qb_js_image_bitmap;
  bitmap->surface = charged;
  bitmap->width = cairo_image_surface_get_width(charged);
  bitmap->height = cairo_image_surface_get_height(charged);
  bitmap->origin_clean = origin_clean;
  // The bitmap's own reference keeps the budget alive until the bitmap is freed, even if the
  // page's table goes first.
  bitmap->budget = qb_canvas_budget_ref(budget);
  return bitmap;
}

} // namespace

// Takes over the surface in every case and destroys it when no bitmap is made. An empty surface
// gives null with an OK status; only a refused reservation reports over budget.
qb_js_image_bitmap *qb_js_image_bitmap_new(qb_canvas_budget *budget, cairo_surface_t *surface, int origin_clean,
                                           qb_canvas_status *status)
{
  *status = QB_CANVAS_OK;
  if (!surface)
    return nullptr;
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  if (width < 1 || height < 1 || !qb::canvas::budget_reserve(budget, surface_bytes(width, height))) {
    if (width >= 1 && height >= 1)
      *status = QB_CANVAS_OVER_BUDGET;
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return wrap(budget, surface, origin_clean != 0);
}

qb_js_image_bitmap *qb_js_image_bitmap_from_rgba(qb_canvas_budget *budget, const uint8_t *rgba, int width, int height,
                                                 qb_canvas_status *status)
{
  *status = QB_CANVAS_OK;
  if (!rgba || width < 1 || height < 1)
    return nullptr;
  // The size is checked before anything is reserved or allocated.
  if ((*status = qb_canvas_image_data_check(width, height)) != QB_CANVAS_OK)
    return nullptr;
  cairo_surface_t *surface = charged_surface(budget, width, height, status);
  if (!surface)
    return nullptr;
  // cairo's pixels carry their colour multiplied by alpha, while the input is plain RGBA.
  qb::canvas::premultiply_into(surface, rgba);
  return wrap(budget, surface, true);
}

qb_js_image_bitmap *qb_js_image_bitmap_from_file_bytes(qb_canvas_budget *budget, const uint8_t *bytes, size_t length,
                                                       qb_canvas_status *status)
{
  *status = QB_CANVAS_OK;
  if (!bytes || length == 0)
    return nullptr;
  qb_texture *texture = qb_image_decode_bytes(bytes, length, nullptr, nullptr);
  if (!texture)
    return nullptr;
  // The texture reference can go once the surface is made; qb_js_image_bitmap_new takes the
  // surface on and also handles a null one.
  cairo_surface_t *surface = qb_canvas_surface_from_texture(texture);
  qb_texture_unref(texture);
  return qb_js_image_bitmap_new(budget, surface, 1, status);
}

// The rectangle may reach outside the source, and the parts beyond it stay transparent. With sx =
// -10 and sw = 50 on a source 100 wide, columns 0 to 9 are empty and 10 to 49 show source columns
// 0 to 39.
qb_js_image_bitmap *qb_js_image_bitmap_crop(qb_canvas_budget *budget, cairo_surface_t *source, int origin_clean,
                                            int64_t sx, int64_t sy, int64_t sw, int64_t sh, qb_canvas_status *status)
{
  *status = QB_CANVAS_OK;
  if (!source)
    return nullptr;
  // The sides are bounded while still 64 bits wide, before the casts to int below.
  if (sw < 0 || sh < 0 || sw > QB_CANVAS_IMAGE_DATA_MAX_SIDE || sh > QB_CANVAS_IMAGE_DATA_MAX_SIDE) {
    *status = QB_CANVAS_TOO_LARGE;
    return nullptr;
  }
  if (sw == 0 || sh == 0)
    return nullptr;
  cairo_surface_t *surface = charged_surface(budget, int(sw), int(sh), status);
  if (!surface)
    return nullptr;
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_surface(cr, source, -double(sx), -double(sy));
  cairo_paint(cr);
  cairo_destroy(cr);
  return wrap(budget, surface, origin_clean != 0);
}

qb_js_image_bitmap *qb_canvas2d_to_image_bitmap(qb_js_canvas2d_surface *canvas, qb_canvas_budget *budget,
                                                qb_canvas_status *status)
{
  *status = QB_CANVAS_OK;
  if (!canvas)
    return nullptr;
  cairo_surface_t *copy = charged_surface(budget, canvas->width, canvas->height, status);
  if (!copy)
    return nullptr;
  // Pending drawing on the canvas has to be in its pixels before they are copied.
  cairo_surface_flush(canvas->surface);
  cairo_t *cr = cairo_create(copy);
  // Replaces the target's pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, canvas->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return wrap(budget, copy, canvas->origin_clean);
}

// Can be called again: a null surface marks a bitmap as closed, so the bytes are released once.
void qb_js_image_bitmap_close(qb_js_image_bitmap *bitmap)
{
  if (!bitmap || !bitmap->surface)
    return;
  // Must come before the sides are set to 0, since the bytes are computed from them.
  qb::canvas::budget_release(bitmap->budget, surface_bytes(bitmap->width, bitmap->height));
  cairo_surface_destroy(bitmap->surface);
  bitmap->surface = nullptr;
  bitmap->width = bitmap->height = 0;
}

void qb_js_image_bitmap_free(qb_js_image_bitmap *bitmap)
{
  if (!bitmap)
    return;
  qb_js_image_bitmap_close(bitmap);
  qb_canvas_budget_unref(bitmap->budget);
  delete bitmap;
}

// Borrowed from the bitmap, and null once it is closed.
cairo_surface_t *qb_js_image_bitmap_surface(qb_js_image_bitmap *bitmap)
{
  return bitmap ? bitmap->surface : nullptr;
}

int qb_js_image_bitmap_width(const qb_js_image_bitmap *bitmap)
{
  return bitmap ? bitmap->width : 0;
}

int qb_js_image_bitmap_height(const qb_js_image_bitmap *bitmap)
{
  return bitmap ? bitmap->height : 0;
}

// Closing does not change the answer, and no bitmap at all counts as clean.
int qb_js_image_bitmap_origin_clean(const qb_js_image_bitmap *bitmap)
{
  return bitmap ? bitmap->origin_clean : 1;
}
