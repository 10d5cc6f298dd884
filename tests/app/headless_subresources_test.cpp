// The subresources of a headless page load from a loopback server: they are fetched
// together, every image that arrives costs one layout between them, a failed sheet is
// asked for once, and the final picture of a page that did not change is the first.
#include "headless_fixture.h"
#include "image_fixtures.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>

namespace {

using qb::test::Gate;
using qb::test::Request;
using qb::test::Response;
using qb::test::Server;

TEST(HeadlessSubresources, ImagesComeTogetherAndCostOneLayout)
{
  Gate images;
  std::string red = qb::test::encode_png(qb::test::solid(30, 20, {255, 0, 0, 255}));
  Server server([&](const Request &request) {
    Response response;
    if (request.target == "/page.html") {
      response.header("Content-Type", "text/html");
      response.body = "<!DOCTYPE html><link rel=stylesheet href=/gone.css><body style='margin:0'>"
                      "<img src=/a.png><img src=/b.png><img src=/c.png>";
    } else if (request.target.ends_with(".png")) {
      images.wait();
      response.header("Content-Type", "image/png");
      response.body = red;
    } else {
      response.status = 404;
    }
    return response;
  });
  TempDir dir;
  std::string out = dir.path() + "/shot.png";
  auto run = std::async(std::launch::async, [&] {
    return run_headless({"--url=" + server.url("/page.html"), "--dump=png:" + out, "--viewport=200",
                         "--settle-ms=0", "--time-ms=0", "--debug=render"});
  });
  // All three images are asked for before any of them is answered.
  EXPECT_TRUE(images.await_waiting(3));
  images.open();
  ProgramResult result = run.get();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The first layout, and one more for the three arrivals together.
  EXPECT_EQ(count_of(result.err, "[render relayout]"), 2u) << result.err;
  size_t gone = 0;
  for (const Request &request : server.requests())
    gone += request.target == "/gone.css";
  EXPECT_EQ(gone, 1u);
  // The images are drawn at their own size, side by side.
  EXPECT_EQ(pixel_at(out, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(pixel_at(out, 65, 15), 0xFFFF0000u);
  // Nothing changed after the first picture: the final one is the same file.
  EXPECT_EQ(read_file(out), read_file(dir.path() + "/shot-initial.png"));
}

// A beacon sent at the end of the page's script still reaches the server: the run waits
// for it before it ends, and sendBeacon's true is the truth.
TEST(HeadlessSubresources, BeaconsReachTheServerBeforeTheRunEnds)
{
  Gate answer;
  Server server([&](const Request &request) {
    Response response;
    if (request.target == "/page.html") {
      response.header("Content-Type", "text/html");
      response.body = "<!DOCTYPE html><script>window.sent = navigator.sendBeacon('/beacon', 'bye\\0now');"
                      "</script>";
    } else {
      answer.wait(); // held until the run has ended its page, had it not waited
      response.status = 204;
    }
    return response;
  });
  auto run = std::async(std::launch::async, [&] {
    return run_headless({"--url=" + server.url("/page.html"), "--dump=text", "--settle-ms=0", "--eval=sent"});
  });
  EXPECT_TRUE(answer.await_waiting(1));
  answer.open();
  ProgramResult result = run.get();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("eval: true"), std::string::npos) << result.out;
  std::vector<Request> requests = server.requests();
  auto beacon = std::find_if(requests.begin(), requests.end(), [](const Request &r) { return r.target == "/beacon"; });
  ASSERT_NE(beacon, requests.end());
  EXPECT_EQ(beacon->method, "POST");
  EXPECT_EQ(beacon->body, std::string("bye\0now", 7));
}

} // namespace
