// Pixel buffers of the decoders: premultiplied BGRA (cairo ARGB32 on little-endian
// machines), allocated only after the size passed the limits, with the failing
// allocator so that a huge image fails instead of aborting.
#pragma once

#include "qb_image.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qb::image {

using Bytes = std::span<const guint8>;

// Each side 1 to QB_IMAGE_MAX_SIDE, the area at most QB_IMAGE_MAX_PIXELS.
bool size_within_limits(uint64_t width, uint64_t height);

class PixelBuffer {
public:
  PixelBuffer() = default;
  PixelBuffer(PixelBuffer &&other) noexcept;
  PixelBuffer &operator=(PixelBuffer &&other) noexcept;
  PixelBuffer(const PixelBuffer &) = delete;
  PixelBuffer &operator=(const PixelBuffer &) = delete;
  ~PixelBuffer();

  // Transparent black pixels, stride width × 4; false (buffer left empty) when the size
  // is outside the limits or memory is short.
  bool allocate(uint32_t width, uint32_t height);
  // A copy of other's pixels; false when memory is short.
  bool copy_from(const PixelBuffer &other);

  explicit operator bool() const { return data_ != nullptr; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  size_t stride() const { return size_t(width_) * 4; }
  size_t size() const { return stride() * height_; }
  guint8 *data() { return data_; }
  const guint8 *data() const { return data_; }
  guint8 *row(uint32_t y) { return data_ + stride() * y; }
  const guint8 *row(uint32_t y) const { return data_ + stride() * y; }

  // Hands the buffer over (g_free it) and leaves this empty.
  guint8 *release();
  // Wraps the pixels into a texture (taking them over) and writes the size.
  qb_texture *to_texture(uint32_t *width, uint32_t *height);

private:
  guint8 *data_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Straight BGRA to premultiplied BGRA, in place.
void premultiply_row(guint8 *row, uint32_t width);
inline guint8 premultiply(unsigned value, unsigned alpha)
{
  unsigned t = value * alpha + 128;
  return guint8((t + (t >> 8)) >> 8);
}
// Reads little-endian integers from a span whose size the caller has checked.
inline uint32_t le16(const guint8 *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t le32(const guint8 *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace qb::image
