// A page's own navigations in headless runs, with real loads from a loopback server and
// from local files: location.replace is followed, a fragment change fires one
// "hashchange" per change after the script, pushState changes the address without a
// load, and a page from the network may not open a local file while a local page may.
#include "headless_fixture.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

std::unique_ptr<Server> serve(std::map<std::string, std::string> pages)
{
  return std::make_unique<Server>([pages](const Request &request) {
    Response response;
    auto found = pages.find(request.target);
    if (found == pages.end()) {
      response.status = 404;
      return response;
    }
    response.header("Content-Type", "text/html");
    response.body = found->second;
    return response;
  });
}

bool contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

TEST(HeadlessNavigation, ReplaceAndPushStateReachTheFollowedPage)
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

TEST(HeadlessNavigation, FragmentChangesFireOneHashchangeEach)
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

TEST(HeadlessNavigation, LocalFilesOpenOnlyFromLocalPages)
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
