// The decode chain and the entry points of the built-in decoders.
#include "image_decoders.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qb::image {
namespace {

// Recognises image formats by their first bytes and picks the decoder for them. Still images go
// through qb_image_decode_bytes_for(), which tries one decoder after another until one gives a
// texture; the wuffs entry points stop after the built-in formats, and animations go straight to
// the GIF or WebP frame decoder. A Wanted value travels along so that large pictures are kept at a
// reduced size, either by the decoder itself or afterwards by reduce() or fit(). The sniffing
// functions look at signatures only, so a match does not mean that the data will decode.
bool starts_with(Bytes data, size_t offset, const char *text)
{
  size_t n = std::strlen(text);
  return data.size() >= offset + n && std::memcmp(data.data() + offset, text, n) == 0;
}

bool decode_format(Bytes data, PixelBuffer &out, const Wanted &wanted)
{
  switch (sniff_builtin(data)) {
  case Format::none:
    return false;
  case Format::png:
    return decode_png(data, out, wanted);
  case Format::gif:
    return decode_gif(data, out);
  case Format::bmp:
    return decode_bmp(data, out);
  case Format::jpeg:
    return decode_jpeg(data, out, wanted);
  case Format::webp:
    return decode_webp(data, out, wanted);
  }
  return false;
}

// A built-in format at its kept size: the decoders that cannot reduce while they
// decode are reduced afterwards.
bool decode_builtin(Bytes data, PixelBuffer &out, const Wanted &wanted = {})
{
  // The reduction works from the natural size, so a decoder that has already reduced its output is
  // measured against the same target.
  return decode_format(data, out, wanted) && reduce(out, kept_size(out.natural(), wanted));
}

Wanted wanted_of(const qb_image_want *want)
{
  return want ? Wanted{want->width, want->height, want->max_bytes} : Wanted{};
}

// A texture at its natural size brought down to its kept size.
qb_texture *fit(qb_texture *texture, const Wanted &wanted)
{
  if (!texture)
    return nullptr;
  Size natural{uint32_t(qb_texture_get_width(texture)), uint32_t(qb_texture_get_height(texture))};
  Size keep = kept_size(natural, wanted);
  size_t stride = 0;
  GBytes *bytes = qb_texture_peek_pixels(texture, &stride);
  PixelBuffer reduced;
  // A failed reduction is no error; the picture is then kept at its natural size.
  if (keep == natural || !bytes ||
      !reduce_pixels(static_cast<const guint8 *>(g_bytes_get_data(bytes, nullptr)), stride, natural, keep, reduced))
    return texture;
  qb_texture_unref(texture);
  // Nulls are passed for the size, so the caller's width and height keep the values that the
  // decoder reported before the reduction.
  return reduced.to_texture(nullptr, nullptr);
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
  // The length test comes first because data[4] and data[5] are read directly, without the bounds
  // check in starts_with().
  if (data.size() > 5 && starts_with(data, 0, "GIF8") && (data[4] == '7' || data[4] == '9') && data[5] == 'a')
    return Format::gif;
  if (data.size() > 3 && starts_with(data, 0, "BM"))
    return Format::bmp;
  if (data.size() > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return Format::jpeg;
  // RIFF is a container shared with other kinds of file, such as WAV audio, so the type at offset
  // 8 has to match too; the four bytes between hold a length.
  if (data.size() > 11 && starts_with(data, 0, "RIFF") && starts_with(data, 8, "WEBP"))
    return Format::webp;
  return Format::none;
}

bool is_ico(Bytes data)
{
  return data.size() > 3 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0;
}

bool looks_like_markup(Bytes data)
{
  // These two bytes start gzip data, which may be a compressed SVG. Counting it as markup keeps it
  // away from the GDK and pixbuf loaders.
  if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B)
    return true;
  size_t at = starts_with(data, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < data.size() && g_ascii_isspace(data[at]))
    ++at;
  if (at < data.size() && data[at] == '<')
    return true;
  // gdk-pixbuf takes any input with "<svg" near its start for an SVG document.
  std::string_view head(reinterpret_cast<const char *>(data.data()), std::min<size_t>(data.size(), 4096));
  for (size_t found = head.find('<'); found != std::string_view::npos; found = head.find('<', found + 1))
    if (head.size() - found >= 4 && g_ascii_strncasecmp(head.data() + found, "<svg", 4) == 0)
      return true;
  return false;
}

bool is_avif(Bytes data)
{
  if (data.size() < 12 || !starts_with(data, 4, "ftyp"))
    return false;
  // Only the main brand at offset 8 is compared. The last two are general HEIF brands, so a match
  // can still turn out to hold something other than AVIF, which the decoder then refuses.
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
  // The size outputs are optional. They are filled from pixels before release() hands the buffer
  // to the caller, and stay untouched when decoding fails.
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
  return qb_image_decode_anim_for(bytes, length, nullptr, width, height);
}

GArray *qb_image_decode_anim_for(const guint8 *bytes, size_t length, const qb_image_want *want, uint32_t *width,
                                 uint32_t *height)
{
  if (!bytes)
    return nullptr;
  Bytes data(bytes, length);
  switch (sniff_builtin(data)) {
  case Format::gif:
    return decode_gif_frames(data, width, height, wanted_of(want));
  case Format::webp:
    return decode_webp_frames(data, width, height, wanted_of(want));
  // Formats without animation give null here, even when the still-image functions can decode them.
  // They are listed by name so that a compiler can warn when a new Format is not handled.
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
  return qb_image_decode_bytes_for(bytes, length, nullptr, width, height);
}

qb_texture *qb_image_decode_bytes_for(const guint8 *bytes, size_t length, const qb_image_want *want, uint32_t *width,
                                      uint32_t *height)
{
  if (!bytes || length == 0)
    return nullptr;
  Bytes data(bytes, length);
  Wanted wanted = wanted_of(want);
  uint32_t w = 0, h = 0;
  qb_texture *texture = nullptr;
  // A refused icon does not end the chain: texture stays null and the later steps get their turn.
  if (is_ico(data))
    texture = fit(qb_image_decode_ico(bytes, length, &w, &h), wanted);
  PixelBuffer pixels;
  if (!texture && decode_builtin(data, pixels, wanted))
    texture = pixels.to_texture(&w, &h);
  if (!texture && is_avif(data))
    texture = fit(qb_image_decode_avif(bytes, length, &w, &h), wanted);
  // NB: input that the built-in decoders recognised but refused is not handed to GDK's
  // loader: it reads the same PNG and JPEG files, and leaks memory on every corrupt one.
  bool markup = looks_like_markup(data);
  if (!texture && !markup && sniff_builtin(data) == Format::none)
    texture = fit(decode_with_gdk_loader(data, &w, &h), wanted);
  // Unlike the GDK step, this one also runs for input that a built-in decoder recognised but
  // refused.
  if (!texture && !markup)
    texture = fit(decode_with_pixbuf(data, &w, &h), wanted);
  // The last resort for whatever is left, and the first decoder to see markup that none of the
  // sniffers above claimed.
  if (!texture)
    texture = decode_svg(data, &w, &h, wanted);
  if (!texture)
    return nullptr;
  // Written only once a texture exists, so a failed call leaves the caller's values alone.
  if (width)
    *width = w;
  if (height)
    *height = h;
  return texture;
}
