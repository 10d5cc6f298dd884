// Form-control fields drawn inside text: the field rectangle stays within the
// room layout reserved for the control, so what follows it on the line is
// drawn outside the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

struct Bounds {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  double centre_x() const { return (left + right) / 2.0; }
};

Bounds bounds_of(const PaintPage &page, int width, int height,
                 const std::function<bool(const PaintPage::Pixel &)> &wanted)
{
  Bounds b;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (wanted(page.pixel(x, y)))
        b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y)};
  return b;
}

// A button's label is drawn in the button's own colour and size, in the middle of
// the width its style gives it; a styled button of a given height takes that height
// on its line, inside its paragraph and above the next.
TEST(ControlFields, ButtonLabelsTakeTheButtonsStyleAndSitInTheMiddle)
{
  auto grey_face = [](const PaintPage::Pixel &p) { return is_field_border(p); };
  auto blue_face = [](const PaintPage::Pixel &p) { return p.a > 160 && p.b > 200 && p.r < 60 && p.g < 60; };
  struct Case {
    const char *control;
    std::function<bool(const PaintPage::Pixel &)> face;
  } cases[] = {
      {"<input type=submit value=Go style='width:200px;color:#ff0000;font-size:30px'>", grey_face},
      {"<input type=button value=Go style='width:200px;height:60px;border:0;background:#0000ff;color:#ff0000;"
       "font-size:30px'>",
       blue_face},
  };
  const int width = 400, height = 200;
  for (const Case &c : cases) {
    PaintPage page(std::string("<p>") + c.control + "</p><p class=g>next</p>",
                   "body{margin:0;font-family:sans-serif;font-size:16px} p{margin:20px 0} .g{color:#00ff00}", width,
                   height);
    page.paint();
    Bounds face = bounds_of(page, width, height, c.face);
    Bounds label = bounds_of(page, width, height, is_red);
    Bounds next = bounds_of(page, width, height,
                            [](const PaintPage::Pixel &p) { return p.a > 160 && p.g > 160 && p.r < 90 && p.b < 90; });
    if (face.empty() || label.empty() || next.empty()) {
      ADD_FAILURE() << c.control << ": face, label or next paragraph not drawn";
      continue;
    }
    EXPECT_GT(label.bottom - label.top, 18) << c.control << ": the label is not drawn at 30px";
    EXPECT_NEAR(label.centre_x(), face.centre_x(), 3) << c.control;
    EXPECT_GE(face.top, 20) << c.control << ": the button reaches above its paragraph";
    EXPECT_LT(face.bottom, next.top) << c.control << ": the button reaches into the next paragraph";
  }
}

} // namespace
