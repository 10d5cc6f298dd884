// The box blur of shadows: a horizontal and then a vertical pass, each channel of the
// premultiplied pixels on its own, over a window of 2r + 1 samples. Samples outside the
// canvas are left out of the average (an edge keeps its full strength); samples on the
// canvas but outside the blurred rectangle are transparent. Running sums give the same
// sums as adding up each window.
#include "canvas_internal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace qb::canvas {
namespace {

// One line of `length` pixels `step` words apart, starting at canvas position `offset`
// on a line of `full` pixels: each pixel becomes the truncated mean of its window.
void blur_line(uint32_t *line, size_t step, int length, int offset, int full, int radius, std::vector<uint32_t> &copy)
{
  for (int i = 0; i < length; i++)
    copy[size_t(i)] = line[size_t(i) * step];
  int32_t sum[4] = {0, 0, 0, 0};
  auto add = [&](int i, int32_t sign) {
    if (i < 0 || i >= length)
      return;
    const uint32_t pixel = copy[size_t(i)];
    for (int c = 0; c < 4; c++)
      sum[c] += sign * int32_t((pixel >> (8 * c)) & 0xFF);
  };
  for (int i = 0; i <= radius; i++)
    add(i, 1);
  for (int i = 0; i < length; i++) {
    const int position = offset + i;
    const int count = std::min(position + radius, full - 1) - std::max(position - radius, 0) + 1;
    uint32_t pixel = 0;
    for (int c = 0; c < 4; c++)
      pixel |= uint32_t(sum[c] / std::max(count, 1)) << (8 * c);
    line[size_t(i) * step] = pixel;
    add(i + radius + 1, 1);
    add(i - radius, -1);
  }
}

} // namespace

bool box_blur(cairo_surface_t *image, int left, int top, int full_width, int full_height, int radius)
{
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const size_t words = size_t(cairo_image_surface_get_stride(image)) / 4;
  auto *data = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image));
  std::vector<uint32_t> copy;
  try {
    copy.resize(size_t(std::max(width, height)));
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (int y = 0; y < height; y++)
    blur_line(data + size_t(y) * words, 1, width, left, full_width, radius, copy);
  for (int x = 0; x < width; x++)
    blur_line(data + x, words, height, top, full_height, radius, copy);
  return true;
}

} // namespace qb::canvas
