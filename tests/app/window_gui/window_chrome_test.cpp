// The window's own parts in the real program: the files it ships beside itself and
// the keys of its address bar and toolbar.
#include "browser_session.h"
#include "test_site.h"

#include <gtest/gtest.h>

namespace {

// The licence text is found beside the program in the build tree, inside its sandbox.
TEST(WindowChrome, LicencePageShowsTheShippedText)
{
  BrowserSession browser({"about:license"});
  std::string window = browser.wait_for_title("Quillembrook Source License");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
