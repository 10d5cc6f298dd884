// An animated page animates in the window: the tab's frame clock moves it on, and
// screenshots taken at different times show it in different states; a tab in the
// background runs no frames. A web font that arrives after the page is drawn lays the
// tab out again in that font.
#include "browser_session.h"
#include "test_server.h"
#include "test_site.h"

#include <gtest/gtest.h>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

TEST(WindowAnim, AnimatedPageChangesBetweenScreenshots)
{
  Server site([](const Request &) {
    Response page;
    page.header("Content-Type", "text/html; charset=utf-8");
    page.body = "<title>Animated</title><style>body { margin: 0 }"
                "#box { width: 100px; height: 100px; animation: flip 600ms linear infinite }"
                "@keyframes flip { 0%, 49% { background-color: #ff0000 } 51%, 100% { background-color: #0000ff } }"
                "</style><div id=box></div>";
    return page;
  });
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=110"});
  std::string window = browser.wait_for_title("Animated");
  ASSERT_FALSE(window.empty());
  for (uint32_t colour : {0xff0000u, 0x0000ffu})
    EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [colour](const std::string &png) {
      return pixel_is(png, 50, 50, colour);
    })) << std::hex << colour << "\n" << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A page's animation frames stop while another tab is shown (they would burn the
// processor for a page no one sees) and go on when it is shown again.
TEST(WindowAnim, BackgroundTabRunsNoFrames)
{
  Site site({{"/", html("<title>Frames</title><script>var last = 0, longest = 0, frames = 0;"
                        "function frame() { var now = Date.now(); if (last) longest = Math.max(longest, now - last);"
                        "  last = now; frames++; document.title = longest >= 1500 ? 'Frames paused and going again'"
                        "  : frames > 5 ? 'Frames running' : 'Frames'; requestAnimationFrame(frame) }"
                        "requestAnimationFrame(frame)</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Frames running");
  ASSERT_FALSE(window.empty());
  browser.key(window, "ctrl+t");
  ASSERT_TRUE(eventually([&] {
    return browser.xdotool({"getwindowname", window}).find("Frames") == std::string::npos;
  })) << browser.output();
  g_usleep(2000000);
  window = browser.key_until(window, "ctrl+Page_Up", "Frames paused and going again");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

TEST(WindowAnim, WebFontArrivalRedrawsTheText)
{
  Server site([](const Request &request) {
    Response r;
    if (request.target == "/blocky.woff2") {
      r.body = read_file(std::string(QB_TEST_SOURCE_DIR) + "/fonts/blocky.woff2");
      return r;
    }
    r.header("Content-Type", "text/html; charset=utf-8");
    r.body = "<title>Font</title><style>@font-face { font-family: Blocky; src: url(/blocky.woff2) }"
             "body { margin: 0; background: #fff } p { font: 40px Blocky, serif; margin: 0; color: #000 }"
             "</style><p>IIIII</p>";
    return r;
  });
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=110"});
  std::string window = browser.wait_for_title("Font");
  ASSERT_FALSE(window.empty());
  // The fixture's glyphs are solid boxes 20 px wide every 24 px: the middle of the
  // first letter is dark only in the web font.
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 12, 20, 0x000000) && pixel_is(png, 46, 20, 0xffffff);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
