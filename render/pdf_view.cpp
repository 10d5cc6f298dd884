// The PDF view: pages laid out top to bottom, rendered by poppler only when they meet
// the visible part, and kept as pixels (least recently used first out) under a cap.
#include "qb_pdf.h"
#include "pdf_library.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

namespace {

// Page sizes are read once on opening, and a single loop in qb_pdf_paint_range turns them into
// positions, both for measuring (without a cairo context) and for painting, so that the height and
// the drawn pages agree. Each page that meets the visible part goes to paint_page, which works out
// its size in device pixels and asks page_pixels for a surface of that size. The cache holds at
// most one surface per page and owns it; callers borrow it. cache_bytes must follow each insertion
// and removal, so removals go through drop.
constexpr double kMargin = 16;
constexpr double kGap = 24;
constexpr double kMinPageWidth = 100;
// 64 MiB: a page of 1000 × 1414 pixels takes 5,656,000 bytes at 4 bytes a pixel, so 11 such pages
// fit.
constexpr gsize kDefaultCacheCap = 64u << 20;
// One rendered page at most this many pixels; a larger one is rendered smaller and
// stretched (extreme zoom).
constexpr double kMaxPagePixels = 16.0 * 1024 * 1024;
// Needed beside the pixel cap because a long, thin page of 100 × 20000 is just 2 million pixels.
constexpr int kMaxPageSide = 8192;

struct PageSize {
  double width = 0, height = 0; // points; 0 for a page the reader cannot give
};

struct Rendered {
  int page;
  int width, height; // pixels
  cairo_surface_t *surface;
};

// Uses the stride, not width × 4, so that row padding is counted. Adding and dropping an entry
// give the same number.
gsize bytes_of(const Rendered &r)
{
  return gsize(cairo_image_surface_get_stride(r.surface)) * gsize(r.height);
}

} // namespace

struct qb_pdf {
  const qb::pdf::PopplerCalls *poppler = nullptr; // set whenever there is a document
  PopplerDocument *document = nullptr;
  std::vector<PageSize> sizes;
  std::list<Rendered> cache; // most recently used first
  gsize cache_bytes = 0;
  gsize cache_cap = kDefaultCacheCap;
  // Counts pages drawn by poppler; a cache hit leaves it unchanged.
  guint renders = 0;
};

namespace {

void drop(qb_pdf *pdf, std::list<Rendered>::iterator it)
{
  // Must come before the destroy, as bytes_of reads the surface.
  pdf->cache_bytes -= bytes_of(*it);
  cairo_surface_destroy(it->surface);
  pdf->cache.erase(it);
}

void trim_cache(qb_pdf *pdf)
{
  // A cap of 0 empties the cache, and a single page larger than the cap is dropped too.
  while (pdf->cache_bytes > pdf->cache_cap && !pdf->cache.empty())
    drop(pdf, std::prev(pdf->cache.end()));
}

// The page at this pixel size, from the cache or rendered now; NULL when poppler
// cannot give it.
cairo_surface_t *page_pixels(qb_pdf *pdf, int index, int width, int height)
{
  for (auto it = pdf->cache.begin(); it != pdf->cache.end(); ++it) {
    if (it->page != index)
      continue;
    if (it->width == width && it->height == height) {
      // splice relinks the entry at the front without copying it, so the surface keeps its one
      // owner.
      pdf->cache.splice(pdf->cache.begin(), pdf->cache, it);
      return it->surface;
    }
    // This makes the iterator invalid, so the loop must end here.
    drop(pdf, it); // another width or zoom: rendered again
    break;
  }
  PopplerPage *page = pdf->poppler->poppler_document_get_page(pdf->document, index);
  if (!page)
    return nullptr;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(surface);
  // The new surface is transparent; the white is the paper under the page's content.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const PageSize &size = pdf->sizes[size_t(index)];
  // The two factors differ slightly because each side was rounded up on its own.
  // qb_pdf_paint_range skips pages without a positive size, so neither division is by zero.
  cairo_scale(cr, width / size.width, height / size.height);
  pdf->poppler->poppler_page_render(page, cr);
  cairo_destroy(cr);
  g_object_unref(page);
  pdf->renders++;
  pdf->cache.push_front({index, width, height, surface});
  pdf->cache_bytes += bytes_of(pdf->cache.front());
  return surface;
}

// The pixel size a page of w × h user units is drawn at on this context.
void device_size(cairo_t *cr, double w, double h, int *pw, int *ph)
{
  // The page's width and height go through the matrix as two vectors, so rotation counts as well
  // as scale: 600 × 800 at 2× zoom gives 1200 × 1600.
  double dx = w, dy = 0, ex = 0, ey = h;
  cairo_user_to_device_distance(cr, &dx, &dy);
  cairo_user_to_device_distance(cr, &ex, &ey);
  double width = std::max(1.0, std::hypot(dx, dy)), height = std::max(1.0, std::hypot(ex, ey));
  // The tightest of the limits wins. For 10000 × 5000 the pixel cap gives about 0.579 and the side
  // cap 0.8192, so the page is rendered at 5793 × 2897.
  double shrink =
      std::min({1.0, std::sqrt(kMaxPagePixels / (width * height)), kMaxPageSide / width, kMaxPageSide / height});
  *pw = std::max(1, int(std::ceil(width * shrink)));
  *ph = std::max(1, int(std::ceil(height * shrink)));
}

void paint_page(qb_pdf *pdf, cairo_t *cr, int index, double y, double width, double height)
{
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  cairo_rectangle(cr, kMargin + 4, y + 4, width, height);
  cairo_fill(cr);
  // This white sheet is what stays visible when page_pixels returns null.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, kMargin, y, width, height);
  cairo_fill(cr);
  int pw = 0, ph = 0;
  device_size(cr, width, height, &pw, &ph);
  if (cairo_surface_t *pixels = page_pixels(pdf, index, pw, ph)) {
    cairo_translate(cr, kMargin, y);
    // Maps the rounded or shrunken pixels back onto exactly width × height units.
    cairo_scale(cr, width / pw, height / ph);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_paint(cr);
  }
  // Undoes the translation and scale, so the border below is placed in view units.
  cairo_restore(cr);
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, 1);
  cairo_set_line_width(cr, 0.5);
  cairo_rectangle(cr, kMargin, y, width, height);
  cairo_stroke(cr);
  cairo_restore(cr);
}

} // namespace

int qb_pdf_available(void)
{
  return qb::pdf::poppler() != nullptr;
}

qb_pdf *qb_pdf_new_from_bytes(const void *data, gsize length)
{
  const qb::pdf::PopplerCalls *poppler = qb::pdf::poppler();
  if (!data || length == 0 || !poppler)
    return nullptr;
  // g_bytes_new copies the data, so the caller's buffer need not outlive this call.
  GBytes *bytes = g_bytes_new(data, length);
  GError *error = nullptr;
  PopplerDocument *document = poppler->poppler_document_new_from_bytes(bytes, nullptr, &error);
  g_bytes_unref(bytes);
  if (!document) {
    if (error)
      g_warning("qb_pdf: %s", error->message);
    g_clear_error(&error);
    return nullptr;
  }
  auto *pdf = new qb_pdf;
  pdf->poppler = poppler;
  pdf->document = document;
  int count = poppler->poppler_document_get_n_pages(document);
  pdf->sizes.resize(size_t(std::max(count, 0)));
  for (int i = 0; i < count; i++) {
    // A page that cannot be fetched keeps its 0 × 0 size, yet holds its slot so that indexes still
    // match poppler's.
    if (PopplerPage *page = poppler->poppler_document_get_page(document, i)) {
      poppler->poppler_page_get_size(page, &pdf->sizes[size_t(i)].width, &pdf->sizes[size_t(i)].height);
      g_object_unref(page);
    }
  }
  return pdf;
}

void qb_pdf_free(qb_pdf *pdf)
{
  if (!pdf)
    return;
  while (!pdf->cache.empty())
    drop(pdf, pdf->cache.begin());
  g_clear_object(&pdf->document);
  delete pdf;
}

int qb_pdf_n_pages(const qb_pdf *pdf)
{
  return pdf && pdf->document ? pdf->poppler->poppler_document_get_n_pages(pdf->document) : 0;
}

void qb_pdf_paint_range(qb_pdf *pdf, cairo_t *cr, double *out_height, double view_width, double visible_top,
                        double visible_bottom)
{
  // Set first, so that the early return below reports a height of 0.
  if (out_height)
    *out_height = 0;
  if (!pdf || !pdf->document || pdf->sizes.empty())
    return;
  // Pages fill the view between the margins: a view of 832 gives 800. Below 132 they stay 100 wide
  // and run past the view.
  double width = std::max(view_width - 2 * kMargin, kMinPageWidth);
  double y = kMargin;
  for (size_t i = 0; i < pdf->sizes.size(); i++) {
    const PageSize &size = pdf->sizes[i];
    if (size.width <= 0 || size.height <= 0)
      continue; // a page the reader cannot give takes no room
    double height = width / size.width * size.height;
    // The 4 is the shadow's offset below the page; without it a shadow at the top edge would
    // vanish too early.
    if (cr && y + height + 4 >= visible_top && y < visible_bottom)
      paint_page(pdf, cr, int(i), y, width, height);
    y += height + kGap;
  }
  trim_cache(pdf);
  // Swaps the gap after the last page for the bottom margin: one page 1200 high leaves y at 1240
  // and gives 1232.
  if (out_height)
    *out_height = y - kGap + kMargin;
}

double qb_pdf_height(qb_pdf *pdf, double view_width)
{
  double height = 0;
  qb_pdf_paint_range(pdf, nullptr, &height, view_width, 0, 0);
  return height;
}

void qb_pdf_paint(qb_pdf *pdf, cairo_t *cr, double *out_height, double view_width)
{
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The clip is in user units, so the context's origin must be at the top left of the laid-out
  // pages.
  if (cr)
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  qb_pdf_paint_range(pdf, cr, out_height, view_width, y1, y2);
}

void qb_pdf_set_cache_cap(qb_pdf *pdf, gsize bytes)
{
  if (!pdf)
    return;
  pdf->cache_cap = bytes;
  trim_cache(pdf);
}

guint qb_pdf_render_count(const qb_pdf *pdf)
{
  return pdf ? pdf->renders : 0;
}

gsize qb_pdf_cache_bytes(const qb_pdf *pdf)
{
  return pdf ? pdf->cache_bytes : 0;
}
