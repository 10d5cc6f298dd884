// Pixel buffers of the decoders.
#include "image_pixels.h"

#include <cstring>
#include <utility>

namespace qb::image {

bool size_within_limits(uint64_t width, uint64_t height)
{
  return width >= 1 && height >= 1 && width <= QB_IMAGE_MAX_SIDE && height <= QB_IMAGE_MAX_SIDE &&
         width * height <= QB_IMAGE_MAX_PIXELS;
}

PixelBuffer::PixelBuffer(PixelBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0))
{
}

PixelBuffer &PixelBuffer::operator=(PixelBuffer &&other) noexcept
{
  if (this != &other) {
    g_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

PixelBuffer::~PixelBuffer()
{
  g_free(data_);
}

bool PixelBuffer::allocate(uint32_t width, uint32_t height)
{
  g_free(std::exchange(data_, nullptr));
  width_ = height_ = 0;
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
  if (!allocate(other.width_, other.height_))
    return false;
  std::memcpy(data_, other.data_, size());
  return true;
}

guint8 *PixelBuffer::release()
{
  width_ = height_ = 0;
  return std::exchange(data_, nullptr);
}

qb_texture *PixelBuffer::to_texture(uint32_t *width, uint32_t *height)
{
  uint32_t w = width_, h = height_;
  size_t row_bytes = stride();
  qb_texture *texture = qb_texture_new_take(int(w), int(h), release(), row_bytes);
  if (texture) {
    if (width)
      *width = w;
    if (height)
      *height = h;
  }
  return texture;
}

void premultiply_row(guint8 *row, uint32_t width)
{
  for (uint32_t x = 0; x < width; ++x, row += 4) {
    unsigned a = row[3];
    if (a == 255)
      continue;
    row[0] = premultiply(row[0], a);
    row[1] = premultiply(row[1], a);
    row[2] = premultiply(row[2], a);
  }
}

} // namespace qb::image
