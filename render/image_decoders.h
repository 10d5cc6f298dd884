// The format decoders behind the decode chain. Each one checks the image's size
// against the limits before it allocates its pixels and fails cleanly (false, nothing
// kept) on truncated or corrupt input.
#pragma once

#include "image_pixels.h"

namespace qb::image {

enum class Format { none, png, gif, bmp, jpeg, webp };

// The magic tests of the built-in decoders.
Format sniff_builtin(Bytes data);
bool is_ico(Bytes data);
bool is_avif(Bytes data);
bool is_png(Bytes data);

// PNG, JPEG and WebP decode straight to the kept size of the wanted one (with the
// natural size set on the buffer); the others decode at the natural size and the
// chain reduces afterwards.
bool decode_png(Bytes data, PixelBuffer &out, const Wanted &wanted = {});
bool decode_jpeg(Bytes data, PixelBuffer &out, const Wanted &wanted = {});
bool decode_bmp(Bytes data, PixelBuffer &out);
bool decode_webp(Bytes data, PixelBuffer &out, const Wanted &wanted = {});
// The first frame of a GIF, composed onto a transparent canvas.
bool decode_gif(Bytes data, PixelBuffer &out);

// Animation frames, each kept at the kept size of the wanted one: a qb_image_frame
// array with the natural canvas size, or NULL.
GArray *decode_gif_frames(Bytes data, uint32_t *width, uint32_t *height, const Wanted &wanted = {});
GArray *decode_webp_frames(Bytes data, uint32_t *width, uint32_t *height, const Wanted &wanted = {});

// A frame list of qb_image_frame elements that drops their textures when freed.
GArray *new_frame_list();
// Appends a frame made from a copy of a canvas of width × height pixels (stride
// width × 4), reduced to the kept size of the wanted one; false when memory is short
// or the list is full.
bool append_frame(GArray *frames, const guint8 *pixels, uint32_t width, uint32_t height, int32_t duration_ms,
                  const Wanted &wanted = {});
// A frame duration: 0 or less becomes 100 ms.
int32_t frame_duration(int64_t ms);

// The later steps of the chain.
qb_texture *decode_with_gdk_loader(Bytes data, uint32_t *width, uint32_t *height);
qb_texture *decode_with_pixbuf(Bytes data, uint32_t *width, uint32_t *height);
// SVG, drawn by the helper process straight at its kept size (a vector image loses
// nothing by it).
qb_texture *decode_svg(Bytes data, uint32_t *width, uint32_t *height, const Wanted &wanted = {});
// Text markup (or gzip, which may hold an SVG document) that must not reach the GDK
// and gdk-pixbuf loaders: they would hand it to librsvg inside the browser.
bool looks_like_markup(Bytes data);

// Any GDK texture converted into a texture of the engine's own layout, when its size
// is within the limits.
qb_texture *normalise_texture(GdkTexture *texture, uint32_t *width, uint32_t *height);

} // namespace qb::image
