#include "qb_config.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

class ConfigTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    for (const char *var : {"QB_NO_CACHE", "QB_NO_LOCAL_STORAGE", "QB_NO_IMAGES", "QB_NO_WATCHDOG", "QB_HOME_URL",
                            "QB_USER_AGENT", "QB_HTTP_PROXY", "QB_HTTPS_PROXY", "QB_NO_PROXY", "QB_GSK_RENDERER"})
      g_unsetenv(var);
    remove(temp_home().config_file().c_str());
  }
  void TearDown() override { qb_config_shutdown(); }

  void write_file(const std::string &text)
  {
    std::string file = temp_home().config_file();
    char *dir = g_path_get_dirname(file.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    ASSERT_TRUE(g_file_set_contents(file.c_str(), text.c_str(), -1, nullptr));
  }
};

TEST_F(ConfigTest, DefaultsWithoutFile)
{
  EXPECT_EQ(qb_config_path(), nullptr);
  qb_config_init();
  const qb_config *c = qb_config_get();
  EXPECT_STREQ(c->home_url, "about:start");
  EXPECT_TRUE(g_str_has_prefix(c->user_agent, "Quillembrook/0.9.9 (+"));
  EXPECT_STREQ(c->accept_language, "");
  EXPECT_STREQ(c->gsk_renderer, "auto");
  EXPECT_EQ(c->referer_policy, 2);
  EXPECT_EQ(c->cookie_policy, 1);
  EXPECT_EQ(c->watchdog_enabled, 1);
  EXPECT_EQ(c->webgl_enabled, 0);
  EXPECT_EQ(c->js_eval_budget_ms, 60000);
  EXPECT_EQ(c->layout_viewport_px, 1000);
  EXPECT_EQ(std::string(qb_config_path()), temp_home().config_file());
}

TEST_F(ConfigTest, FileLinesAndValueParsing)
{
  write_file("# a comment = ignored\n"
             "\n"
             "   max_redirects = 12abc  \n"
             "cache_cap_mb=99999999999\n"
             "js_memory_cap_mb = -99999999999\n"
             "default_font_size_px = abc\n"
             "cookie_policy = First-Party-Only\n"
             "referer_policy = sideways\n"
             "color_scheme = DARK\n"
             "do_not_track = off\n"
             "images_enabled = maybe\n"
             "home_url =\n"
             "search_engine = https://s.example/?q=%s#x=y\n"
             "Home_URL = https://wrong.example/\n"
             "user_agent\n"
             "= orphan value\n"
             "window_width_px = 640\n"
             "window_width_px = 900\n"
             "unknown_key = 5\n");
  qb_config_init();
  const qb_config *c = qb_config_get();
  EXPECT_EQ(c->max_redirects, 12);
  EXPECT_EQ(c->cache_cap_mb, 2147483647);
  EXPECT_EQ(c->js_memory_cap_mb, INT32_MIN);
  EXPECT_EQ(c->default_font_size_px, 16);
  EXPECT_EQ(c->cookie_policy, 1);
  EXPECT_EQ(c->referer_policy, 2);
  EXPECT_EQ(c->color_scheme, 2);
  EXPECT_EQ(c->do_not_track, 0);
  EXPECT_EQ(c->images_enabled, 1);
  EXPECT_STREQ(c->home_url, "");
  EXPECT_STREQ(c->search_engine, "https://s.example/?q=%s#x=y");
  EXPECT_TRUE(g_str_has_prefix(c->user_agent, "Quillembrook/"));
  EXPECT_EQ(c->window_width_px, 900);
}

TEST_F(ConfigTest, EnvironmentOverridesFile)
{
  write_file("home_url = https://file.example/\ncache_enabled = true\nuser_agent = FileAgent\n");
  g_setenv("QB_NO_IMAGES", "", TRUE); // set, even empty: switches images off
  g_setenv("QB_NO_CACHE", "0", TRUE); // any value switches off
  g_setenv("QB_HOME_URL", "", TRUE);  // empty: no change
  g_setenv("QB_USER_AGENT", "EnvAgent/1", TRUE);
  g_setenv("QB_HTTPS_PROXY", "http://u:secret@proxy.test:3128", TRUE);
  qb_config_init();
  const qb_config *c = qb_config_get();
  EXPECT_EQ(c->images_enabled, 0);
  EXPECT_EQ(c->cache_enabled, 0);
  EXPECT_EQ(c->local_storage_enabled, 1);
  EXPECT_STREQ(c->home_url, "https://file.example/");
  EXPECT_STREQ(c->user_agent, "EnvAgent/1");
  EXPECT_STREQ(c->https_proxy, "http://u:secret@proxy.test:3128");
}

TEST_F(ConfigTest, DumpText)
{
  write_file("accept_language = de-DE\nhttp_proxy = http://user:pw@proxy.test:8080\ncolor_scheme = light\n"
             "gsk_renderer =\n");
  qb_config_init();
  char *dump = qb_config_dump();
  std::string expected = "# quillembrook effective config\n# file: " + temp_home().config_file() + "\n" +
                         "home_url              = about:start\n"
                         "user_agent            = " +
                         std::string(qb_config_get()->user_agent) + "\n" +
                         "accept_language       = de-DE\n"
                         "search_engine         = " +
                         std::string(qb_config_get()->search_engine) + "\n" +
                         "gsk_renderer          = auto\n"
                         "http_proxy            = http://user:***@proxy.test:8080\n"
                         "https_proxy           = (none)\n"
                         "no_proxy              = (none)\n"
                         "referer_policy        = strict-origin-when-cross-origin\n"
                         "cookie_policy         = first-party\n"
                         "color_scheme          = light\n"
                         "reduced_motion        = auto\n"
                         "do_not_track          = true\n"
                         "images_enabled        = true\n"
                         "webgl_enabled         = false\n"
                         "local_storage_enabled = true\n"
                         "cache_enabled         = true\n"
                         "tls_allow_insecure_override = false\n"
                         "watchdog_enabled      = true\n"
                         "cache_cap_mb          = 256\n"
                         "default_font_size_px  = 16\n"
                         "js_eval_budget_ms     = 60000\n"
                         "js_memory_cap_mb      = 2048\n"
                         "max_redirects         = 10\n"
                         "window_width_px       = 1280\n"
                         "window_height_px      = 800\n"
                         "layout_viewport_px    = 1000\n";
  EXPECT_EQ(std::string(dump), expected);
  g_free(dump);
}

TEST_F(ConfigTest, DumpDerivesAcceptLanguageWhenEmpty)
{
  qb_config_init();
  char *dump = qb_config_dump();
  EXPECT_NE(strstr(dump, "\naccept_language       = (auto: "), nullptr);
  g_free(dump);
}

TEST_F(ConfigTest, SaveRoundTripIsPrivateAndCanonical)
{
  write_file("# my comment\nextra = 1\nmax_redirects = 3\nhome_url = https://home.example/\n");
  qb_config_init();
  qb_config *c = qb_config_mut();
  c->color_scheme = 7; // out of range: saved as the default's name
  c->reduced_motion = 2;
  qb_config_set_string(&c->no_proxy, "localhost,.internal");
  GError *error = nullptr;
  ASSERT_EQ(qb_config_save(&error), 1) << (error ? error->message : "");

  std::string file = temp_home().config_file();
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  char *text = nullptr;
  ASSERT_TRUE(g_file_get_contents(file.c_str(), &text, nullptr, nullptr));
  char **lines = g_strsplit(text, "\n", -1);
  EXPECT_STREQ(lines[0], "# quillembrook configuration");
  const qb_config_key *keys = qb_config_keys();
  for (int i = 0; i < QB_CONFIG_KEY_COUNT; i++)
    EXPECT_TRUE(g_str_has_prefix(lines[i + 1], (std::string(keys[i].name) + " = ").c_str())) << lines[i + 1];
  EXPECT_STREQ(lines[QB_CONFIG_KEY_COUNT + 1], "");
  EXPECT_EQ(strstr(text, "my comment"), nullptr);
  EXPECT_NE(strstr(text, "\ncolor_scheme = auto\n"), nullptr);
  EXPECT_NE(strstr(text, "\nreduced_motion = reduce\n"), nullptr);
  EXPECT_NE(strstr(text, "\ndo_not_track = true\n"), nullptr);
  EXPECT_NE(strstr(text, "\nmax_redirects = 3\n"), nullptr);
  g_strfreev(lines);
  g_free(text);

  qb_config_shutdown();
  qb_config_init();
  EXPECT_EQ(qb_config_get()->max_redirects, 3);
  EXPECT_EQ(qb_config_get()->reduced_motion, 2);
  EXPECT_EQ(qb_config_get()->color_scheme, 0);
  EXPECT_STREQ(qb_config_get()->home_url, "https://home.example/");
  EXPECT_STREQ(qb_config_get()->no_proxy, "localhost,.internal");
}

TEST_F(ConfigTest, SaveFailures)
{
  GError *error = nullptr;
  EXPECT_EQ(qb_config_save(&error), 0);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT));
  EXPECT_STREQ(error->message, "config path not initialized");
  g_clear_error(&error);

  // A file standing where the configuration folder should be.
  qb_config_init();
  std::string folder = temp_home().root() + "/XDG_CONFIG_HOME/quillembrook";
  std::string moved = folder + ".moved";
  rename(folder.c_str(), moved.c_str());
  ASSERT_TRUE(g_file_set_contents(folder.c_str(), "x", -1, nullptr));
  EXPECT_EQ(qb_config_save(&error), 0);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_str_has_prefix(error->message, "could not create config directory ")) << error->message;
  g_clear_error(&error);
  remove(folder.c_str());
  rename(moved.c_str(), folder.c_str());
}

TEST_F(ConfigTest, ShutdownClearsRecord)
{
  qb_config_init();
  qb_config_shutdown();
  const qb_config *c = qb_config_get();
  EXPECT_EQ(c->home_url, nullptr);
  EXPECT_EQ(c->max_redirects, 0);
  EXPECT_EQ(qb_config_path(), nullptr);
}

// A worker keeps reading a text setting while the main thread replaces it.
TEST_F(ConfigTest, ReplacedTextStaysValidForReaders)
{
  qb_config_init();
  qb_config *c = qb_config_mut();
  std::atomic<bool> stop{false};
  std::atomic<size_t> total{0};
  std::thread reader([&] {
    do {
      const char *ua = __atomic_load_n(&qb_config_get()->user_agent, __ATOMIC_ACQUIRE);
      total += strlen(ua);
    } while (!stop.load());
  });
  while (total.load() == 0)
    std::this_thread::yield();
  for (int i = 0; i < 2000; i++) {
    char *text = g_strdup_printf("Agent/%d", i);
    qb_config_set_string(&c->user_agent, text);
    g_free(text);
  }
  stop = true;
  reader.join();
  EXPECT_STREQ(c->user_agent, "Agent/1999");
}

} // namespace
