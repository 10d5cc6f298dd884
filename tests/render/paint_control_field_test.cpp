// Form-control fields drawn inside text: the field rectangle stays within the
// room layout reserved for the control, so what follows it on the line is
// drawn outside the field.
#include <gtest/gtest.h>

#include <string>

#include "paint_fixture.h"

namespace {

// The field's grey border, partly covering a pixel column when the field edge
// falls between pixels.
bool is_field_border(const PaintPage::Pixel &p)
{
  return p.a == 255 && p.r >= 140 && p.r <= 235 && p.r == p.g && p.g == p.b;
}

bool is_red(const PaintPage::Pixel &p)
{
  return p.a > 160 && p.r > 160 && p.g < 90 && p.b < 90;
}

// The rightmost column holding a vertical run of field-border pixels (the red
// word may be drawn across the border) longer than any glyph stem of the 20 px
// text, or -1.
int rightmost_field_border(const PaintPage &page, int width, int height)
{
  for (int x = width; x-- > 0;) {
    int run = 0;
    for (int y = 0; y < height; y++) {
      PaintPage::Pixel p = page.pixel(x, y);
      run = is_field_border(p) || is_red(p) ? run + 1 : 0;
      if (run >= 26)
        return x;
    }
  }
  return -1;
}

// The leftmost column holding a red pixel, or -1.
int leftmost_red(const PaintPage &page, int width, int height)
{
  for (int x = 0; x < width; x++)
    for (int y = 0; y < height; y++) {
      if (is_red(page.pixel(x, y)))
        return x;
    }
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
  };
  const int width = 500, height = 60;
  for (const Case &c : cases) {
    // Only the word after the control is red.
    std::string html = std::string("<p>") + c.control + " <span class=w>yes</span></p>";
    PaintPage page(html,
                   "body{margin:0;font-family:sans-serif;font-size:20px;color:#000} p{margin:8px}"
                   ".w{color:#ff0000}",
                   width, height);
    page.paint();
    int border = rightmost_field_border(page, width, height);
    int word = leftmost_red(page, width, height);
    EXPECT_GE(border, 0) << c.control;
    EXPECT_GE(word, 0) << c.control;
    EXPECT_LT(border, word) << c.control;
  }
}

} // namespace
