// Web storage between the tabs of the window: a page of an origin hears the change
// another tab's page of the origin makes to localStorage as a "storage" event, and
// reads the new item at once.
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

} // namespace
