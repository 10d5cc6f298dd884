// Decode time per format for one 1920 × 1080 picture that the benchmark makes itself:
// a colour gradient with a little noise, so that the encoders have real work; the same
// picture kept at a tenth of its size; and a small SVG icon, which the SVG helper
// process draws.
#include "image_fixtures.h"
#include "qb_image.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>

using namespace qb::test;

namespace {

constexpr int width = 1920, height = 1080;

Picture gradient()
{
  Picture p = solid(width, height, {});
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      uint8_t noise = uint8_t((seed >> 16) & 15);
      p.at(x, y) = {uint8_t(x * 255 / width + noise), uint8_t(y * 255 / height), uint8_t((x + y) & 255), 255};
    }
  return p;
}

std::string bmp(const Picture &p)
{
  std::string rows;
  rows.reserve(size_t(p.width) * p.height * 3);
  for (int y = p.height - 1; y >= 0; --y)
    for (int x = 0; x < p.width; ++x) {
      const Rgba &c = p.pixels[size_t(y) * p.width + x];
      rows += {char(c.b), char(c.g), char(c.r)};
    }
  return bmp_file(p.width, p.height, 24, 0, "", rows);
}

std::string gif(const Picture &p)
{
  GifFrame frame{0, 0, p.width, p.height, {}, 0, 0, -1, false};
  frame.indexes.reserve(p.pixels.size());
  for (const Rgba &c : p.pixels)
    frame.indexes.push_back(uint8_t(c.r >> 6));
  return encode_gif(p.width, p.height, {frame});
}

const std::string &encoded(const std::string &format)
{
  static std::map<std::string, std::string> files;
  auto it = files.find(format);
  if (it != files.end())
    return it->second;
  static const Picture picture = gradient();
  static const std::map<std::string, std::function<std::string()>> encoders = {
      {"png", [] { return encode_png(picture); }}, {"jpeg", [] { return encode_jpeg(picture, 90); }},
      {"gif", [] { return gif(picture); }},        {"webp", [] { return encode_webp(picture); }},
      {"bmp", [] { return bmp(picture); }},        {"avif", [] { return encode_avif(picture); }},
  };
  return files[format] = encoders.at(format)();
}

void decode(benchmark::State &state, const std::string &format)
{
  const std::string &file = encoded(format);
  if (file.empty()) {
    state.SkipWithError("no encoder for this format");
    return;
  }
  auto *bytes = reinterpret_cast<const guint8 *>(file.data());
  for (auto _ : state) {
    qb_texture *texture = qb_image_decode_bytes(bytes, file.size(), nullptr, nullptr);
    if (!texture) {
      state.SkipWithError("decode failed");
      return;
    }
    qb_texture_unref(texture);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.counters["file_bytes"] = double(file.size());
}

} // namespace

// The cost of keeping an image at the size it is drawn: 192 × 108 of 1920 × 1080.
void decode_small(benchmark::State &state, const std::string &format)
{
  const std::string &file = encoded(format);
  auto *bytes = reinterpret_cast<const guint8 *>(file.data());
  qb_image_want want{width / 10, height / 10, 0};
  for (auto _ : state) {
    qb_texture *texture = qb_image_decode_bytes_for(bytes, file.size(), &want, nullptr, nullptr);
    if (!texture) {
      state.SkipWithError("decode failed");
      return;
    }
    qb_texture_unref(texture);
  }
}

// A 24 × 24 icon of a few paths: a round trip to the helper and librsvg's work.
void decode_svg_icon(benchmark::State &state)
{
  static const std::string icon =
      "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
      "<path d='M12 2l3 7h7l-5.5 4.5 2 7.5-6.5-4.5-6.5 4.5 2-7.5L2 9h7z' fill='#fc0' stroke='#960'/>"
      "<circle cx='12' cy='12' r='3' fill='#fff'/></svg>";
  for (auto _ : state) {
    qb_texture *texture =
        qb_image_decode_bytes(reinterpret_cast<const guint8 *>(icon.data()), icon.size(), nullptr, nullptr);
    if (!texture) {
      state.SkipWithError("decode failed");
      return;
    }
    qb_texture_unref(texture);
  }
}

BENCHMARK_CAPTURE(decode, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, gif, std::string("gif"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, webp, std::string("webp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, bmp, std::string("bmp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, avif, std::string("avif"))->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(decode_small, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_small, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_small, webp, std::string("webp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_small, gif, std::string("gif"))->Unit(benchmark::kMillisecond);
BENCHMARK(decode_svg_icon)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
