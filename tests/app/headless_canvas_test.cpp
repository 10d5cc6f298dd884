// End to end: pages that draw with the 2D canvas, drawn by headless runs of the real
// program and checked at pixels where each feature must show; images from a second
// loopback origin taint a canvas unless CORS allows them.
#include "headless_fixture.h"
#include "image_fixtures.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Rgba;
using qb::test::Server;

// With no body margin and a block canvas, canvas coordinates equal picture coordinates, and the
// small canvas begins at row 240. Each feature has its own area, so a probe sees one feature only.
// The last loop gives every compositing mode a clipped 30 px cell at x = 30i: blue covers its
// first 20 px, red starts 10 px in, and they overlap from x + 10 to x + 20. The clip keeps "copy",
// which clears whatever it may touch, from wiping the other cells.
constexpr char kShapes[] = R"(<!DOCTYPE html>
<style>body { margin: 0; background: #fff } canvas { display: block }</style>
<canvas id=c width=400 height=240></canvas>
<canvas id=small width=10 height=10 style="width: 40px; height: 40px"></canvas>
<script>
var ctx = document.getElementById('c').getContext('2d');
ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 40, 40);
ctx.strokeStyle = 'blue'; ctx.lineWidth = 4; ctx.strokeRect(52, 2, 36, 36);
ctx.fillStyle = 'lime'; ctx.beginPath(); ctx.arc(130, 20, 18, 0, 2 * Math.PI); ctx.fill();
ctx.fillStyle = 'magenta'; ctx.beginPath(); ctx.moveTo(160, 40); ctx.quadraticCurveTo(180, 0, 200, 40);
ctx.bezierCurveTo(195, 45, 165, 45, 160, 40); ctx.fill();
ctx.strokeStyle = 'black'; ctx.lineWidth = 10;
ctx.lineJoin = 'miter'; ctx.beginPath(); ctx.moveTo(210, 40); ctx.lineTo(225, 10); ctx.lineTo(240, 40); ctx.stroke();
ctx.lineJoin = 'bevel'; ctx.beginPath(); ctx.moveTo(250, 40); ctx.lineTo(265, 10); ctx.lineTo(280, 40); ctx.stroke();
ctx.lineWidth = 4; ctx.setLineDash([10, 10]); ctx.beginPath(); ctx.moveTo(0, 60); ctx.lineTo(100, 60); ctx.stroke();
ctx.setLineDash([]);
var g = ctx.createLinearGradient(0, 0, 100, 0); g.addColorStop(0, 'red'); g.addColorStop(1, 'blue');
ctx.fillStyle = g; ctx.fillRect(0, 80, 100, 20);
var tile = new OffscreenCanvas(2, 2).getContext('2d'); tile.fillStyle = 'black'; tile.fillRect(0, 0, 1, 1);
tile.fillRect(1, 1, 1, 1); ctx.fillStyle = ctx.createPattern(tile, 'repeat'); ctx.fillRect(110, 80, 40, 20);
ctx.fillStyle = 'black'; ctx.font = '40px sans-serif'; ctx.fillText('\u2588', 160, 120);
ctx.shadowColor = 'rgb(0, 0, 255)'; ctx.shadowOffsetX = 40; ctx.fillStyle = 'orange'; ctx.fillRect(250, 80, 30, 30);
ctx.shadowColor = 'transparent';
ctx.save(); ctx.translate(370, 100); ctx.rotate(Math.PI / 4); ctx.fillStyle = 'teal'; ctx.fillRect(-10, -10, 20, 20);
ctx.restore();
['source-over', 'destination-over', 'xor', 'lighter', 'multiply', 'copy'].forEach(function (mode, i) {
  var x = i * 30;
  ctx.save(); ctx.beginPath(); ctx.rect(x, 200, 30, 30); ctx.clip();
  ctx.globalCompositeOperation = 'source-over'; ctx.fillStyle = 'blue'; ctx.fillRect(x, 200, 20, 20);
  ctx.globalCompositeOperation = mode; ctx.fillStyle = 'red'; ctx.fillRect(x + 10, 210, 20, 20);
  ctx.restore();
});
var s = document.getElementById('small').getContext('2d'); s.fillStyle = 'red'; s.fillRect(0, 0, 5, 10);
</script>)";

// One picture: red left, a 2 × 2 checker right, with its own file per format.
void write_images(const std::string &dir)
{
  // Columns 0 to 9 stay red and 10 to 19 turn blue, so a drawing shows which part of the source it
  // took.
  qb::test::Picture picture = qb::test::solid(20, 20, {255, 0, 0, 255});
  for (int y = 0; y < 20; y++)
    for (int x = 10; x < 20; x++)
      picture.at(x, y) = {0, 0, 255, 255};
  write_file(dir + "/split.png", qb::test::encode_png(picture));
  // JPEG is lossy, so its green may come back slightly changed.
  write_file(dir + "/green.jpg", qb::test::encode_jpeg(qb::test::solid(20, 20, {0, 255, 0, 255})));
  write_file(dir + "/cyan.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                                "<rect width='20' height='20' fill='#0ff'/></svg>");
  // Cells (0,0) and (1,1) are black, (1,0) and (0,1) white. Two pixels a side make any smoothing
  // visible once the picture is enlarged.
  qb::test::Picture checker = qb::test::solid(2, 2, {0, 0, 0, 255});
  checker.at(1, 0) = checker.at(0, 1) = {255, 255, 255, 255};
  write_file(dir + "/checker.png", qb::test::encode_png(checker));
}

} // namespace

TEST(HeadlessCanvas, DrawingsOfThePageShowInThePicture)
{
  TempDir dir;
  write_file(dir.path() + "/page.html", kShapes);
  std::string out = draw_png(dir.path() + "/page.html", 400);
  // Stops here when there is no picture, since the probes would have nothing to read.
  ASSERT_FALSE(out.empty());
  // Some probes follow from geometry. The miter's tip reaches about 11 px above its corner at y =
  // 10, so row 3 is black, while the bevel ends near y = 7.8 and leaves row 3 white. The pattern
  // repeats every 2 px from the canvas origin, so (110,80) hits the dark cell (0,0) and (111,80)
  // the clear cell (1,0). The rotated square's corner lies 14.1 px from its centre, at about y =
  // 86, so row 88 is inside it. Composite probes sit at 30i + 15, in the overlap.
  expect_pixels(out, {
                         {"fillRect", 20, 20, 0xFF0000, 8},
                         {"strokeRect edge", 52, 20, 0x0000FF, 8},
                         {"strokeRect inside", 70, 20, 0xFFFFFF, 8},
                         {"arc filled", 130, 20, 0x00FF00, 8},
                         {"outside the arc", 114, 4, 0xFFFFFF, 8},
                         {"curves filled", 180, 35, 0xFF00FF, 8},
                         {"above the quadratic", 164, 8, 0xFFFFFF, 8},
                         {"miter join's tip", 225, 3, 0x000000, 40},
                         {"bevel join: no tip", 265, 3, 0xFFFFFF, 8},
                         {"dash", 5, 60, 0x000000, 8},
                         {"gap between dashes", 15, 60, 0xFFFFFF, 8},
                         {"gradient start", 1, 90, 0xFF0000, 24},
                         {"gradient end", 98, 90, 0x0000FF, 24},
                         {"pattern, dark cell", 110, 80, 0x000000, 8},
                         {"pattern, clear cell", 111, 80, 0xFFFFFF, 8},
                         {"text glyph", 170, 105, 0x000000, 24},
                         {"shape with a shadow", 265, 95, 0xFFA500, 8},
                         {"its shadow", 300, 95, 0x0000FF, 8},
                         {"rotated square's centre", 370, 100, 0x008080, 8},
                         {"rotated square's top corner", 370, 88, 0x008080, 8},
                         {"outside its rotated corner", 360, 91, 0xFFFFFF, 8},
                         {"source-over", 15, 215, 0xFF0000, 8},
                         {"destination-over", 45, 215, 0x0000FF, 8},
                         {"xor of two opaque shapes", 75, 215, 0xFFFFFF, 8},
                         {"lighter", 105, 215, 0xFF00FF, 8},
                         {"multiply", 135, 215, 0x000000, 8},
                         {"copy keeps only the source", 165, 215, 0xFF0000, 8},
                         {"canvas scaled by its style, left", 5, 260, 0xFF0000, 8},
                         {"canvas scaled by its style, right", 35, 260, 0xFFFFFF, 8},
                     });
}

// Images of the page drawn once they arrived (the script runs after the page settled):
// scaled, cut to a source rectangle, without smoothing, from PNG, JPEG and SVG.
// A canvas without size attributes is 300 by 150 and takes that room in the flow; a
// canvas never drawn on shows what is under it, and fallback content is not drawn.
TEST(HeadlessCanvas, DefaultSizeTakesItsRoomAndBlankCanvasIsTransparent)
{
  TempDir dir;
  // The red square fills the bottom right corner of a 300 by 150 bitmap, so it shows only if the
  // default size is right. The fallback block is black and 400 px tall: if it were laid out or
  // drawn, it would push away or cover what the probes expect below the canvas.
  write_file(dir.path() + "/page.html", R"(<!DOCTYPE html>
<style>body { margin: 0; background: #ff0 }</style>
<canvas id=c><div style="height: 400px; background: black">fallback</div></canvas>
<div style="height: 20px; background: lime"></div>
<canvas width=40 height=40 style="margin: 0 auto"></canvas>
<script>
var ctx = document.getElementById('c').getContext('2d');
ctx.fillStyle = 'red'; ctx.fillRect(290, 140, 10, 10);
</script>)");
  std::string out = draw_png(dir.path() + "/page.html", 400);
  ASSERT_FALSE(out.empty());
  // Column 305 is just past the 300 px width and shows the yellow page. The lime block is probed
  // at row 160, some way below the canvas's 150 rows, because an inline canvas stands on a text
  // baseline and the line may be slightly taller.
  expect_pixels(out, {
                         {"default-size canvas, bottom right", 295, 145, 0xFF0000, 8},
                         {"right of the canvas", 305, 145, 0xFFFF00, 8},
                         {"block after the canvas", 10, 160, 0x00FF00, 8},
                         {"blank canvas, centred", 200, 190, 0xFFFF00, 8},
                     });
}

// Draws from --eval rather than from a script in the page, because drawImage silently draws
// nothing for an image that is still loading.
TEST(HeadlessCanvas, DrawImageOfDecodedImages)
{
  TempDir dir;
  write_images(dir.path());
  write_file(dir.path() + "/page.html",
             "<!DOCTYPE html><style>body{margin:0;background:#fff} canvas{display:block}</style>"
             "<canvas id=c width=300 height=100></canvas>"
             "<img id=png src=split.png><img id=jpg src=green.jpg><img id=svg src=cyan.svg>"
             "<img id=checker src=checker.png>");
  // The nine-argument call takes the source's right half, x 10 to 19, and puts it at 100 to 119,
  // so blue there and white at 125 show that both rectangles are kept. The JPEG is drawn at its
  // own 20 px size. Each checker cell grows to 20 px.
  const char *draw = "var ctx = document.getElementById('c').getContext('2d'), $ = id => document.getElementById(id);"
                     "ctx.drawImage($('png'), 0, 0, 80, 40);"
                     "ctx.drawImage($('png'), 10, 0, 10, 20, 100, 0, 20, 40);"
                     "ctx.drawImage($('jpg'), 140, 0); ctx.drawImage($('svg'), 170, 0, 40, 40);"
                     "ctx.imageSmoothingEnabled = false; ctx.drawImage($('checker'), 220, 0, 40, 40);";
  const std::string out = dir.path() + "/page.png";
  // The 400 ms of settling give the four image files time to load before the drawing runs.
  ProgramResult run = run_headless({"--url=" + file_url(dir.path() + "/page.html"), "--dump=png:" + out,
                                    "--viewport=300", "--settle-ms=400", "--time-ms=0", std::string("--eval=") + draw});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Columns 239 and 240 are neighbours on either side of the checker's cell border. With smoothing
  // on, both would be blends; without it, one is pure black and the other pure white.
  expect_pixels(out, {
                         {"png scaled, left half", 20, 20, 0xFF0000, 8},
                         {"png scaled, right half", 60, 20, 0x0000FF, 8},
                         {"source rectangle: right half only", 101, 20, 0x0000FF, 8},
                         {"nothing beyond the destination", 125, 20, 0xFFFFFF, 8},
                         {"jpeg", 150, 10, 0x00FF00, 24},
                         {"svg scaled", 200, 30, 0x00FFFF, 8},
                         {"hard edge, dark cell", 239, 19, 0x000000, 8},
                         {"hard edge, light cell", 240, 19, 0xFFFFFF, 8},
                     });
}

// Pixels of an image from another origin (a second loopback port) taint the canvas;
// with crossorigin on the img and the server's CORS approval they do not.
TEST(HeadlessCanvas, CrossOriginImagesTaintUnlessCorsAllows)
{
  // The green value 128 is what the probe reads back from a canvas that isn't tainted. The string
  // is captured by reference in both handlers, so it has to be declared before the servers and
  // outlive them.
  const std::string png = qb::test::encode_png(qb::test::solid(4, 4, {0, 128, 0, 255}));
  Server images([&](const Request &request) {
    Response response;
    response.body = png;
    response.header("Content-Type", "image/png");
    // Both paths serve the same bytes, and only this header tells them apart, so a different
    // result can come only from CORS.
    if (request.target == "/cors.png")
      response.header("Access-Control-Allow-Origin", "*");
    return response;
  });
  // Built after the image server has started, because the page's markup contains that server's
  // URLs.
  const std::string page = "<!DOCTYPE html><body><img id=plain src='" + images.url("/plain.png") +
                           "'>"
                           "<img id=cors crossorigin src='" +
                           images.url("/cors.png") +
                           "'>"
                           "<img id=local src='/local.png'>";
  // Another port makes another origin, so this server's own /local.png is the same-origin case.
  // Any other path gets the page.
  Server site([&](const Request &request) {
    Response response;
    if (request.target == "/local.png") {
      response.body = png;
      response.header("Content-Type", "image/png");
    } else {
      response.body = page;
      response.header("Content-Type", "text/html");
    }
    return response;
  });
  // Each image gets a fresh canvas, since a taint stays on a canvas and would spoil the results
  // after it. drawImage itself is allowed for a foreign image; it is getImageData that throws, and
  // the text before the first colon of its message stands in for the value.
  const char *probe = "['plain', 'cors', 'local'].map(function (id) {"
                      " var k = document.createElement('canvas').getContext('2d');"
                      " k.drawImage(document.getElementById(id), 0, 0);"
                      " try { return id + ':' + k.getImageData(1, 1, 1, 1).data[1] }"
                      " catch (e) { return id + ':' + e.message.split(':')[0] } }).join(' ')";
  TempDir dir;
  ProgramResult run = run_headless({"--url=" + site.url("/page.html"), "--dump=png:" + dir.path() + "/out.png",
                                    "--settle-ms=400", "--time-ms=0", std::string("--eval=") + probe});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The plain image taints, while the approved one and the local one give back their green of 128.
  EXPECT_NE(run.out.find("eval: plain:SecurityError cors:128 local:128"), std::string::npos) << run.out << run.err;
}

// An arc far larger than any surface (cairo would cut it into millions of segments) is
// drawn as what can be seen of it, and the page goes on to draw the rest.
// 30,000 random segments in one path cross each other about 10⁸ times: the stroke still
// costs each segment alone (it took over 10 s) and draws every segment. A path of
// 200,000 segments is not drawn at all (stroke and fill took minutes), the page hears
// why and goes on drawing.
TEST(HeadlessCanvas, PathsOfManyCrossingSegmentsEndQuickly)
{
  TempDir dir;
  // The generator has a fixed seed, and its products stay far below 2^53, so every run draws the
  // same path exactly. The 30,000 random segments stay within the 100 px square; the last two
  // leave it and end in a horizontal line at y = 150. The second path would scatter red over the
  // whole canvas if it were drawn.
  write_file(dir.path() + "/page.html",
             "<!DOCTYPE html><style>body{margin:0;background:#fff} canvas{display:block}</style>"
             "<canvas id=c width=200 height=200></canvas><script>"
             "var ctx = document.getElementById('c').getContext('2d'), seed = 1;"
             "function r() { seed = seed * 16807 % 2147483647; return seed / 2147483647; }"
             "ctx.beginPath(); ctx.moveTo(0, 0);"
             "for (var i = 0; i < 30000; i++) ctx.lineTo(r() * 100, r() * 100);"
             "ctx.lineTo(150, 150); ctx.lineTo(190, 150);"
             "ctx.strokeStyle = '#00f'; ctx.lineWidth = 4; ctx.stroke();"
             "ctx.beginPath(); for (var i = 0; i < 200000; i++) ctx.lineTo(r() * 200, r() * 200);"
             "ctx.strokeStyle = '#f00'; ctx.stroke(); ctx.fill();"
             "ctx.fillStyle = '#0f0'; ctx.fillRect(150, 20, 20, 20);</script>");
  const std::string out = dir.path() + "/page.png";
  // The time covers the whole run, including program start and writing the picture; a steady clock
  // isn't affected by changes to the system time.
  auto start = std::chrono::steady_clock::now();
  ProgramResult run = run_headless({"--url=" + file_url(dir.path() + "/page.html"), "--dump=png:" + out,
                                    "--viewport=300", "--time-ms=0"});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The limit grows with kSlowBuildFactor, so slower builds get more time.
  EXPECT_LT(seconds, 8.0 * kSlowBuildFactor);
  // Only the very last segment passes (170,150), so blue there shows that the stroke wasn't cut
  // short. White at (170,170) shows that neither the stroke nor the fill of the refused path left
  // red behind, and the green square that drawing went on.
  expect_pixels(out, {{"the last segment", 170, 150, 0x0000FF, 8},
                      {"beside it", 170, 170, 0xFFFFFF, 8},
                      {"drawn after the refused path", 160, 30, 0x00FF00, 8}});
  EXPECT_NE(run.err.find("the path is too complex to draw"), std::string::npos) << run.err;
}

TEST(HeadlessCanvas, HugeArcEndsAndLaterDrawingsShow)
{
  TempDir dir;
  // Doubling the first radius, 1e308, already overflows a double, and its circle comes nowhere
  // near the canvas. The second circle has its centre 5e7 px to the right and the same radius, so
  // it crosses the canvas along the left edge as a practically straight line, off by about 0.00003
  // px at the top and bottom. The sweep of 7 exceeds 2π, which makes both full circles.
  write_file(dir.path() + "/page.html",
             "<!DOCTYPE html><style>body{margin:0;background:#fff} canvas{display:block}</style>"
             "<canvas id=c width=100 height=100></canvas><script>"
             "var ctx = document.getElementById('c').getContext('2d');"
             "ctx.beginPath(); ctx.arc(0, 0, 1e308, 0, 7); ctx.stroke();"
             "ctx.beginPath(); ctx.arc(5e7, 50, 5e7, 0, 7); ctx.lineWidth = 4; ctx.stroke();"
             "ctx.fillStyle = '#00f'; ctx.fillRect(60, 60, 20, 20);</script>");
  const std::string out = dir.path() + "/page.png";
  ProgramResult run = run_headless({"--url=" + file_url(dir.path() + "/page.html"), "--dump=png:" + out,
                                    "--viewport=300", "--time-ms=0"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The square lies at 60 to 79, far from the line at the left edge, so blue there comes from the
  // fillRect that follows both arcs.
  expect_pixels(out, {{"drawn after the huge arcs", 70, 70, 0x0000FF, 8}});
}
