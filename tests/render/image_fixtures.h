// Small images made by the tests with the real encoders (libpng, libjpeg, giflib,
// libwebp, libavif) or byte by byte (BMP, ICO).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qb::test {

// Straight (not premultiplied) RGBA colour.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// width × height pixels, rows top first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;
  Rgba &at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

Picture solid(int width, int height, Rgba colour);

std::string encode_png(const Picture &picture);
// RGBA, Adam7 interlaced.
std::string encode_interlaced_png(const Picture &picture);
std::string encode_jpeg(const Picture &picture, int quality = 95);
// One colour as CMYK in Adobe's inverted convention (255 = no ink), with the Adobe marker.
std::string encode_cmyk_jpeg(int width, int height, const uint8_t inverted_cmyk[4]);
std::string encode_webp(const Picture &picture);
// An empty string when no AV1 encoder is available.
std::string encode_avif(const Picture &picture);

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indexes; // palette indexes, width × height
  int delay_cs = 0;
  int disposal = 0;
  int transparent = -1;
  bool interlaced = false;
};
// Palette of 4 colours: 0 black, 1 red, 2 green, 3 blue.
std::string encode_gif(int width, int height, const std::vector<GifFrame> &frames);

struct WebpFrame {
  Picture picture;
  int duration_ms = 0;
};
std::string encode_animated_webp(const std::vector<WebpFrame> &frames);

// A byte string from a literal that may hold NUL bytes.
template <size_t N> std::string bin(const char (&literal)[N])
{
  return std::string(literal, N - 1);
}

// Little-endian writers for hand-made containers.
void put16(std::string &out, uint32_t value);
void put32(std::string &out, uint32_t value);
void set32(std::string &out, size_t at, uint32_t value);

// A BMP file: file header, 40-byte info header (height negative when top_down), the
// palette (BGRX entries) and the given pixel rows as stored.
std::string bmp_file(int width, int height, int bit_count, uint32_t compression, const std::string &palette,
                     const std::string &rows, bool top_down = false);

// Replaces a PNG's IHDR width and height (and the chunk's CRC).
std::string png_with_size(std::string png, uint32_t width, uint32_t height);

} // namespace qb::test
