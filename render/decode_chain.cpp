// The decode chain and the entry points of the built-in decoders.
#include "image_decoders.h"

#include <cstring>

namespace qb::image {
namespace {

bool starts_with(Bytes data, size_t offset, const char *text)
{
  size_t n = std::strlen(text);
  return data.size() >= offset + n && std::memcmp(data.data() + offset, text, n) == 0;
}

bool decode_builtin(Bytes data, PixelBuffer &out)
{
  switch (sniff_builtin(data)) {
  case Format::none:
    return false;
  case Format::png:
    return decode_png(data, out);
  case Format::gif:
    return decode_gif(data, out);
  case Format::bmp:
    return decode_bmp(data, out);
  case Format::jpeg:
    return decode_jpeg(data, out);
  case Format::webp:
    return decode_webp(data, out);
  }
  return false;
}

} // namespace

bool is_png(Bytes data)
{
  return data.size() > 3 && data[0] == 0x89 && starts_with(data, 1, "PNG");
}

Format sniff_builtin(Bytes data)
{
  if (is_png(data))
    return Format::png;
  if (data.size() > 5 && starts_with(data, 0, "GIF8") && (data[4] == '7' || data[4] == '9') && data[5] == 'a')
    return Format::gif;
  if (data.size() > 3 && starts_with(data, 0, "BM"))
    return Format::bmp;
  if (data.size() > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return Format::jpeg;
  if (data.size() > 11 && starts_with(data, 0, "RIFF") && starts_with(data, 8, "WEBP"))
    return Format::webp;
  return Format::none;
}

bool is_ico(Bytes data)
{
  return data.size() > 3 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0;
}

bool is_avif(Bytes data)
{
  if (data.size() < 12 || !starts_with(data, 4, "ftyp"))
    return false;
  for (const char *brand : {"avif", "avis", "mif1", "msf1"})
    if (starts_with(data, 8, brand))
      return true;
  return false;
}

} // namespace qb::image

using namespace qb::image;

int qb_image_wuffs_supports_bytes(const guint8 *bytes, size_t length)
{
  return bytes && sniff_builtin(Bytes(bytes, length)) != Format::none;
}

int qb_image_avif_supports_bytes(const guint8 *bytes, size_t length)
{
  return bytes && is_avif(Bytes(bytes, length));
}

guint8 *qb_image_wuffs_decode_to_bgra(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height,
                                      uint32_t *stride, size_t *size)
{
  if (!bytes)
    return nullptr;
  PixelBuffer pixels;
  if (!decode_builtin(Bytes(bytes, length), pixels))
    return nullptr;
  if (width)
    *width = pixels.width();
  if (height)
    *height = pixels.height();
  if (stride)
    *stride = uint32_t(pixels.stride());
  if (size)
    *size = pixels.size();
  return pixels.release();
}

qb_texture *qb_image_decode_wuffs(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height)
{
  if (!bytes)
    return nullptr;
  PixelBuffer pixels;
  if (!decode_builtin(Bytes(bytes, length), pixels))
    return nullptr;
  return pixels.to_texture(width, height);
}

GArray *qb_image_decode_wuffs_anim(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height)
{
  if (!bytes)
    return nullptr;
  Bytes data(bytes, length);
  switch (sniff_builtin(data)) {
  case Format::gif:
    return decode_gif_frames(data, width, height);
  case Format::webp:
    return decode_webp_frames(data, width, height);
  case Format::none:
  case Format::png:
  case Format::bmp:
  case Format::jpeg:
    return nullptr;
  }
  return nullptr;
}

qb_texture *qb_image_decode_bytes(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height)
{
  if (!bytes || length == 0)
    return nullptr;
  Bytes data(bytes, length);
  qb_texture *texture = nullptr;
  if (is_ico(data))
    texture = qb_image_decode_ico(bytes, length, width, height);
  if (!texture && sniff_builtin(data) != Format::none)
    texture = qb_image_decode_wuffs(bytes, length, width, height);
  if (!texture && is_avif(data))
    texture = qb_image_decode_avif(bytes, length, width, height);
  // NB: input that the built-in decoders recognised but refused is not handed to GDK's
  // loader: it reads the same PNG and JPEG files, and leaks memory on every corrupt one.
  if (!texture && sniff_builtin(data) == Format::none)
    texture = decode_with_gdk_loader(data, width, height);
  if (!texture)
    texture = decode_with_pixbuf(data, width, height);
  if (!texture)
    texture = decode_svg(data, width, height);
  return texture;
}
