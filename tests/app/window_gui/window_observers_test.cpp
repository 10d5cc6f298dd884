// Observers in the browser window: scrolling the view with the End key brings a far
// element into view, its IntersectionObserver hears of it, and what the callback
// changes is drawn.
#include "browser_session.h"
#include "test_server.h"

#include "temp_home.h"

#include <gtest/gtest.h>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

constexpr const char kPage[] = R"(<title>far unseen</title><body style='margin:0'>
<div id=flag style='height:100px;background:#0000ff'></div><div style='height:3000px'></div><div id=far
style='height:400px'></div>
<script>
new IntersectionObserver(entries => {
  const seen = entries[entries.length - 1].isIntersecting;
  document.title = seen ? "far seen" : "far unseen " + scrollY;
  if (seen) document.getElementById("flag").setAttribute("style", "height:100px;background:#00ff00");
}).observe(document.getElementById("far"));
</script></body>)";

TEST(WindowObservers, ScrollingIntoViewIsObservedAndDrawn)
{
  auto site = std::make_unique<Server>([](const Request &) {
    Response response;
    response.header("Content-Type", "text/html; charset=utf-8");
    response.body = kPage;
    return response;
  });
  TempDir out;
  // The program stops after 60 shots: one a second leaves room for a slow (sanitizer) build
  // to reach the End key before they run out.
  BrowserSession browser({site->url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=1000"});
  std::string window = browser.wait_for_title("far unseen 0");
  ASSERT_FALSE(window.empty());
  // A click gives the page the keyboard focus; its End key scrolls the view to the end.
  browser.click(window, 200, kPageTop + 100);
  window = browser.key_until(window, "End", "far seen");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 200, 50, 0x00ff00); // the screenshots show the page from its top
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
