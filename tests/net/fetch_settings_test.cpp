// Network settings: trust anchors, encodings, the proxy choice and its display form, the
// memory cap, fetch logging and the timeout instruction.
#include "fetch_test_env.h"
#include "qb_config.h"
#include "qb_debug_log.h"
#include "qb_net.h"
#include "test_server.h"

#include <curl/curl.h>

#include <vector>

namespace qb::test {
namespace {

using NetSettings = NetTest;

TEST_F(NetSettings, TrustAnchorsComeFromTheEnvironmentOrTheSystem)
{
  const std::string &certificate = test_certificate().cert_path;
  set_environment("CURL_CA_BUNDLE", nullptr);
  set_environment("SSL_CERT_FILE", certificate.c_str());
  EXPECT_STREQ(qb_net_ca_file(), certificate.c_str());
  // A CURL_CA_BUNDLE that names a missing file is skipped without consulting SSL_CERT_FILE.
  set_environment("CURL_CA_BUNDLE", "/nonexistent/ca.pem");
  EXPECT_STRNE(qb_net_ca_file(), certificate.c_str());
  if (const char *system = qb_net_ca_file()) {
    EXPECT_EQ(system[0], '/');
  }
  set_environment("SSL_CERT_FILE", nullptr);
}

TEST_F(NetSettings, EncodingsFollowLibcurlFeatures)
{
  const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
  std::string expected;
  if (info->features & CURL_VERSION_LIBZ)
    expected = "gzip, deflate";
  if (info->features & CURL_VERSION_BROTLI)
    expected += expected.empty() ? "br" : ", br";
  if (info->features & CURL_VERSION_ZSTD)
    expected += expected.empty() ? "zstd" : ", zstd";
  EXPECT_EQ(qb_net_supported_encodings(), expected);
}

TEST(AcceptLanguage, FromLocaleNames)
{
  struct Case {
    std::vector<const char *> names;
    const char *expected;
  } cases[] = {
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, "en-US,en;q=0.9"},
      {{"de_DE", "de", "fr", "C"}, "de-DE,de;q=0.9,fr;q=0.8"},
      {{"sr_RS@latin", "sr_RS", "SR-rs", "POSIX"}, "sr-RS"},
      // Six names at most; "c" is the C locale in any case.
      {{"a", "b", "c", "d", "e", "f", "g", "h"}, "a,b;q=0.9,d;q=0.8,e;q=0.7,f;q=0.6,g;q=0.5"},
      {{"C", "POSIX"}, "en-US,en;q=0.9"},
      {{}, "en-US,en;q=0.9"},
  };
  for (Case &c : cases) {
    c.names.push_back(nullptr);
    char *value = qb_net_accept_language_for(c.names.data());
    EXPECT_STREQ(value, c.expected);
    g_free(value);
  }
}

TEST_F(NetSettings, ProxyChoiceAndMaskedDisplay)
{
  qb_config *config = qb_config_mut();
  qb_config_set_string(&config->http_proxy, "http://u:p@127.0.0.1:3128");
  qb_config_set_string(&config->https_proxy, "");
  EXPECT_STREQ(qb_net_proxy_for("https://127.0.0.1/"), "http://u:p@127.0.0.1:3128");
  qb_config_set_string(&config->https_proxy, "http://127.0.0.1:3129");
  EXPECT_STREQ(qb_net_proxy_for("https://127.0.0.1/"), "http://127.0.0.1:3129");
  EXPECT_STREQ(qb_net_proxy_for("http://127.0.0.1/"), "http://u:p@127.0.0.1:3128");
  char *shown = qb_net_effective_proxy_for("http://127.0.0.1/");
  EXPECT_STREQ(shown, "http://u:***@127.0.0.1:3128");
  g_free(shown);
  qb_net_set_proxy_override("http://127.0.0.1:1");
  EXPECT_STREQ(qb_net_proxy_for("https://127.0.0.1/"), "http://127.0.0.1:1");
  qb_net_set_proxy_override("");
  qb_config_set_string(&config->http_proxy, "");
  qb_config_set_string(&config->https_proxy, "");
  EXPECT_EQ(qb_net_proxy_for("http://127.0.0.1/"), nullptr);
  // Without a configured proxy the environment's is shown; https-only names count for
  // https URLs only.
  set_environment("QB_HTTPS_PROXY", "http://only-https:1");
  set_environment("http_proxy", "http://user@env:2");
  struct Case {
    const char *url;
    const char *shown;
  } cases[] = {{"https://127.0.0.1/", "http://only-https:1"}, {"http://127.0.0.1/", "http://user@env:2"}};
  for (const Case &c : cases) {
    char *text = qb_net_effective_proxy_for(c.url);
    EXPECT_STREQ(text, c.shown) << c.url;
    g_free(text);
  }
  set_environment("QB_HTTPS_PROXY", nullptr);
  set_environment("http_proxy", nullptr);
  char *direct = qb_net_effective_proxy_for("http://127.0.0.1/");
  EXPECT_STREQ(direct, "");
  g_free(direct);
}

// Half the available memory, but never below 64 MiB nor above 256 MiB, so that a body
// that decodes to gigabytes stops long before it takes the machine's memory.
TEST_F(NetSettings, MemoryCapStaysBetween64And256MiB)
{
  EXPECT_GE(qb_net_memory_cap(), 64ull * 1024 * 1024);
  EXPECT_LE(qb_net_memory_cap(), 256ull * 1024 * 1024);
}

void collect(const qb_dlog_entry *entry, void *lines)
{
  if (g_strcmp0(entry->tag, "fetch") == 0 && entry->level == QB_DLOG_NET)
    static_cast<std::vector<std::string> *>(lines)->push_back(entry->message);
}

void note_done(GObject *, GAsyncResult *result, gpointer done)
{
  qb_response_free(qb_net_fetch_finish(result, nullptr));
  *static_cast<bool *>(done) = true;
}

TEST_F(NetSettings, QueuedFetchesAreLoggedWhenAsked)
{
  Server server([](const Request &) {
    Response response;
    response.body = "12345";
    return response;
  });
  std::vector<std::string> lines;
  qb_debug_log_init();
  uint32_t id = qb_debug_log_subscribe(collect, &lines);
  qb_net_set_log_fetches(1);
  bool done = false;
  qb_net_fetch_async(server.url("/logged").c_str(), nullptr, nullptr, note_done, &done);
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
  qb_net_set_log_fetches(0);
  qb_debug_log_unsubscribe(id);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "200 " + server.url("/logged") + " (5 bytes)");
}

TEST_F(NetSettings, TimeoutInstructionLimitsTheTransfer)
{
  Gate gate;
  Server server([&gate](const Request &) {
    gate.wait();
    return Response{};
  });
  ResponsePtr response = fetch(server.url("/slow"), nullptr, nullptr, {}, {"X-QB-Timeout-Seconds: 0"});
  gate.open();
  ASSERT_NE(response->error, nullptr);
  EXPECT_NE(std::string(response->error).find("imed out"), std::string::npos) << response->error;
}

} // namespace
} // namespace qb::test
