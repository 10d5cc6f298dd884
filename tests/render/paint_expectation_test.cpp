// Whole pages painted and compared with stored PNG expectations: one small
// fixture per painting concern.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "paint_fixture.h"

namespace {

// The name serves twice: it is the file name of the stored PNG under paint_expected/ and the
// suffix of the test's name. It must therefore be unique in the table and hold only letters,
// digits and underscores, which is what GoogleTest accepts in a parameter name.
struct PageCase {
  const char *name;
  const char *html;
  const char *css;
};

// Each entry is painted at the fixture's default 200 x 120, so anything laid out past that is cut
// off and not compared. A new entry, or a change to an existing page's look, needs its PNG written
// with UPDATE_EXPECTATIONS=1 before the test can pass.
const PageCase kPages[] = {
    {"backgrounds", "<div id=a></div><div id=b></div><div id=c></div>",
     "body{margin:0} div{width:60px;height:30px;margin:4px;padding:6px;border:4px solid #000}"
     "#a{background-color:#c03030} #b{background-color:#3060c0;background-clip:content-box}"
     "#c{background-color:rgba(0,160,0,0.5)}"},
    {"borders_radius", "<div id=a></div><div id=b></div><div id=c></div>",
     "body{margin:0} div{width:50px;height:20px;margin:6px}"
     "#a{border:3px solid #d02020;border-radius:10px}"
     "#b{border-top:4px dashed #2040d0;border-bottom:2px dotted #208020}"
     "#c{width:30px;height:30px;border-radius:50%;background-color:#a020a0}"},
    {"shadows", "<div id=a></div><div id=b></div>",
     "body{margin:0} div{width:60px;height:30px;margin:16px;background-color:#fff}"
     "#a{box-shadow:6px 6px 0 2px #404040} #b{box-shadow:0 0 12px #0000c0, inset 0 0 4px #c00000}"},
    {"gradients", "<div id=a></div><div id=b></div><div id=c></div>",
     "body{margin:0} div{width:180px;height:30px;margin:4px}"
     "#a{background-image:linear-gradient(90deg, red, blue)}"
     "#b{background-image:radial-gradient(circle, yellow, green)}"
     "#c{background-image:repeating-linear-gradient(90deg, black 0, white 25%)}"},
    {"opacity_blend", "<div id=a><div id=b></div></div><div id=c></div>",
     "body{margin:0} #a{width:80px;height:40px;background-color:#000;opacity:0.5}"
     "#b{width:40px;height:20px;background-color:#f00}"
     "#c{width:80px;height:40px;background-color:#0f0;margin-top:-20px;mix-blend-mode:multiply}"},
    {"transforms", "<div id=a></div><div id=b></div>",
     "body{margin:0} div{width:60px;height:20px;margin:20px;background-color:#2050c0}"
     "#a{transform:rotate(45deg)} #b{transform:translate(40px, 0) scale(0.5)}"},
    {"overflow_clip", "<div id=a><div id=b></div></div>",
     "body{margin:0} #a{width:100px;height:50px;overflow:hidden;border:2px solid #000;border-radius:12px}"
     "#b{width:160px;height:90px;background-color:#e08000}"},
    {"text_decorations",
     "<p><u>under</u> <s>struck</s> <span style='text-decoration:overline'>over</span></p>"
     "<p id=s>shadow</p>",
     "body{margin:4px;font-family:sans-serif;font-size:16px;color:#202020} p{margin:2px}"
     "#s{text-shadow:2px 2px 0 #e04040}"},
    {"list_markers",
     "<ol><li>one</li><li>two</li><li>three</li></ol><ul><li>disc</li>"
     "<li style='list-style-type:square'>square</li><li style='list-style-type:circle'>circle</li></ul>",
     "body{margin:0;font-family:sans-serif;font-size:14px;color:#000} ol,ul{margin:0;padding-left:30px}"},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PageCase &c, std::ostream *os)
{
  *os << c.name;
}

class PaintExpectation : public testing::TestWithParam<PageCase> {};

// The comparison returns its complaint as text, so checking it against the empty string prints the
// reason, with the pixel count or path, when a page fails.
TEST_P(PaintExpectation, MatchesStoredPixels)
{
  const PageCase &c = GetParam();
  PaintPage page(c.html, c.css);
  ASSERT_NE(page.root, nullptr);
  EXPECT_EQ(compare_with_expectation(page.paint(), c.name), "");
}

// Gives tests readable names such as Pages/PaintExpectation.MatchesStoredPixels/shadows, so that
// one page can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Pages, PaintExpectation, testing::ValuesIn(kPages),
                         [](const testing::TestParamInfo<PageCase> &info) { return std::string(info.param.name); });

// Every sample page paints through to the end (the sanitizer build watches
// memory); most leave more than the canvas colour behind (a page that builds
// its content with scripts may not).
TEST(PaintPages, SamplePagesPaint)
{
  GDir *dir = g_dir_open(QB_TESTDATA_DIR "/pages", 0, nullptr);
  ASSERT_NE(dir, nullptr);
  int pages = 0, drawn_pages = 0;
  while (const char *name = g_dir_read_name(dir)) {
    if (!g_str_has_suffix(name, ".html"))
      continue;
    char *path = g_build_filename(QB_TESTDATA_DIR, "pages", name, nullptr);
    char *html = nullptr;
    gsize len = 0;
    // The length travels with the bytes into the std::string below, so a page holding a NUL byte
    // is parsed whole instead of ending there.
    ASSERT_TRUE(g_file_get_contents(path, &html, &len, nullptr));
    PaintPage page(std::string(html, len), "", 800, 600);
    page.paint();
    int drawn = 0;
    // Looks at each third pixel in both directions, 267 x 200 = 53400 reads for a page instead of
    // 480000. Only the red channel decides whether a sample counts as drawn.
    for (int y = 0; y < 600; y += 3)
      for (int x = 0; x < 800; x += 3)
        drawn += page.pixel(x, y).r != 254;
    // A page adds at most one here, however many samples it covers.
    drawn_pages += drawn > 0;
    pages++;
    g_free(html);
    g_free(path);
  }
  g_dir_close(dir);
  EXPECT_GT(pages, 0);
  // Integer division still demands a strict majority: with 7 pages more than 3 must have drawn
  // something, with 8 pages more than 4.
  EXPECT_GT(drawn_pages, pages / 2);
}

} // namespace
