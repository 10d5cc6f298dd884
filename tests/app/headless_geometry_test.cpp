// Layout geometry as page scripts read it, through the real program in headless mode:
// rectangles of blocks, inline lines, scrolled and transformed boxes, element and window
// scrolling that outlives a relayout, and the Intersection/Resize observers delivering
// after layout changes and scrolling.
#include "headless_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The "eval: " line of a headless run of a geometry fixture page.
std::string eval_page(const std::string &page, const std::string &expression, int settle_ms)
{
  ProgramResult run = run_headless({"--dump=text", "--settle-ms=" + std::to_string(settle_ms),
                                    "--url=" + fixture_url("geometry/" + page), "--eval=" + expression});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  size_t start = run.out.find("eval: ");
  if (start == std::string::npos)
    return "";
  size_t end = run.out.find('\n', start);
  return run.out.substr(start + 6, end == std::string::npos ? end : end - start - 6);
}

// {"name":"value",...} of flat strings, numbers and booleans.
std::map<std::string, std::string> flat_json(const std::string &text)
{
  std::map<std::string, std::string> out;
  size_t i = 0;
  while ((i = text.find('"', i)) != std::string::npos) {
    size_t key_end = text.find('"', i + 1);
    std::string key = text.substr(i + 1, key_end - i - 1);
    size_t value_start = key_end + 2;
    bool quoted = text[value_start] == '"';
    size_t value_end = quoted ? text.find('"', value_start + 1) : text.find_first_of(",}", value_start);
    out[key] = text.substr(value_start + quoted, value_end - value_start - quoted);
    i = value_end + 1;
  }
  return out;
}

TEST(HeadlessGeometry, RectanglesMetricsAndScrolling)
{
  std::map<std::string, std::string> got = flat_json(eval_page("rects.html", "results()", 0));
  // left,top,width,height of the border box; metrics: clientWidth, clientHeight, clientLeft
  // (2.5 px rounds up), clientTop, offsetWidth, offsetHeight, offsetLeft.
  const std::map<std::string, std::string> expected = {
      {"block", "20,0,127.5,70"},
      {"blockMetrics", "120,60,3,5,128,70,20"},
      {"spanLines", "2"},                       // an inline element wrapped over two lines
      {"moved", "-40,174,200,40"},               // translate and scale about the centre
      {"none", "0,0,0,0|0|0"},                   // not rendered: zeros and no client rects
      {"controls", "true,true,true,true,true,true,1"}, // form controls drawn in a line of text
      {"childOffset", "rel,10,3"},               // from the offset parent's padding edge
      {"innerBefore", "0,414,1000,20"},
      {"clampLow", "0"},
      {"clampHigh", "270,320"},                  // scrollTop stops at the extent minus the view
      {"scrolled", "31|0|2|0,383,1000,20|414"},  // scrollBy adds to the rounded offset; a no-op fires nothing;
                                                  // the box scrolled, its offsetTop did not move
      {"window", "100|100|20,-100,127.5,70|20|0|100"}, // viewport rectangles, page offsets, page scroll
      {"afterRelayout", "31|100|20,-100,127.5,70"},  // both offsets survive a new box tree
      {"windowClamp", "true"},
      {"intoView", "270|144|0,0,1000,20"},       // the scroller, then the window
  };
  for (const auto &[name, value] : expected)
    EXPECT_EQ(got[name], value) << name;
}

TEST(HeadlessGeometry, PageScrollingTheViewHearsItsScrollEvent)
{
  EXPECT_EQ(eval_page("window_scroll.html", "JSON.stringify(heard)", 500), "[700,900]");
}

TEST(HeadlessGeometry, ObserversDeliverAfterLayoutChangesAndScrolling)
{
  std::string log = eval_page("observers.html", "JSON.stringify([window.done, log])", 1000);
  // First sight of every target; a width change (not a padding change); a scroll that
  // flips visibility; nothing after unobserve and disconnect; a root margin that reaches
  // a target below the view.
  EXPECT_EQ(log, "[true,[\"io box true 1 0\",\"io zero true 1 10\",\"io hidden false 0 0\",\"io far false 0 2010\","
                 "\"ro box 100x10\",\"ro box 50x10\",\"--\",\"io box false 0 -1288\",\"io zero false 0 -1270\","
                 "\"io far true 1 730\",\"margin far true\",\"end\"]]");
}

} // namespace
