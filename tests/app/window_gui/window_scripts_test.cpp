// Page scripts in the browser window: what they change is drawn, a page that changes
// itself from its animation frames moves on screen without being laid out at every
// frame, and a page whose script never ends leaves the window and its other tabs
// working.
#include "browser_session.h"
#include "test_server.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <chrono>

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
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 100, 100, 0xff0000);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The window's selection and the page's are one: text selected by dragging the mouse is
// what getSelection() reads, and a selection script makes is drawn (in the page's
// ::selection colour).
TEST(WindowScripts, MouseSelectionIsTheScriptsAndTheScriptsIsDrawn)
{
  auto site = serve_pages(
      {{"/", "<title>Loading</title><style>::selection { background: #00ff00 }</style><body style='margin:0'>"
             "<p style='margin:0;font-size:40px;line-height:60px'>alpha beta gamma</p>"
             "<div id=box style='font-size:40px;line-height:60px'>zzzzzzzz</div><script>"
             "document.addEventListener('selectionchange', function () {"
             "  var text = getSelection().toString();"
             "  if (text.indexOf('bet') >= 0) document.title = 'sel:' + text;"
             "});"
             "document.addEventListener('keydown', function () {"
             "  getSelection().selectAllChildren(document.getElementById('box'));"
             "});"
             "document.title = 'Select';</script></body>"}});
  TempDir out;
  BrowserSession browser({site->url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=300"});
  std::string window = browser.wait_for_title("Select");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 20, 70, 0xffffff);
  })) << browser.output();
  std::string y = std::to_string(kPageTop + 30);
  // From inside the first word (the window's edge is a resize border) into the second.
  browser.xdotool({"mousemove", "--window", window, "20", y, "mousedown", "1"});
  browser.xdotool({"mousemove", "--window", window, "60", y});
  browser.xdotool({"mousemove", "--window", window, "200", y, "mouseup", "1"});
  window = browser.wait_for_title("sel:lpha bet");
  ASSERT_FALSE(window.empty()) << browser.output();
  // A key makes the page select the second block.
  browser.key(window, "x");
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 20, 70, 0x00ff00);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Shift with a click moves the selection's end to the point, further or back; a plain
// click ends the selection. Monospace letters 24 px wide from x = 100 on the page; each
// point lies a little after the boundary before letter n.
TEST(WindowScripts, ShiftClickExtendsTheSelection)
{
  auto site = serve_pages(
      {{"/", "<title>Loading</title><body style='margin:0'>"
             "<p style='margin:0 0 0 100px;font:40px/60px monospace'>alpha beta gamma delta</p><script>"
             "document.addEventListener('selectionchange', function () {"
             "  document.title = 'sel:' + getSelection().toString() + ':end';"
             "});"
             "document.title = 'Select';</script></body>"}});
  BrowserSession browser({site->url("/")});
  std::string window = browser.wait_for_title("Select");
  ASSERT_FALSE(window.empty());
  auto x = [](int letters) { return std::to_string(113 + static_cast<int>(24.08 * letters + 0.5)); };
  std::string y = std::to_string(kPageTop + 30);
  // NB: the title comes before the page is drawn: the drag is made again until it selects.
  bool selected = false;
  for (int attempt = 0; attempt < 5 && !selected; attempt++) {
    browser.xdotool({"mousemove", "--window", window, x(1), y, "mousedown", "1"});
    browser.xdotool({"mousemove", "--window", window, x(4), y});
    browser.xdotool({"mousemove", "--window", window, x(8), y, "mouseup", "1"});
    selected = eventually(
        [&] {
          return !browser.xdotool({"search", "--name", "sel:lpha be:end"}).empty();
        },
        std::chrono::seconds(5));
  }
  ASSERT_TRUE(selected) << browser.output();
  for (auto [letters, text] : {std::pair{13, "lpha beta ga"}, std::pair{4, "lph"}}) {
    browser.xdotool({"mousemove", "--window", window, x(letters), y, "keydown", "shift", "click", "1", "keyup",
                     "shift"});
    EXPECT_FALSE(browser.wait_for_title(std::string("sel:") + text + ":end").empty()) << browser.output();
  }
  browser.xdotool({"mousemove", "--window", window, x(18), y, "click", "1"});
  EXPECT_FALSE(browser.wait_for_title("sel::end").empty()) << browser.output();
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
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 100, 100, 0xff0000);
  })) << browser.output();
  window = browser.key_until(window, "ctrl+t", "Other tab");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

size_t count_of(const std::string &text, const std::string &word)
{
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    count++;
  return count;
}

// The box grows by 1 px every 5 ms of the animation's time from every frame's
// callback: the first picture shows it narrow, a later one wide. QB_PROFILE makes the
// window write one "[profile] render" line per layout: the changes of a frame are laid
// out together with the next one, never more than once a frame.
TEST(WindowEvents, AnimationFramesMoveThePageOneLayoutAFrame)
{
  auto site = serve_pages({{"/", "<title>Frames</title><body style='margin:0'>"
                                 "<div id=box style='width:20px;height:200px;background:#ff0000'></div><script>"
                                 "var start; function step(t) { if (start === undefined) start = t;"
                                 "  var width = Math.min(600, 20 + (t - start) / 5);"
                                 "  document.getElementById('box').setAttribute('style',"
                                 "    'width:' + width + 'px;height:200px;background:#ff0000');"
                                 "  requestAnimationFrame(step) }"
                                 "requestAnimationFrame(step)</script></body>"}});
  TempDir out;
  BrowserSession browser({site->url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=150"},
                         {{"QB_PROFILE", "1"}});
  auto started = std::chrono::steady_clock::now();
  std::string window = browser.wait_for_title("Frames");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 10, 100, 0xff0000) && pixel_is(png, 300, 100, 0xffffff);
  })) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 300, 100, 0xff0000);
  })) << browser.output();
  std::string output = browser.output();
  // A frame clock gives at most 60 frames a second (here counted as 100, and a few
  // layouts of the page's start).
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  size_t layouts = count_of(output, "[profile] render");
  EXPECT_GE(layouts, 2u) << output;
  EXPECT_LE(double(layouts), 100 * seconds + 4) << output;
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
