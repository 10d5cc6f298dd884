// The HSTS list: read from libcurl's file, upgrades after scheme normalisation, and a
// Strict-Transport-Security header that persists across runs.
#include "fetch_test_env.h"
#include "qb_net.h"
#include "test_server.h"

#include <glib/gstdio.h>

namespace qb::test {
namespace {

using FetchHsts = NetTest;

TEST_F(FetchHsts, ListFileDecidesWhichHostsAreUpgraded)
{
  std::string list = "# comment\n"
                     ".sub.example \"20991231 10:00:00\"\n"
                     "exact.example \"20991231 10:00:00\"\n"
                     "  MiXeD.example \"20991231 10:00:00\"  \n"
                     "nospace.example\n";
  ASSERT_TRUE(g_file_set_contents(qb_net_hsts_path(), list.c_str(), -1, nullptr));
  struct Case {
    const char *host;
    int upgrade;
  } cases[] = {{"sub.example", 1},   {"a.b.sub.example", 1}, {"xsub.example", 0},
               {"exact.example", 1}, {"a.exact.example", 0}, {"EXACT.Example", 1},
               {"mixed.example", 1}, {"nospace.example", 0}, {"", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(qb_net_hsts_should_upgrade(c.host), c.upgrade) << c.host;
  char *upgraded = qb_net_hsts_upgrade("HTTP://Exact.Example/path?q#f");
  EXPECT_STREQ(upgraded, "https://exact.example/path?q#f");
  g_free(upgraded);
  EXPECT_EQ(qb_net_hsts_upgrade("http://other.example/"), nullptr);
  EXPECT_EQ(qb_net_hsts_upgrade("https://exact.example/"), nullptr);
}

TEST_F(FetchHsts, HeaderFromTheServerUpgradesLaterRequestsAcrossRuns)
{
  g_remove(qb_net_hsts_path());
  Server server(
      [](const Request &) {
        Response response;
        response.header("Strict-Transport-Security", "max-age=3600");
        response.body = "tls";
        return response;
      },
      true);
  std::string port = std::to_string(server.port());
  std::string pin = "hsts.test:" + port + ":127.0.0.1";
  const char *resolve[] = {pin.c_str(), nullptr};
  qb_net_set_resolve_override(resolve);
  EXPECT_EQ(qb_net_hsts_should_upgrade("hsts.test"), 0);
  ResponsePtr first = fetch("https://hsts.test:" + port + "/");
  ASSERT_EQ(first->error, nullptr) << first->error;
  EXPECT_EQ(qb_net_hsts_should_upgrade("hsts.test"), 1);
  restart();
  qb_net_set_resolve_override(resolve);
  EXPECT_EQ(qb_net_hsts_should_upgrade("hsts.test"), 1);
  // The same port answers TLS only: the upper-case http URL must have been upgraded.
  ResponsePtr upgraded = fetch("HTTP://hsts.test:" + port + "/again");
  EXPECT_EQ(upgraded->error, nullptr);
  EXPECT_EQ(upgraded.body(), "tls");
  EXPECT_EQ(std::string(upgraded->final_url).rfind("https://hsts.test:", 0), 0u);
  qb_net_set_resolve_override(nullptr);
}

} // namespace
} // namespace qb::test
