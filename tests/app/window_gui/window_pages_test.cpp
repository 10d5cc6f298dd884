// The browser window loading pages from a loopback server: the drawn page, links and
// history, the error page, the subresource gate, meta refresh, downloads, favicon and
// title, and the tab accelerators.
#include "browser_session.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

Response html(const std::string &body)
{
  Response response;
  response.header("Content-Type", "text/html; charset=utf-8");
  response.body = body;
  return response;
}

// A server of fixed pages by path; anything else is a 404.
class Site {
public:
  explicit Site(std::map<std::string, Response> pages, bool tls = false)
      : pages_(std::move(pages)), server_([this](const Request &request) { return answer(request); }, tls)
  {
  }
  std::string url(const std::string &path) const { return server_.url(path); }
  bool requested(const std::string &path) const
  {
    for (const Request &request : server_.requests())
      if (request.target == path)
        return true;
    return false;
  }

private:
  Response answer(const Request &request) const
  {
    auto it = pages_.find(request.target);
    if (it != pages_.end())
      return it->second;
    Response missing;
    missing.status = 404;
    return missing;
  }
  std::map<std::string, Response> pages_;
  Server server_;
};

// Roughly where the page starts inside the window, below the header bar and the
// toolbar; the links the tests click are tall enough not to depend on the theme.
constexpr int kPageTop = 80;

TEST(WindowPages, DrawsThePageAndFollowsLinksThroughHistory)
{
  Site site({{"/", html("<title>First page</title><body style='margin:0;background:#00ff00'>"
                        "<a href='/second' style='display:block;width:300px;height:200px;background:#ff0000'>"
                        "go</a></body>")},
             {"/second", html("<title>Second page</title><body style='margin:0;background:#0000ff'>two</body>")}});
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=150"});
  std::string window = browser.wait_for_title("First page");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 150, 150, 0xff0000) && pixel_is(png, 600, 100, 0x00ff00);
  })) << browser.output();

  browser.click(window, 150, kPageTop + 100);
  window = browser.wait_for_title("Second page");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "alt+Left", "First page");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "alt+Right", "Second page");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

TEST(WindowPages, UnreachableHostShowsTheErrorPage)
{
  // A port that was just free: nothing listens there.
  std::string url;
  {
    Site gone({});
    url = gone.url("/");
  }
  BrowserSession browser({url});
  std::string window = browser.wait_for_title("Error \xE2\x80\x94 Quillembrook");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// On an https page a style sheet over http (mixed content) and one from another
// origin that the page's policy does not allow are never fetched; the page's own is.
TEST(WindowPages, HttpsPageBlocksForeignStyleSheets)
{
  Site other({{"/red.css", [] {
                 Response r;
                 r.header("Content-Type", "text/css");
                 r.body = "body { background: #ff0000 !important }";
                 return r;
               }()}});
  Site foreign({{"/red.css", [] {
                   Response r;
                   r.header("Content-Type", "text/css");
                   r.body = "body { background: #ff0000 !important }";
                   return r;
                 }()}},
               true);
  Response page = html("<title>Secure page</title><link rel=stylesheet href=" + other.url("/red.css") +
                       "><link rel=stylesheet href=" + foreign.url("/red.css") +
                       "><link rel=stylesheet href=/own.css><body style='margin:0'>secure</body>");
  page.header("Content-Security-Policy", "style-src 'self'");
  Response own;
  own.header("Content-Type", "text/css");
  own.body = "body { background: #0000ff }";
  Site site({{"/", page}, {"/own.css", own}}, true);
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=150"},
                         {{"CURL_CA_BUNDLE", qb::test::test_certificate().cert_path}});
  std::string window = browser.wait_for_title("Secure page");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot",
                                          [](const std::string &png) { return pixel_is(png, 600, 5, 0x0000ff); }))
      << browser.output();
  EXPECT_TRUE(site.requested("/own.css"));
  EXPECT_FALSE(other.requested("/red.css"));
  EXPECT_FALSE(foreign.requested("/red.css"));
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

TEST(WindowPages, MetaRefreshLoadsItsTarget)
{
  Site site({{"/", html("<head><title>Waiting</title><meta http-equiv=REFRESH content=\"0; URL='/next'\"></head>")},
             {"/next", html("<title>Refreshed</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Refreshed");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A download offered under a name that climbs out of the folder lands in Downloads
// under a safe name; the page that started it stays, and Back still leads home.
TEST(WindowPages, DownloadLandsInDownloadsWithASafeName)
{
  Response file;
  file.header("Content-Type", "text/plain");
  file.header("Content-Disposition", "attachment; filename=\"../../evil.txt\"");
  file.body = "payload";
  Site site({{"/", html("<title>Home</title><a href=/page style='display:block;height:200px'>page</a>")},
             {"/page", html("<title>Files</title><a href=/file style='display:block;height:200px'>file</a>")},
             {"/file", file}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Home");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 100);
  window = browser.wait_for_title("Files");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 100);
  std::string dialog = browser.wait_for_title("Save file");
  ASSERT_FALSE(dialog.empty());
  browser.key(dialog, "Return");
  std::string saved = browser.home() + "/Downloads/_.._evil.txt";
  for (int i = 0; i < 500 && read_file(saved).empty(); i++)
    g_usleep(20000);
  EXPECT_EQ(read_file(saved), "payload") << browser.output();
  window = browser.wait_for_title("Files");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "alt+Left", "Home");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

TEST(WindowPages, TitleAndFavicon)
{
  Response icon;
  icon.header("Content-Type", "image/svg+xml");
  icon.body = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' "
              "fill='#f00'/></svg>";
  Site site({{"/", html("<head><link rel='shortcut icon' href=/icon.svg><title>\n  Spaced \t  title </title>"
                        "</head>")},
             {"/icon.svg", icon}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Spaced title \xE2\x80\x94 Quillembrook");
  ASSERT_FALSE(window.empty());
  for (int i = 0; i < 500 && !site.requested("/icon.svg"); i++)
    g_usleep(20000);
  EXPECT_TRUE(site.requested("/icon.svg"));
  EXPECT_FALSE(site.requested("/favicon.ico"));
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// New tab, close tab and reopen through the accelerators; closing a background tab
// leaves the active one active.
TEST(WindowPages, TabAccelerators)
{
  Site site({{"/a", html("<title>Page A</title>")}, {"/b", html("<title>Page B</title>")}});
  BrowserSession browser({site.url("/a")}, {{"QB_HOME_URL", site.url("/b")}});
  std::string window = browser.wait_for_title("Page A");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "ctrl+t", "Page B");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "ctrl+Page_Up", "Page A");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "ctrl+w", "Page B");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "ctrl+shift+t", "Page A");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "ctrl+1", "Page B");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
