// Web storage between the tabs of the window: a page of an origin hears the change
// another tab's page of the origin makes to localStorage as a "storage" event, and
// reads the new item at once; sessionStorage lasts as long as its tab, through the
// tab's documents, each origin's items its own.
#include "browser_session.h"
#include "test_site.h"

#include <gtest/gtest.h>

namespace {

using qb::test::Request;

TEST(WindowStorage, AnotherTabsChangeArrivesAsAStorageEvent)
{
  Site site({
      {"/listen", html("<script>addEventListener('storage', e => fetch('/heard?' + e.key + '=' + e.newValue +"
                       " '&read=' + localStorage.getItem('k') + '&from=' + new URL(e.url).pathname));"
                       " document.title = 'Listener'</script>")},
      {"/write", html("<script>localStorage.setItem('k', 'v' + Date.now()); document.title = 'Writer'</script>")},
      {"/heard", html("<p>ok</p>")},
  });
  BrowserSession browser({site.url("/listen")}, {{"QB_HOME_URL", site.url("/write")}});
  std::string window = browser.wait_for_title("Listener");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "ctrl+t", "Writer");
  ASSERT_FALSE(window.empty()) << browser.output();
  std::optional<Request> heard = site.wait_for("/heard?k=v");
  ASSERT_TRUE(heard) << browser.output();
  // The listener read the same value the event carried, from the writer's page.
  std::string query = heard->target.substr(heard->target.find('?') + 1);
  std::string value = query.substr(2, query.find('&') - 2);
  EXPECT_EQ(query, "k=" + value + "&read=" + value + "&from=/write") << query;
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Each document of a tab has a script host of its own: the tab hands the items on. The
// other origin's page links back to the address in its query.
TEST(WindowStorage, SessionStorageLastsThroughTheTabsPages)
{
  const std::string link = "<a id=go style='display:block;height:300px'>go</a><script>const go = document.getElementById('go');";
  Site other({{"/b", html(link + "go.href = new URLSearchParams(location.search).get('back');"
                                 "document.title = 'b n=' + sessionStorage.n; sessionStorage.n = 'b'</script>")}});
  Site site({{"/a", html(link + "go.href = '" + other.url("/b") + "?back=' + encodeURIComponent(location.href);"
                                "const n = sessionStorage.n = Number(sessionStorage.n || 0) + 1;"
                                "document.title = 'a n=' + n</script>")}});
  BrowserSession browser({site.url("/a")}, {{"QB_HOME_URL", site.url("/a")}});
  std::string window = browser.wait_for_title("a n=1");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 100);
  ASSERT_FALSE(browser.wait_for_title("b n=undefined").empty()) << browser.output();
  browser.click(window, 100, kPageTop + 100);
  ASSERT_FALSE(browser.wait_for_title("a n=2").empty()) << browser.output();
  // A new tab starts a session of its own.
  window = browser.key_until(window, "ctrl+t", "a n=1");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
