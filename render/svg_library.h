// The librsvg functions that the SVG renderer calls, from the library opened on first
// use. Only the SVG helper's processes open it: the browser itself never draws SVG.
#pragma once

#include "lazy_library.h"

#include <librsvg/rsvg.h>

namespace qb::image::svg {

struct RsvgCalls {
  decltype(&::rsvg_handle_new_with_flags) rsvg_handle_new_with_flags;
  decltype(&::rsvg_handle_set_base_uri) rsvg_handle_set_base_uri;
  decltype(&::rsvg_handle_read_stream_sync) rsvg_handle_read_stream_sync;
  decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) rsvg_handle_get_intrinsic_size_in_pixels;
  decltype(&::rsvg_handle_get_intrinsic_dimensions) rsvg_handle_get_intrinsic_dimensions;
  decltype(&::rsvg_handle_render_document) rsvg_handle_render_document;
};

// The functions, or NULL when librsvg cannot be opened.
inline const RsvgCalls *rsvg()
{
  static qb::lazy::Library<RsvgCalls> library;
  return library.get("librsvg-2.so.2", [](const qb::lazy::Opened &library, RsvgCalls &calls) {
    return QB_LAZY_RESOLVE(library, calls, rsvg_handle_new_with_flags) &&
           QB_LAZY_RESOLVE(library, calls, rsvg_handle_set_base_uri) &&
           QB_LAZY_RESOLVE(library, calls, rsvg_handle_read_stream_sync) &&
           QB_LAZY_RESOLVE(library, calls, rsvg_handle_get_intrinsic_size_in_pixels) &&
           QB_LAZY_RESOLVE(library, calls, rsvg_handle_get_intrinsic_dimensions) &&
           QB_LAZY_RESOLVE(library, calls, rsvg_handle_render_document);
  });
}

} // namespace qb::image::svg
