// The window's own parts in the real program: the files it ships beside itself and
// the keys of its address bar and toolbar.
#include "browser_session.h"
#include "test_site.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Types `text` into the address bar (replacing what it held).
void type_address(BrowserSession &browser, const std::string &window, const std::string &text)
{
  browser.key(window, "ctrl+l");
  browser.xdotool({"type", "--delay", "20", text});
}

// The licence text is found beside the program in the build tree, inside its sandbox.
TEST(WindowChrome, LicencePageShowsTheShippedText)
{
  BrowserSession browser({"about:license"});
  std::string window = browser.wait_for_title("Quillembrook Source License");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Escape in the address bar puts the page's URL back and gives the page the keyboard
// (the window's Stop shortcut would take it otherwise).
TEST(WindowChrome, EscapeInTheAddressBarRestoresTheUrl)
{
  Site site({{"/", html("<title>Start</title><script>"
                        "addEventListener('keydown', e => { document.title = 'key ' + e.key })</script>")},
             {"/other", html("<title>Other</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Start");
  ASSERT_FALSE(window.empty()) << browser.output();
  type_address(browser, window, site.url("/other"));
  browser.key(window, "Escape");
  ASSERT_FALSE(browser.key_until(window, "x", "key x").empty()) << "the page did not get the keyboard";
  browser.key(window, "ctrl+l");
  browser.key(window, "Return");
  EXPECT_TRUE(site.wait_for("/", std::chrono::seconds(20)).has_value());
  ASSERT_FALSE(browser.wait_for_title("Start").empty()) << browser.output();
  EXPECT_EQ(site.count("/"), 2u);
  EXPECT_FALSE(site.requested("/other")) << "the typed text stayed in the address bar";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Enter in the address bar loads the address and gives the keyboard to the page: the
// keys typed next are the page's (Space scrolls it), not more of the address.
TEST(WindowChrome, EnteredAddressHandsTheKeyboardToThePage)
{
  Site site({{"/", html("<title>Start</title>")},
             {"/other", html("<title>Other</title><script>"
                             "addEventListener('keydown', e => { document.title = 'key ' + e.key });"
                             "document.title = 'Other listens'</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Start");
  ASSERT_FALSE(window.empty()) << browser.output();
  type_address(browser, window, site.url("/other"));
  window = browser.key_until(window, "Return", "Other listens");
  ASSERT_FALSE(window.empty()) << browser.output();
  // Typed as the user types: into whatever has the keyboard focus.
  browser.xdotool({"type", "--delay", "20", "x"});
  EXPECT_FALSE(browser.wait_for_title("key x").empty()) << "the page did not get the keyboard";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A page opened at a fragment scrolls to it once it has its size and tells its
// scripts; the address bar keeps the fragment; Reload and hard reload fetch again.
TEST(WindowChrome, FragmentScrollsAndReloadFetches)
{
  Site site({{"/", html("<title>y -</title><body style='margin:0'><div style='height:3000px'></div>"
                        "<div id=part style='height:100px;background:#ff0000'></div><div style='height:3000px'></div>"
                        "<script>setInterval(() => { document.title = 'y ' + Math.round(scrollY) }, 200)"
                        "</script>")}});
  BrowserSession browser({site.url("/#part")});
  std::string window = browser.wait_for_title("y 3000");
  ASSERT_FALSE(window.empty()) << browser.output();
  std::string shot = browser.home() + "/window.png";
  EXPECT_TRUE(eventually([&] { return capture_window(window, shot) && pixel_is(shot, 600, kPageTop + 40, 0xff0000); }))
      << "the view is not at the fragment";
  browser.key(window, "ctrl+l");
  browser.key(window, "Return"); // the same page's fragment: no load
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(site.count("/"), 1u) << "the address bar lost the fragment";
  browser.key(window, "F5");
  EXPECT_TRUE(eventually([&] { return site.count("/") == 2; }));
  browser.key(window, "ctrl+shift+r");
  EXPECT_TRUE(eventually([&] { return site.count("/") == 3; }));
  EXPECT_FALSE(browser.wait_for_title("y 3000").empty()) << "the reloaded page is at its fragment";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A fixed bar, and a sticky one, stay at the top of the view while the page scrolls:
// drawn and clicked there; the page is no longer for the fixed one, the sticky one
// takes its place in the flow.
TEST(WindowChrome, FixedAndStickyBarsStayInViewAsThePageScrolls)
{
  struct Case {
    const char *bar_style;
    const char *clicked_title;
  } cases[] = {
      {"position:fixed;top:0;left:0;right:0", "bar 6000"},
      {"position:sticky;top:0;z-index:1", "bar 6050"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bar_style);
    Site site({{"/", html(std::string("<title>y -</title><body style='margin:0'>"
                                      "<div onclick='document.title = \"bar \" + document.body.scrollHeight' style='") +
                          c.bar_style +
                          ";height:50px;background:#00ff00'></div>"
                          "<div style='height:6000px;background:#0000ff'></div><script>"
                          "setTimeout(() => scrollTo(0, 2000), 300);"
                          "setInterval(() => { if (document.title[0] == 'y') document.title = 'y ' + "
                          "Math.round(scrollY) }, 100)</script>")}});
    BrowserSession browser({site.url("/")});
    std::string window = browser.wait_for_title("y 2000");
    ASSERT_FALSE(window.empty()) << browser.output();
    std::string shot = browser.home() + "/window.png";
    EXPECT_TRUE(eventually([&] {
      return capture_window(window, shot) && pixel_is(shot, 600, kPageTop + 20, 0x00ff00) &&
             pixel_is(shot, 600, kPageTop + 100, 0x0000ff);
    })) << "the bar is not at the top of the view";
    browser.click(window, 600, kPageTop + 20);
    EXPECT_FALSE(browser.wait_for_title(c.clicked_title).empty()) << browser.output();
    EXPECT_EQ(browser.quit(window), 0) << browser.output();
  }
}

// A page that counts in its title: the window's title follows it, and the page is
// laid out again only when it shows its title element itself (QB_PROFILE writes one
// "[profile] render" line per layout). The count starts a while after the load, and
// any count seen marks the start: a loaded machine may show only some of them.
TEST(WindowChrome, TitleChangesAreLaidOutOnlyWhenThePageShowsTheTitle)
{
  for (bool shown : {false, true}) {
    std::string sheet = shown ? "<style>head, title { display: block }</style>" : "";
    Site site({{"/", html("<title>waiting</title>" + sheet + "<p>text</p><script>let n = 0;"
                          "setTimeout(() => { const t = setInterval(() => {"
                          "  document.title = n < 30 ? 'count ' + n : 'done'; if (n++ == 30) clearInterval(t) }, 50)"
                          "}, 500)</script>")}});
    BrowserSession browser({site.url("/")}, {{"QB_PROFILE", "1"}});
    std::string window = browser.wait_for_title("count ");
    ASSERT_FALSE(window.empty()) << browser.output();
    size_t layouts = count_of(browser.output(), "[profile] render");
    ASSERT_FALSE(browser.wait_for_title("done").empty()) << browser.output();
    size_t later = count_of(browser.output(), "[profile] render") - layouts;
    if (shown)
      EXPECT_GE(later, 3u) << "the title shown in the page was not laid out again";
    else
      EXPECT_EQ(later, 0u) << "a change of the title alone was laid out";
    EXPECT_EQ(browser.quit(window), 0) << browser.output();
  }
}

// An address and port typed without a scheme is a local server: plain http.
TEST(WindowChrome, TypedHostAndPortGoToHttp)
{
  Site site({{"/", html("<title>Start</title>")}, {"/form.html", html("<title>Form page</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Start");
  ASSERT_FALSE(window.empty()) << browser.output();
  std::string typed = site.url("/form.html").substr(std::string("http://").size());
  type_address(browser, window, typed);
  browser.key(window, "Return");
  EXPECT_FALSE(browser.wait_for_title("Form page").empty()) << typed;
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

std::string title_of(BrowserSession &browser, const std::string &window)
{
  std::string name = browser.xdotool({"getwindowname", window});
  return name.substr(0, name.find('\n'));
}

// Stop while another page loads cancels that load and halts the scripts of the page
// on screen: its timer no longer changes the title.
TEST(WindowChrome, StopDuringALoadHaltsThePagesScripts)
{
  std::atomic<bool> release{false};
  qb::test::Server server([&](const qb::test::Request &request) {
    if (request.target == "/slow")
      for (int i = 0; i < 400 && !release; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return html(request.target == "/slow" ? "<title>Slow</title>"
                                          : "<title>tick 0</title><script>let n = 0;"
                                            "setInterval(() => { document.title = 'tick ' + ++n }, 100)</script>");
  });
  BrowserSession browser({server.url("/")});
  std::string window = browser.wait_for_title("tick [1-9]");
  ASSERT_FALSE(window.empty()) << browser.output();
  type_address(browser, window, server.url("/slow"));
  browser.key(window, "Return");
  browser.key(window, "Escape"); // the address bar gives the page the keyboard
  browser.key(window, "Escape"); // Stop
  // The title follows the page's changes within a relayout or two.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  std::string stopped = title_of(browser, window);
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  release = true;
  EXPECT_EQ(title_of(browser, window), stopped);
  EXPECT_TRUE(g_str_has_prefix(stopped.c_str(), "tick ")) << stopped;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(title_of(browser, window), stopped) << "the stopped load still came in";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
