// PNG encoding in parallel strips. Every strip of rows is deflated on its own and
// ended with a sync flush, so that the strips joined in order form one zlib stream
// (the way parallel gzip tools do it); the Adler-32 checksums of the strips combine
// into the stream's. libpng writes the signature, the header and the chunk framing.
#include "png_encode.h"

#include <glib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace qb::engine {
namespace {

// Fast deflate: zlib's levels 1 to 3 share its quick matcher; 2 compresses rendered
// pages best among them at the same speed.
constexpr int kLevel = 2;
constexpr int kRowsPerStrip = 128;
constexpr int kMaxThreads = 8;

struct Image {
  const unsigned char *pixels;
  int width;
  int height;
  int stride;
  int channels; // 3 (RGB) or 4 (RGBA)
};

struct Strip {
  int first_row = 0;
  int rows = 0;
  std::string deflated;
  uLong adler = 1;
  bool ok = true;
  bool translucent = false; // an RGB strip met a pixel that is not opaque
};

const uint32_t *row_words(const Image &image, int y)
{
  return reinterpret_cast<const uint32_t *>(image.pixels + static_cast<size_t>(y) * image.stride);
}

uint8_t unpremultiply(uint32_t channel, uint32_t alpha)
{
  return static_cast<uint8_t>((channel * 255 + alpha / 2) / alpha);
}

// One PNG row: the filter byte (none) and the pixels in PNG's byte order. False when
// an RGB row holds a pixel that is not opaque.
bool convert_row(const Image &image, int y, uint8_t *out)
{
  *out++ = 0;
  const uint32_t *row = row_words(image, y);
  if (image.channels == 3) {
    uint32_t alphas = 0xFF000000u;
    for (int x = 0; x < image.width; x++, out += 3) {
      uint32_t pixel = row[x];
      alphas &= pixel;
      out[0] = static_cast<uint8_t>(pixel >> 16);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel);
    }
    return alphas == 0xFF000000u;
  }
  for (int x = 0; x < image.width; x++, out += 4) {
    uint32_t pixel = row[x];
    uint32_t alpha = pixel >> 24;
    if (alpha == 0xFF) {
      out[0] = static_cast<uint8_t>(pixel >> 16);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel);
    } else if (alpha == 0) {
      out[0] = out[1] = out[2] = 0;
    } else {
      out[0] = unpremultiply((pixel >> 16) & 0xFF, alpha);
      out[1] = unpremultiply((pixel >> 8) & 0xFF, alpha);
      out[2] = unpremultiply(pixel & 0xFF, alpha);
    }
    out[3] = static_cast<uint8_t>(alpha);
  }
  return true;
}

// A worker's buffers, reused from strip to strip.
struct Scratch {
  std::vector<uint8_t> raw;
  std::vector<uint8_t> deflated;
};

// Converts and deflates one strip; the last strip ends the deflate stream.
void deflate_strip(const Image &image, Strip &strip, bool last, z_stream &stream, Scratch &scratch)
{
  std::vector<uint8_t> &raw = scratch.raw;
  size_t row_bytes = 1 + static_cast<size_t>(image.width) * image.channels;
  raw.resize(row_bytes * strip.rows);
  for (int i = 0; i < strip.rows; i++)
    strip.translucent |= !convert_row(image, strip.first_row + i, raw.data() + row_bytes * i);
  strip.adler = adler32_z(1, raw.data(), raw.size());
  // NB: deflated into the worker's buffer and copied at its size: a strip's bound is
  // about its raw size, and keeping that for every strip would hold the picture twice.
  scratch.deflated.resize(deflateBound(&stream, raw.size()) + 16);
  stream.next_in = raw.data();
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = scratch.deflated.data();
  stream.avail_out = static_cast<uInt>(scratch.deflated.size());
  int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  strip.ok = stream.avail_in == 0 && (last ? result == Z_STREAM_END : result == Z_OK);
  strip.deflated.assign(reinterpret_cast<const char *>(scratch.deflated.data()),
                        scratch.deflated.size() - stream.avail_out);
  deflateReset(&stream);
}

// Worker: takes strips in turn until none is left.
void deflate_strips(const Image &image, std::vector<Strip> &strips, std::atomic<size_t> &next)
{
  z_stream stream{};
  // Raw deflate: the zlib header and checksum are written around the joined strips.
  if (deflateInit2(&stream, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    for (size_t i = next.exchange(strips.size()); i < strips.size(); i++)
      strips[i].ok = false;
    return;
  }
  Scratch scratch;
  for (size_t i = next++; i < strips.size(); i = next++)
    deflate_strip(image, strips[i], i + 1 == strips.size(), stream, scratch);
  deflateEnd(&stream);
}

std::vector<Strip> compress_image(const Image &image)
{
  std::vector<Strip> strips;
  for (int row = 0; row < image.height; row += kRowsPerStrip)
    strips.push_back({row, std::min(kRowsPerStrip, image.height - row), {}, 1, true});
  std::atomic<size_t> next{0};
  size_t threads = std::clamp<size_t>(g_get_num_processors(), 1, kMaxThreads);
  threads = std::min(threads, strips.size());
  std::vector<std::thread> workers;
  for (size_t i = 1; i < threads; i++)
    workers.emplace_back(deflate_strips, std::cref(image), std::ref(strips), std::ref(next));
  deflate_strips(image, strips, next);
  for (std::thread &worker : workers)
    worker.join();
  return strips;
}

// The zlib stream of the image: header, the strips in order, the combined checksum.
std::string zlib_stream(const Image &image, std::vector<Strip> &strips, std::string &error)
{
  std::string stream("\x78\x5e", 2); // deflate, 32 KiB window, fast compression
  uLong adler = 1;
  for (Strip &strip : strips) {
    if (!strip.ok) {
      error = "deflate failed";
      return {};
    }
    size_t raw_length = (1 + static_cast<size_t>(image.width) * image.channels) * strip.rows;
    adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(raw_length));
    stream += strip.deflated;
    std::string().swap(strip.deflated);
  }
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.push_back(static_cast<char>((adler >> shift) & 0xFF));
  return stream;
}

void append_output(png_structp png, png_bytep data, size_t length)
{
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

void flush_output(png_structp) {}

// The file around the compressed data. NB: the IDAT chunks are written as whole
// chunks, so libpng's own row writing and its end call are not used.
bool frame_png(const Image &image, const std::string &idat, std::string &out, std::string &error)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "libpng failed";
    return false;
  }
  png_set_write_fn(png, &out, append_output, flush_output);
  int color = image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8, color,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Chunks of at most 1 MiB, as encoders commonly write them.
  constexpr size_t kChunk = 1 << 20;
  for (size_t at = 0; at < idat.size(); at += kChunk)
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), reinterpret_cast<png_const_bytep>(idat.data() + at),
                    std::min(kChunk, idat.size() - at));
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool encode_png(const unsigned char *pixels, int width, int height, int stride, std::string &out, std::string &error)
{
  if (!pixels || width <= 0 || height <= 0) {
    error = "empty image";
    return false;
  }
  // Most pages are opaque all over: RGB is tried first, and only a page with a
  // translucent pixel is done again as RGBA.
  Image image{pixels, width, height, stride, 3};
  std::vector<Strip> strips = compress_image(image);
  if (std::any_of(strips.begin(), strips.end(), [](const Strip &strip) { return strip.translucent; })) {
    image.channels = 4;
    strips = compress_image(image);
  }
  std::string idat = zlib_stream(image, strips, error);
  if (idat.empty())
    return false;
  out.clear();
  return frame_png(image, idat, out, error);
}

} // namespace qb::engine
