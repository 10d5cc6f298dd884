// The real browser showing media: a PDF from the loopback server in the PDF view, and
// a video's poster in place of the video.
#include "browser_session.h"
#include "media_fixtures.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

Response typed(const char *type, std::string body)
{
  Response response;
  response.header("Content-Type", type);
  response.body = std::move(body);
  return response;
}

TEST(WindowMedia, PdfOpensInThePdfView)
{
  const std::string pdf = red_pdf();
  Server server([&](const Request &) { return typed("application/pdf", pdf); });
  TempDir out;
  BrowserSession browser({server.url("/files/report.pdf?v=2"), "--screenshot=" + out.path() + "/shot.png",
                          "--screenshot-every=500"});
  std::string window = browser.wait_for_title("report.pdf \xE2\x80\x94 Quillembrook");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 400, 300, 0xff0000) && pixel_is(png, 6, 300, 0xf0f0f2);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

TEST(WindowMedia, VideoShowsItsPoster)
{
  const std::string poster = blue_png(160, 90);
  Server server([&](const Request &request) {
    if (request.target == "/poster.png")
      return typed("image/png", poster);
    return typed("text/html", "<title>Film</title><body style='margin:0'>"
                              "<video src=/clip.webm poster=/poster.png width=320 height=180 "
                              "style='display:block'></video></body>");
  });
  TempDir out;
  BrowserSession browser({server.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"});
  std::string window = browser.wait_for_title("Film");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 20, 20, 0x0000ff) && pixel_is(png, 300, 20, 0x0000ff);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A click on a video hands its URL to the player through the broker; the browser
// itself runs in its sandbox, where it could not start the player.
TEST(WindowMedia, ClickedVideoPlaysInTheExternalPlayer)
{
  Server server([](const Request &) {
    return typed("text/html", "<title>Clip page</title><body style='margin:0'>"
                              "<video src=/clip.webm width=320 height=180 style='display:block'></video></body>");
  });
  TempDir bin;
  const std::string log = bin.path() + "/started.log";
  write_file(bin.path() + "/mpv", "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done >> " + log + "\n");
  g_chmod((bin.path() + "/mpv").c_str(), 0755);
  BrowserSession browser({server.url("/")}, {{"PATH", bin.path() + ":" + g_getenv("PATH")}});
  std::string window = browser.wait_for_title("Clip page");
  ASSERT_FALSE(window.empty());
  // NB: the title shows before the first layout; on a loaded machine a click can come
  // before the video has a box, as no person's would, so it is given again.
  for (int attempt = 0; attempt < 3 && read_file(log).empty(); attempt++) {
    browser.click(window, 40, 80 + 40); // the video, below the toolbar
    for (int i = 0; i < 150 && read_file(log).empty(); i++)
      g_usleep(20000);
  }
  EXPECT_EQ(read_file(log), bin.path() + "/mpv\n" + server.url("/clip.webm") + "\n") << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
