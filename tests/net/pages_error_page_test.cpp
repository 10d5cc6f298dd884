// The error page: choice of explanation, detail line, actions and escaping.
#include "qb_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string page(const char *url, long status, const char *error, const char *back = nullptr)
{
  char *html = qb_build_error_page_with_back(url, status, error, back);
  std::string result = html;
  g_free(html);
  return result;
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

TEST(ErrorPage, ChoosesExplanationByErrorTextThenStatus)
{
  struct Case {
    long status;
    const char *error;
    const char *heading;
  } cases[] = {
      {404, "Could not resolve host: nowhere.test", "Server address not found"},
      {0, "Failed to connect to 127.0.0.1 port 1: Connection refused", "Server refused the connection"},
      {0, "Operation timed out after 30000 ms; SSL handshake", "The connection timed out"},
      {0, "SSL certificate problem: self-signed certificate", "Secure connection failed"},
      {0, "Protocol \"gopher\" not supported", "That address looks malformed"},
      {0, "Recv failure: Connection reset by peer", "Can't reach the network"},
      {401, nullptr, "Authentication required"},
      {403, "", "Access denied"},
      {404, nullptr, "Page not found"},
      {410, nullptr, "This page is gone"},
      {429, nullptr, "Too many requests"},
      {500, nullptr, "Server error"},
      {502, nullptr, "Bad gateway"},
      {503, nullptr, "Service unavailable"},
      {504, nullptr, "Gateway timeout"},
      {599, nullptr, "Server error"},
      {418, nullptr, "Request rejected"},
      {400, nullptr, "Request rejected"},
      {302, nullptr, "Couldn't load page"},
      {0, nullptr, "Couldn't load page"},
      {-1, nullptr, "Couldn't load page"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    std::string html = page("https://example.test/", c.status, c.error);
    std::string heading = c.heading; // "'" is not among the escaped characters
    EXPECT_TRUE(has(html, "<h1>" + heading + "</h1>"));
    EXPECT_TRUE(has(html, "<title>" + heading + " — Quillembrook</title>"));
  }
}

TEST(ErrorPage, DetailLine)
{
  EXPECT_TRUE(has(page("https://a.test/", 500, "Timeout <x>"), "<p class=\"detail\">Technical detail: Timeout &lt;x&gt;</p>"));
  EXPECT_TRUE(has(page("https://a.test/", 503, nullptr), "<p class=\"detail\">HTTP status: 503</p>"));
  EXPECT_FALSE(has(page("https://a.test/", 0, nullptr), "class=\"detail\""));
}

TEST(ErrorPage, UrlIsEscapedAndTryAgainOnlyForRealUrls)
{
  std::string html = page("https://a.test/<script>alert(1)</script>", 404, nullptr);
  EXPECT_FALSE(has(html, "<script>"));
  EXPECT_TRUE(has(html, "<p class=\"url\">https://a.test/&lt;script&gt;alert(1)&lt;/script&gt;</p>"));
  EXPECT_TRUE(has(html, "<a class=\"btn primary\" href=\"https://a.test/&lt;script&gt;alert(1)&lt;/script&gt;\">Try again</a>"));

  EXPECT_FALSE(has(page("about:nothing", 404, nullptr), "Try again"));
  std::string no_url = page(nullptr, 0, "boom");
  EXPECT_TRUE(has(no_url, "<p class=\"url\">(no URL)</p>"));
  EXPECT_FALSE(has(no_url, "Try again"));
  EXPECT_TRUE(has(no_url, "<a class=\"btn secondary\" href=\"about:start\">Start page</a>"));
}

TEST(ErrorPage, GoBackIsAPlainLinkWithoutScript)
{
  std::string html = page("https://a.test/x", 404, nullptr, "https://b.test/prev?a=1&b=2");
  EXPECT_TRUE(has(html, "<a class=\"btn secondary\" href=\"https://b.test/prev?a=1&amp;b=2\">Go back</a>"));
  EXPECT_FALSE(has(html, "onclick"));
  EXPECT_FALSE(has(html, "<script"));
  char *plain = qb_build_error_page("https://a.test/x", 404, nullptr);
  EXPECT_FALSE(has(plain, "Go back")); // no earlier page to return to
  EXPECT_TRUE(g_str_has_suffix(plain, "</div></div></body></html>"));
  g_free(plain);
}

TEST(ErrorPage, NeverShowsUserInfo)
{
  std::string html = page("https://user:s3cret@a.test/x", 401, nullptr, "http://me:pw%40x@b.test/");
  EXPECT_FALSE(has(html, "s3cret"));
  EXPECT_FALSE(has(html, "pw%40x"));
  EXPECT_TRUE(has(html, "<p class=\"url\">https://a.test/x</p>"));
  EXPECT_TRUE(has(html, "href=\"http://b.test/\">Go back</a>"));

  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"https://u:p@h.test:8080/a@b?c@d#e@f", "https://h.test:8080/a@b?c@d#e@f"},
      {"https://u:p@x@h.test/", "https://h.test/"},
      {"https://h.test/", "https://h.test/"},
      {"mailto:a@b.test", "mailto:a@b.test"},
      {nullptr, ""},
  };
  for (const Case &c : cases) {
    char *out = qb_net_url_without_userinfo(c.in);
    EXPECT_STREQ(out, c.out);
    g_free(out);
  }
}

} // namespace
