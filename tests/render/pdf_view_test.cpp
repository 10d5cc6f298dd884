// The PDF view: pages stacked at the view's width, only the visible ones rendered,
// kept under a memory cap and rendered again at a new size.
#include "qb_pdf.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <string>
#include <vector>

namespace {

struct Colour {
  double r, g, b;
};

// A PDF of US-letter pages, each filled with its colour.
std::string letter_pdf(const std::vector<Colour> &pages)
{
  std::string bytes;
  cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(
      [](void *closure, const unsigned char *data, unsigned int length) {
        static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes, 612, 792);
  cairo_t *cr = cairo_create(surface);
  for (const Colour &c : pages) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_paint(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return bytes;
}

struct Pdf {
  qb_pdf *pdf;
  explicit Pdf(const std::string &bytes) : pdf(qb_pdf_new_from_bytes(bytes.data(), bytes.size())) {}
  ~Pdf() { qb_pdf_free(pdf); }
};

// Paints onto a white image of the view's size, translated to `top`; the height.
double paint(qb_pdf *pdf, cairo_surface_t *image, double view_width, double top)
{
  cairo_t *cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_translate(cr, 0, -top);
  double height = 0;
  qb_pdf_paint(pdf, cr, &height, view_width);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  return height;
}

uint32_t pixel(cairo_surface_t *image, int x, int y)
{
  const unsigned char *row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  return reinterpret_cast<const uint32_t *>(row)[x] & 0xffffff;
}

TEST(PdfView, PagesStackAtTheViewWidth)
{
  Pdf two(letter_pdf({{1, 0, 0}, {0, 0, 1}}));
  ASSERT_NE(two.pdf, nullptr);
  EXPECT_EQ(qb_pdf_n_pages(two.pdf), 2);
  cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 2100);
  double page = 768.0 / 612 * 792; // about 993.88
  EXPECT_NEAR(paint(two.pdf, image, 800, 0), 16 + page + 24 + page + 16, 0.01);
  EXPECT_EQ(pixel(image, 400, 500), 0xff0000u);
  EXPECT_EQ(pixel(image, 400, int(16 + page + 24 + 500)), 0x0000ffu);
  EXPECT_EQ(pixel(image, 10, 500), 0xffffffu); // the left margin
  // A narrow view keeps pages 100 px wide, wider than itself.
  double narrow = 100.0 / 612 * 792;
  EXPECT_NEAR(paint(two.pdf, image, 120, 0), 16 + narrow + 24 + narrow + 16, 0.01);
  EXPECT_EQ(pixel(image, 110, 50), 0xff0000u);
  cairo_surface_destroy(image);
  cairo_t *cr = cairo_create(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10));
  qb_pdf_paint(two.pdf, cr, nullptr, 800); // no height wanted
  cairo_surface_destroy(cairo_get_target(cr));
  cairo_destroy(cr);
}

// Scrolling renders the pages that come into view, once; a new width renders them
// again; pages beyond the cap are let go and rendered again when they come back.
TEST(PdfView, RendersOnlyVisiblePagesAndKeepsThemUnderTheCap)
{
  Pdf ten(letter_pdf(std::vector<Colour>(10, {0, 1, 0})));
  ASSERT_NE(ten.pdf, nullptr);
  cairo_surface_t *view = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 900);
  double total = paint(ten.pdf, view, 800, 0);
  EXPECT_GT(total, 10000);
  EXPECT_EQ(qb_pdf_render_count(ten.pdf), 1u); // the first page only
  EXPECT_EQ(pixel(view, 400, 400), 0x00ff00u);
  gsize page_bytes = qb_pdf_cache_bytes(ten.pdf);
  paint(ten.pdf, view, 800, 0);
  EXPECT_EQ(qb_pdf_render_count(ten.pdf), 1u);
  paint(ten.pdf, view, 800, 1000); // the foot of the first page and the second
  EXPECT_EQ(qb_pdf_render_count(ten.pdf), 2u);
  paint(ten.pdf, view, 1600, 0); // zoomed: the first page at its new size
  EXPECT_EQ(qb_pdf_render_count(ten.pdf), 3u);
  EXPECT_EQ(pixel(view, 400, 400), 0x00ff00u);

  qb_pdf_set_cache_cap(ten.pdf, 2 * page_bytes);
  EXPECT_LE(qb_pdf_cache_bytes(ten.pdf), 2 * page_bytes);
  paint(ten.pdf, view, 800, 3000); // two further pages push the zoomed one out
  EXPECT_EQ(qb_pdf_cache_bytes(ten.pdf), 2 * page_bytes);
  guint before = qb_pdf_render_count(ten.pdf);
  paint(ten.pdf, view, 1600, 0);
  EXPECT_EQ(qb_pdf_render_count(ten.pdf), before + 1);
  qb_pdf_set_cache_cap(ten.pdf, 0);
  EXPECT_EQ(qb_pdf_cache_bytes(ten.pdf), 0u);
  cairo_surface_destroy(view);
}

TEST(PdfView, BytesThatAreNoPdfGiveNothing)
{
  EXPECT_EQ(qb_pdf_new_from_bytes(nullptr, 10), nullptr);
  EXPECT_EQ(qb_pdf_new_from_bytes("%PDF-", 0), nullptr);
  const std::string junk = "this is not a PDF document at all";
  EXPECT_EQ(qb_pdf_new_from_bytes(junk.data(), junk.size()), nullptr);
  EXPECT_EQ(qb_pdf_n_pages(nullptr), 0);
  EXPECT_TRUE(qb_pdf_available());
}

} // namespace
