// Dialogs and forms that a page drives from script, in the browser window: a modal
// dialog is drawn above the page over its backdrop and Escape closes it; a script's
// click() on a submit button sends the form to the server.
#include "browser_session.h"
#include "test_site.h"

#include "temp_home.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPageDialogs, ShowModalDrawsTheDialogAboveThePageAndEscapeClosesIt)
{
  // The cover would hide the dialog if it were painted in tree order.
  Site site({{"/", html("<title>Modal</title><style>body{margin:0;height:600px}"
                        "#cover{position:fixed;left:0;top:0;width:400px;height:300px;z-index:100;background:#0f0}"
                        "dialog{top:20px;left:20px;right:auto;bottom:auto;width:200px;height:100px;margin:0;"
                        "padding:0;border:0;background:#00f}</style>"
                        "<dialog id=d><button id=b>ok</button></dialog><div id=cover></div><script>"
                        "var d = document.getElementById('d');"
                        "d.addEventListener('cancel', function () { document.title = 'Cancelled' });"
                        "d.addEventListener('close', function () { document.title = 'Closed ' + d.open });"
                        "d.showModal(); document.title = 'Modal shown'</script>")}});
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=300"});
  std::string window = browser.wait_for_title("Modal shown");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    // The dialog, and the page dimmed by the backdrop around it.
    return pixel_is(png, 100, 60, 0x0000ff) && pixel_is(png, 350, 250, 0x00e600);
  })) << browser.output();
  // A click on the dialog gives the page the keyboard.
  browser.click(window, 150, kPageTop + 90);
  window = browser.key_until(window, "Escape", "Closed false");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 100, 60, 0x00ff00) && pixel_is(png, 350, 250, 0x00ff00);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

TEST(WindowPageDialogs, ScriptClickOnASubmitButtonSendsTheForm)
{
  Site site({{"/", html("<title>Form</title><form action=/sent><input name=q value='a b'>"
                        "<button id=go name=via value=script>go</button></form><script>"
                        "window.addEventListener('load', function () { document.getElementById('go').click() })"
                        "</script>")},
             {"/sent", html("<title>Sent</title>")}});
  BrowserSession browser({site.url("/")});
  std::optional<qb::test::Request> sent = site.wait_for("/sent");
  ASSERT_TRUE(sent) << browser.output();
  EXPECT_EQ(sent->target, "/sent?q=a+b&via=script");
  std::string window = browser.wait_for_title("Sent");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
