// A view of a page painted through a clip of its own size, as the window paints what
// it shows, has the pixels of the same rows of the whole page painted at once: the
// painter passes over what cannot reach the view and keeps everything that can (ink
// far from its box, boxes placed far from their parents, scrolled boxes).
#include "paint_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 400, kViewRows = 250;

cairo_surface_t *paint_rows(qb_box *root, int top, int rows)
{
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, rows);
  cairo_t *cr = cairo_create(surface);
  cairo_translate(cr, 0, -top);
  qb_paint(cr, root, nullptr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// The first page row of the view whose pixels are not the whole page's, or -1. (An
// antialiased edge may be shaded a step apart when the picture starts elsewhere.)
int first_differing_row(cairo_surface_t *whole, cairo_surface_t *view, int top)
{
  int rows = cairo_image_surface_get_height(view);
  int whole_stride = cairo_image_surface_get_stride(whole), view_stride = cairo_image_surface_get_stride(view);
  const unsigned char *w = cairo_image_surface_get_data(whole), *v = cairo_image_surface_get_data(view);
  auto near = [](unsigned char a, unsigned char b) { return std::abs(a - b) <= 2; };
  for (int y = 0; y < rows; y++)
    if (!std::equal(v + y * view_stride, v + y * view_stride + kWidth * 4, w + (top + y) * whole_stride, near))
      return top + y;
  return -1;
}

// Each view down the page, overlapping the last by half, against the whole page.
void expect_views_match_the_whole(qb_box *root, int height)
{
  // NB: painted past the page's end too: a scrolled box shows content laid out below it.
  cairo_surface_t *whole = paint_rows(root, 0, std::min(height + 2000, 32000));
  for (int top = 0; top + kViewRows <= height; top += kViewRows / 2) {
    cairo_surface_t *view = paint_rows(root, top, kViewRows);
    EXPECT_EQ(first_differing_row(whole, view, top), -1) << "in the view from row " << top;
    cairo_surface_destroy(view);
  }
  cairo_surface_destroy(whole);
}

// Boxes whose ink or place lies far from where their parents' boxes are: shadows and
// outlines, lifted, transformed, relatively and absolutely placed and pulled-up boxes,
// a wide margin, a scrolled box with a lifted one in it, an inline block, a fixed box,
// a link and a field.
std::unique_ptr<PaintPage> far_reaching_page()
{
  auto page = std::make_unique<PaintPage>(
      "<div class=turned></div>"
      "<div class=shadowed></div>"
      "<div class=lifted-parent><div><div id=lifted></div></div></div>"
      "<div class=far-parent><div id=far></div></div>"
      "<p class=shifted>Text <span>lower</span> <b>and a shadow</b></p>"
      "<div class=outlined></div><div class=spaced></div>"
      "<div class=pulled>pulled up</div>"
      "<div id=scroller><div class=stripe></div><div class=raised></div><div class=stripe2></div></div>"
      "<p>an <span class=chip></span> inline block</p>"
      "<div class=fixed></div><p><a href=/x>a link</a> <input id=field></p>",
      "body { margin: 0 } div { height: 100px }"
      ".shadowed { margin-top: 900px; box-shadow: 0 -320px 0 #f00 }"
      ".lifted-parent { margin-top: 200px } .lifted-parent div { height: auto }"
      "#lifted { position: relative; z-index: 2; top: 700px; height: 40px; background: #0a0 }"
      ".far-parent { position: relative; height: 10px }"
      "#far { position: absolute; top: 1300px; width: 50px; height: 50px; background: #00f }"
      ".shifted span { position: relative; top: 330px } .shifted b { text-shadow: 0 280px #0f0 }"
      ".outlined { margin-top: 600px; height: 20px; outline: 10px solid #f0f; outline-offset: 180px }"
      ".pulled { margin-top: -500px; background: #ff0 }"
      "#scroller { overflow: auto; height: 120px; margin-top: 900px }"
      ".stripe { height: 1100px; background: #0ff } .stripe2 { height: 600px; background: #f80 }"
      ".raised { position: relative; z-index: 1; height: 40px; background: #404 }"
      ".turned { transform: translateY(1200px) rotate(10deg); background: #888 }"
      ".chip { display: inline-block; width: 30px; height: 30px; background: #008 }"
      ".fixed { position: fixed; top: 40px; left: 300px; width: 40px; height: 40px; background: #800 }"
      ".spaced { height: 20px; margin-bottom: 800px; background: #aaa }",
      kWidth, 600);
  page->box("scroller")->scroll_y = 1050; // the raised box near its top
  return page;
}

TEST(PaintView, ViewsHaveThePixelsOfTheWholePage)
{
  auto page = far_reaching_page();
  int height = static_cast<int>(page->root->height);
  ASSERT_GT(height, 2500);
  expect_views_match_the_whole(page->root, height);
}

// A painted page's hit tests pass over the subtrees out of reach of their point, and
// answer as they did before the page was painted, all over it.
TEST(PaintView, HitTestsAnswerAsBeforeThePaint)
{
  auto page = far_reaching_page();
  struct Answers {
    qb_box *box;
    const char *link;
    qb_node *control;
    bool operator==(const Answers &) const = default;
  };
  auto ask = [&](double x, double y) {
    return Answers{qb_box_hit_test(page->root, x, y), qb_box_hit_link(page->root, x, y),
                   qb_box_hit_form_dom(page->root, x, y)};
  };
  std::vector<Answers> before;
  int height = static_cast<int>(page->root->height);
  for (int y = 0; y < height; y += 7)
    for (int x = 3; x < kWidth; x += 19)
      before.push_back(ask(x, y));
  cairo_surface_destroy(paint_rows(page->root, 0, kViewRows));
  ASSERT_TRUE(page->root->reach_known);
  size_t i = 0;
  for (int y = 0; y < height; y += 7)
    for (int x = 3; x < kWidth; x += 19)
      ASSERT_TRUE(ask(x, y) == before[i++]) << "at " << x << ", " << y;
}

// The largest sample page, as far as one picture of it can go.
TEST(PaintView, SamplePageViewsHaveThePixelsOfTheWholePage)
{
  char *html = nullptr;
  gsize len = 0;
  ASSERT_TRUE(g_file_get_contents(QB_TESTDATA_DIR "/pages/wikipedia.html", &html, &len, nullptr));
  PaintPage page(std::string(html, len), "", kWidth, 600);
  g_free(html);
  expect_views_match_the_whole(page.root, std::min(static_cast<int>(page.root->height), 30000));
}

} // namespace
