// AVIF through libavif: the decoder's own size limits are set, the first image is
// converted straight into premultiplied BGRA in a buffer of ours.
#include "avif_library.h"
#include "image_decoders.h"

namespace qb::image {
namespace {

// Turns an AVIF file held in memory into a texture. The entry point turns away null, unrecognised
// and over-long input before it asks for libavif, so such input does not cause the library to be
// loaded. Decoder ties the libavif decoder to a scope, and the decoded picture is converted into a
// PixelBuffer from which the texture is made.
constexpr size_t max_input_bytes = 32u * 1024 * 1024;

struct Decoder {
  const AvifCalls &avif;
  // Members are initialised in the order of their declaration, so avif must stay above decoder,
  // whose initialiser calls through it.
  avifDecoder *decoder = avif.avifDecoderCreate();
  explicit Decoder(const AvifCalls &calls) : avif(calls) {}
  ~Decoder() { avif.avifDecoderDestroy(decoder); }
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
};

bool decode_first_image(const AvifCalls &avif, Bytes data, PixelBuffer &out)
{
  Decoder d(avif);
  if (!d.decoder)
    return false;
  d.decoder->maxThreads = 1;
  // The limits have to be in place before the parse below, which is where libavif first reads the
  // image's dimensions.
  d.decoder->imageSizeLimit = QB_IMAGE_MAX_PIXELS;
  d.decoder->imageDimensionLimit = QB_IMAGE_MAX_SIDE;
  d.decoder->strictFlags = AVIF_STRICT_DISABLED;
  if (avif.avifDecoderSetIOMemory(d.decoder, data.data(), data.size()) != AVIF_RESULT_OK ||
      avif.avifDecoderParse(d.decoder) != AVIF_RESULT_OK || avif.avifDecoderNextImage(d.decoder) != AVIF_RESULT_OK)
    return false;
  // The image belongs to the decoder, so it must be converted before d goes out of scope.
  const avifImage *image = d.decoder->image;
  PixelBuffer pixels;
  if (!pixels.allocate(image->width, image->height))
    return false;
  avifRGBImage rgb;
  avif.avifRGBImageSetDefaults(&rgb, image);
  rgb.depth = 8;
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.alphaPremultiplied = AVIF_TRUE;
  rgb.pixels = pixels.data();
  rgb.rowBytes = uint32_t(pixels.stride());
  if (avif.avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK)
    return false;
  out = std::move(pixels);
  return true;
}

} // namespace
} // namespace qb::image

using namespace qb::image;

qb_texture *qb_image_decode_avif(const guint8 *bytes, size_t length, uint32_t *width, uint32_t *height)
{
  if (!bytes)
    return nullptr;
  Bytes data(bytes, length);
  if (!is_avif(data) || data.size() > max_input_bytes)
    return nullptr;
  const AvifCalls *avif = qb::image::avif();
  PixelBuffer pixels;
  if (!avif || !decode_first_image(*avif, data, pixels))
    return nullptr;
  return pixels.to_texture(width, height);
}
