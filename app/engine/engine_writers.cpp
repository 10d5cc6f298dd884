// Pictures of a laid-out page: a PNG of the whole page (up to cairo's image size
// limit) and a one-page PDF. The page is painted on the calling thread; the PNG file
// is encoded and written on a worker thread, so that a driver can go on with the page
// (or paint a second picture) meanwhile.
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
#include <thread>

namespace {

// cairo refuses image surfaces with a side above 32767; this keeps clear of it.
constexpr int kMaxPngSide = 30000;
constexpr int kDefaultPngWidth = 1024;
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
  cairo_surface_t *surface = nullptr;
  std::string path;
  std::string error; // written by the worker, read after the join
  bool ok = false;
  std::thread worker;
};

qb_engine_png_job *qb_engine_write_png_start(qb_box *root, const char *path)
{
  if (!root || !path)
    return nullptr;
  int width = png_width(root);
  int height = png_height(root);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (check_surface(surface, "PNG") != 0)
    return nullptr;
  paint_page(surface, root);
  cairo_surface_flush(surface);
  auto job = std::make_unique<qb_engine_png_job>();
  job->surface = surface;
  job->path = path;
  job->worker = std::thread([state = job.get()] {
    cairo_surface_t *pixels = state->surface;
    std::string bytes;
    state->ok = qb::engine::encode_png(cairo_image_surface_get_data(pixels), cairo_image_surface_get_width(pixels),
                                       cairo_image_surface_get_height(pixels),
                                       cairo_image_surface_get_stride(pixels), bytes, state->error) &&
                qb::engine::write_whole_file(state->path.c_str(), bytes, state->error);
  });
  return job.release();
}

int qb_engine_write_png_finish(qb_engine_png_job *job)
{
  if (!job)
    return 2;
  std::unique_ptr<qb_engine_png_job> owner(job);
  job->worker.join();
  cairo_surface_destroy(job->surface);
  if (!job->ok) {
    fprintf(stderr, "engine: PNG write failed: %s\n", job->error.c_str());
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
