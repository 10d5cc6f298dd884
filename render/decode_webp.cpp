// WebP through libwebp: still images straight into premultiplied BGRA (scaled by
// libwebp itself when kept smaller), animations through the demuxing animation decoder. The canvas size is read from the header and
// checked before either decoder allocates anything.
#include "image_decoders.h"

#include <webp/decode.h>
#include <webp/demux.h>


namespace qb::image {
namespace {

// The gate for both entry points: it parses only the header, and a false result means unreadable
// or outside the limits.
bool read_features(Bytes data, WebPBitstreamFeatures &features)
{
  return WebPGetFeatures(data.data(), data.size(), &features) == VP8_STATUS_OK &&
         size_within_limits(uint32_t(features.width), uint32_t(features.height));
}

// The animation decoder, freed on every path.
struct AnimDecoder {
  // Stays null when the options or the decoder cannot be set up; for_each_anim_frame checks for
  // that.
  WebPAnimDecoder *decoder = nullptr;
  explicit AnimDecoder(Bytes data)
  {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
      return;
    // The lower-case colour letters in this mode's name mean premultiplied alpha.
    options.color_mode = MODE_bgrA;
    options.use_threads = 0;
    // Only points at the input, which must therefore outlive the decoder.
    WebPData webp{data.data(), data.size()};
    decoder = WebPAnimDecoderNew(&webp, &options);
  }
  ~AnimDecoder() { WebPAnimDecoderDelete(decoder); }
  AnimDecoder(const AnimDecoder &) = delete;
  AnimDecoder &operator=(const AnimDecoder &) = delete;
};

// Reads frames into canvas one by one, calling keep(duration) after each; keep returns
// false to stop.
template <typename Keep> bool for_each_anim_frame(Bytes data, const WebPBitstreamFeatures &features, Keep keep)
{
  // Returns true when the frames ran out or keep stopped the loop, false on a decoding error. Both
  // callers ignore this and go by what their callback gathered.
  AnimDecoder anim(data);
  WebPAnimInfo info;
  // The callbacks work out row and frame sizes from features, so the decoder's canvas must have
  // exactly that size.
  if (!anim.decoder || !WebPAnimDecoderGetInfo(anim.decoder, &info) || info.canvas_width != uint32_t(features.width) ||
      info.canvas_height != uint32_t(features.height))
    return false;
  int previous_end = 0;
  while (WebPAnimDecoderHasMoreFrames(anim.decoder)) {
    // Will point into the decoder's own canvas, which the next frame overwrites, so keep must
    // finish with it before returning.
    uint8_t *pixels = nullptr;
    int end_ms = 0;
    if (!WebPAnimDecoderGetNext(anim.decoder, &pixels, &end_ms))
      return false;
    // libwebp gives the time at which each frame ends, counted from the start: ends of 100 and 250
    // ms give durations of 100 and 150.
    int32_t duration = frame_duration(int64_t(end_ms) - previous_end);
    previous_end = end_ms;
    if (!keep(pixels, duration))
      break;
  }
  return true;
}

bool decode_still(Bytes data, const WebPBitstreamFeatures &features, PixelBuffer &out, const Wanted &wanted)
{
  Size natural{uint32_t(features.width), uint32_t(features.height)};
  Size keep = kept_size(natural, wanted);
  // Decoding goes into a local buffer, so out is left alone on failure.
  PixelBuffer pixels;
  if (!pixels.allocate(keep.width, keep.height))
    return false;
  pixels.set_natural(natural);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return false;
  if (keep != natural) {
    config.options.use_scaling = 1;
    config.options.scaled_width = int(keep.width);
    config.options.scaled_height = int(keep.height);
  }
  config.output.colorspace = MODE_bgrA;
  // libwebp writes straight into pixels, within the stride and size given below, instead of
  // allocating its own output.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.data();
  config.output.u.RGBA.stride = int(pixels.stride());
  config.output.u.RGBA.size = pixels.size();
  bool ok = WebPDecode(data.data(), data.size(), &config) == VP8_STATUS_OK;
  // Leaves external memory alone, so pixels stays valid.
  WebPFreeDecBuffer(&config.output);
  if (ok)
    out = std::move(pixels);
  return ok;
}

} // namespace

bool decode_webp(Bytes data, PixelBuffer &out, const Wanted &wanted)
{
  WebPBitstreamFeatures features;
  if (!read_features(data, features))
    return false;
  if (!features.has_animation)
    return decode_still(data, features, out, wanted);
  // The first frame, taken (and kept small) straight from the decoder's canvas.
  Size natural{uint32_t(features.width), uint32_t(features.height)};
  bool got = false;
  // Returning false ends the loop after one frame; got stays false if no frame could be decoded.
  for_each_anim_frame(data, features, [&](const uint8_t *pixels, int32_t) {
    got = reduce_pixels(pixels, size_t(natural.width) * 4, natural, kept_size(natural, wanted), out);
    return false;
  });
  return got;
}

// Returns NULL for still images as well as for failures. If an error or a limit stops the reading
// midway, the frames gathered so far are returned, with the full canvas size.
GArray *decode_webp_frames(Bytes data, uint32_t *width, uint32_t *height, const Wanted &wanted)
{
  WebPBitstreamFeatures features;
  if (!read_features(data, features) || !features.has_animation)
    return nullptr;
  uint32_t w = uint32_t(features.width), h = uint32_t(features.height);
  // Widened to 64 bits before multiplying, so the product cannot wrap.
  uint64_t frame_bytes = uint64_t(w) * h * 4;
  GArray *frames = new_frame_list();
  uint64_t total_bytes = 0;
  for_each_anim_frame(data, features, [&](const uint8_t *pixels, int32_t duration) {
    total_bytes += frame_bytes;
    // The total counts full-size frames even when smaller ones are kept, and the frame that
    // crosses the limit is not appended.
    if (total_bytes > QB_IMAGE_MAX_ANIM_BYTES)
      return false;
    // The count is tested after appending, so reading stops as soon as the list is full.
    return append_frame(frames, pixels, w, h, duration, wanted) && frames->len < QB_IMAGE_MAX_FRAMES;
  });
  if (frames->len == 0) {
    g_array_unref(frames);
    return nullptr;
  }
  if (width)
    *width = w;
  if (height)
    *height = h;
  return frames;
}

} // namespace qb::image
