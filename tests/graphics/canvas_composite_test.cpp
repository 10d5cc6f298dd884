// Every composite operation on a test pattern: a blue square under a red one that
// overlaps half of it, read where only the destination, both, or only the source lie.
#include "canvas_fixture.h"
#include "paint_fixture.h"

#include <gtest/gtest.h>

namespace {

const char *const kModes[] = {"source-over",
                              "source-in",
                              "source-out",
                              "source-atop",
                              "destination-over",
                              "destination-in",
                              "destination-out",
                              "destination-atop",
                              "lighter",
                              "copy",
                              "xor",
                              "multiply",
                              "screen",
                              "overlay",
                              "darken",
                              "lighten",
                              "color-dodge",
                              "color-burn",
                              "hard-light",
                              "soft-light",
                              "difference",
                              "exclusion",
                              "hue",
                              "saturation",
                              "color",
                              "luminosity"};

void draw_pattern(qb_js_canvas2d_surface *cv, const char *mode, double x, double source_alpha)
{
  qb_canvas2d_set_composite(cv, "source-over");
  qb_canvas2d_set_fill_color(cv, "#00f");
  qb_canvas2d_fill_rect(cv, x, 0, 20, 20);
  qb_canvas2d_set_composite(cv, mode);
  double rgba[4] = {1, 0, 0, source_alpha};
  char *color = g_strdup_printf("rgba(255, 0, 0, %.2f)", rgba[3]);
  qb_canvas2d_set_fill_color(cv, color);
  g_free(color);
  qb_canvas2d_fill_rect(cv, x + 10, 5, 20, 10);
  qb_canvas2d_set_composite(cv, "source-over");
}

} // namespace

TEST(CanvasComposite, OpaqueSourceOverOpaqueDestination)
{
  struct Case {
    const char *mode;
    Rgba8 destination_only, both, source_only;
  } cases[] = {
      {"source-over", kBlue, kRed, kRed},
      {"source-in", kClear, kRed, kClear},
      {"source-out", kClear, kClear, kRed},
      {"source-atop", kBlue, kRed, kClear},
      {"destination-over", kBlue, kBlue, kRed},
      {"destination-in", kClear, kBlue, kClear},
      {"destination-out", kBlue, kClear, kClear},
      {"destination-atop", kClear, kBlue, kRed},
      {"lighter", kBlue, kMagenta, kRed},
      {"copy", kBlue, kRed, kRed},
      {"xor", kBlue, kClear, kRed},
      {"multiply", kBlue, kBlack, kRed},
      {"screen", kBlue, kMagenta, kRed},
      {"darken", kBlue, kBlack, kRed},
      {"lighten", kBlue, kMagenta, kRed},
      {"difference", kBlue, kMagenta, kRed},
      {"exclusion", kBlue, kMagenta, kRed},
      {"no-such-mode", kBlue, kRed, kRed},
  };
  for (const Case &c : cases) {
    TestCanvas t(40, 20);
    draw_pattern(t.cv, c.mode, 0, 1);
    EXPECT_EQ(t.pixel(5, 10), c.destination_only) << c.mode;
    EXPECT_EQ(t.pixel(15, 10), c.both) << c.mode;
    EXPECT_EQ(t.pixel(25, 10), c.source_only) << c.mode;
    // cairo's unbounded operators clear all that lies outside the source shape.
    const bool unbounded = c.destination_only == kClear;
    EXPECT_EQ(t.pixel(15, 2), unbounded ? kClear : kBlue) << c.mode << " outside the source's rows";
  }
}

// All modes side by side with a translucent source, against a stored picture. Each
// cell is clipped to itself so the unbounded modes clear only their own cell.
TEST(CanvasComposite, EveryModeOnATestPattern)
{
  TestCanvas t(int(std::size(kModes)) * 32, 20);
  for (size_t i = 0; i < std::size(kModes); i++) {
    qb_canvas2d_save(t.cv);
    qb_canvas2d_begin_path(t.cv);
    qb_canvas_path_rect(t.path(), double(i) * 32, 0, 32, 20);
    qb_canvas2d_clip(t.cv, nullptr, 0);
    draw_pattern(t.cv, kModes[i], double(i) * 32, 0.6);
    qb_canvas2d_restore(t.cv);
  }
  EXPECT_EQ(compare_with_expectation(qb_canvas2d_surface(t.cv), "composite_modes"), "");
}
