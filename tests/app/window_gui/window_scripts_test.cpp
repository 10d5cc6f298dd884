// Page scripts in the browser window: what they change is drawn, and a page whose
// script never ends leaves the window and its other tabs working.
#include "browser_session.h"
#include "test_server.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <map>
#include <memory>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

std::unique_ptr<Server> serve_pages(std::map<std::string, std::string> pages)
{
  return std::make_unique<Server>([pages](const Request &request) {
    Response response;
    auto found = pages.find(request.target);
    if (found == pages.end()) {
      response.status = 404;
      return response;
    }
    response.header("Content-Type", "text/html; charset=utf-8");
    response.body = found->second;
    return response;
  });
}

TEST(WindowScripts, ScriptChangesAreDrawn)
{
  auto site = serve_pages({{"/", "<title>Scripted</title><body style='margin:0'>"
                                 "<div id=box style='width:200px;height:200px;background:#00ff00'></div>"
                                 "<script>document.getElementById('box').setAttribute('style',"
                                 " 'width:200px;height:200px;background:#ff0000')</script></body>"}});
  TempDir out;
  BrowserSession browser({site->url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"});
  std::string window = browser.wait_for_title("Scripted");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot",
                                          [](const std::string &png) { return pixel_is(png, 100, 100, 0xff0000); }))
      << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// While one tab's script spins, the interrupt handler keeps the window's main loop
// going: the change the script made before it began to spin is laid out and drawn, a
// second tab opens and loads, and quitting ends the spinning page cleanly.
TEST(WindowScripts, EndlessScriptLeavesTheOtherTabsWorking)
{
  write_file(temp_home().config_file(), "js_eval_budget_ms = 30000\n");
  auto site = serve_pages(
      {{"/spin", "<title>Spinning</title><body style='margin:0'>"
                 "<div id=box style='width:200px;height:200px;background:#00ff00'></div><script>"
                 "document.getElementById('box').setAttribute('style', 'width:200px;height:200px;background:#ff0000');"
                 "while (true) {}</script></body>"},
       {"/other", "<title>Other tab</title><p>fine</p>"}});
  TempDir out;
  BrowserSession browser({site->url("/spin"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"},
                         {{"QB_HOME_URL", site->url("/other")}});
  std::string window = browser.wait_for_title("Spinning");
  g_remove(temp_home().config_file().c_str());
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot",
                                          [](const std::string &png) { return pixel_is(png, 100, 100, 0xff0000); }))
      << browser.output();
  window = browser.key_until(window, "ctrl+t", "Other tab");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
