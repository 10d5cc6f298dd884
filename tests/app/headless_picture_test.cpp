// End to end: a page with an image of every supported format and the common box
// decorations, drawn by a headless run; each feature is checked at pixels where it
// must show.
#include "headless_fixture.h"
#include "image_fixtures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <glib.h>
#include <zlib.h>

namespace {

using qb::test::Rgba;

// One 20 × 20 image per format, side by side along the top; the decorations below.
std::string write_page(const std::string &dir)
{
  auto solid = [](Rgba colour) { return qb::test::solid(20, 20, colour); };
  write_file(dir + "/a.png", qb::test::encode_png(solid({255, 0, 0, 255})));
  write_file(dir + "/b.jpg", qb::test::encode_jpeg(solid({0, 255, 0, 255})));
  write_file(dir + "/c.gif", qb::test::encode_gif(20, 20, {{0, 0, 20, 20, std::vector<uint8_t>(400, 3)}}));
  write_file(dir + "/d.webp", qb::test::encode_webp(solid({255, 255, 0, 255})));
  write_file(dir + "/f.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                             "<rect width='20' height='20' fill='#0ff'/></svg>");
  std::string avif = qb::test::encode_avif(solid({255, 0, 255, 255}));
  if (!avif.empty())
    write_file(dir + "/e.avif", avif);
  write_file(dir + "/page.html", R"(<!DOCTYPE html>
<style>
body { margin: 0; background: #fff }
img, div { position: absolute }
img { top: 0; width: 20px; height: 20px }
.round { left: 0; top: 40px; width: 60px; height: 60px; border-radius: 30px; background: #000 }
.shadow { left: 80px; top: 40px; width: 40px; height: 40px; background: #00f; box-shadow: 10px 10px 0 #f00 }
.gradient { left: 140px; top: 40px; width: 100px; height: 20px; background: linear-gradient(to right, #f00, #00f) }
.faint { left: 0; top: 120px; width: 40px; height: 40px; background: #000; opacity: 0.5 }
.turned { left: 60px; top: 130px; width: 80px; height: 20px; background: #0a0; transform: rotate(90deg) }
.clip { left: 160px; top: 120px; width: 40px; height: 40px; overflow: hidden }
.clip div { left: 0; top: 0; width: 100px; height: 100px; background: #f0f }
</style>
<img src=a.png style="left:0"><img src=b.jpg style="left:30px"><img src=c.gif style="left:60px">
<img src=d.webp style="left:90px"><img src=e.avif style="left:120px"><img src=f.svg style="left:150px">
<div class=round></div><div class=shadow></div><div class=gradient></div>
<div class=faint></div><div class=turned></div><div class=clip><div></div></div>
)");
  return avif.empty() ? "" : "e.avif";
}

TEST(HeadlessPicture, ImagesOfEveryFormatAndDecorationsAreDrawn)
{
  TempDir dir;
  bool have_avif = !write_page(dir.path()).empty();
  std::string out = draw_png(dir.path() + "/page.html", 300);
  ASSERT_FALSE(out.empty());

  expect_pixels(out, {
                         {"png image", 10, 10, 0xFF0000, 8},
                         {"jpeg image", 40, 10, 0x00FF00, 24},
                         {"gif image", 70, 10, 0x0000FF, 8},
                         {"webp image", 100, 10, 0xFFFF00, 8},
                         {"avif image", 130, 10, have_avif ? 0xFF00FFu : 0xFFFFFFu, 40},
                         {"svg image", 160, 10, 0x00FFFF, 8},
                         {"rounded box inside", 30, 70, 0x000000, 8},
                         {"rounded box corner outside the radius", 3, 43, 0xFFFFFF, 8},
                         {"box", 100, 60, 0x0000FF, 8},
                         {"shadow beyond the box", 125, 85, 0xFF0000, 8},
                         {"gradient start", 141, 50, 0xFF0000, 24},
                         {"gradient end", 238, 50, 0x0000FF, 24},
                         {"half opacity", 20, 140, 0x808080, 16},
                         {"rotated bar, below its unrotated band", 100, 170, 0x00AA00, 8},
                         {"rotated bar, outside its new band", 65, 140, 0xFFFFFF, 8},
                         {"overflow inside the clip", 180, 140, 0xFF00FF, 8},
                         {"overflow clipped", 220, 140, 0xFFFFFF, 8},
                     });
}

// The AVIF and SVG decoders' libraries are opened when the first such image comes,
// by their names in the system's library paths: libtool archives of those names in the
// current folder, naming another library, are not followed.
TEST(HeadlessPicture, LibrariesOpenedOnFirstUseAreNotTakenFromTheCurrentFolder)
{
  TempDir dir;
  bool have_avif = !write_page(dir.path()).empty();
  Dl_info zlib{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&zlibVersion), &zlib), 0);
  char *libdir = g_path_get_dirname(zlib.dli_fname);
  char *dlname = g_path_get_basename(zlib.dli_fname);
  std::string archive = std::string("dlname='") + dlname + "'\nlibdir='" + libdir + "'\n";
  g_free(libdir);
  g_free(dlname);
  for (const char *name : {"libavif.so.15.la", "librsvg-2.so.2.la"})
    write_file(dir.path() + "/" + name, archive);
  std::string out = dir.path() + "/page.png";
  ProgramResult run = run_program({"--headless", "--url=" + file_url(dir.path() + "/page.html"), "--dump=png:" + out,
                                   "--viewport=300", "--settle-ms=0", "--time-ms=0"},
                                  "1", dir.path().c_str(), headless_env());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err.find("lazy_library"), std::string::npos) << run.err;
  expect_pixels(out,
                {{"avif image", 130, 10, have_avif ? 0xFF00FFu : 0xFFFFFFu, 40}, {"svg image", 160, 10, 0x00FFFF, 8}});
}

// Images and posters drawn far smaller than their natural size are kept at the drawn
// size and still drawn whole: one 400 × 200 picture, red left and blue right, shown by
// an img and by three videos.
TEST(HeadlessPicture, ImagesAndPostersDrawnSmallShowTheWholePicture)
{
  TempDir dir;
  qb::test::Picture picture = qb::test::solid(400, 200, {255, 0, 0, 255});
  for (int y = 0; y < 200; ++y)
    for (int x = 200; x < 400; ++x)
      picture.at(x, y) = {0, 0, 255, 255};
  write_file(dir.path() + "/big.png", qb::test::encode_png(picture));
  write_file(dir.path() + "/page.html",
             "<!DOCTYPE html><style>body{margin:0} img,video{position:absolute;top:0}</style>"
             "<img src=big.png width=40 height=20 style='left:0'>"
             "<video poster=big.png width=40 height=20 style='left:50px'></video>"
             "<video poster=big.png width=40 height=20 style='left:100px'></video>"
             "<video poster=big.png width=40 height=20 style='left:150px'></video>");
  std::string out = draw_png(dir.path() + "/page.html", 300);
  ASSERT_FALSE(out.empty());
  expect_pixels(out, {
                         {"img, left half", 5, 10, 0xFF0000, 8},
                         {"img, right half", 35, 10, 0x0000FF, 8},
                         {"first poster, left half", 55, 10, 0xFF0000, 8},
                         {"first poster, right half", 85, 10, 0x0000FF, 8},
                         {"third poster, left half", 155, 10, 0xFF0000, 8},
                         {"third poster, right half", 185, 10, 0x0000FF, 8},
                     });
}

// The top layer: a modal dialog opened by the page's script comes out over its
// backdrop, above a box of the page with a high z-index, and an open popover above both.
TEST(HeadlessPicture, ModalDialogAndPopoverAreDrawnAboveThePage)
{
  TempDir dir;
  write_file(dir.path() + "/page.html", R"(<!DOCTYPE html>
<style>
body { margin: 0; height: 300px }
#cover { position: fixed; left: 0; top: 0; width: 300px; height: 200px; z-index: 100; background: #0f0 }
dialog, [popover] { top: 20px; left: 20px; right: auto; bottom: auto; width: 100px; height: 60px; margin: 0;
                    padding: 0; border: 0; background: #00f }
[popover] { left: 150px; background: #f00 }
</style>
<dialog id=d></dialog><div id=p popover></div><div id=cover></div>
<script>document.getElementById("d").showModal(); document.getElementById("p").showPopover()</script>
)");
  std::string out = draw_png(dir.path() + "/page.html", 300);
  ASSERT_FALSE(out.empty());
  expect_pixels(out, {
                         {"modal dialog", 60, 50, 0x0000FF, 8},
                         {"popover", 180, 50, 0xFF0000, 8},
                         {"page under the backdrop", 250, 150, 0x00E600, 8},
                         {"below the cover, under the backdrop", 250, 250, 0xE5E5E5, 8},
                     });
}

} // namespace
