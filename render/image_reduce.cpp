// Keeping images at the size they are drawn: the kept size of an image, and an
// area-averaging reduction that works one source row at a time.
#include "image_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qb::image {
namespace {

struct ChannelSums {
  uint32_t sum[4] = {0, 0, 0, 0};
};

// The sums of each channel over count pixels. Four pixels at a time in 16-bit lanes
// (vector code on every target GCC knows), emptied into the totals before a lane
// could overflow.
ChannelSums sum_pixels(const guint8 *pixels, uint32_t count)
{
  typedef guint8 Bytes16 __attribute__((vector_size(16)));
  typedef uint16_t Lanes16 __attribute__((vector_size(32)));
  ChannelSums sums;
  uint32_t x = 0;
  while (count - x >= 4) {
    Lanes16 lanes = {};
    // 255 × 256 still fits a 16-bit lane.
    uint32_t block = std::min<uint32_t>((count - x) / 4, 256);
    for (uint32_t i = 0; i < block; ++i, x += 4) {
      Bytes16 four;
      std::memcpy(&four, pixels + size_t(x) * 4, 16);
      lanes += __builtin_convertvector(four, Lanes16);
    }
    for (int lane = 0; lane < 16; ++lane)
      sums.sum[lane % 4] += lanes[lane];
  }
  for (; x < count; ++x)
    for (int c = 0; c < 4; ++c)
      sums.sum[c] += pixels[size_t(x) * 4 + size_t(c)];
  return sums;
}

} // namespace

Size kept_size(Size natural, const Wanted &wanted)
{
  Size keep = natural;
  if (natural.width == 0 || natural.height == 0)
    return keep;
  if (wanted.width > 0 || wanted.height > 0) {
    // The larger of the two ratios covers the wanted box on both sides, as an image
    // that is cropped to fill its box needs.
    double scale = std::max(double(wanted.width) / natural.width, double(wanted.height) / natural.height);
    if (scale <= 0.5)
      keep = {uint32_t(std::max(1.0, std::ceil(natural.width * scale))),
              uint32_t(std::max(1.0, std::ceil(natural.height * scale)))};
  }
  uint64_t bytes = uint64_t(keep.width) * keep.height * 4;
  if (wanted.max_bytes > 0 && bytes > wanted.max_bytes) {
    double scale = std::sqrt(double(wanted.max_bytes) / double(bytes));
    keep = {uint32_t(std::max(1.0, std::floor(keep.width * scale))),
            uint32_t(std::max(1.0, std::floor(keep.height * scale)))};
  }
  return keep;
}

// Coordinates in units of 1/(from × to) of the image: a source pixel spans `to` units,
// an output pixel `from` units, so every weight is an integer and the weights of one
// output pixel add up to `from` on each axis.
bool RowReducer::start(Size from, Size to)
{
  if (to.width == 0 || to.height == 0 || to.width > from.width || to.height > from.height)
    return false;
  if (!out_.allocate(to.width, to.height))
    return false;
  from_ = from;
  to_ = to;
  runs_.assign(to.width, Run{});
  for (uint32_t x = 0; x < from.width; ++x) {
    uint64_t begin = uint64_t(x) * to.width;
    uint32_t first = uint32_t(begin / from.width);
    uint32_t weight = uint32_t(std::min<uint64_t>(to.width, uint64_t(first + 1) * from.width - begin));
    Run &run = runs_[first];
    if (weight < to.width) {
      run.split_x = x;
      run.split_weight = weight;
    } else {
      if (run.full_begin == run.full_end)
        run.full_begin = x;
      run.full_end = x + 1;
    }
  }
  row_sums_.assign(size_t(to.width) * 4 + 4, 0);
  acc_[0].assign(size_t(to.width) * 4, 0);
  acc_[1].assign(size_t(to.width) * 4, 0);
  rows_in_ = 0;
  acc_row_ = 0;
  return true;
}

void RowReducer::push_row(const guint8 *row)
{
  if (!out_ || rows_in_ >= from_.height)
    return;
  std::fill(row_sums_.begin(), row_sums_.end(), 0);
  uint64_t *sums = row_sums_.data();
  for (uint32_t d = 0; d < to_.width; ++d) {
    const Run &run = runs_[d];
    ChannelSums full = sum_pixels(row + size_t(run.full_begin) * 4, run.full_end - run.full_begin);
    uint64_t *out = sums + size_t(d) * 4;
    for (int c = 0; c < 4; ++c)
      out[c] += uint64_t(full.sum[c]) * to_.width;
    if (run.split_weight) {
      const guint8 *p = row + size_t(run.split_x) * 4;
      uint32_t w0 = run.split_weight, w1 = to_.width - w0;
      for (int c = 0; c < 4; ++c) {
        out[c] += uint64_t(p[c]) * w0;
        out[4 + c] += uint64_t(p[c]) * w1;
      }
    }
  }
  uint64_t begin = uint64_t(rows_in_) * to_.height;
  uint32_t first = uint32_t(begin / from_.height);
  uint64_t w0 = std::min<uint64_t>(to_.height, uint64_t(first + 1) * from_.height - begin), w1 = to_.height - w0;
  while (acc_row_ < first)
    flush_output_row(acc_row_);
  size_t n = size_t(to_.width) * 4;
  for (size_t i = 0; i < n; ++i)
    acc_[0][i] += sums[i] * w0;
  if (w1)
    for (size_t i = 0; i < n; ++i)
      acc_[1][i] += sums[i] * w1;
  ++rows_in_;
}

void RowReducer::flush_output_row(uint32_t y)
{
  uint64_t total = uint64_t(from_.width) * from_.height;
  guint8 *target = out_.row(y);
  size_t n = size_t(to_.width) * 4;
  for (size_t i = 0; i < n; ++i)
    target[i] = guint8(std::min<uint64_t>(255, (acc_[0][i] + total / 2) / total));
  std::swap(acc_[0], acc_[1]);
  std::fill(acc_[1].begin(), acc_[1].end(), 0);
  acc_row_ = y + 1;
}

bool RowReducer::finish(PixelBuffer &out)
{
  if (!out_ || rows_in_ != from_.height)
    return false;
  while (acc_row_ < to_.height)
    flush_output_row(acc_row_);
  out = std::move(out_);
  return true;
}

bool reduce_pixels(const guint8 *pixels, size_t stride, Size from, Size to, PixelBuffer &out)
{
  PixelBuffer result;
  if (to == from) {
    if (!result.allocate(from.width, from.height))
      return false;
    for (uint32_t y = 0; y < from.height; ++y)
      std::memcpy(result.row(y), pixels + stride * y, result.stride());
  } else {
    RowReducer reducer;
    if (!reducer.start(from, to))
      return false;
    for (uint32_t y = 0; y < from.height; ++y)
      reducer.push_row(pixels + stride * y);
    if (!reducer.finish(result))
      return false;
    result.set_natural(from);
  }
  out = std::move(result);
  return true;
}

bool reduce(PixelBuffer &pixels, Size size)
{
  Size from{pixels.width(), pixels.height()};
  if (size == from)
    return true;
  Size natural = pixels.natural();
  PixelBuffer reduced;
  if (!reduce_pixels(pixels.data(), pixels.stride(), from, size, reduced))
    return false;
  reduced.set_natural(natural);
  pixels = std::move(reduced);
  return true;
}

} // namespace qb::image
