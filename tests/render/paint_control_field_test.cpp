// Form-control fields drawn inside text: the field rectangle stays within the
// room layout reserved for the control, so what follows it on the line is
// drawn outside the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "paint_fixture.h"

namespace {

// The field's grey border (or a button's face), also where it covers part of a
// pixel at a field edge that falls between pixels: over the transparent page
// such a pixel keeps its grey and loses alpha, over the field it turns lighter.
bool is_field_border(const PaintPage::Pixel &p)
{
  return p.a > 60 && p.r >= 140 && p.r <= 235 && p.r == p.g && p.g == p.b;
}

// The field's right edge: the rightmost pixel of a horizontal run of border
// pixels (the field's top and bottom edges) longer than any glyph stroke, or -1.
int field_right_edge(const PaintPage &page, int width, int height)
{
  int right = -1;
  for (int y = 0; y < height; y++) {
    int run = 0;
    for (int x = 0; x < width; x++) {
      run = is_field_border(page.pixel(x, y)) ? run + 1 : 0;
      if (run >= 20)
        right = std::max(right, x);
    }
  }
  return right;
}

// Red text or lines, also where anti-aliasing lightens them.
bool is_red(const PaintPage::Pixel &p)
{
  return p.a > 160 && p.r > 160 && p.g < 90 && p.b < 90;
}

// The leftmost column holding a red pixel, or -1.
int leftmost_red(const PaintPage &page, int width, int height)
{
  for (int x = 0; x < width; x++)
    for (int y = 0; y < height; y++)
      if (is_red(page.pixel(x, y)))
        return x;
  return -1;
}

TEST(ControlFields, FollowingContentIsDrawnRightOfTheField)
{
  struct Case {
    const char *control;
  } cases[] = {
      {"<input value=typed>"},
      {"<input size=4>"},
      {"<input>"},
      {"<select><option>Option</option></select>"},
      {"<input type=submit value=Go>"},
      {"<input style='width:200px' value=typed>"},
      {"<select style='width:150px'><option>Option</option></select>"},
      {"<input type=submit style='width:120px' value=Go>"},
      {"<textarea>t</textarea>"},
  };
  const int width = 500, height = 100;
  for (const Case &c : cases) {
    // Only the word after the control is red.
    std::string html = std::string("<p>") + c.control + " <span class=w>yes</span></p>";
    PaintPage page(html,
                   "body{margin:0;font-family:sans-serif;font-size:20px;color:#000} p{margin:8px}"
                   ".w{color:#ff0000}",
                   width, height);
    page.paint();
    int border = field_right_edge(page, width, height);
    int word = leftmost_red(page, width, height);
    EXPECT_GE(border, 0) << c.control;
    EXPECT_GE(word, 0) << c.control;
    EXPECT_LT(border, word) << c.control;
  }
}

// A toggle drawn alone on a white page fills a square of its own size: nothing
// strays out of it (a radio's circle must not be joined to a point drawn before it).
TEST(ControlFields, TogglesStayWithinTheirSquare)
{
  for (const char *control : {"<input type=radio>", "<input type=radio checked>", "<input type=checkbox>",
                              "<input type=checkbox checked>"}) {
    const int width = 200, height = 60;
    PaintPage page(std::string("<p>") + control + "</p>", "body{margin:0;font-size:20px} p{margin:20px 40px}", width,
                   height);
    page.paint();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (PaintPage::Pixel p = page.pixel(x, y); p.a > 0 && std::min({p.r, p.g, p.b}) < 245) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0) << control;
    EXPECT_LE(std::abs((right - left) - (bottom - top)), 1) << control << ": " << left << "," << top << " to " << right
                                                             << "," << bottom;
    EXPECT_LE(right - left, 20) << control;
  }
}

// A toggle its style sizes takes that size on its line: the words on either side of
// it are drawn clear of its square.
TEST(ControlFields, SizedTogglesTakeTheirSizeOnTheLine)
{
  for (const char *control :
       {"<input type=checkbox style='width:30px;height:30px'>", "<input type=radio style='width:30px;height:40px'>",
        "<input type=checkbox checked style='height:30px'>"}) {
    const int width = 300, height = 80;
    PaintPage page(std::string("<p><span class=w>ab</span>") + control + "<span class=w>cd</span></p>",
                   "body{margin:0;font-family:sans-serif;font-size:20px} p{margin:20px} .w{color:#ff0000}", width,
                   height);
    page.paint();
    int left = width, right = -1;
    std::vector<int> red_columns;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        PaintPage::Pixel p = page.pixel(x, y);
        if (is_red(p))
          red_columns.push_back(x);
        else if (p.a > 160 && p.r == p.g && p.g == p.b && p.r < 200)
          left = std::min(left, x), right = std::max(right, x);
      }
    ASSERT_GE(right, 0) << control;
    EXPECT_NEAR(right - left, 30, 1) << control;
    int before = 0, after = 0;
    for (int x : red_columns) {
      EXPECT_TRUE(x < left || x > right) << control << ": red at " << x << " in " << left << ".." << right;
      (x < left ? before : after)++;
    }
    EXPECT_GT(before, 0) << control;
    EXPECT_GT(after, 0) << control;
  }
}

// A control in text is drawn with the outline its style gives it (the ring of one the
// keyboard reached).
TEST(ControlFields, OutlinesAreDrawnAroundControlsInText)
{
  struct Case {
    const char *control;
    bool outlined;
  } cases[] = {
      {"<input type=checkbox style='outline:2px solid #ff0000'>", true},
      {"<input type=radio style='outline:2px solid #ff0000;outline-offset:2px'>", true},
      {"<input style='width:100px;outline:2px solid #ff0000'>", true},
      {"<select style='outline:2px solid #ff0000'><option>o</option></select>", true},
      {"<input type=submit value=Go style='outline:2px solid #ff0000'>", true},
      {"<input type=checkbox style='outline:2px none #ff0000'>", false},
  };
  for (const Case &c : cases) {
    const int width = 300, height = 80;
    PaintPage page(std::string("<p>") + c.control + "</p>", "body{margin:0;font-size:20px} p{margin:20px}", width,
                   height);
    page.paint();
    int red = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        red += is_red(page.pixel(x, y));
    EXPECT_EQ(red > 20, c.outlined) << c.control << ": " << red << " red pixels";
  }
}

} // namespace
