#include "fetch_test_env.h"

#include "qb_cache.h"
#include "qb_config.h"
#include "qb_net.h"
#include "test_server.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <csignal>

#include <vector>

namespace qb::test {
namespace {

// Runs before main, hence before GLib caches the user directories.
std::string make_test_home()
{
  // The sandbox tests run this program again as a probe with folders of their own.
  if (g_getenv("QB_SANDBOX_PROBE_ROOT"))
    return std::string();
  char *home = g_dir_make_tmp("qb-net-test-XXXXXX", nullptr);
  std::string dir = home;
  g_free(home);
  for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    std::string path = dir + "/" + name;
    g_mkdir_with_parents(path.c_str(), 0700);
    g_setenv(name, path.c_str(), TRUE);
  }
  // A peer that hangs up must not end the program: OpenSSL writes with write(), which
  // raises SIGPIPE on a closed socket; ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  // Nothing may leave loopback: no proxy from the environment.
  for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY", "QB_HTTP_PROXY", "QB_HTTPS_PROXY", "QB_NO_PROXY", "QB_USER_AGENT"})
    g_unsetenv(name);
  return dir;
}

const std::string home_dir = make_test_home();

void remove_tree(const std::string &path)
{
  GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
  if (dir) {
    while (const char *name = g_dir_read_name(dir))
      remove_tree(path + "/" + name);
    g_dir_close(dir);
    g_rmdir(path.c_str());
  } else {
    g_unlink(path.c_str());
  }
}

// Removes the private home and the certificate folder when the program ends.
struct CleanUp {
  std::string certificate_dir;
  ~CleanUp()
  {
    if (!home_dir.empty())
      remove_tree(home_dir);
    if (!certificate_dir.empty())
      remove_tree(certificate_dir);
  }
} clean_up;

void start()
{
  qb_config_init();
  qb_net_init();
  qb_cache_init();
}

void stop()
{
  qb_cache_shutdown();
  qb_net_shutdown();
  qb_config_shutdown();
}

} // namespace

const std::string &test_home()
{
  return home_dir;
}

void NetTest::SetUp()
{
  const TestCertificate &certificate = test_certificate();
  clean_up.certificate_dir = certificate.dir;
  g_setenv("CURL_CA_BUNDLE", certificate.cert_path.c_str(), TRUE);
  start();
}

void NetTest::TearDown()
{
  stop();
}

void NetTest::restart()
{
  stop();
  start();
}

void NetTest::set_environment(const char *name, const char *value)
{
  stop();
  if (value)
    g_setenv(name, value, TRUE);
  else
    g_unsetenv(name);
  start();
}

ResponsePtr fetch(const std::string &url, const char *initiator, const char *method, const std::string &body,
                  std::initializer_list<const char *> headers)
{
  std::vector<const char *> lines(headers);
  lines.push_back(nullptr);
  GError *error = nullptr;
  qb_response *response =
      qb_net_request_blocking(url.c_str(), initiator, method, reinterpret_cast<const guint8 *>(body.data()),
                              body.size(), nullptr, lines.data(), nullptr, &error);
  EXPECT_NE(response, nullptr) << (error ? error->message : "");
  g_clear_error(&error);
  return ResponsePtr(response);
}

} // namespace qb::test
