// Pixel access: straight-alpha RGBA regions read out of a canvas and written into it,
// bypassing transform, clip, composite operator and global alpha. The canvas keeps
// cairo's premultiplied native-endian words.
#include "canvas_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// The sides are tested first, so an oversized side never reaches the multiplication.
bool within_limits(int64_t width, int64_t height)
{
  return width <= QB_CANVAS_IMAGE_DATA_MAX_SIDE && height <= QB_CANVAS_IMAGE_DATA_MAX_SIDE &&
         uint64_t(width) * uint64_t(height) * 4u <= QB_CANVAS_IMAGE_DATA_MAX_BYTES;
}

// Reads channels by shifts because the pixel is a native-endian word, and writes them in R, G, B,
// A byte order. At alpha 0 no colour survives, and returning early also avoids a division by zero.
inline void unpremultiply(uint32_t pixel, uint8_t *out)
{
  const uint32_t a = pixel >> 24;
  if (a == 0) {
    std::memset(out, 0, 4);
    return;
  }
  uint32_t c[3] = {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF};
  // Adding half the divisor rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 =
  // 128.
  if (a != 255)
    for (uint32_t &channel : c)
      channel = (channel * 255 + a / 2) / a;
  out[0] = uint8_t(c[0]);
  out[1] = uint8_t(c[1]);
  out[2] = uint8_t(c[2]);
  out[3] = uint8_t(a);
}

// Rounds to nearest, and no channel can exceed alpha, as cairo requires. Faint colours do not
// survive a round trip: 100 at alpha 1 gives (100 + 127) / 255 = 0 and reads back as 0.
inline uint32_t premultiply(const uint8_t *rgba)
{
  const uint32_t a = rgba[3];
  if (a == 0)
    return 0;
  uint32_t c[3] = {rgba[0], rgba[1], rgba[2]};
  if (a != 255)
    for (uint32_t &channel : c)
      channel = (channel * a + 127) / 255;
  return a << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

// Makes a negative size positive by moving the origin.
void normalise(int64_t &origin, int64_t &size)
{
  // Origin 10 with size −4 becomes origin 6 with size 4, the same span.
  if (size < 0) {
    origin += size;
    size = -size;
  }
}

// Image pixels [x0, x1) × [y0, y1) of a `width`-pixel-wide RGBA image, premultiplied
// onto the surface at (dx + x, dy + y), all of which lie on the surface.
void write_rows(cairo_surface_t *surface, const uint8_t *rgba, int64_t width, int64_t x0, int64_t x1, int64_t y0,
                int64_t y1, int64_t dx, int64_t dy)
{
  cairo_surface_flush(surface);
  unsigned char *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int64_t y = y0; y < y1; y++) {
    // The stride counts bytes, so it is applied before the cast to 32-bit pixels. The source rows
    // have no padding and are `width` × 4 bytes apart.
    auto *row = reinterpret_cast<uint32_t *>(data + size_t(dy + y) * stride);
    const uint8_t *source = rgba + (size_t(y) * size_t(width) + size_t(x0)) * 4;
    for (int64_t x = x0; x < x1; x++, source += 4)
      row[dx + x] = premultiply(source);
  }
  cairo_surface_mark_dirty(surface);
}

} // namespace

qb_canvas_status qb_canvas_image_data_check(int64_t width, int64_t height)
{
  return within_limits(width, height) ? QB_CANVAS_OK : QB_CANVAS_TOO_LARGE;
}

// The four values are rewritten in place even when the answer is QB_CANVAS_TOO_LARGE.
// qb_canvas2d_read_pixels does not normalise, so it needs sizes that are already non-negative.
qb_canvas_status qb_canvas_image_region(int64_t *x, int64_t *y, int64_t *width, int64_t *height)
{
  normalise(*x, *width);
  normalise(*y, *height);
  return within_limits(*width, *height) ? QB_CANVAS_OK : QB_CANVAS_TOO_LARGE;
}

void qb_canvas2d_read_pixels(qb_js_canvas2d_surface *canvas, int64_t x, int64_t y, int64_t width, int64_t height,
                             uint8_t *out)
{
  // `out` must hold width × height × 4 bytes. Clearing it first makes every pixel off the canvas,
  // or of a null canvas, read as transparent black.
  std::memset(out, 0, size_t(width) * size_t(height) * 4);
  if (!canvas)
    return;
  cairo_surface_flush(canvas->surface);
  const unsigned char *data = cairo_image_surface_get_data(canvas->surface);
  const int stride = cairo_image_surface_get_stride(canvas->surface);
  // Columns of the region that lie on the canvas. On a canvas 100 wide, x = −5 with width 20 gives
  // 5 to 20, and x = 95 gives 0 to 5; with no overlap the loop does not run.
  const int64_t first_column = std::max<int64_t>(0, -x), last_column = std::min<int64_t>(width, canvas->width - x);
  for (int64_t i = std::max<int64_t>(0, -y); i < height && y + i < canvas->height; i++) {
    const auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y + i) * stride);
    uint8_t *line = out + size_t(i) * size_t(width) * 4;
    for (int64_t j = first_column; j < last_column; j++)
      unpremultiply(row[x + j], line + size_t(j) * 4);
  }
}

// `dirty` is x, y, width and height within the image, and null stands for the whole image.
void qb_canvas2d_write_pixels(qb_js_canvas2d_surface *canvas, const uint8_t *rgba, int width, int height, int64_t dx,
                              int64_t dy, const int64_t *dirty)
{
  if (!canvas || !rgba || width < 1 || height < 1)
    return;
  int64_t left = dirty ? dirty[0] : 0, top = dirty ? dirty[1] : 0;
  int64_t dirty_width = dirty ? dirty[2] : width, dirty_height = dirty ? dirty[3] : height;
  normalise(left, dirty_width);
  normalise(top, dirty_height);
  // Cutting off the part before the image shortens the rectangle too: left −3 with width 10
  // becomes left 0 with width 7.
  if (left < 0) {
    dirty_width += left;
    left = 0;
  }
  if (top < 0) {
    dirty_height += top;
    top = 0;
  }
  dirty_width = std::min(dirty_width, width - left);
  dirty_height = std::min(dirty_height, height - top);
  if (dirty_width <= 0 || dirty_height <= 0)
    return;
  // The image pixels whose canvas position lies on the canvas.
  const int64_t x0 = std::max(left, -dx), x1 = std::min(left + dirty_width, canvas->width - dx);
  // With dy = −4, an image 10 high and a canvas 100 high, rows 4 to 9 are written to canvas rows 0
  // to 5.
  const int64_t y0 = std::max(top, -dy), y1 = std::min(top + dirty_height, canvas->height - dy);
  if (x1 <= x0 || y1 <= y0)
    return;
  write_rows(canvas->surface, rgba, width, x0, x1, y0, y1, dx, dy);
}

namespace qb::canvas {

// No clipping is needed, since the bounds are the surface's own size; `rgba` must hold that many
// pixels.
void premultiply_into(cairo_surface_t *surface, const uint8_t *rgba)
{
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  write_rows(surface, rgba, width, 0, width, 0, height, 0, 0);
}

} // namespace qb::canvas
