// PNG through libpng's simplified API: the header is read first, so the size is
// checked before any pixel memory is taken.
#include "image_decoders.h"

#include <png.h>

#include <cstring>

namespace qb::image {

bool decode_png(Bytes data, PixelBuffer &out)
{
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    return false;
  PixelBuffer pixels;
  if (!pixels.allocate(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // 8-bit sRGB output is straight alpha; premultiply afterwards.
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, pixels.data(), png_int_32(pixels.stride()), nullptr)) {
    png_image_free(&image);
    return false;
  }
  for (uint32_t y = 0; y < pixels.height(); ++y)
    premultiply_row(pixels.row(y), pixels.width());
  out = std::move(pixels);
  return true;
}

} // namespace qb::image
