// PNG encoding of page pictures, made for speed and a small footprint: a page picture
// is large (up to 30000 px tall) and mostly flat colour, so fast deflate without row
// filters gives small files at a fraction of the cost of the usual settings. The
// picture arrives in bands of rows, each an image surface of its own; the rows are
// compressed in strips on worker threads while the next band is painted, and written
// to the file in order as they are done, so only a few bands are ever held.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

namespace qb::engine {

// Rows per compressed strip; a band of a multiple of this many rows splits into the
// same strips as the picture painted whole, so the file does not depend on the bands.
constexpr int kPngStripRows = 128;

class PngBandWriter {
public:
  // A picture of width × height pixels, RGB when `opaque`, else RGBA with straight
  // alpha.
  PngBandWriter(int width, int height, bool opaque);
  ~PngBandWriter();
  PngBandWriter(const PngBandWriter &) = delete;
  PngBandWriter &operator=(const PngBandWriter &) = delete;

  // Creates the file and writes its header. False with `error` set when it cannot.
  bool open(const char *path, std::string &error);
  // A band of `rows` rows as wide as the picture, made anew or the surface of a band
  // already compressed (pages are not faulted in for every band): transparent, or when
  // `painted_whole` (the caller sets every pixel) maybe with an earlier band's pixels.
  // Check its status.
  cairo_surface_t *new_band(int rows, bool painted_whole);
  // Hands over the next band: an ARGB32 image surface as cairo paints it (premultiplied
  // alpha), as wide as the picture; its `rows` rows after the first `skip` follow the
  // previous band's (the rows around them were painted only so that the band's edges
  // lie away from them). The writer keeps the surface, and reuses or destroys it once
  // encoded. Waits while earlier bands are still being compressed, so that only a few
  // are alive. False (the band dropped) once an RGB picture met a pixel that is not
  // opaque in the rows compressed so far: the picture must be written again as RGBA.
  bool add_band(cairo_surface_t *band, int skip, int rows);
  // After the last band: waits until every row of an RGB picture is compressed and
  // tells whether all were opaque (else the picture must be written again as RGBA).
  // An RGBA picture answers true at once.
  bool all_opaque();
  // Waits for the last strip and ends the file. False with `error` set when a strip
  // failed to compress, the file could not be written, or rows are missing.
  bool finish(std::string &error);

  struct State;

private:
  std::unique_ptr<State> state_;
};

} // namespace qb::engine
