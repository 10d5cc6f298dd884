// Transitions and keyframe animations in headless pictures: `--time-ms=` shows each as it
// is that long after its start.
#include "headless_fixture.h"

#include <gtest/gtest.h>

namespace {

// #fade: opacity 0 -> 1, 400 ms after a 200 ms delay, twice, alternating, filling
// both ways. #red: background black -> red, reversed, filling forwards. #slide:
// 200 px to the right each 400 ms, forever. section: text colour black -> blue,
// filling forwards, which the paragraph inside inherits.
const char *kPage = R"(<!DOCTYPE html>
<style>
body { margin: 0; background: #fff }
div { position: absolute; left: 0; width: 20px; height: 20px; background: #000 }
#fade { top: 0; animation: fade 400ms linear 200ms 2 alternate both }
#red { top: 40px; animation: red 400ms linear reverse forwards }
#slide { top: 80px; animation: slide 400ms linear infinite }
@keyframes fade { from { opacity: 0 } to { opacity: 1 } }
@keyframes red { from { background-color: #000000 } to { background-color: #ff0000 } }
@keyframes slide { from { transform: translate(0, 0) } to { transform: translate(200px, 0) } }
section { position: absolute; top: 120px; left: 0; color: #000; animation: ink 400ms linear forwards }
section p { margin: 0; font: 40px/1 sans-serif }
@keyframes ink { from { color: #000000 } to { color: #0000ff } }
</style>
<div id=fade></div><div id=red></div><div id=slide></div><section><p>&#x2588;</p></section>
)";

std::string draw_at(const std::string &page, int time_ms)
{
  std::string out = page + "-" + std::to_string(time_ms) + ".png";
  ProgramResult run = run_headless({"--url=" + file_url(page), "--dump=png:" + out, "--viewport=300",
                                    "--settle-ms=0", "--time-ms=" + std::to_string(time_ms)});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return out;
}

TEST(HeadlessAnim, KeyframeAnimationsAtTheAskedTimes)
{
  TempDir dir;
  std::string page = dir.path() + "/anim.html";
  write_file(page, kPage);
  struct {
    int time_ms;
    std::vector<PixelProbe> probes;
  } cases[] = {
      {100,
       {{"fade in its delay shows the first keyframe", 10, 10, 0xFFFFFF, 4},
        {"red reversed, a quarter in", 10, 50, 0xBF0000, 4},
        {"slide a quarter along", 55, 90, 0x000000, 4},
        {"slide has left its place", 5, 90, 0xFFFFFF, 4},
        {"inherited text colour a quarter blue", 10, 140, 0x000040, 6}}},
      {300, {{"fade a quarter in", 10, 10, 0xBFBFBF, 4}, {"slide three quarters along", 155, 90, 0x000000, 4}}},
      {700,
       {{"fade runs back in its second iteration", 10, 10, 0x404040, 4},
        {"red ended and holds its final frame", 10, 50, 0x000000, 4},
        {"slide three quarters along its second round", 155, 90, 0x000000, 4},
        {"inherited text colour ended blue and holds it", 10, 140, 0x0000FF, 4}}},
      {1500, {{"fade ended at its start (an even count alternates back)", 10, 10, 0xFFFFFF, 4}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.time_ms);
    expect_pixels(draw_at(page, c.time_ms), c.probes);
  }
}

// A script changes the classes as the page loads: the opacity and the transform
// transitions that this starts are pictured at their time.
// A script changes the classes as the page loads: the transitions this starts (of
// opacity, transform, a background from none, text colour, and an inline element's
// colours) are pictured at their time.
const char *kTransitions = R"(<!DOCTYPE html>
<style>
body { margin: 0; background: #fff }
div { position: absolute; left: 0; width: 20px; height: 20px; background: #000 }
#fade { top: 0; transition: opacity 1s linear }
#fade.off { opacity: 0 }
#move { top: 40px; transition: transform 1s linear; transform: translate(0, 0) }
#move.on { transform: translate(100px, 0) }
p { position: absolute; left: 0; margin: 0; font: 40px/1 sans-serif; color: #000 }
#bg { top: 80px; width: 20px; height: 20px; transition: background-color 1s linear }
#bg.on { background-color: #000 }
#ink { top: 120px; transition: color 1s linear }
#ink.on { color: #f00 }
#line { top: 180px }
#sp { transition: color 1s linear }
#sp.on { color: #f00 }
#sb { transition: background-color 1s linear }
#sb.on { background-color: #00f }
</style><div id=fade></div><div id=move></div><p id=bg></p><p id=ink>&#x2588;</p>
<p id=line><span id=sp>&#x2588;</span><span id=sb>&nbsp;&nbsp;&nbsp;</span></p>
<script>
document.getElementById('fade').className = 'off';
for (var id of ['move', 'bg', 'ink', 'sp', 'sb']) document.getElementById(id).className = 'on';
</script>
)";

TEST(HeadlessAnim, TransitionsStartedByAScriptAtTheAskedTimes)
{
  TempDir dir;
  std::string page = dir.path() + "/transitions.html";
  write_file(page, kTransitions);
  struct {
    int time_ms;
    std::vector<PixelProbe> probes;
  } cases[] = {
      {0,
       {{"opaque at the start", 10, 10, 0x000000, 4},
        {"not moved yet", 5, 50, 0x000000, 4},
        {"no background yet", 10, 90, 0xFFFFFF, 4},
        {"black text", 10, 140, 0x000000, 4},
        {"black inline text", 10, 200, 0x000000, 4},
        {"no inline background yet", 45, 200, 0xFFFFFF, 4}}},
      {250,
       {{"a quarter faded", 10, 10, 0x404040, 4},
        {"a quarter along", 30, 50, 0x000000, 4},
        {"has left its place", 5, 50, 0xFFFFFF, 4},
        {"a quarter of the background", 10, 90, 0xBFBFBF, 6},
        {"text a quarter red", 10, 140, 0x400000, 6},
        {"inline text a quarter red", 10, 200, 0x400000, 6},
        {"a quarter of the inline background", 45, 200, 0xBFBFCF, 6}}},
      {1000,
       {{"faded out", 10, 10, 0xFFFFFF, 4},
        {"at its end", 110, 50, 0x000000, 4},
        {"background in", 10, 90, 0x000000, 4},
        {"red text", 10, 140, 0xFF0000, 4},
        {"red inline text", 10, 200, 0xFF0000, 4},
        {"blue inline background", 45, 200, 0x0000FF, 4}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.time_ms);
    expect_pixels(draw_at(page, c.time_ms), c.probes);
  }
}

} // namespace
