// A page's life in the window under a person's hands: a list left open while its page
// navigates goes with the page; a link whose listener reads layout is still followed;
// a script's change reaches the screen with the next frame (the time from the click to
// the screen is measured on the X server's own pixels and reported); images take
// clicks and offer their menu entries; zoom keeps the page and scales its lengths.
#include "browser_session.h"
#include "media_fixtures.h"
#include "test_site.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using qb::test::Response;
using Clock = std::chrono::steady_clock;

// The colour (0xRRGGBB) of a pixel of a window as the X server holds it: what is on
// the screen, not what the browser would paint if asked.
class ScreenPixels {
public:
  ScreenPixels() : display_(XOpenDisplay(test_display().c_str())) {}
  ~ScreenPixels()
  {
    if (display_)
      XCloseDisplay(display_);
  }
  ScreenPixels(const ScreenPixels &) = delete;
  ScreenPixels &operator=(const ScreenPixels &) = delete;

  // -1 when the pixel cannot be read.
  long at(const std::string &window, int x, int y)
  {
    if (!display_ || window.empty())
      return -1;
    XImage *image = XGetImage(display_, std::stoul(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
      return -1;
    long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
  }

private:
  Display *display_;
};

bool near_colour(long pixel, uint32_t rgb)
{
  if (pixel < 0)
    return false;
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((pixel >> shift) & 0xff) - static_cast<int>((rgb >> shift) & 0xff)) > 8)
      return false;
  return true;
}

// Polls a pixel of the window until it has the colour; the time that took, or a
// negative time after `patience`.
double ms_until_colour(ScreenPixels &screen, const std::string &window, int x, int y, uint32_t rgb,
                       Clock::time_point from, std::chrono::milliseconds patience = std::chrono::seconds(10))
{
  while (Clock::now() - from < patience) {
    if (near_colour(screen.at(window, x, y), rgb))
      return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

class PageLife : public ::testing::Test {};

// The option list of a select is open when the page moves on by itself: the new page
// closes it, and the keys that would have chosen one of its options reach
// nothing of the old page (choosing one used to touch the freed document).
TEST_F(PageLife, SelectListOpenWhileThePageNavigatesGoesWithThePage)
{
  Site site({{"/", html("<title>Select ready</title><meta http-equiv=refresh content='3;url=/next'>"
                        "<body style='margin:0'><select id=s style='font-size:40px'>"
                        "<option>One<option>Two<option>Three</select></body>")},
             {"/next", html("<title>Next page</title><body style='margin:0'><select style='font-size:40px'>"
                            "<option>Four<option>Five</select></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Select ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 40, kPageTop + 20);
  window = browser.wait_for_title("Next page");
  ASSERT_FALSE(window.empty()) << browser.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Had the old list stayed, these would choose its second option.
  browser.xdotool({"key", "--delay", "50", "Down", "Return"});
  browser.click(window, 600, kPageTop + 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(browser.wait_for_title("Next page").empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A link in text whose click listener changes the page and reads its layout (so the
// box tree the click found is laid out again under it) is followed all the same; so
// is a block link whose listener does the same.
TEST_F(PageLife, LinkWhoseListenerReadsLayoutIsFollowed)
{
  const std::string reads_layout = "function () { var d = document.createElement('div');"
                                   "  d.textContent = 'more'; document.body.insertBefore(d, document.body.firstChild);"
                                   "  window.seen = d.offsetHeight + document.body.offsetHeight }";
  Site site({{"/", html("<title>Layout links</title><body style='margin:0'>"
                        "<p style='margin:0;font-size:60px'><a id=t href=/text>text link</a></p><script>"
                        "document.getElementById('t').addEventListener('click', " + reads_layout + ");"
                        "document.title = 'Layout links ready'</script></body>")},
             {"/text", html("<title>Text link followed</title><body style='margin:0'>"
                            "<a id=b href=/block style='display:block;height:200px'>block</a><script>"
                            "document.getElementById('b').addEventListener('click', " + reads_layout + ");"
                            "document.title = 'Block ready'</script></body>")},
             {"/block", html("<title>Block link followed</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Layout links ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 60, kPageTop + 35);
  window = browser.wait_for_title("Block ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 150);
  window = browser.wait_for_title("Block link followed");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The page a link leads to may arrive while a listener of the button's release still
// runs (a long script keeps the window's main loop going): the release's second event
// is not sent to the element of the page that is gone.
TEST_F(PageLife, ReleaseDuringTheLinksLoadGoesNowhere)
{
  Site site({{"/", html("<title>Slow release</title><body style='margin:0'>"
                        "<a href=/next style='display:block;height:200px'>next</a><script>"
                        "addEventListener('pointerup', () => { const end = Date.now() + 1500;"
                        "  while (Date.now() < end) {} });"
                        "document.title = 'Slow release ready'</script></body>")},
             {"/next", html("<title>Next page</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Slow release ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 100);
  window = browser.wait_for_title("Next page");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A click whose listener changes a text is on the screen with the next frame, not
// after a delay: the X server's pixels show it, and the time from the click is
// reported. The bound is generous for a loaded machine; a change held back by a
// timer of seconds fails it.
TEST_F(PageLife, ScriptChangeIsOnScreenWithTheNextFrame)
{
  Site site({{"/", html("<title>Change page</title><body style='margin:0'>"
                        "<button id=b style='display:block;width:300px;height:100px'>change</button>"
                        "<div id=out style='background:#0000ff;font-size:100px;line-height:1;width:600px'></div>"
                        "<script>var clicks = 0; document.getElementById('b').addEventListener('click', function () {"
                        "  document.getElementById('out').textContent = '.' + (++clicks) });"
                        "document.title = 'Change ready'</script></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Change ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  ScreenPixels screen;
  // The empty block has no height: below the button the page is white.
  ASSERT_GE(ms_until_colour(screen, window, 500, kPageTop + 150, 0xffffff, Clock::now()), 0) << browser.output();
  browser.xdotool({"mousemove", "--window", window, "100", std::to_string(kPageTop + 50)});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto clicked = Clock::now();
  browser.xdotool({"click", "1"});
  double ms = ms_until_colour(screen, window, 500, kPageTop + 150, 0x0000ff, clicked);
  ASSERT_GE(ms, 0) << "the change never reached the screen (pixel " << std::hex
                   << screen.at(window, 500, kPageTop + 150) << "): " << browser.output();
  printf("click to screen: %.0f ms\n", ms);
  RecordProperty("click_to_screen_ms", static_cast<int>(ms));
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// An image is under the pointer like any element: one inside a link follows the
// link, and the context menu on an image offers its entries ("Open Image" first). An
// image opened as the tab's page is shown, titled by its name and size.
TEST_F(PageLife, ImagesTakeClicksAndOfferTheirMenu)
{
  Response png;
  png.header("Content-Type", "image/png");
  png.body = blue_png(40, 20);
  Site site({{"/", html("<title>Image link</title><body style='margin:0'><a href=/next>"
                        "<img src=/linked.png width=300 height=150></a></body>")},
             {"/next", html("<title>Image page</title><body style='margin:0'><p style='margin:0'>"
                            "<img src=/solo.png width=300 height=150> beside</p></body>")},
             {"/linked.png", png},
             {"/solo.png", png}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Image link");
  ASSERT_FALSE(window.empty()) << browser.output();
  ASSERT_TRUE(site.wait_for("/linked.png")) << browser.output();
  browser.click(window, 150, kPageTop + 75);
  window = browser.wait_for_title("Image page");
  ASSERT_FALSE(window.empty()) << browser.output();
  ASSERT_TRUE(site.wait_for("/solo.png")) << browser.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  browser.xdotool({"mousemove", "--window", window, "150", std::to_string(kPageTop + 75), "click", "3"});
  browser.xdotool({"key", "--delay", "100", "Down", "Return"});
  // "Open Image" loads the image itself as the tab's page: asked for a second time.
  bool opened = false;
  for (int i = 0; i < 200 && !opened; i++) {
    opened = site.count("/solo.png") >= 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(opened) << browser.output();
  window = browser.wait_for_title("solo.png .40\u00d720.");
  ASSERT_FALSE(window.empty()) << browser.output();
  std::string shot = browser.home() + "/image.png";
  EXPECT_TRUE(eventually([&] { return capture_window(window, shot) && pixel_is(shot, 20, kPageTop + 10, 0x0000ff); }))
      << "the image is not drawn";
  EXPECT_EQ(site.count("/solo.png"), 2u) << "the image page fetched its image again";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Zoom keeps the page: the text typed into its field and its script's state stay (a
// click after the zoom counts on from the one before), a box sized in px grows with
// the zoom (two steps: 200 px become 242 px), and the page's scroll positions are in
// the units of its geometry (scrolled to an element's offsetTop, the element is at the
// top).
TEST_F(PageLife, ZoomKeepsThePageAndScalesItsLengths)
{
  Site site({{"/", html("<title>Zoom page</title><body style='margin:0'>"
                        "<input id=q style='display:block;width:300px;height:40px;margin:0;border:0;padding:0'>"
                        "<button id=b style='display:block;width:300px;height:60px;margin:0'>count</button>"
                        "<div style='width:200px;height:100px;background:#ff0000'></div>"
                        "<div style='height:1500px'></div><div id=t style='height:3000px;margin:0'>"
                        "<div style='height:40px;background:#0000ff'></div></div><script>"
                        "var clicks = 0, t = document.getElementById('t');"
                        "document.getElementById('b').addEventListener('click', function () {"
                        "  var text = 'count ' + (++clicks) + ' ' + document.getElementById('q').value;"
                        "  scrollTo(0, t.offsetTop);"
                        "  setTimeout(function () {"
                        "    document.title = text + ' top ' + Math.round(t.getBoundingClientRect().top);"
                        "    if (clicks == 1) scrollTo(0, 0);"
                        "  }, 300) });"
                        "document.title = 'Zoom ready'</script></body>")}});
  TempDir out;
  // The program stops after 60 shots: one a second lasts a slow (sanitizer) build's run.
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=1000"});
  std::string window = browser.wait_for_title("Zoom ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 20);
  browser.xdotool({"type", "--delay", "20", "abc"});
  browser.click(window, 100, kPageTop + 70);
  window = browser.wait_for_title("count 1 abc top 0");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 100, 150, 0xff0000) && pixel_is(png, 220, 180, 0xffffff);
  })) << browser.output();
  browser.click(window, 700, kPageTop + 400); // off the field: the keys zoom
  browser.key(window, "ctrl+plus");
  browser.key(window, "ctrl+plus");
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 220, 180, 0xff0000) && pixel_is(png, 250, 180, 0xffffff);
  })) << "the px box grew with the zoom: " << browser.output();
  browser.click(window, 100, kPageTop + 70);
  window = browser.wait_for_title("count 2 abc top 0");
  ASSERT_FALSE(window.empty()) << browser.output();
  // The view itself shows the element's top (the blue band) at its top, once drawn.
  const std::string view = out.path() + "/view.png";
  bool shown = false;
  for (int i = 0; i < 100 && !shown; i++) {
    shown = capture_window(window, view) && pixel_is(view, 100, kPageTop + 10, 0x0000ff);
    if (!shown)
      g_usleep(100000);
  }
  EXPECT_TRUE(shown) << "the view is not where the page scrolled to";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
