// Pictures of a laid-out page: a PNG of the whole page (up to cairo's image size
// limit) and a one-page PDF. The PNG's page is painted once into a recording, which is
// played back on the calling thread band of rows after band (each band costs what
// falls on it, not the whole tree again), each band compressed on worker threads while
// the next is played; the last bands are still being written when the start returns,
// so that a driver can go on with the page (or paint a second picture) meanwhile.
#include "engine_internal.h"
#include "png_encode.h"
#include "qb_engine.h"
#include "qb_paint.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// cairo refuses image surfaces with a side above 32767; this keeps clear of it.
constexpr int kMaxPngSide = 30000;
constexpr int kDefaultPngWidth = 1024;
// Rows per band of a PNG: a few of them take a few MiB whatever the page's height.
constexpr int kBandRows = 2 * qb::engine::kPngStripRows;
// Rows painted above and below each band and not written: cairo's rasteriser may
// shade an antialiased edge a little differently in the first rows after a clip edge.
constexpr int kOverlap = 16;
// Blank space below the lowest box.
constexpr int kBottomMargin = 32;
// A4 in points, for a page that has no size of its own.
constexpr double kDefaultPdfWidth = 595;
constexpr double kDefaultPdfHeight = 842;

// The largest y + height over the box and its descendants, at least its own height.
double qb_engine_max_bottom(qb_box *root)
{
  double bottom = root->height;
  qb::engine::walk_boxes(root, [&bottom](qb_box *box, int) { bottom = std::max(bottom, box->y + box->height); });
  return bottom;
}

int png_width(const qb_box *root)
{
  if (!(root->width > 0))
    return kDefaultPngWidth;
  return static_cast<int>(std::min(root->width, static_cast<double>(kMaxPngSide)));
}

int png_height(qb_box *root)
{
  double bottom = qb_engine_max_bottom(root);
  if (!(bottom > 0))
    return kBottomMargin;
  double height = std::floor(bottom) + kBottomMargin;
  if (height > kMaxPngSide) {
    int shown = height < INT_MAX ? static_cast<int>(height) : INT_MAX;
    fprintf(stderr, "engine: page is %d px tall; PNG capped at %d (cairo limit)\n", shown, kMaxPngSide);
    return kMaxPngSide;
  }
  return static_cast<int>(height);
}

// Paints the page onto the surface.
void paint_page(cairo_surface_t *surface, qb_box *root)
{
  cairo_t *cr = cairo_create(surface);
  qb_paint(cr, root, nullptr);
  cairo_show_page(cr); // ends the PDF page; image surfaces ignore it
  cairo_destroy(cr);
}

// A surface that could not be made is reported and destroyed: 2. Else 0.
int check_surface(cairo_surface_t *surface, const char *format)
{
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    return 0;
  fprintf(stderr, "engine: failed to create %s surface\n", format);
  cairo_surface_destroy(surface);
  return 2;
}

} // namespace

struct qb_engine_png_job {
  std::unique_ptr<qb::engine::PngBandWriter> writer;
  std::string error; // of opening the file
};

namespace {

enum class Bands { kPainted, kTranslucent, kNoSurface };

// The page's paint recorded once for all its bands; NULL when it cannot be.
cairo_surface_t *record_page(qb_box *root, int width, int height)
{
  cairo_rectangle_t page{0, 0, double(width), double(height)};
  cairo_surface_t *recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &page);
  cairo_t *cr = cairo_create(recording);
  qb_paint(cr, root, nullptr);
  cairo_destroy(cr);
  if (cairo_surface_status(recording) == CAIRO_STATUS_SUCCESS)
    return recording;
  cairo_surface_destroy(recording);
  return nullptr;
}

// The rows of the page from `top` on, onto a new band's context: replayed from the
// recording (cairo replays only the operations whose extents reach the band), or
// painted from the tree when the page is one band.
void paint_band(cairo_t *cr, qb_box *root, cairo_surface_t *recording, int top)
{
  if (!recording) {
    cairo_translate(cr, 0, -top);
    qb_paint(cr, root, nullptr);
    return;
  }
  cairo_set_source_surface(cr, recording, 0, -top);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
}

// Paints the page band after band, each handed to the writer.
Bands paint_bands(qb_box *root, cairo_surface_t *recording, qb::engine::PngBandWriter &writer, int height,
                  int band_rows)
{
  for (int top = 0; top < height; top += band_rows) {
    int rows = std::min(band_rows, height - top);
    int above = std::min(top, kOverlap);
    int below = std::min(kOverlap, height - top - rows);
    // A band played back from the recording is replaced whole (the operator is SOURCE).
    cairo_surface_t *band = writer.new_band(above + rows + below, recording != nullptr);
    if (check_surface(band, "PNG") != 0)
      return Bands::kNoSurface;
    cairo_t *cr = cairo_create(band);
    paint_band(cr, root, recording, top - above);
    cairo_destroy(cr);
    if (!writer.add_band(band, above, rows))
      return Bands::kTranslucent;
  }
  // Opacity is found while compressing, a little behind the painting.
  return writer.all_opaque() ? Bands::kPainted : Bands::kTranslucent;
}

} // namespace

qb_engine_png_job *qb::engine::write_png_in_bands(qb_box *root, const char *path, int band_rows)
{
  if (!root || !path || band_rows <= 0)
    return nullptr;
  int width = png_width(root);
  int height = png_height(root);
  cairo_surface_t *recording = band_rows < height ? record_page(root, width, height) : nullptr;
  if (band_rows < height && !recording) {
    fprintf(stderr, "engine: failed to record the page\n");
    return nullptr;
  }
  auto job = std::make_unique<qb_engine_png_job>();
  // Most pages are opaque all over: RGB is tried first, and only a page with a
  // translucent pixel is painted again as RGBA.
  for (bool opaque : {true, false}) {
    job->writer.reset(); // closes the file of a first try
    job->writer = std::make_unique<qb::engine::PngBandWriter>(width, height, opaque);
    if (!job->writer->open(path, job->error))
      break;
    Bands painted = paint_bands(root, recording, *job->writer, height, band_rows);
    if (painted == Bands::kNoSurface)
      job.reset();
    if (painted != Bands::kTranslucent)
      break;
  }
  if (recording)
    cairo_surface_destroy(recording);
  return job.release();
}

qb_engine_png_job *qb_engine_write_png_start(qb_box *root, const char *path)
{
  return qb::engine::write_png_in_bands(root, path, kBandRows);
}

int qb_engine_write_png_finish(qb_engine_png_job *job)
{
  if (!job)
    return 2;
  std::unique_ptr<qb_engine_png_job> owner(job);
  std::string &error = job->error;
  if (!error.empty() || !job->writer->finish(error)) {
    fprintf(stderr, "engine: PNG write failed: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

int qb_engine_write_png(qb_box *root, const char *path)
{
  return qb_engine_write_png_finish(qb_engine_write_png_start(root, path));
}

int qb_engine_write_pdf(qb_box *root, const char *path)
{
  if (!root || !path)
    return 2;
  double width = root->width > 0 ? root->width : kDefaultPdfWidth;
  double height = root->height > 0 ? root->height + kBottomMargin : kDefaultPdfHeight;
  cairo_surface_t *surface = cairo_pdf_surface_create(path, width, height);
  if (check_surface(surface, "PDF") != 0)
    return 2;
  paint_page(surface, root);
  // NB: the file is written when the surface finishes; a failure there (a full disk)
  // must not pass for success.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "engine: PDF write failed: %s\n", cairo_status_to_string(status));
    return 2;
  }
  return 0;
}

namespace qb::engine {

bool write_whole_file(const char *path, std::string_view bytes, std::string &error)
{
  FILE *file = fopen(path, "wb");
  if (!file) {
    error = g_strerror(errno);
    return false;
  }
  bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (fclose(file) != 0 || !written) {
    error = cairo_status_to_string(CAIRO_STATUS_WRITE_ERROR);
    return false;
  }
  return true;
}

} // namespace qb::engine
