// The libavif functions that the AVIF decoder calls, from the library opened on first
// use (with its AV1 decoders it is one of the largest a page can need).
#pragma once

#include "lazy_library.h"

#include <avif/avif.h>

namespace qb::image {

struct AvifCalls {
  decltype(&::avifDecoderCreate) avifDecoderCreate;
  decltype(&::avifDecoderDestroy) avifDecoderDestroy;
  decltype(&::avifDecoderSetIOMemory) avifDecoderSetIOMemory;
  decltype(&::avifDecoderParse) avifDecoderParse;
  decltype(&::avifDecoderNextImage) avifDecoderNextImage;
  decltype(&::avifRGBImageSetDefaults) avifRGBImageSetDefaults;
  decltype(&::avifImageYUVToRGB) avifImageYUVToRGB;
};

// The functions, or NULL when libavif cannot be opened.
inline const AvifCalls *avif()
{
  static qb::lazy::Library<AvifCalls> library;
  return library.get("libavif.so.15", [](const qb::lazy::Opened &library, AvifCalls &calls) {
    return QB_LAZY_RESOLVE(library, calls, avifDecoderCreate) && QB_LAZY_RESOLVE(library, calls, avifDecoderDestroy) &&
           QB_LAZY_RESOLVE(library, calls, avifDecoderSetIOMemory) &&
           QB_LAZY_RESOLVE(library, calls, avifDecoderParse) && QB_LAZY_RESOLVE(library, calls, avifDecoderNextImage) &&
           QB_LAZY_RESOLVE(library, calls, avifRGBImageSetDefaults) &&
           QB_LAZY_RESOLVE(library, calls, avifImageYUVToRGB);
  });
}

} // namespace qb::image
