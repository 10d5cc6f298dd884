// The browser window loading pages from a loopback server: the drawn page, links and
// history, links inside frames, the error page, the subresource gate, meta refresh,
// downloads, favicon and title, and the tab accelerators.
#include "browser_session.h"
#include "test_site.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <map>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

TEST(WindowPages, DrawsThePageAndFollowsLinksThroughHistory)
{
  Site site({{"/", html("<title>First page</title><body style='margin:0;background:#00ff00'>"
                        "<a href='/second' style='display:block;width:300px;height:200px;background:#ff0000'>"
                        "go</a></body>")},
             {"/second", html("<title>Second page</title><body style='margin:0;background:#0000ff'>two</body>")}});
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"});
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

// A link inside a frame loads into the frame: the new frame document names its parent
// (so the tab kept its page) in the tab's title.
TEST(WindowPages, LinkInsideAFrameLoadsIntoTheFrame)
{
  Site site({{"/", html("<title>Framing page</title><body style='margin:0'>"
                        "<iframe src=/frames/one style='border:0;width:300px;height:200px;display:block'></iframe>")},
             {"/frames/one", html("<body style='margin:0'><a href=two style='display:block;height:200px;"
                                  "background:#ff0000'>go</a><script>parent.document.title = 'Frame ready'</script>")},
             {"/frames/two", html("<title>Tab left its page</title><p>two</p>"
                                  "<script>if (parent !== window) parent.document.title = 'Frame moved'</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Frame ready");
  ASSERT_FALSE(window.empty());
  // The frame's document may still wait for its first layout: clicked until it moved.
  for (int attempt = 0; attempt < 5 && browser.xdotool({"search", "--name", "Frame moved"}).empty(); attempt++) {
    browser.click(window, 150, kPageTop + 100);
    for (int i = 0; i < 30 && browser.xdotool({"search", "--name", "Frame moved"}).empty(); i++)
      g_usleep(100000);
  }
  window = browser.wait_for_title("Frame moved");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_FALSE(site.requested("/two")) << "the link resolves against the frame's URL";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

Response svg_square(const char *color)
{
  Response image;
  image.header("Content-Type", "image/svg+xml");
  image.body = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='80' height='80'><rect width='80' "
                           "height='80' fill='") +
               color + "'/></svg>";
  return image;
}

// Images arrive after the page is drawn: one whose size the page fixes is drawn in
// place, one that sizes itself moves what follows it once it is laid out again.
TEST(WindowPages, ImagesAreDrawnWhenTheyArrive)
{
  Site site({{"/", html("<title>Pictures</title><body style='margin:0'>"
                        "<img src=/red.svg width=80 height=80 style='display:block'>"
                        "<img src=/blue.svg style='display:block'>"
                        "<div style='height:40px;background:#00ff00'></div></body>")},
             {"/red.svg", svg_square("#ff0000")},
             {"/blue.svg", svg_square("#0000ff")}});
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"});
  std::string window = browser.wait_for_title("Pictures");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 40, 40, 0xff0000) && pixel_is(png, 40, 120, 0x0000ff) && pixel_is(png, 40, 180, 0x00ff00);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Images far below the screen wait until the page is scrolled near them; the keyboard
// scrolls the page.
TEST(WindowPages, KeyboardScrollingBringsFarImages)
{
  Site site({{"/", html("<title>Long page</title><body style='margin:0'><div style='height:8000px'>top</div>"
                        "<img src=/far.svg width=80 height=80></body>")},
             {"/far.svg", svg_square("#ff0000")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Long page");
  ASSERT_FALSE(window.empty());
  browser.click(window, 600, kPageTop + 200); // the page takes the keyboard
  EXPECT_FALSE(site.requested("/far.svg")) << browser.output();
  browser.key(window, "End");
  for (int i = 0; i < 500 && !site.requested("/far.svg"); i++)
    g_usleep(20000);
  EXPECT_TRUE(site.requested("/far.svg"));
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// An image marked loading=lazy waits until it is nearly on the screen, where an eager
// one as far down is asked for at once; once scrolled to, it arrives and the page gets
// its load event, once.
TEST(WindowPages, LazyImageLoadsWhenScrolledToIt)
{
  Site site({{"/", html("<title>Lazy page</title><body style='margin:0'><div style='height:1700px'>top</div>"
                        "<img src=/eager.svg width=80 height=80 style='display:block'>"
                        "<div style='height:300px'></div>"
                        "<img id=lazy loading=lazy src=/lazy.svg width=80 height=80 style='display:block'>"
                        "<div style='height:100px'></div><script>var loads = 0;"
                        "document.getElementById('lazy').addEventListener('load', function () {"
                        "  loads++; document.title = 'Lazy loaded ' + loads; });</script></body>")},
             {"/eager.svg", svg_square("#0000ff")},
             {"/lazy.svg", svg_square("#ff0000")}});
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"});
  std::string window = browser.wait_for_title("Lazy page");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 40, 1740, 0x0000ff) && !pixel_is(png, 40, 2120, 0xff0000);
  })) << browser.output();
  EXPECT_FALSE(site.requested("/lazy.svg")) << browser.output();
  browser.click(window, 600, kPageTop + 200); // the page takes the keyboard
  EXPECT_FALSE(site.requested("/lazy.svg"));
  browser.key(window, "End");
  window = browser.wait_for_title("Lazy loaded 1");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(site.count("/lazy.svg"), 1u);
  // The page's own picture (the whole page) shows it.
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 40, 2120, 0xff0000);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The images of the markup tell the page's handlers of their loads: one set by its
// attribute, one by the script that follows it, whether the image's arrival lays the
// page out again (no size given) or only redraws it. An img the page adds later with
// an image the tab holds already hears of it too.
TEST(WindowPages, MarkupImagesFireLoadAtTheirHandlers)
{
  Site site({{"/", html("<title>Images</title><body><script>var heard = [];"
                        "function again() { document.title += ' again' }"
                        "function add_cached() { var div = document.createElement('div');"
                        "  div.innerHTML = '<img src=/a.svg onload=again()>'; document.body.appendChild(div) }"
                        "function hear(what) { heard.push(what); if (heard.length !== 3) return;"
                        "  document.title = 'Heard ' + heard.sort().join(' '); setTimeout(add_cached, 100) }</script>"
                        "<img src=/a.svg onload=\"hear('a')\">"
                        "<img id=b src=/b.svg><img id=c src=/c.svg width=20 height=20><script>"
                        "document.getElementById('b').addEventListener('load', function () { hear('b') });"
                        "document.getElementById('c').onload = function () { hear('c') };</script></body>")},
             {"/a.svg", svg_square("#ff0000")},
             {"/b.svg", svg_square("#00ff00")},
             {"/c.svg", svg_square("#0000ff")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Heard a b c again");
  EXPECT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(site.count("/a.svg"), 1u);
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
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"},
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

// A policy in the head's meta element holds from the first layout on: the other site's
// sheet and images, in the markup and added later, are never asked for; the page's own
// are.
TEST(WindowPages, MetaPolicyHoldsForEverySubresource)
{
  Response sheet;
  sheet.header("Content-Type", "text/css");
  sheet.body = "body { margin: 0 }";
  Site other({{"/far.svg", svg_square("#ff0000")}, {"/first.svg", svg_square("#ff0000")}, {"/far.css", sheet}});
  Site site({{"/", html("<head><meta http-equiv=Content-Security-Policy content=\"img-src 'self'; style-src 'self'\">"
                        "<link rel=stylesheet href=" + other.url("/far.css") + "><link rel=stylesheet href=/own.css>"
                        "<title>Policy page</title></head><body><img src=" + other.url("/first.svg") +
                        " width=20 height=20><div id=box></div><script>"
                        "addEventListener('load', () => { document.getElementById('box').innerHTML = "
                        "'<img src=" + other.url("/far.svg") + " width=20 height=20><img src=/own.svg width=20 height=20>';"
                        " document.title = 'Images added' })</script></body>")},
             {"/own.svg", svg_square("#0000ff")},
             {"/own.css", sheet}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Images added");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(site.wait_for("/own.svg").has_value()) << browser.output();
  EXPECT_TRUE(site.requested("/own.css")) << browser.output();
  g_usleep(500 * 1000);
  for (const char *path : {"/far.css", "/first.svg", "/far.svg"})
    EXPECT_FALSE(other.requested(path)) << path << "\n" << browser.output();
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
  Response file = attachment("text/plain", "\"../../evil.txt\"", "payload");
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
  // The dialog may still be filling its folder view when it appears: Return is sent
  // again until the file is there.
  std::string saved = browser.home() + "/Downloads/_.._evil.txt";
  for (int attempt = 0; attempt < 10 && read_file(saved).empty(); attempt++) {
    browser.key(dialog, "Return");
    for (int i = 0; i < 100 && read_file(saved).empty(); i++)
      g_usleep(20000);
  }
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

// A fragment link from a URL that already has a fragment moves within the page: the
// page is not fetched again (the second link's load shows the first click was handled).
TEST(WindowPages, FragmentLinkFromAFragmentDoesNotReload)
{
  Site site({{"/", html("<title>Sections</title><body style='margin:0'>"
                        "<a href='#b' style='display:block;height:200px'>to b</a>"
                        "<a href='/next' style='display:block;height:200px'>next</a>"
                        "<p id=a>a</p><p id=b>b</p></body>")},
             {"/next", html("<title>Next</title>")}});
  BrowserSession browser({site.url("/#a")});
  std::string window = browser.wait_for_title("Sections");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 100);
  browser.click(window, 100, kPageTop + 300);
  window = browser.wait_for_title("Next");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(site.count("/"), 1u);
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A page's own navigation never opens a local file: neither a refresh, a script nor a
// person's click on its file: link leaves the page.
TEST(WindowPages, PageCannotNavigateToALocalFile)
{
  TempDir dir;
  write_file(dir.path() + "/local.html", "<title>Local secret</title>");
  const std::string local = "file://" + dir.path() + "/local.html";
  Site site({{"/", html("<head><title>Remote</title><meta http-equiv=refresh content='0;url=" + local +
                        "'></head><body style='margin:0'><a href='" + local +
                        "' style='display:block;height:200px;background:#00f'>local</a><script>"
                        "setTimeout(() => { location.href = '" + local + "'; }, 300);"
                        "setTimeout(() => { document.title = 'Stayed'; }, 1000);"
                        "addEventListener('click', () => setTimeout(() => { document.title = 'Clicked'; }, 800));"
                        "</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Stayed");
  ASSERT_FALSE(window.empty());
  browser.click(window, 150, kPageTop + 100);
  window = browser.wait_for_title("Clicked");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.xdotool({"search", "--name", "Local secret"}), "");
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// With the insecure-TLS setting on, an untrusted certificate still shows the error
// page (with a choice to proceed) rather than the page itself.
TEST(WindowPages, UntrustedCertificateShowsTheErrorPage)
{
  write_file(temp_home().config_file(), "tls_allow_insecure_override = 1\n");
  Site site({{"/", html("<title>Untrusted page</title>")}}, true);
  BrowserSession browser({site.url("/")}); // no CA bundle: the certificate is unknown
  std::string window = browser.wait_for_title("Error \xE2\x80\x94 Quillembrook");
  g_remove(temp_home().config_file().c_str());
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.xdotool({"search", "--name", "Untrusted page"}), "");
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
