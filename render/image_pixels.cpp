// Pixel buffers of the decoders.
#include "image_pixels.h"

#include <cstring>
#include <utility>

namespace qb::image {

bool size_within_limits(uint64_t width, uint64_t height)
{
  // The area is multiplied only after both sides passed, so huge sides cannot wrap round to a
  // small product.
  return width >= 1 && height >= 1 && width <= QB_IMAGE_MAX_SIDE && height <= QB_IMAGE_MAX_SIDE &&
         width * height <= QB_IMAGE_MAX_PIXELS;
}

PixelBuffer::PixelBuffer(PixelBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)), natural_(std::exchange(other.natural_, {}))
{
}

PixelBuffer &PixelBuffer::operator=(PixelBuffer &&other) noexcept
{
  // Without this test, moving a buffer onto itself would free its own pixels.
  if (this != &other) {
    g_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    natural_ = std::exchange(other.natural_, {});
  }
  return *this;
}

PixelBuffer::~PixelBuffer()
{
  g_free(data_);
}

bool PixelBuffer::allocate(uint32_t width, uint32_t height)
{
  // The old pixels, sizes and natural size go first, so a refused size or failed allocation leaves
  // the buffer empty, not unchanged.
  g_free(std::exchange(data_, nullptr));
  width_ = height_ = 0;
  natural_ = {};
  if (!size_within_limits(width, height))
    return false;
  data_ = static_cast<guint8 *>(g_try_malloc0(size_t(width) * 4 * height));
  if (!data_)
    return false;
  width_ = width;
  height_ = height;
  return true;
}

bool PixelBuffer::copy_from(const PixelBuffer &other)
{
  // An empty source is 0 × 0, which allocate() refuses, so copying it returns false.
  if (!allocate(other.width_, other.height_))
    return false;
  std::memcpy(data_, other.data_, size());
  natural_ = other.natural_;
  return true;
}

guint8 *PixelBuffer::release()
{
  width_ = height_ = 0;
  natural_ = {};
  return std::exchange(data_, nullptr);
}

qb_texture *PixelBuffer::to_texture(uint32_t *width, uint32_t *height)
{
  // Sizes and stride are read before release(), which sets them to zero. This buffer is empty
  // afterwards even when no texture comes back.
  uint32_t w = width_, h = height_;
  Size page = natural();
  size_t row_bytes = stride();
  qb_texture *texture = qb_texture_new_take(int(w), int(h), release(), row_bytes);
  if (!texture)
    return nullptr;
  if (page != Size{w, h})
    qb_texture_set_natural_size(texture, int(page.width), int(page.height));
  if (width)
    *width = page.width;
  if (height)
    *height = page.height;
  return texture;
}

void premultiply_row(guint8 *row, uint32_t width)
{
  // Two channels at once in the halves of a 32-bit word; the same rounding as
  // premultiply(): t = v × a + 128, (t + t / 256) / 256.
  for (uint32_t x = 0; x < width; ++x, row += 4) {
    // Runs of opaque or of transparent black pixels, common in large images, are left
    // as they are two pixels at a time.
    if (x + 1 < width) {
      uint64_t pair;
      std::memcpy(&pair, row, 8);
      // The mask picks the alpha bytes of both pixels. A pair of one opaque and one clear pixel
      // fails both tests and takes the single-pixel path below.
      if (pair == 0 || (pair & 0xFF000000FF000000ull) == 0xFF000000FF000000ull) {
        // Skips the second pixel of the pair; the loop header steps over the first.
        ++x;
        row += 4;
        continue;
      }
    }
    uint32_t a = row[3];
    if (a == 255)
      continue;
    uint32_t pixel;
    std::memcpy(&pixel, row, 4);
    // Blue and red sit 16 bits apart. Each sum is at most 255 × 255 + 128 = 65153, and 65407 after
    // the correction, so nothing carries into the neighbour. For value 200 at alpha 128: 25728,
    // plus 100, divided by 256 gives 100.
    uint32_t rb = (pixel & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t g = ((pixel >> 8) & 0xFFu) * a + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    // Alpha goes back unchanged, while at alpha 0 any leftover colour has become 0.
    pixel = (a << 24) | (g << 8) | rb;
    std::memcpy(row, &pixel, 4);
  }
}

} // namespace qb::image
