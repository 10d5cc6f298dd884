// Headless runs of pages with scripts, served by a loopback server: --eval=, the order
// and effects of the page's scripts in the dumps and the picture, errors and endless
// loops that still leave a page to show, and the page's own navigation.
#include "headless_fixture.h"
#include "image_fixtures.h"
#include "temp_home.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <chrono>
#include <map>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

// Serves a table of paths; script paths end in ".js".
std::unique_ptr<Server> serve(std::map<std::string, std::string> pages, std::string csp = "")
{
  return std::make_unique<Server>([pages, csp](const Request &request) {
    Response response;
    auto found = pages.find(request.target);
    if (found == pages.end()) {
      response.status = 404;
      return response;
    }
    bool script = request.target.ends_with(".js");
    response.header("Content-Type", script ? "text/javascript" : "text/html");
    if (!script && !csp.empty())
      response.header("Content-Security-Policy", csp);
    response.body = found->second;
    return response;
  });
}

// The configuration of the runs of one test (each test runs in a process of its own).
struct Configuration {
  explicit Configuration(const std::string &text) { write_file(temp_home().config_file(), text); }
  ~Configuration() { g_unlink(temp_home().config_file().c_str()); }
};

TEST(HeadlessScript, EvalPrintsTheValueOfTheFinalPage)
{
  auto server = serve({{"/", "<title>T</title><p id=p>text</p>"}});
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--dump=text",
                                    "--eval=document.querySelector('title').textContent + ' ' + document.getElementById('p').textContent"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("eval: T text\n", 0), 0u) << run.out;
}

TEST(HeadlessScript, ScriptsRunInOrderAndTheirChangesShow)
{
  auto server = serve({
      {"/", "<body><div id=log></div>"
            "<script>function note(t) { console.log(t); var p = document.createElement('p');"
            " p.textContent = t; document.getElementById('log').appendChild(p) }"
            "document.addEventListener('DOMContentLoaded', () => note('DOMContentLoaded'));"
            "note('inline')</script>"
            "<script src=/blocking.js></script><script defer src=/deferred.js></script>"
            "<script type=module src=/module.js></script>"
            "<div id=box style='width:40px;height:40px'></div>"
            "<script>document.getElementById('box').setAttribute('style',"
            " 'width:40px;height:40px;background:rgb(0,0,255)')</script></body>"},
      {"/blocking.js", "note('external')"},
      {"/deferred.js", "note('deferred')"},
      {"/module.js", "import { tag } from './tag.js'; note('module ' + tag)"},
      {"/tag.js", "export const tag = 'with import';"},
  });
  ProgramResult dom = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--dump=dom"});
  EXPECT_EQ(dom.exit_status, 0) << dom.err;
  const char *order[] = {"inline", "external", "deferred", "module with import", "DOMContentLoaded"};
  size_t at = 0;
  for (const char *text : order) {
    size_t found = dom.out.find("\"" + std::string(text) + "\"", at);
    EXPECT_NE(found, std::string::npos) << text << " in\n" << dom.out;
    at = found == std::string::npos ? at : found;
    EXPECT_NE(dom.err.find("[js] " + std::string(text) + "\n"), std::string::npos) << dom.err;
  }

  TempDir dir;
  std::string png = dir.path() + "/page.png";
  ProgramResult picture = run_headless(
      {"--url=" + server->url("/"), "--settle-ms=0", "--time-ms=0", "--dump=png:" + png, "--viewport=200"});
  ASSERT_EQ(picture.exit_status, 0) << picture.err;
  // The box the last script coloured: below the five notes of the log.
  bool blue = false;
  for (int y = 0; y < 400 && !blue; y += 4)
    blue = pixel_at(png, 20, y) == 0xff0000ffu;
  EXPECT_TRUE(blue);
}

// The styles scripts read before the first layout are reused by that layout only while
// they still fit: a change a script makes to the tree or to its sheets makes the layout
// style the page again.
TEST(HeadlessScript, FirstLayoutStylesThePageAsItIsThen)
{
  struct Case {
    const char *name, *page, *hidden;
  } cases[] = {
      {"script", "<p id=a>gone-by-script</p><p>kept</p>"
                 "<script>document.getElementById('a').setAttribute('style', 'display: none')</script>",
       "gone-by-script"},
      {"sheet", "<p id=b>gone-by-sheet</p><p>kept</p><script>var s = document.createElement('style');"
                "s.textContent = '#b { display: none }'; document.head.appendChild(s)</script>",
       "gone-by-sheet"},
  };
  for (const Case &c : cases) {
    auto server = serve({{"/", c.page}});
    ProgramResult run =
        run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--viewport=1000", "--dump=text"});
    EXPECT_EQ(run.exit_status, 0) << c.name << run.err;
    EXPECT_NE(run.out.find("kept"), std::string::npos) << c.name << run.out;
    EXPECT_EQ(run.out.find(c.hidden), std::string::npos) << c.name << run.out;
  }
}

TEST(HeadlessScript, ThrowingOrEndlessScriptsLeaveAPageToShow)
{
  Configuration config("js_eval_budget_ms = 300\n");
  auto server = serve({{"/", "<p>still here</p><script>throw new Error('boom')</script>"
                             "<script>while (true) {}</script><script>console.log('after the loop')</script>"}});
  auto start = std::chrono::steady_clock::now();
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--dump=text"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("still here"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("[js] JS error in " + server->url("/") + ": Error: boom\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[js] JS error in " + server->url("/") +
                         ": stopped: the script ran past its time budget\n[js] after the loop\n"),
            std::string::npos)
      << run.err;
}

// Ten endless scripts in one parse, and a thousand mutation observers whose callbacks
// each loop, share one budget per task: each later one gets only a short slice, so the
// page ends in about two budgets instead of one budget for each.
TEST(HeadlessScript, ScriptsOfOneTaskShareTheBudget)
{
  Configuration config("js_eval_budget_ms = 1000\n");
  std::string loops;
  for (int i = 0; i < 10; i++)
    loops += "<script>while (true) {}</script>";
  auto server = serve({{"/", "<p>still here</p>" + loops + "<script>console.log('after the loops')</script>"},
                       {"/observers", "<p id=p>x</p><script>var p = document.getElementById('p');"
                                      "for (var i = 0; i < 1000; i++) new MutationObserver(function () {"
                                      " var end = Date.now() + 1000; while (Date.now() < end) {} })"
                                      ".observe(p, { attributes: true });"
                                      "p.title = 'x';</script>"}});
  for (const char *path : {"/", "/observers"}) {
    auto start = std::chrono::steady_clock::now();
    ProgramResult run = run_headless({"--url=" + server->url(path), "--settle-ms=0", "--dump=text"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << path;
    EXPECT_EQ(run.exit_status, 0) << run.err;
    if (std::string(path) == "/") {
      EXPECT_NE(run.err.find("[js] after the loops\n"), std::string::npos) << run.err;
    }
  }
}

// The events of a page load, then microtasks, timers, intervals and animation frames
// while the page settles; an image's load event once it arrived (pictures load images
// after the settled page was evaluated).
TEST(HeadlessScript, PageEventsTimersAndFramesInOrder)
{
  auto server = serve({
      {"/", "<body><img id=img src=/pixel.png><script>var log = []; function note(t) { log.push(t) }"
            "document.addEventListener('readystatechange', function () { note('rsc-' + document.readyState) });"
            "document.addEventListener('DOMContentLoaded', function () { note('dcl') });"
            "document.getElementById('img').onload = function (e) { console.log('image ' + e.type + e.bubbles) };"
            "window.addEventListener('load', function () { note('load');"
            "  setTimeout(function () { note('timeout') }, 0);"
            "  queueMicrotask(function () { note('micro') });"
            "  requestAnimationFrame(function (t) { note('frame' + (t > 0 ? '' : '?')) });"
            "  var n = 0, id = setInterval(function () { note('tick'); if (++n === 2) clearInterval(id) }, 1) });"
            "</script></body>"},
      {"/pixel.png", qb::test::encode_png(qb::test::solid(2, 2, {0, 255, 0, 255}))},
  });
  TempDir out;
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=200",
                                    "--time-ms=300", "--dump=png:" + out.path() + "/page.png",
                                    "--eval=log.join(' ')"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::string log = run.out.substr(0, run.out.find('\n'));
  EXPECT_EQ(log.rfind("eval: rsc-interactive dcl rsc-complete load micro ", 0), 0u) << log;
  for (const char *later : {"timeout ", "frame "})
    EXPECT_NE((log + " ").find(std::string(" ") + later), std::string::npos) << later << " in " << log;
  // The interval ticks twice and stops; the frame may come between its ticks.
  size_t first_tick = log.find(" tick");
  ASSERT_NE(first_tick, std::string::npos) << log;
  size_t second_tick = log.find(" tick", first_tick + 1);
  ASSERT_NE(second_tick, std::string::npos) << log;
  EXPECT_EQ(log.find(" tick", second_tick + 1), std::string::npos) << log;
  EXPECT_LT(log.find("timeout"), first_tick) << log;
  EXPECT_NE(run.err.find("[js] image loadfalse"), std::string::npos) << run.err;
}

// Changes to the selection made in one task give one "selectionchange", from a later task.
TEST(HeadlessScript, SelectionChangeIsQueuedOncePerTask)
{
  auto server = serve({{"/", "<p id=a>one two</p><script>var heard = 0, log = [];"
                             "document.addEventListener('selectionchange', function () { heard++ });"
                             "var a = document.getElementById('a'), s = getSelection();"
                             "s.collapse(a.firstChild, 0); s.extend(a.firstChild, 3); s.getRangeAt(0).setEnd(a, 1);"
                             "log.push(heard); setTimeout(function () { log.push(heard) }, 20);</script>"}});
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=200", "--dump=text",
                                    "--eval=log.join(' ') + ' ' + getSelection()"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("eval: 0 1 one two\n", 0), 0u) << run.out;
}

TEST(HeadlessScript, PageNavigationIsFollowedButNotToDataUrls)
{
  auto server = serve({
      {"/", "<p>first</p><script>location.href = '/second'</script>"},
      {"/second", "<p>second</p><script>location.href = 'data:text/html,<p>third'</script>"},
  });
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--dump=text"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("[headless follow " + server->url("/second") + "]"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[js] blocked navigation: scheme not allowed (data:text/html,<p>third)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "second\n");
}

TEST(HeadlessScript, ResponsePolicyGovernsThePageScripts)
{
  auto server = serve({{"/", "<p>text</p><script>console.log('inline ran')</script>"
                             "<script nonce=n1>console.log('nonce ran')</script>"}},
                      "script-src 'nonce-n1'");
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--dump=text"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("[js] CSP blocked: inline <script> on " + server->url("/")), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[js] nonce ran"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("inline ran"), std::string::npos) << run.err;
}

// A page's console text goes to standard error one "[js] " line per line, with control
// characters escaped, so that it cannot write lines that read as the driver's own.
TEST(HeadlessScript, ConsoleLinesCannotPassForTheDriversOwn)
{
  auto server = serve({{"/", "<script>console.log('one\\n[headless follow http://evil.test/]\\x1b[2J')</script>"}});
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--dump=text"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("[js] one\n[js] [headless follow http://evil.test/]\\x1b[2J\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("\n[headless follow"), std::string::npos) << run.err;
}

// Two runs against one profile: the second reads the localStorage items and sends the
// cookie the first one's script set (sessionStorage is gone with the first).
TEST(HeadlessScript, LocalStorageAndScriptCookiesOutliveTheRunSessionStorageDoesNot)
{
  auto server = serve({{"/", "<script>localStorage.visits = Number(localStorage.visits || 0) + 1;"
                             " sessionStorage.seen = (sessionStorage.seen || '') + 'x';"
                             " document.cookie = 'visit=' + localStorage.visits + '; max-age=600'</script>"}});
  std::string result;
  for (int run_number = 0; run_number < 2; run_number++) {
    ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--dump=text",
                                      "--eval=localStorage.visits + ' ' + sessionStorage.seen + ' ' + document.cookie"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    result += run.out.substr(0, run.out.find('\n')) + ";";
  }
  EXPECT_EQ(result, "eval: 1 x visit=1;eval: 2 x visit=2;");
  std::vector<Request> requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("cookie"), "");
  EXPECT_EQ(requests[1].header("cookie"), "visit=1");
}

// A page's own navigations with real loads from the loopback server and from local
// files: location.replace is followed (pushState changed the address it resolves
// against), a fragment change fires one "hashchange" per change after the script, and
// a page from the network may not open a local file while a local page may.
bool contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

TEST(HeadlessScript, ReplaceAndPushStateReachTheFollowedPage)
{
  auto server = serve({
      {"/", "<p>first</p><script>history.pushState(1, '', '/pushed'); location.replace('next')</script>"},
      {"/next", "<p>next</p>"},
  });
  ProgramResult run = run_headless(
      {"--url=" + server->url("/"), "--settle-ms=0", "--dump=text", "--eval=location.href + ' ' + history.length"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The relative URL resolves against the pushed address.
  EXPECT_TRUE(contains(run.err, "[headless follow " + server->url("/next") + "]")) << run.err;
  EXPECT_TRUE(contains(run.out, "eval: " + server->url("/next") + " 1\n")) << run.out;
}

TEST(HeadlessScript, FragmentChangesFireOneHashchangeEach)
{
  auto server = serve({{"/", "<div id=top></div><script>var log = [];"
                             "addEventListener('hashchange', e => log.push(e.oldURL.split('/').pop() + '>' +"
                             "  e.newURL.split('/').pop()));"
                             "location.hash = 'top'; location.hash = '#top';"
                             "setTimeout(() => { location.hash = ''; history.pushState(0, '', '#quiet'); }, 20);"
                             "</script>"}});
  ProgramResult run = run_headless({"--url=" + server->url("/"), "--settle-ms=120", "--dump=text",
                                    "--eval=log.join(' ') + ' | ' + location.hash + ' ' + history.length"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_FALSE(contains(run.err, "[headless follow")) << run.err;
  EXPECT_TRUE(contains(run.out, "eval: >#top #top> | #quiet 4\n")) << run.out;
}

TEST(HeadlessScript, LocalFilesOpenOnlyFromLocalPages)
{
  TempDir dir;
  write_file(dir.path() + "/a.html", "<p>a</p><script>location.assign('b.html')</script>");
  write_file(dir.path() + "/b.html", "<p>b</p>");
  std::string local = file_url(dir.path() + "/b.html");
  auto server = serve({{"/", "<p>network</p><script>location.href = '" + local + "'</script>"}});

  ProgramResult from_file = run_headless({"--url=" + file_url(dir.path() + "/a.html"), "--settle-ms=0", "--dump=text"});
  EXPECT_TRUE(contains(from_file.err, "[headless follow " + local + "]")) << from_file.err;
  EXPECT_EQ(from_file.out, "b\n");

  ProgramResult from_network = run_headless({"--url=" + server->url("/"), "--settle-ms=0", "--dump=text"});
  EXPECT_TRUE(contains(from_network.err, "[js] blocked navigation: scheme not allowed (" + local.substr(0, 64)))
      << from_network.err;
  EXPECT_EQ(from_network.out, "network\n");
}

} // namespace
