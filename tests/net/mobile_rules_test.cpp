// Mobile-site rules: forced hosts and navigation rewrites.
#include "qb_mobile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string rewrite(const char *url)
{
  char *out = qb_mobile_rewrite_url(url);
  std::string text = out ? out : "(none)";
  g_free(out);
  return text;
}

TEST(MobileRules, RewritesDesktopHostsOfTheThreeFamilies)
{
  const struct {
    const char *url;
    const char *expected;
  } cases[] = {
      {"https://www.facebook.com/groups/x?ref=1#top", "https://m.facebook.com/groups/x?ref=1#top"},
      {"http://FACEBOOK.com", "http://m.facebook.com/"},
      {"https://user:secret@web.facebook.com:8443/p", "https://user:secret@m.facebook.com:8443/p"},
      {"https://user@mobile.facebook.com/", "https://user@m.facebook.com/"},
      {"https://m.facebook.com/home", "(none)"},
      {"https://www.youtube.com/watch?v=abc", "https://m.youtube.com/watch?v=abc"},
      {"https://music.youtube.com/", "https://m.youtube.com/"},
      {"https://m.youtube.com/watch?v=abc", "(none)"},
      {"https://youtu.be/abc", "(none)"},
      {"https://www.reddit.com/r/x/", "https://old.reddit.com/r/x/"},
      {"https://new.reddit.com/", "https://old.reddit.com/"},
      {"https://m.reddit.com/", "https://old.reddit.com/"},
      {"https://old.reddit.com/r/x/", "(none)"},
      {"https://notfacebook.com/", "(none)"},
      {"https://www.facebook.com.evil.test/", "(none)"},
      {"https://example.com/", "(none)"},
      {"not a url", "(none)"},
      {nullptr, "(none)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(rewrite(c.url), c.expected) << (c.url ? c.url : "NULL");
}

TEST(MobileRules, ForcesTheMobileUserAgentOnListedHosts)
{
  const struct {
    const char *host;
    int expected;
  } cases[] = {
      {"m.facebook.com", 1},
      {"WWW.Facebook.com", 1},
      {"youtube.com", 1},
      {"music.youtube.com", 1},
      {"youtu.be", 1},
      {"www.youtube-nocookie.com", 1},
      {"rr3---sn-a.googlevideo.com", 1},
      {"i.ytimg.com", 1},
      {"yt3.ggpht.com", 1},
      {"i.YTIMG.com", 0},
      {"ytimg.com", 0},
      {"reddit.com", 0},
      {"old.reddit.com", 0},
      {"myyoutube.com", 0},
      {nullptr, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(qb_mobile_force_host(c.host), c.expected) << (c.host ? c.host : "NULL");
  EXPECT_STREQ(qb_mobile_user_agent(),
               "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
               "Version/17.5 Mobile/15E148 Safari/604.1");
}

} // namespace
