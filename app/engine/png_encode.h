// PNG encoding of page pictures, made for speed: a page picture is large (up to
// 30000 px tall) and mostly flat colour, so fast deflate without row filters gives
// small files at a fraction of the cost of the usual settings, and the rows are
// compressed in strips on several threads.
#pragma once

#include <string>

namespace qb::engine {

// The PNG file of an ARGB32 pixel buffer as cairo keeps it (premultiplied alpha,
// native-endian words). The image is RGB when every pixel is opaque, else RGBA with
// straight alpha. False with `error` set when libpng or zlib fails.
bool encode_png(const unsigned char *pixels, int width, int height, int stride, std::string &out, std::string &error);

} // namespace qb::engine
