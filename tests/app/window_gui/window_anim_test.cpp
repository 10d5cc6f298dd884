// An animated page animates in the window: the tab's frame clock moves it on, and
// screenshots taken at different times show it in different states.
#include "browser_session.h"
#include "test_server.h"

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

} // namespace
