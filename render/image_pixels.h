// Pixel buffers of the decoders: premultiplied BGRA (cairo ARGB32 on little-endian
// machines), allocated only after the size passed the limits, with the failing
// allocator so that a huge image fails instead of aborting.
#pragma once

#include "qb_image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qb::image {

using Bytes = std::span<const guint8>;

// Each side 1 to QB_IMAGE_MAX_SIDE, the area at most QB_IMAGE_MAX_PIXELS.
bool size_within_limits(uint64_t width, uint64_t height);

// The size an image is wanted at: the largest size it is drawn at in device pixels
// (0 × 0: its natural size), and the most pixel bytes it may keep (0: no limit).
struct Wanted {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t max_bytes = 0;
};

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Size &) const = default;
};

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
  // The size the image has on the page: its own unless it was decoded reduced.
  Size natural() const { return natural_.width ? natural_ : Size{width_, height_}; }
  void set_natural(Size size) { natural_ = size; }
  uint32_t height() const { return height_; }
  size_t stride() const { return size_t(width_) * 4; }
  size_t size() const { return stride() * height_; }
  guint8 *data() { return data_; }
  const guint8 *data() const { return data_; }
  guint8 *row(uint32_t y) { return data_ + stride() * y; }
  const guint8 *row(uint32_t y) const { return data_ + stride() * y; }

  // Hands the buffer over (g_free it) and leaves this empty.
  guint8 *release();
  // Wraps the pixels into a texture (taking them over), which carries the natural
  // size when it differs, and writes the natural size.
  qb_texture *to_texture(uint32_t *width, uint32_t *height);

private:
  guint8 *data_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  Size natural_;
};

// The pixel size to keep of an image of the given natural size: the natural size,
// unless the image is wanted at half its size or less on both sides (then the wanted
// size, keeping the aspect ratio) or its pixels would pass max_bytes (then the largest
// size within them, at least one pixel a side).
Size kept_size(Size natural, const Wanted &wanted);

// Area-averaging reduction of premultiplied BGRA pixels, fed one row at a time, so
// that a decoder can reduce while it decodes and the full-size image never exists.
class RowReducer {
public:
  // false when the output cannot be allocated; to must not be larger than from.
  bool start(Size from, Size to);
  // The next source row: from.width premultiplied BGRA pixels.
  void push_row(const guint8 *row);
  // The reduced pixels, once every source row was pushed; false otherwise.
  bool finish(PixelBuffer &out);

private:
  // The source columns of one output column: those wholly inside it, then at most one
  // that it shares with the next output column (weight split_weight here, the rest there).
  struct Run {
    uint32_t full_begin = 0, full_end = 0;
    uint32_t split_x = 0, split_weight = 0;
  };
  void flush_output_row(uint32_t y);
  Size from_, to_;
  std::vector<Run> runs_;
  std::vector<uint64_t> row_sums_; // this source row, summed per output column
  std::vector<uint64_t> acc_[2];   // output rows first and first + 1 of the current source row
  uint32_t rows_in_ = 0;
  uint32_t acc_row_ = 0; // output row held in acc_[0]
  PixelBuffer out_;
};

// Pixels of the given size and row stride brought down to size `to` into out, which
// then carries `from` as its natural size; a plain copy when the sizes agree.
bool reduce_pixels(const guint8 *pixels, size_t stride, Size from, Size to, PixelBuffer &out);
// A whole buffer brought down to size (left as it is when that is its own size); its
// natural size stays.
bool reduce(PixelBuffer &pixels, Size size);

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
