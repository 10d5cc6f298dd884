// One image decoder under the fuzzer, chosen when the target is built
// (QB_FUZZ_FORMAT): the still-image decode at the natural size and kept small, and,
// for formats that animate, every frame.
#include "image_decoders.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace qb::image;

namespace {

constexpr std::string_view kFormat = QB_FUZZ_FORMAT;

// A mutated PNG nearly always fails its chunk checksums first; they are set right
// again so that the mutations reach the decoder behind them.
std::string with_png_checksums(Bytes data)
{
  std::string png(reinterpret_cast<const char *>(data.data()), data.size());
  for (size_t at = 8; at + 12 <= png.size();) {
    auto *p = reinterpret_cast<const unsigned char *>(png.data()) + at;
    size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    if (length > png.size() - at - 12)
      break;
    uint32_t crc = uint32_t(crc32(0, p + 4, uInt(length + 4)));
    for (int i = 0; i < 4; ++i)
      png[at + 8 + length + size_t(i)] = char(crc >> (24 - 8 * i));
    at += length + 12;
  }
  return png;
}

void drop(qb_texture *texture)
{
  qb_texture_unref(texture);
}

// A small size to keep the image at, taken from the input so that it varies.
Wanted small_size(Bytes data)
{
  if (data.size() < 2)
    return {1, 1, 0};
  return {1u + data[data.size() - 1] % 7u, data[data.size() - 2] % 5u, 0};
}

void decode_still(Bytes data, const Wanted &wanted)
{
  PixelBuffer pixels;
  bool decoded = false;
  if (kFormat == "png")
    decoded = decode_png(data, pixels, wanted);
  else if (kFormat == "jpeg")
    decoded = decode_jpeg(data, pixels, wanted);
  else if (kFormat == "gif")
    decoded = decode_gif(data, pixels);
  else if (kFormat == "bmp")
    decoded = decode_bmp(data, pixels);
  else if (kFormat == "webp")
    decoded = decode_webp(data, pixels, wanted);
  // The formats that cannot reduce while they decode are reduced afterwards.
  if (decoded)
    reduce(pixels, kept_size(pixels.natural(), wanted));
  if (kFormat == "ico" && wanted.width == 0)
    drop(qb_image_decode_ico(data.data(), data.size(), nullptr, nullptr));
  else if (kFormat == "avif" && wanted.width == 0)
    drop(qb_image_decode_avif(data.data(), data.size(), nullptr, nullptr));
}

void decode_frames(Bytes data, const Wanted &wanted)
{
  uint32_t width = 0, height = 0;
  GArray *frames = nullptr;
  if (kFormat == "gif")
    frames = decode_gif_frames(data, &width, &height, wanted);
  else if (kFormat == "webp")
    frames = decode_webp_frames(data, &width, &height, wanted);
  if (frames)
    g_array_unref(frames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  Bytes bytes(data, size);
  std::string fixed;
  if (kFormat == "png") {
    fixed = with_png_checksums(bytes);
    bytes = Bytes(reinterpret_cast<const guint8 *>(fixed.data()), fixed.size());
  }
  decode_still(bytes, {});
  decode_still(bytes, small_size(bytes));
  decode_frames(bytes, small_size(bytes));
  return 0;
}
