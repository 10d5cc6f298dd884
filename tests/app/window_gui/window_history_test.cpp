// The tab's history and the page's own entries in the real window: Back and Forward
// between entries that pushState made move within the page (no load) and hand the
// entry's state to "popstate" and the view to where it was on the entry; a page's
// location.replace takes its entry's place; a page loaded again by Back or Reload is
// shown where it was left; a page pushing entries without end keeps the newest.
#include "browser_session.h"
#include "test_site.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowHistory, BackAndForwardAfterPushStateFirePopstateWithoutALoad)
{
  Site site({{"/", html("<title>start</title><body><script>"
                        "addEventListener('popstate', e => {"
                        "  document.title = 'pop ' + (e.state && e.state.n ? 'n' + e.state.n : e.state) + ' ' +"
                        "    location.pathname; });"
                        "history.pushState(1, '', '/one'); history.pushState({n: 2}, '', '/two');"
                        "document.title = 'pushed';</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("pushed");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "alt+Left", "pop 1 /one");
  ASSERT_FALSE(window.empty()) << browser.output();
  window = browser.key_until(window, "alt+Left", "pop null /");
  ASSERT_FALSE(window.empty()) << browser.output();
  window = browser.key_until(window, "alt+Right", "pop 1 /one");
  ASSERT_FALSE(window.empty()) << browser.output();
  window = browser.key_until(window, "alt+Right", "pop n2 /two");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(site.count("/"), 1u) << "the page was loaded again";
  EXPECT_FALSE(site.requested("/one"));
  EXPECT_FALSE(site.requested("/two"));
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Back from a link to a fragment of the page puts the view where it was when the link
// was followed, and Forward where it was left below the fragment; neither loads the page.
TEST(WindowHistory, BackAndForwardWithinThePageReturnToWhereTheViewWas)
{
  Site site({{"/", html("<title>y -</title><body style='margin:0'>"
                        "<a href='#end' style='position:fixed;top:0;left:0;width:300px;height:60px'>to the end</a>"
                        "<div onclick='scrollTo(0, 4321)' style='position:fixed;top:0;left:400px;width:300px;"
                        "height:60px'>further</div>"
                        "<div style='height:4000px'></div><div id=end style='height:100px'></div>"
                        "<div style='height:3000px'></div><script>"
                        "setTimeout(() => scrollTo(0, 1234), 300);"
                        "setInterval(() => { document.title = 'y ' + Math.round(scrollY) }, 100)</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("y 1234");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 30);
  ASSERT_FALSE(browser.wait_for_title("y 4000").empty()) << browser.output();
  browser.click(window, 500, kPageTop + 30);
  ASSERT_FALSE(browser.wait_for_title("y 4321").empty()) << browser.output();
  window = browser.key_until(window, "alt+Left", "y 1234");
  ASSERT_FALSE(window.empty()) << browser.output();
  window = browser.key_until(window, "alt+Right", "y 4321");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(site.count("/"), 1u) << "the page was loaded again";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A page left by a link is found where it was left when Back loads it again, and when
// it is reloaded; a link to it shows it from the top. The page's title counts its loads.
TEST(WindowHistory, BackAndReloadShowTheLoadedPageWhereItWasLeft)
{
  const char *fixed = "position:fixed;top:0;width:300px;height:60px";
  Site site({{"/long", html(std::string("<title>y -</title><body style='margin:0'>") +
                            "<a href='/other' style='" + fixed + ";left:0'>other</a>"
                            "<div onclick='scrollTo(0, 2345)' style='" + fixed + ";left:400px'>down</div>"
                            "<div style='height:6000px'></div><script>"
                            "const load = sessionStorage.loads = Number(sessionStorage.loads || 0) + 1;"
                            "setInterval(() => { document.title = `y ${Math.round(scrollY)} load ${load}` }, 100)"
                            "</script>")},
             {"/other", html("<title>other-page</title><a href='/long'>back to the long page</a>")}});
  BrowserSession browser({site.url("/long")});
  std::string window = browser.wait_for_title("y 0 load 1");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 500, kPageTop + 30);
  ASSERT_FALSE(browser.wait_for_title("y 2345 load 1").empty()) << browser.output();
  browser.click(window, 100, kPageTop + 30);
  ASSERT_FALSE(browser.wait_for_title("other-page").empty()) << browser.output();
  window = browser.key_until(window, "alt+Left", "y 2345 load 2");
  ASSERT_FALSE(window.empty()) << browser.output();
  window = browser.key_until(window, "ctrl+r", "y 2345 load 3");
  ASSERT_FALSE(window.empty()) << browser.output();

  browser.click(window, 100, kPageTop + 30);
  ASSERT_FALSE(browser.wait_for_title("other-page").empty()) << browser.output();
  browser.click(window, 40, kPageTop + 16);
  ASSERT_FALSE(browser.wait_for_title("y 0 load 4").empty()) << browser.output();
  g_usleep(600 * 1000);
  EXPECT_FALSE(browser.wait_for_title("y 0 load 4").empty()) << "a new visit did not stay at the page's top";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A page that pushes entries in a loop keeps the newest QB_HISTORY_MAX_ENTRIES (50) in
// the tab and in the page: Back goes as far as the oldest kept, and from there Forward
// goes to the next one.
TEST(WindowHistory, PushedEntriesPastTheCapDropTheOldest)
{
  Site site({{"/", html("<title>start</title><body><script>"
                        "addEventListener('popstate', e => { document.title = 'pop ' + e.state; });"
                        "const pad = 'x'.repeat(4096);"
                        "for (let i = 1; i <= 20000; i++) history.pushState(i, '', '/p' + i + '?' + pad);"
                        "document.title = 'pushed ' + history.state;</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("pushed 20000");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.key(window, "alt+Left");
  browser.xdotool({"key", "--repeat", "60", "--delay", "15", "alt+Left"});
  EXPECT_FALSE(browser.wait_for_title("pop 19951").empty()) << browser.output();
  window = browser.key_until(window, "alt+Right", "pop 19952");
  ASSERT_FALSE(window.empty()) << "Back went past the oldest entry kept" << browser.output();
  EXPECT_EQ(site.count("/"), 1u);
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

TEST(WindowHistory, LocationReplaceTakesTheEntrysPlace)
{
  // The first page moves on once; back on it, its fragment keeps it there.
  Site site({{"/first", html("<title>origin-page</title><script>if (!location.hash) {"
                             "  history.replaceState(null, '', '#went'); location.href = '/a' }</script>")},
             {"/a", html("<title>middle-page</title><script>location.replace('/b')</script>")},
             {"/b", html("<title>final-page</title>")}});
  BrowserSession browser({site.url("/first")});
  std::string window = browser.wait_for_title("final-page");
  ASSERT_FALSE(window.empty()) << browser.output();
  window = browser.key_until(window, "alt+Left", "origin-page");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(site.count("/a"), 1u) << "Back went to the replaced entry" << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
