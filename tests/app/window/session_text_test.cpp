// Which lines of a session file come back as tabs.
#include "window/features/window_features.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionText, OnlyWebAndFileUrlsAreRestoredInOrder)
{
  // Each line left out fails in its own way: blank, another scheme, an upper-case scheme, or
  // "http:/" with one slash short. The kept lines lose their outer spaces and the \r of a \r\n
  // ending.
  const char *text = "  http://a.example/one \n\nabout:blank\nhttps://b.example/\r\njavascript:alert(1)\n"
                     "HTTP://upper.example/\nfile:///tmp/page.html\nhttp:/\ndata:text/html,x\n";
  EXPECT_EQ(qb_session_urls(text),
            (std::vector<std::string>{"http://a.example/one", "https://b.example/", "file:///tmp/page.html"}));
  EXPECT_TRUE(qb_session_urls("").empty());
  EXPECT_TRUE(qb_session_urls(nullptr).empty());
}

} // namespace
