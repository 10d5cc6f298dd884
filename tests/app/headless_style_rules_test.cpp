// End to end: style-sheet rules that must not leak onto a page, drawn by a headless run
// and checked at pixels. Shorthands set every longhand they cover (a later
// "background: none" leaves no colour behind, "font: 10px serif" no line height) and an
// invalid one changes nothing; a rule whose prelude is not a selector list (an escaped
// "&gt;", a stray ";") is dropped whole instead of styling every div; escapes in words
// of values and selectors are decoded.
#include "headless_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr const char *kPage = R"(<!DOCTYPE html>
<style>
body { margin: 0; background: #fff }
.box { position: absolute; top: 0; width: 40px; height: 40px }
.bg { background: #f00 }
#bg-none { left: 0; background: none }
#bg-url { left: 50px; background: url(missing.png) }
.tall { font: italic bold 10px/60px serif; background: #00f }
#font-reset { position: absolute; left: 100px; top: 0; width: 40px; font: 10px serif }
#font-invalid { position: absolute; left: 100px; top: 100px; width: 40px; font: bold }
.x &gt; div { background: #f00 }
.y; div { background: #f00 }
#plain { left: 150px }
#esc.l\69 me { top: 50px; background: gr\65 en }
</style>
<div class="box bg" id=bg-none></div>
<div class="box bg" id=bg-url></div>
<div class=tall id=font-reset>x</div>
<div class=tall id=font-invalid>x</div>
<div class=box id=plain></div>
<div class="box lime" id=esc style="left: 200px"></div>
)";

TEST(HeadlessStyleRules, ShorthandsRecoveryAndEscapesAtKnownPixels)
{
  TempDir dir;
  write_file(dir.path() + "/page.html", kPage);
  std::string out = draw_png(dir.path() + "/page.html", 300);
  ASSERT_FALSE(out.empty());
  expect_pixels(out, {
                         {"background: none drops the earlier colour", 20, 20, 0xFFFFFF, 8},
                         {"background: url() drops the earlier colour", 70, 20, 0xFFFFFF, 8},
                         {"font: resets the line height (box ends near 13px)", 120, 40, 0xFFFFFF, 8},
                         {"an invalid font: keeps the line height (60px box)", 120, 150, 0x0000FF, 8},
                         {"escaped-sheet rules do not style every div", 170, 20, 0xFFFFFF, 8},
                         {"escapes in selector and value: moved and green", 220, 70, 0x008000, 8},
                         {"nothing left where the escaped rule moved the box from", 220, 20, 0xFFFFFF, 8},
                     });
}

} // namespace
