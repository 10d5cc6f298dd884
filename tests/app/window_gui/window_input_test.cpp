// The user's input in the browser window against loopback pages: typing into fields
// (non-ASCII included), ticking, choosing options and submitting forms, whose GET
// queries and POST bodies the server receives exactly; uploads of a file chosen
// anywhere in the home folder with its real bytes; Tab order; the context menu; the
// find bar; the wheel; Control+plus.
#include "browser_session.h"
#include "test_site.h"

#include "temp_home.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include <glib/gstdio.h>

namespace {

using qb::test::Request;
using qb::test::Response;

// A block of the page that a click can find whatever the theme: `height` px tall.
std::string block(const std::string &inner, int height = 80)
{
  return "<div style='height:" + std::to_string(height) + "px'>" + inner + "</div>";
}

std::string field_style()
{
  return "style='width:400px;height:60px;font-size:30px'";
}

// A captured picture, read once: its pixels as 0xAARRGGBB (0 outside it or when
// it could not be read).
class Picture {
public:
  explicit Picture(const std::string &png) : surface_(cairo_image_surface_create_from_png(png.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;
  uint32_t at(int x, int y) const
  {
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || x < 0 || y < 0 ||
        x >= cairo_image_surface_get_width(surface_) || y >= cairo_image_surface_get_height(surface_))
      return 0;
    const unsigned char *row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const uint32_t *>(row)[x];
  }

private:
  cairo_surface_t *surface_;
};

// How many pixels of the rectangle (x, y, width, height) pass the test.
template <typename Test> int pixels_where(const std::array<int, 4> &rect, Test &&test)
{
  auto [x, y, width, height] = rect;
  int count = 0;
  for (int j = y; j < y + height; j++)
    for (int i = x; i < x + width; i++)
      count += test(i, j);
  return count;
}

// Captures the window every 100 ms until `ready` accepts the picture; false after 5 s.
template <typename Ready>
bool capture_until(const std::string &window, const std::string &path, bool with_popups, Ready &&ready)
{
  for (int i = 0; i < 50; i++) {
    g_usleep(100000);
    if (capture_window(window, path, with_popups) && ready(Picture(path)))
      return true;
  }
  return false;
}

class Input : public ::testing::Test {
protected:
  // Types text where the keyboard focus is (xdotool types any character).
  static void type(BrowserSession &browser, const std::string &text)
  {
    browser.xdotool({"type", "--delay", "20", text});
  }
  static void wheel(BrowserSession &browser, const std::string &window, int x, int y, int button, int times)
  {
    browser.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    browser.xdotool({"click", "--repeat", std::to_string(times), "--delay", "30", std::to_string(button)});
  }
  // Waits until no window has this title any more (at most `polls` times 20 ms).
  static bool wait_gone(BrowserSession &browser, const std::string &title, int polls = 500)
  {
    for (int i = 0; i < polls; i++) {
      if (browser.xdotool({"search", "--name", title}).empty())
        return true;
      g_usleep(20000);
    }
    return false;
  }
  // Picks a file in the chooser through its location entry. The chooser may still be
  // filling its folder view, or complete the typed path its own way: the path is typed
  // again until the chooser takes it.
  static bool choose_file(BrowserSession &browser, const std::string &title, const std::string &path)
  {
    std::string dialog = browser.wait_for_title(title);
    for (int attempt = 0; attempt < 5 && !dialog.empty(); attempt++) {
      browser.key(dialog, "ctrl+l");
      browser.key(dialog, "ctrl+a");
      type(browser, path);
      browser.key(dialog, "Return");
      if (wait_gone(browser, title, 100))
        return true;
    }
    return false;
  }
  // Clicks until a window has this title (each click given 5 s).
  static void click_until_title(BrowserSession &browser, const std::string &window, int x, int y,
                                const std::string &title)
  {
    for (int attempt = 0; attempt < 5 && browser.xdotool({"search", "--name", title}).empty(); attempt++) {
      browser.click(window, x, y);
      for (int i = 0; i < 50 && browser.xdotool({"search", "--name", title}).empty(); i++)
        g_usleep(100000);
    }
  }
  static int geometry(BrowserSession &browser, const std::string &id, const char *key)
  {
    std::string shell = browser.xdotool({"getwindowgeometry", "--shell", id});
    size_t at = shell.find(key);
    return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + strlen(key));
  }
  static bool position(BrowserSession &browser, const std::string &id, int *x, int *y)
  {
    *x = geometry(browser, id, "\nX="), *y = geometry(browser, id, "\nY=");
    return *x != -1 && *y != -1;
  }
  // An open popup (a select's list, the context menu) is the other visible surface,
  // smaller than the window and more than a pixel (GTK keeps a 1x1 one of its own).
  static bool find_popup(BrowserSession &browser, const std::string &window, int *x, int *y)
  {
    std::string ids = browser.xdotool({"search", "--onlyvisible", "--name", ".*"});
    int width = geometry(browser, window, "WIDTH="), height = geometry(browser, window, "HEIGHT=");
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = ids.find('\n', start);
      std::string id = ids.substr(start, end == std::string::npos ? end : end - start);
      if (id.empty() || id == window)
        continue;
      int w = geometry(browser, id, "WIDTH="), h = geometry(browser, id, "HEIGHT=");
      if (w > 1 && h > 1 && w < width && h < height && position(browser, id, x, y))
        return true;
    }
    return false;
  }
  // An open popup takes the keys: Escape closes it (again when the first one came
  // before the popup had the keyboard), and the window has them once it is gone.
  static bool close_popup(BrowserSession &browser, const std::string &window)
  {
    for (int attempt = 0; attempt < 5; attempt++) {
      browser.xdotool({"key", "Escape"});
      auto gone = [&] {
        int x = 0, y = 0;
        return !find_popup(browser, window, &x, &y);
      };
      if (eventually(gone, std::chrono::seconds(3)))
        return true;
    }
    return false;
  }
  // Clicks until the site is asked for `path` (a click may reach the window before
  // it takes input again after a dialog).
  static std::optional<Request> click_until(BrowserSession &browser, const std::string &window, int x, int y,
                                            const Site &site, const std::string &path)
  {
    for (int attempt = 0; attempt < 5; attempt++) {
      browser.click(window, x, y);
      if (std::optional<Request> request = site.wait_for(path, std::chrono::seconds(2)))
        return request;
    }
    return std::nullopt;
  }
};

// A GET form: the field takes typed text (a wrong last letter rubbed out), the
// label ticks its checkbox, the select's list gives its second option; the button
// sends exactly those values, without the disabled option and without the action's
// fragment.
TEST_F(Input, GetFormSendsWhatWasEntered)
{
  Site site({{"/", html("<title>Loading</title><body style='margin:0'><form action='/submit#top'>" +
                        block("<input name=q " + field_style() + ">") +
                        block("<label style='display:block;height:80px'>tick <input type=checkbox name=c "
                              "value=yes></label>") +
                        block("<label style='display:block;height:80px'>pick <select name=s><option value=a>Alpha"
                              "<option value=b>Beta</select></label>") +
                        "<select name=d><option selected disabled value=x>off</select>" +
                        block("<button style='width:400px;height:80px'>Send</button>") +
                        "</form><script>document.title = 'Get form'</script></body>")},
             {"/submit", html("<title>Sent</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Get form");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 30);
  type(browser, "h\xC3\xA9llo w\xC3\xB6rldx");
  browser.key(window, "BackSpace");
  browser.click(window, 20, kPageTop + 120);
  browser.click(window, 20, kPageTop + 200);
  // The option list takes the keyboard: the second option, then choose it. NB: keys
  // sent before the list is up would go to the page.
  g_usleep(300000);
  browser.xdotool({"key", "--delay", "50", "Down", "Return"});
  // NB: clicks until sent: in the sanitizer build a click on a form's button is now and
  // then lost (an open fault, not understood yet).
  std::optional<Request> sent = click_until(browser, window, 100, kPageTop + 280, site, "/submit");
  ASSERT_TRUE(sent) << browser.output();
  EXPECT_EQ(sent->target, "/submit?q=h%C3%A9llo+w%C3%B6rld&c=yes&s=b");
  window = browser.wait_for_title("Sent");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A select's option list opens under the select, its left edge on the select's, not
// centred on the point of the click.
TEST_F(Input, SelectListOpensUnderItsSelect)
{
  Site site({{"/", html("<title>Select</title><body style='margin:0;padding-left:300px'><select style='font-size:20px'>"
                        "<option>The first option<option>Two</select>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Select");
  ASSERT_FALSE(window.empty());
  int window_x = 0, window_y = 0, list_x = -1, list_y = -1;
  ASSERT_TRUE(position(browser, window, &window_x, &window_y));
  // NB: the title comes before the page is drawn: clicks until the list is up.
  for (int attempt = 0; attempt < 10 && list_x < 0; attempt++) {
    browser.click(window, 380, kPageTop + 12);
    for (int i = 0; i < 20 && !find_popup(browser, window, &list_x, &list_y); i++)
      g_usleep(50000);
  }
  ASSERT_GE(list_x, 0) << browser.output();
  // NB: without a compositor the popover's shadow is drawn as a few px of frame.
  EXPECT_NEAR(list_x - window_x, 300, 8);
  EXPECT_GT(list_y - window_y, kPageTop + 15);
  EXPECT_LT(list_y - window_y, kPageTop + 50);
  EXPECT_TRUE(close_popup(browser, window));
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A URL-encoded POST sent with Return in its field names its page as referrer; the
// page it leads to holds a multipart form whose file, chosen through the chooser
// from a folder the sandbox keeps closed to the browser, arrives byte for byte.
TEST_F(Input, PostFormsSendTheirBodiesAndChosenFiles)
{
  Site site({{"/", html("<title>Post form</title><body style='margin:0'><form method=post action=/post "
                        "enctype=text/plain>" +
                        block("<input name=t " + field_style() + ">") + "</form></body>")},
             {"/post", html("<title>Upload form</title><body style='margin:0'><form method=post action=/upload>" +
                            block("<label style='display:block;height:80px'>file <input type=file name=f></label>") +
                            "<input type=hidden name=n value='v w'>" +
                            block("<button style='width:400px;height:80px'>Upload</button>") + "</form></body>")},
             {"/upload", html("<title>Uploaded</title>")}});
  BrowserSession browser({site.url("/")});
  std::string file = browser.home() + "/Documents/notes/upload.bin";
  g_mkdir_with_parents((browser.home() + "/Documents/notes").c_str(), 0700);
  const char raw[] = "first line\r\n\0\x01\xff\xfe last";
  std::string bytes(raw, sizeof raw - 1);
  write_file(file, bytes);
  std::string window = browser.wait_for_title("Post form");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 30);
  type(browser, "a b&c\xE2\x82\xAC");
  browser.key(window, "Return");
  std::optional<Request> post = site.wait_for("/post");
  ASSERT_TRUE(post) << browser.output();
  EXPECT_EQ(post->method, "POST");
  EXPECT_EQ(post->body, "t=a+b%26c%E2%82%AC");
  EXPECT_EQ(post->header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(post->header("referer"), site.url("/"));

  window = browser.wait_for_title("Upload form");
  ASSERT_FALSE(window.empty());
  browser.click(window, 20, kPageTop + 30);
  // The broker answers before its chooser goes, so the choice is in when it has gone.
  ASSERT_TRUE(choose_file(browser, "Choose file to upload", file)) << browser.output();
  std::optional<Request> upload = click_until(browser, window, 100, kPageTop + 120, site, "/upload");
  ASSERT_TRUE(upload) << browser.output();
  std::string type_header = upload->header("content-type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(type_header.compare(0, prefix.size(), prefix), 0) << type_header;
  std::string boundary = type_header.substr(prefix.size());
  EXPECT_EQ(upload->body, "--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"upload.bin\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n" +
                              bytes + "\r\n--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv w\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A control that a script marked invalid keeps its form from being sent: the page
// hears "invalid" with the script's message and the field, drawn as invalid, takes
// the focus (the screenshots show it), so the text typed next goes into it; once the
// script clears the message the form goes.
TEST_F(Input, ScriptValidityBlocksSubmissionAndFocusesTheField)
{
  Site site({{"/", html("<title>Checked form</title><style>input:invalid{background:#ff0000}"
                        "input:invalid:focus{background:#0000ff}</style><body style='margin:0'><form action=/submit>" +
                        block("<input id=q name=q " + field_style() + ">") +
                        block("<button style='width:400px;height:80px'>Send</button>") +
                        "</form><script>var q = document.getElementById('q'); q.setCustomValidity('Taken');"
                        "q.addEventListener('invalid', function () { document.title = 'Invalid: ' +"
                        "  q.validationMessage + ' ' + q.validity.customError });"
                        "q.addEventListener('input', function () { q.setCustomValidity('') });"
                        "document.title = 'Checked form ready'</script></body>")},
             {"/submit", html("<title>Sent</title>")}});
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=200"});
  std::string window = browser.wait_for_title("Checked form ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 300, 30, 0xff0000);
  })) << "drawn as invalid: " << browser.output();
  // NB: a click that the sanitizer build loses now and then is given again.
  click_until_title(browser, window, 100, kPageTop + 120, "Invalid: Taken true");
  window = browser.wait_for_title("Invalid: Taken true");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 300, 30, 0x0000ff);
  })) << "the invalid field has the focus: " << browser.output();
  EXPECT_FALSE(site.requested("/submit"));
  type(browser, "ok");
  browser.click(window, 100, kPageTop + 120);
  std::optional<Request> sent = site.wait_for("/submit");
  ASSERT_TRUE(sent) << browser.output();
  EXPECT_EQ(sent->target, "/submit?q=ok");
  window = browser.wait_for_title("Sent");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A form whose target is "_blank" submits into a new tab and leaves its own tab as it
// was; a POST to an http address that the HSTS list names goes out over https, and
// names its page as referrer.
TEST_F(Input, FormTargetsAndTheHstsList)
{
  Site receiver({{"/post", html("<title>Posted</title>")}}, true);
  std::string plain = receiver.url("/post");
  plain.replace(0, 5, "http");
  Site site({{"/", html("<title>Targets</title><body style='margin:0'><form action=/blank target=_blank>"
                        "<input type=hidden name=x value=1>" +
                        block("<button style='width:400px;height:80px'>New tab</button>") + "</form>"
                        "<form method=post action=" + plain + "><input type=hidden name=y value=2>" +
                        block("<button style='width:400px;height:80px'>Post</button>") + "</form></body>")},
             {"/blank", html("<title>Blank result</title>")}},
            true);
  TempDir data;
  g_mkdir_with_parents((data.path() + "/quillembrook").c_str(), 0700);
  write_file(data.path() + "/quillembrook/hsts-curl.txt", "127.0.0.1 \"unlimited\"\n");
  BrowserSession browser({site.url("/")}, {{"CURL_CA_BUNDLE", qb::test::test_certificate().cert_path},
                                           {"XDG_DATA_HOME", data.path()}});
  std::string window = browser.wait_for_title("Targets");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 30);
  ASSERT_TRUE(site.wait_for("/blank?x=1")) << browser.output();
  window = browser.wait_for_title("Blank result");
  ASSERT_FALSE(window.empty());
  window = browser.key_until(window, "ctrl+w", "Targets");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 110);
  std::optional<Request> post = receiver.wait_for("/post");
  ASSERT_TRUE(post) << browser.output();
  EXPECT_EQ(post->method, "POST");
  EXPECT_EQ(post->body, "y=2");
  EXPECT_EQ(post->header("referer"), site.url("/")); // another origin: the page's origin only
  EXPECT_FALSE(browser.wait_for_title("Posted").empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A download is saved where the user chose, also outside the folders the sandbox
// lets the browser write.
TEST_F(Input, DownloadIsSavedWhereTheUserChose)
{
  Response file = attachment("application/octet-stream", "notes.txt", "kept words");
  Site site({{"/", html("<title>Files</title><a href=/file style='display:block;height:200px'>file</a>")},
             {"/file", file}});
  BrowserSession browser({site.url("/")});
  g_mkdir_with_parents((browser.home() + "/Documents/kept").c_str(), 0700);
  std::string target = browser.home() + "/Documents/kept/saved.txt";
  std::string window = browser.wait_for_title("Files");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 100);
  ASSERT_TRUE(choose_file(browser, "Save file", target)) << browser.output();
  for (int i = 0; i < 250 && read_file(target).empty(); i++)
    g_usleep(20000);
  EXPECT_EQ(read_file(target), "kept words") << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A click on empty space focuses nothing (typed letters go nowhere); Tab then visits
// positive tabindex values first, then document order, passing links and buttons;
// Shift+Tab goes back; Return in a field submits its form.
TEST_F(Input, TabMovesFocusInOrder)
{
  Site site({{"/", html("<title>Tab order</title><body style='margin:0'><form action=/tabbed>"
                        "<input name=a tabindex=2><a href=/elsewhere>link</a><input name=b>"
                        "<input name=c tabindex=1><button type=button>b</button></form></body>")},
             {"/tabbed", html("<title>Tabbed</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Tab order");
  ASSERT_FALSE(window.empty());
  browser.click(window, 600, kPageTop + 400);
  type(browser, "x");
  // c, a, the link, b, the button, round to c, back to the button and to b.
  for (const char *step : {"Tab", "1", "Tab", "2", "Tab", "Tab", "3", "Tab", "Tab", "shift+Tab", "shift+Tab", "4"})
    browser.xdotool({"key", "--delay", "30", step});
  browser.key(window, "Return");
  std::optional<Request> sent = site.wait_for("/tabbed");
  ASSERT_TRUE(sent) << browser.output();
  EXPECT_EQ(sent->target, "/tabbed?a=2&b=34&c=1");
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Return in a field whose form the page submits itself keeps the focus in the field:
// the next entry of a to-do list is typed straight away.
TEST_F(Input, ReturnInAFormThePageHandlesKeepsTheFocus)
{
  Site site({{"/", html("<body style='margin:0'><form id=f><input id=t></form><script>"
                        "const items = [];"
                        "document.getElementById('f').addEventListener('submit', e => {"
                        "  e.preventDefault(); const t = document.getElementById('t');"
                        "  items.push(t.value); t.value = ''; document.title = 'Items ' + items.join(',');"
                        "});"
                        "document.title = 'Handled form';</script></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Handled form");
  ASSERT_FALSE(window.empty());
  browser.click(window, 50, kPageTop + 10);
  type(browser, "one");
  browser.key(window, "Return");
  ASSERT_FALSE(browser.wait_for_title("Items one").empty()) << browser.output();
  type(browser, "two");
  browser.key(window, "Return");
  EXPECT_FALSE(browser.wait_for_title("Items one,two").empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Space on a checkbox or radio button reached by Tab ticks it, as a click does, and
// the page stays where it is.
TEST_F(Input, SpaceTicksTheBoxTabReached)
{
  // The title comes once the listener is there: keys typed before it would go unheard.
  Site site({{"/", html("<body style='margin:0'><input type=checkbox id=c>"
                        "<input type=radio id=r name=g><div style='height:5000px'></div><script>"
                        "function tell() { document.title = 'Ticked ' + document.getElementById('c').checked + ' ' +"
                        "  document.getElementById('r').checked + ' ' + scrollY }"
                        "document.addEventListener('change', tell); document.title = 'Boxes';</script></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Boxes");
  ASSERT_FALSE(window.empty());
  browser.click(window, 600, kPageTop + 300);
  for (const char *step : {"Tab", "space", "space", "Tab", "space"})
    browser.xdotool({"key", "--delay", "30", step});
  window = browser.wait_for_title("Ticked false true 0");
  EXPECT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A to-do list that keeps its state from the click (the checked state its listener
// reads) and draws the list anew from it: a tick stays, and a second click takes it
// away. The box changed only after the click, so the list drew the tick away again.
TEST_F(Input, ClickedCheckboxShowsItsNewStateToTheClickListener)
{
  Site site({{"/", html("<body style='margin:0'><ul id=l style='margin:0;padding:0;list-style:none'></ul><script>"
                        "var done = false, l = document.getElementById('l');"
                        "function draw() { l.innerHTML = '<li style=\"display:flex;gap:8px\"><input type=checkbox' +"
                        "  (done ? ' checked' : '') + '><span>milk</span></li>'; document.title = 'Done ' + done; }"
                        "l.addEventListener('click', e => { done = e.target.checked; draw(); }); draw();"
                        "</script></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Done false");
  ASSERT_FALSE(window.empty());
  browser.click(window, 6, kPageTop + 9);
  window = browser.wait_for_title("Done true");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 6, kPageTop + 9);
  window = browser.wait_for_title("Done false");
  EXPECT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// On a page without scripts, Tab reaches a link, which is drawn with its focus ring
// (none before), and Enter follows it.
TEST_F(Input, TabReachesALinkWithItsRingAndEnterFollowsIt)
{
  TempDir out;
  write_file(out.path() + "/links.html", "<title>Links</title><body style='margin:0'><a href=next.html "
                                         "style='display:block;margin:30px;width:200px;height:50px'>next</a>");
  write_file(out.path() + "/next.html", "<title>Next</title>");
  // The window's own pixels are read, as the X server shows them.
  BrowserSession browser({"file://" + out.path() + "/links.html"});
  std::string window = browser.wait_for_title("Links");
  ASSERT_FALSE(window.empty());
  const std::string shot = out.path() + "/window.png";
  auto shows = [&](uint32_t rgb) {
    for (int i = 0; i < 100; i++) {
      if (capture_window(window, shot) && pixel_is(shot, 100, kPageTop + 29, rgb))
        return true;
      g_usleep(100000);
    }
    return false;
  };
  ASSERT_TRUE(shows(0xffffff)) << browser.output();
  browser.click(window, 600, kPageTop + 300);
  browser.key(window, "Tab");
  EXPECT_TRUE(shows(0x1a73e8)) << browser.output();
  browser.key(window, "Return");
  window = browser.wait_for_title("Next");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Tab brings what it focuses into view: a link far down the page, a field, and back
// up with Shift+Tab (the page's "scroll" listener tells where the view is).
TEST_F(Input, TabScrollsTheFocusIntoView)
{
  Site site({{"/", html("<title>Long page</title><body style='margin:0'><a href=/a>top link</a>"
                        "<div style='height:3000px'></div><a href=/b>far link</a>"
                        "<div style='height:3000px'></div><input>"
                        "<div style='height:3000px'></div><script>"
                        "addEventListener('scroll', () => { document.title = 'At ' + Math.round(scrollY / 1000) });"
                        "document.title = 'Long page ready'</script></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Long page ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 600, kPageTop + 300); // on the page, on no link
  browser.key(window, "Tab");                 // the top link, in view already
  browser.key(window, "Tab");
  EXPECT_FALSE(browser.wait_for_title("At 3").empty()) << browser.output();
  browser.key(window, "Tab");
  EXPECT_FALSE(browser.wait_for_title("At 6").empty()) << browser.output();
  browser.key(window, "shift+Tab");
  EXPECT_FALSE(browser.wait_for_title("At 3").empty()) << browser.output();
  browser.key(window, "shift+Tab");
  EXPECT_FALSE(browser.wait_for_title("At 0").empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Arrow keys the page has no use for (Up with the view at the top, Left and Right, Up
// in a text area) leave the keyboard on the page: the keys typed next reach the page
// and its text area, not the address bar.
TEST_F(Input, ArrowKeysLeaveTheKeyboardOnThePage)
{
  Site site({{"/", html("<title>Keys page</title><body style='margin:0'><textarea id=t rows=4></textarea>"
                        "<script>let keys = ''; const t = document.getElementById('t');"
                        "addEventListener('keydown', e => { if (e.target == document.body) keys += e.key + ' ' });"
                        "setInterval(() => { document.title = 'keys ' + keys + '/ ' + t.value }, 100)"
                        "</script></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("keys / ");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 600, kPageTop + 300); // on the page, on no field
  for (const char *key : {"Up", "Left", "ctrl+Up", "Right", "Down", "a"})
    browser.key(window, key);
  EXPECT_FALSE(browser.wait_for_title("keys ArrowUp ArrowLeft Control ArrowUp ArrowRight ArrowDown a / ").empty())
      << browser.output();
  browser.click(window, 40, kPageTop + 20);
  for (const char *key : {"x", "Return", "y", "Up", "z"})
    browser.key(window, key);
  EXPECT_FALSE(browser.wait_for_title("/ x yz").empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A focused field's caret blinks while the user edits and then stays shown, as the
// desktop's own text fields do (its blink timeout, set to 1 s here): the idle page then
// draws nothing (QB_PROFILE writes one "[profile] paint" line per frame). Typing
// starts the blinking again.
TEST_F(Input, CaretStopsBlinkingWhenTheUserDoesNotType)
{
  TempDir config;
  std::string gtk = config.path() + "/gtk-4.0";
  g_mkdir_with_parents(gtk.c_str(), 0700);
  ASSERT_TRUE(g_file_set_contents((gtk + "/settings.ini").c_str(), "[Settings]\ngtk-cursor-blink-timeout=1\n", -1,
                                  nullptr));
  Site site({{"/", html("<title>Field page</title><body style='margin:0'>" +
                        block("<input id=f " + field_style() + ">") + "</body>")}});
  BrowserSession browser({site.url("/")}, {{"QB_PROFILE", "1"}, {"XDG_CONFIG_HOME", config.path()}});
  std::string window = browser.wait_for_title("Field page");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 30);
  auto paints = [&] { return count_of(browser.output(), "[profile] paint"); };
  auto paints_in = [&](int ms) {
    size_t before = paints();
    g_usleep(ms * 1000);
    return paints() - before;
  };
  g_usleep(2000000);
  EXPECT_EQ(paints_in(2000), 0u) << "the caret still blinks";
  // It stays shown: a dark line in the empty field (whose border is grey).
  TempDir dir;
  std::string shot = dir.path() + "/shot.png";
  ASSERT_TRUE(capture_window(window, shot));
  Picture field(shot);
  EXPECT_GT(pixels_where({0, kPageTop + 10, 40, 40}, [&](int x, int y) { return (field.at(x, y) & 0xff) < 80; }), 0);
  type(browser, "ab");
  g_usleep(300000); // the frame of the typed text
  EXPECT_GE(paints_in(600), 1u) << "typing did not start the blinking again";
  g_usleep(1000000);
  EXPECT_EQ(paints_in(2000), 0u) << "the caret still blinks";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A focus the page's script moves (here from an input listener) takes the typing
// with it: the rest of the typed text lands in the second field.
TEST_F(Input, TypingFollowsTheFocusAScriptMoves)
{
  Site site({{"/", html("<title>Loading</title><body style='margin:0'><form action=/moved>" +
                        block("<input name=a id=a " + field_style() + ">") + "<input name=b id=b></form><script>"
                        "const a = document.getElementById('a'), b = document.getElementById('b');"
                        "a.addEventListener('input', () => { if (a.value.length == 2) b.focus(); });"
                        "document.title = 'Script focus';</script>")},
             {"/moved", html("<title>Moved</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Script focus");
  ASSERT_FALSE(window.empty());
  browser.click(window, 100, kPageTop + 30);
  type(browser, "abcd");
  browser.key(window, "Return");
  std::optional<Request> sent = site.wait_for("/moved");
  ASSERT_TRUE(sent) << browser.output();
  EXPECT_EQ(sent->target, "/moved?a=ab&b=cd");
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The context menu opens on a link and its entry follows the link.
TEST_F(Input, ContextMenuOpensOnALink)
{
  Site site({{"/", html("<title>Menu page</title><body style='margin:0'><a href=/target "
                        "style='display:block;height:200px'>target</a></body>")},
             {"/target", html("<title>Menu target</title>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Menu page");
  ASSERT_FALSE(window.empty());
  // The first entry opens the link here, the second in a new tab: either shows it. On
  // a busy machine the menu can open after the keys went to the page: it is closed and
  // opened again until the link is followed.
  auto followed = [&] { return !browser.xdotool({"search", "--name", "Menu target"}).empty(); };
  eventually([&] {
    browser.xdotool({"key", "Escape"});
    browser.xdotool({"mousemove", "--window", window, "100", std::to_string(kPageTop + 100), "click", "3"});
    g_usleep(300000);
    browser.xdotool({"key", "--delay", "100", "Down", "Return"});
    return eventually(followed, std::chrono::seconds(3));
  });
  window = browser.wait_for_title("Menu target");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The context menu is tall enough for all its entries: the wheel over it moves
// nothing (a menu measured before its section separators were in scrolled its last
// entry out of view).
TEST_F(Input, ContextMenuShowsAllItsEntries)
{
  Site site({{"/", html("<title>Menu page</title><body style='margin:0'><a href=/target "
                        "style='display:block;height:600px'>target</a></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Menu page");
  ASSERT_FALSE(window.empty());
  TempDir dir;
  std::string page = dir.path() + "/page.png", before = dir.path() + "/before.png",
              after = dir.path() + "/after.png";
  ASSERT_TRUE(capture_window(window, page, true));
  Picture plain(page);
  auto changed = [](const Picture &one, const Picture &two) {
    return pixels_where({110, kPageTop + 25, 240, 225}, [&](int x, int y) { return one.at(x, y) != two.at(x, y); });
  };
  browser.xdotool({"mousemove", "--window", window, "100", std::to_string(kPageTop + 20), "click", "3"});
  // The pointer rests on the menu's first entries while the wheel turns.
  browser.xdotool({"sleep", "0.3", "mousemove", "--window", window, "200", std::to_string(kPageTop + 60)});
  ASSERT_TRUE(capture_until(window, before, true, [&](const Picture &shot) { return changed(plain, shot) > 0; }))
      << browser.output();
  // The menu settles under the pointer before the wheel turns.
  g_usleep(500000);
  ASSERT_TRUE(capture_window(window, before, true));
  browser.xdotool({"click", "--repeat", "3", "--delay", "100", "5", "sleep", "0.5"});
  ASSERT_TRUE(capture_window(window, after, true));
  EXPECT_EQ(changed(Picture(before), Picture(after)), 0) << browser.output();
  int menu_x = 0, menu_y = 0;
  EXPECT_TRUE(find_popup(browser, window, &menu_x, &menu_y));
  EXPECT_TRUE(close_popup(browser, window));
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The page hears the user's clicks: a click listener that calls preventDefault keeps a
// link from navigating (the listener's title change shows it ran), while a link whose
// listener only watches still navigates. Listeners run capture, target, bubble.
TEST_F(Input, PreventDefaultOfAClickKeepsTheLinkFromNavigating)
{
  Site site({{"/", html("<title>Links</title><body style='margin:0'>"
                        "<a id=kept href=/blocked style='display:block;height:120px'>kept</a>"
                        "<a id=free href=/next style='display:block;height:120px'>free</a><script>var log = [];"
                        "document.addEventListener('click', function (e) { log.push('capture') }, true);"
                        "document.getElementById('kept').addEventListener('click', function (e) {"
                        "  log.push('target'); e.preventDefault() });"
                        "document.body.addEventListener('click', function (e) {"
                        "  log.push('bubble'); document.title = 'Clicked ' + log.join(' ') + ' ' + e.isTrusted });"
                        "document.title = 'Links ready'</script></body>")},
             {"/blocked", html("<title>Blocked</title>")},
             {"/next", html("<title>Next</title>")}});
  BrowserSession browser({site.url("/")});
  // The page's scripts run after its first paint: the title says when the listeners are there.
  std::string window = browser.wait_for_title("Links ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 60);
  window = browser.wait_for_title("Clicked capture target bubble true");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 180);
  window = browser.wait_for_title("Next");
  ASSERT_FALSE(window.empty()) << browser.output();
  // The clicks were handled in order: a navigation of the first would have come first.
  EXPECT_FALSE(site.requested("/blocked"));
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The text of an inline element is that element's to the pointer: a click on it is
// the element's click, the pointer over it is over the element, and a click on a
// label's text ticks the box the label holds.
TEST_F(Input, TextOfAnInlineElementTakesItsClicksAndHover)
{
  Site site({{"/", html("<title>Inline</title><body style='margin:0;font:40px/60px monospace'>"
                        "<p style='margin:0'>ab<span id=s>cd</span>ef <label>gh<input type=checkbox id=c></label></p>"
                        "<script>var log = [], s = document.getElementById('s');"
                        "s.addEventListener('click', function () { log.push('click') });"
                        "document.addEventListener('mouseover', function (e) { if (e.target === s) log.push('over') });"
                        "document.getElementById('c').addEventListener('change', function (e) {"
                        "  log.push('change ' + e.target.checked); document.title = log.join(' ') });"
                        "document.title = 'Inline ready'</script></body>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Inline ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  // Monospace at 40 px: each letter about 24 px wide.
  browser.click(window, 72, kPageTop + 30);
  browser.click(window, 192, kPageTop + 30);
  window = browser.wait_for_title("over click change true");
  EXPECT_FALSE(window.empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A click that comes while a long script of the page keeps the window alive is heard
// once the script is done, not lost, and after the script's own last change; letters
// typed after it wait too and land in the field the click focuses.
TEST_F(Input, ClickDuringALongScriptIsHeardAfterIt)
{
  Site site({{"/", html("<title>Slow page</title><body style='margin:0'>" + block("<input id=f " + field_style() + ">") +
                        "<script>var order = [], f = document.getElementById('f');"
                        "f.addEventListener('click', function () { order.push('click') });"
                        "f.addEventListener('input', function () { document.title = order.join(' ') + ' ' + f.value });"
                        "setTimeout(function () { document.title = 'Busy';"
                        "  var end = Date.now() + 2500; while (Date.now() < end) {} order.push('script') }, 200)"
                        "</script></body>")}});
  write_file(temp_home().config_file(), "js_eval_budget_ms = 20000\n");
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Busy");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 100, kPageTop + 30);
  type(browser, "xyz");
  window = browser.wait_for_title("script click xyz");
  EXPECT_FALSE(window.empty()) << browser.output();
  write_file(temp_home().config_file(), "");
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A tab closed while its page's key listener runs a long script (Control keys go on
// at once, to close a tab whose script hangs) ends cleanly: the key's handling does
// not go on with the closed tab, and the other tab lives on.
TEST_F(Input, TabClosedDuringItsKeyListenerEndsCleanly)
{
  Site site({{"/", html("<title>Keys ready</title><script>addEventListener('keydown', e => {"
                        "  if (e.key != 'x') return; document.title = 'Busy';"
                        "  const end = Date.now() + 2500; while (Date.now() < end) {} })</script>")},
             {"/other", html("<title>Other tab</title>")}});
  write_file(temp_home().config_file(), "js_eval_budget_ms = 20000\n");
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Keys ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.key(window, "ctrl+t");
  browser.xdotool({"type", "--delay", "20", site.url("/other")});
  browser.key(window, "Return");
  window = browser.wait_for_title("Other tab");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.key(window, "ctrl+Page_Up");
  window = browser.wait_for_title("Keys ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.click(window, 600, kPageTop + 200);
  window = browser.key_until(window, "x", "Busy");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.key(window, "ctrl+w");
  window = browser.wait_for_title("Other tab");
  EXPECT_FALSE(window.empty()) << browser.output();
  g_usleep(3000000); // the script's end, and what came after it
  write_file(temp_home().config_file(), "");
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Far-apart matches: each step of the find bar scrolls to the next one, even from a
// match at the top of the view; each far match has an image beside it that loads
// only once the page is scrolled there.
TEST_F(Input, FindBarStepsThroughMatches)
{
  Response svg;
  svg.header("Content-Type", "image/svg+xml");
  svg.body = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
  std::string spacer = "<div style='height:9000px'></div>";
  Site site({{"/", html("<title>Find page</title><body style='margin:0'><p style='margin-top:100px'>needle one</p>" +
                        spacer + "<p>needle two</p><img src=/two.svg>" + spacer + "<p>needle three</p>"
                        "<img src=/three.svg>" + spacer + "</body>")},
             {"/two.svg", svg},
             {"/three.svg", svg}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("Find page");
  ASSERT_FALSE(window.empty());
  browser.key(window, "ctrl+f");
  // The letters go to the find bar once it is shown: its "Find:" label over the page's
  // white top.
  TempDir dir;
  ASSERT_TRUE(capture_until(window, dir.path() + "/shot.png", false, [](const Picture &bar) {
    return pixels_where({8, kPageTop + 8, 40, 24}, [&](int x, int y) { return (bar.at(x, y) & 0xff) < 100; }) > 0;
  })) << browser.output();
  type(browser, "needle");
  browser.xdotool({"key", "--delay", "50", "Return", "Return"}); // one, then two
  ASSERT_TRUE(site.wait_for("/two.svg")) << browser.output();
  EXPECT_FALSE(site.requested("/three.svg"));
  browser.key(window, "Return"); // from two at the top of the view on to three
  EXPECT_TRUE(site.wait_for("/three.svg")) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// The wheel scrolls the scroll container under the pointer, then the page; Control
// with plus zooms, and the page is laid out again with larger text.
TEST_F(Input, WheelScrollsAndControlPlusZooms)
{
  Response svg;
  svg.header("Content-Type", "image/svg+xml");
  svg.body = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
  Site site({{"/", html("<title>Wheel page</title><body style='margin:0;background:#00ff00'>"
                        "<div style='overflow:auto;width:300px;height:200px'>"
                        "<div style='height:200px;background:#ff0000'></div>"
                        "<div style='height:200px;background:#0000ff'></div></div>"
                        "<div style='font-size:100px;line-height:1;background:#ff0000'>&nbsp;</div>"
                        "<div style='height:3400px'></div><img src=/far.svg></body>")},
             {"/far.svg", svg}});
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"});
  std::string window = browser.wait_for_title("Wheel page");
  ASSERT_FALSE(window.empty());
  wheel(browser, window, 150, kPageTop + 100, 5, 5); // 5 steps of 40 px: the container's end
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 150, 100, 0x0000ff);
  })) << browser.output();
  EXPECT_FALSE(site.requested("/far.svg"));
  wheel(browser, window, 600, kPageTop + 100, 5, 40);
  EXPECT_TRUE(site.wait_for("/far.svg")) << browser.output();
  // Zoom makes text larger: the line of 100 px text below the container grows.
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 600, 250, 0xff0000) && pixel_is(png, 600, 305, 0x00ff00);
  })) << browser.output();
  browser.key(window, "ctrl+plus");
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 600, 305, 0xff0000);
  })) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A page is drawn only where it is in view: wherever the wheel, the keys or the page's
// script take the view, the screen shows the page there, from the view's top to its
// bottom. The page is bands of 1000 px in three colours; its title tells where the view
// is.
TEST_F(Input, ScrolledViewShowsThePageWhereItIs)
{
  const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff};
  std::string bands;
  for (int i = 0; i < 40; i++) {
    char band[64];
    snprintf(band, sizeof band, "<div style='height:1000px;background:#%06x'></div>", colours[i % 3]);
    bands += band;
  }
  Site site({{"/", html("<title>y -</title><body style='margin:0'>" + bands +
                        "<script>setInterval(() => { document.title = 'y ' + Math.round(scrollY) }, 100);"
                        "addEventListener('keydown', e => { if (e.key == 'j') scrollTo(0, 23456) })</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("y 0");
  ASSERT_FALSE(window.empty()) << browser.output();
  std::string shot = browser.home() + "/window.png";
  // Whether the view's place (from the title) is one `wanted` accepts and the screen
  // shows the bands there.
  long y = -1;
  auto shows_bands_at = [&](auto wanted) {
    return eventually(
        [&] {
          std::string title = browser.xdotool({"getwindowname", window});
          if (title.rfind("y ", 0) != 0 || !wanted(y = atol(title.c_str() + 2)) || !capture_window(window, shot))
            return false;
          for (int row : {5, 250, 500}) {
            long page_y = y + row;
            if (page_y % 1000 < 3 || page_y % 1000 > 997)
              continue; // too near the edge of a band to tell
            if (!pixel_is(shot, 600, kPageTop + row, colours[page_y / 1000 % 3]))
              return false;
          }
          return true;
        },
        std::chrono::seconds(10));
  };
  wheel(browser, window, 600, kPageTop + 300, 5, 30);
  EXPECT_TRUE(shows_bands_at([](long at) { return at > 0; })) << "after the wheel: " << y;
  long wheeled = y;
  browser.click(window, 600, kPageTop + 300);
  browser.key(window, "End");
  EXPECT_TRUE(shows_bands_at([](long at) { return at > 39000; })) << "after End: " << y;
  long end = y;
  browser.key(window, "Page_Up");
  EXPECT_TRUE(shows_bands_at([&](long at) { return at > wheeled && at < end; })) << "after Page Up: " << y;
  browser.key(window, "j");
  EXPECT_TRUE(shows_bands_at([](long at) { return at == 23456; })) << "after the script's scroll: " << y;
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// A sticky header (no z-index) stays over the page that scrolls under it, and exactly
// over its own rows: the wheel leaves fractions in the scroll place, and the header was
// stuck to the fractional place while the page was shown at the whole pixel (a row of
// the page above it); before that, the page's blocks were drawn over the header.
TEST_F(Input, StickyHeaderCoversThePageScrolledUnderIt)
{
  std::string blocks;
  for (int i = 0; i < 40; i++)
    blocks += i % 2 ? "<p style='margin:0;height:300px;background:#00ff00'>text</p>"
                    : "<p style='margin:0;height:300px;background:#ff0000'>text</p>";
  Site site({{"/", html("<title>y -</title><body style='margin:0'>"
                        "<div style='position:sticky;top:0;height:60px;background:#0000ff'></div>" +
                        blocks + "<script>setInterval(() => { document.title = 'y ' + scrollY }, 100)</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("y 0");
  ASSERT_FALSE(window.empty()) << browser.output();
  std::string shot = browser.home() + "/window.png";
  for (int step = 0; step < 3; step++) {
    std::string before = browser.xdotool({"getwindowname", window});
    wheel(browser, window, 600, kPageTop + 300, 5, 1);
    std::string title;
    EXPECT_TRUE(eventually(
        [&] {
          title = browser.xdotool({"getwindowname", window});
          if (title == before || !capture_window(window, shot))
            return false;
          for (int row : {0, 1, 30, 58, 59})
            if (!pixel_is(shot, 600, kPageTop + row, 0x0000ff))
              return false;
          return !pixel_is(shot, 600, kPageTop + 61, 0x0000ff);
        },
        std::chrono::seconds(10)))
        << "scrolled to " << title;
  }
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Zoom keeps the view's place on the page, and the screen shows the page there: the
// view was scrolled inside the scrolled window's allocation, which left the screen at
// the old place while the page was drawn for the new one (a band of no page at all).
TEST_F(Input, ZoomedViewShowsThePageWhereItGoes)
{
  Site site({{"/", html("<title>y -</title><body style='margin:0;background:#00ff00'><div style='height:20000px'></div>"
                        "<script>setTimeout(() => scrollTo(0, 5000), 300);"
                        "setInterval(() => { document.title = 'y ' + Math.round(scrollY) }, 100)</script>")}});
  BrowserSession browser({site.url("/")});
  std::string window = browser.wait_for_title("y 5000");
  ASSERT_FALSE(window.empty()) << browser.output();
  browser.key(window, "ctrl+plus");
  ASSERT_FALSE(browser.wait_for_title("y 5500").empty()) << "the zoom did not keep the place";
  std::string shot = browser.home() + "/window.png";
  EXPECT_TRUE(eventually(
      [&] {
        return capture_window(window, shot) && pixel_is(shot, 600, kPageTop + 5, 0x00ff00) &&
               pixel_is(shot, 600, kPageTop + 300, 0x00ff00) && pixel_is(shot, 600, kPageTop + 600, 0x00ff00);
      },
      std::chrono::seconds(5)))
      << "the view does not show the page";
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

// Zoom steps that come while the page is being laid out are laid out together: three
// quick steps on a page of much text take at most two layouts (QB_PROFILE writes one
// "[profile] render" line per layout), and the page shows the zoom of all three. (The
// text is clipped to a short box: the screenshots are of the whole page.)
TEST_F(Input, QuickZoomStepsAreLaidOutTogether)
{
  std::string paragraphs;
  for (int i = 0; i < 3000; i++)
    paragraphs += "<p>A paragraph of text that the layout shapes into a line of its own, number " +
                  std::to_string(i) + ".</p>";
  Site site({{"/", html("<title>Long page</title><body style='margin:0'>"
                        "<div style='width:200px;height:100px;background:#ff0000'></div>"
                        "<div style='height:400px;overflow:hidden'>" +
                        paragraphs +
                        "</div><script>addEventListener('click', function () { document.title = 'Clicked' });"
                        "document.title = 'Long page ready'</script></body>")}});
  TempDir out;
  BrowserSession browser({site.url("/"), "--screenshot=" + out.path() + "/shot.png", "--screenshot-every=500"},
                         {{"QB_PROFILE", "1"}});
  std::string window = browser.wait_for_title("Long page ready");
  ASSERT_FALSE(window.empty()) << browser.output();
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 190, 50, 0xff0000) && pixel_is(png, 215, 50, 0xffffff);
  })) << browser.output();
  click_until_title(browser, window, 700, kPageTop + 400, "Clicked"); // the page takes the keys
  // The click's own layouts (focus, title) are done once none came for a while.
  size_t layouts = count_of(browser.output(), "[profile] render");
  for (int i = 0; i < 20; i++) {
    g_usleep(1500000);
    size_t now = count_of(browser.output(), "[profile] render");
    if (now == layouts)
      break;
    layouts = now;
  }
  browser.xdotool({"windowfocus", "--sync", window});
  browser.xdotool({"key", "--clearmodifiers", "--delay", "5", "ctrl+plus", "ctrl+plus", "ctrl+plus"});
  // Three steps of 1.1: the 200 px box is 266 px wide.
  EXPECT_TRUE(browser.wait_for_screenshot(out.path() + "/shot", [](const std::string &png) {
    return pixel_is(png, 255, 50, 0xff0000) && pixel_is(png, 280, 50, 0xffffff);
  })) << browser.output();
  size_t zoom_layouts = count_of(browser.output(), "[profile] render") - layouts;
  EXPECT_GE(zoom_layouts, 1u) << browser.output();
  EXPECT_LE(zoom_layouts, 2u) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
