// The disk cache on its own: expiry rules, what is stored, variants, eviction and 304
// promotion.
#include "fetch_test_env.h"
#include "qb_cache.h"
#include "qb_config.h"

#include <glib/gstdio.h>

namespace qb::test {
namespace {

using CacheStore = NetTest;

gint64 now()
{
  return g_get_real_time() / G_USEC_PER_SEC;
}

void put(const char *url, const char *variant, int64_t status, const char *cache_control,
         const std::string &body = "body", const char *etag = nullptr)
{
  qb_cache_put(url, variant, url, status, "text/plain", nullptr, etag, nullptr, cache_control, nullptr, nullptr,
               reinterpret_cast<const guint8 *>(body.data()), body.size());
}

TEST(CacheExpiry, CacheControlAndExpires)
{
  struct Case {
    const char *cache_control;
    const char *expires;
    int64_t expected; // relative to now when `relative`
    bool relative;
  } cases[] = {
      {"no-store, max-age=60", nullptr, -1, false},
      {"no-cache", nullptr, 0, false},
      {"public, max-age=60", nullptr, 60, true},
      {"max-age=-5", nullptr, 0, true},
      {"max-age=999999999999", nullptr, 315360000, true},
      {"immutable", nullptr, 2592000, true},
      {"public", "Sun, 06 Nov 1994 08:49:37 GMT", 784111777, false},
      {nullptr, "Sunday, 06-Nov-94 08:49:37 GMT", 784111777, false},
      {nullptr, "Sun Nov  6 08:49:37 1994", 784111777, false},
      {nullptr, "Thu, 01-Jan-70 00:00:10 GMT", 10, false},
      {nullptr, "Thu, 01-Jan-69 00:00:00 GMT", 3124224000, false},
      {nullptr, "1994-11-06T08:49:37Z", 784111777, false},
      {nullptr, "12345", 0, false},
      {nullptr, "Mon, 31 Feb 2000 00:00:00 GMT", 0, false},
      {nullptr, "", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cache_control ? c.cache_control : "-") + " | " + (c.expires ? c.expires : "-"));
    int64_t expected = c.relative ? now() + c.expected : c.expected;
    EXPECT_NEAR(static_cast<double>(qb_cache_expiry_from_headers(c.cache_control, c.expires)),
                static_cast<double>(expected), c.relative ? 2.0 : 0.0);
  }
}

TEST_F(CacheStore, WhatIsStored)
{
  put("http://127.0.0.1/private", nullptr, 200, "private, max-age=60");
  put("http://127.0.0.1/no-store", nullptr, 200, "no-store");
  put("http://127.0.0.1/not-found", nullptr, 404, "max-age=60");
  put("http://127.0.0.1/tab\there", nullptr, 200, "max-age=60");
  put("ftp://127.0.0.1/file", nullptr, 200, "max-age=60");
  for (const char *url : {"http://127.0.0.1/private", "http://127.0.0.1/no-store", "http://127.0.0.1/not-found",
                          "http://127.0.0.1/tab\there", "ftp://127.0.0.1/file"})
    EXPECT_EQ(qb_cache_get(url, nullptr), nullptr) << url;
  put("http://127.0.0.1/no-cache", nullptr, 200, "no-cache");
  qb_cache_entry *entry = qb_cache_get("http://127.0.0.1/no-cache", nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->expires_at, 0);
  EXPECT_EQ(qb_cache_is_fresh(entry), 0);
  qb_cache_entry_free(entry);
}

TEST_F(CacheStore, EntryKeepsItsSecurityHeaders)
{
  qb_cache_security_headers security{"default-src 'self'", "DENY", "attachment; filename=a", "1; url=/x"};
  const std::string body = "secured";
  qb_cache_put("https://127.0.0.1/s", "v", "https://127.0.0.1/s2", 200, "text/html", "*", "\"e\"", "lm", "max-age=60",
               nullptr, &security, reinterpret_cast<const guint8 *>(body.data()), body.size());
  qb_cache_entry *entry = qb_cache_get("https://127.0.0.1/s", "v");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->final_url, "https://127.0.0.1/s2");
  EXPECT_STREQ(entry->content_security_policy, "default-src 'self'");
  EXPECT_STREQ(entry->x_frame_options, "DENY");
  EXPECT_STREQ(entry->content_disposition, "attachment; filename=a");
  EXPECT_STREQ(entry->refresh, "1; url=/x");
  EXPECT_STREQ(entry->etag, "\"e\"");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(entry->body->data), entry->body->len), body);
  EXPECT_EQ(qb_cache_is_fresh(entry), 1);
  qb_cache_entry_free(entry);
}

TEST_F(CacheStore, VariantsAreKeptApart)
{
  put("http://127.0.0.1/v", "a", 200, "max-age=60", "for a");
  put("http://127.0.0.1/v", nullptr, 200, "max-age=60", "for none");
  qb_cache_entry *a = qb_cache_get("http://127.0.0.1/v", "a");
  qb_cache_entry *empty = qb_cache_get("http://127.0.0.1/v", "");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(a->body->len, 5u);
  EXPECT_EQ(empty->body->len, 8u);
  qb_cache_entry_free(a);
  qb_cache_entry_free(empty);
}

TEST_F(CacheStore, EvictionKeepsTheTotalUnderTheCap)
{
  qb_config_mut()->cache_cap_mb = 1;
  const std::string body(400 * 1024, 'b');
  for (const char *url : {"http://127.0.0.1/1", "http://127.0.0.1/2", "http://127.0.0.1/3"})
    put(url, nullptr, 200, "max-age=60", body);
  qb_cache_entry *oldest = qb_cache_get("http://127.0.0.1/1", nullptr);
  qb_cache_entry *newest = qb_cache_get("http://127.0.0.1/3", nullptr);
  EXPECT_EQ(oldest, nullptr);
  EXPECT_NE(newest, nullptr);
  qb_cache_entry_free(oldest);
  qb_cache_entry_free(newest);
  put("http://127.0.0.1/huge", nullptr, 200, "max-age=60", std::string(2 * 1024 * 1024, 'h'));
  EXPECT_EQ(qb_cache_get("http://127.0.0.1/huge", nullptr), nullptr);
}

gint64 folder_bytes(const char *path)
{
  GDir *dir = g_dir_open(path, 0, nullptr);
  if (!dir) {
    GStatBuf info;
    return g_lstat(path, &info) == 0 ? info.st_size : 0;
  }
  gint64 total = 0;
  while (const char *name = g_dir_read_name(dir)) {
    char *child = g_build_filename(path, name, nullptr);
    total += folder_bytes(child);
    g_free(child);
  }
  g_dir_close(dir);
  return total;
}

// The cache counts what it stores between its walks of the folder: filling it far past
// its cap, and rewriting one entry over and over, keeps the folder under the cap with
// the newest entries in it, and evicts nothing that still fits.
TEST_F(CacheStore, StaysUnderTheCapWhileItFills)
{
  qb_config_mut()->cache_cap_mb = 1;
  const gint64 cap = 1048576;
  const std::string body(100 * 1024, 'f');
  char *dir = qb_cache_directory();
  for (int i = 0; i < 40; ++i) {
    std::string url = "http://127.0.0.1/fill/" + std::to_string(i);
    put(url.c_str(), nullptr, 200, "max-age=60", body);
    ASSERT_LE(folder_bytes(dir), cap) << "after " << i;
    qb_cache_entry *newest = qb_cache_get(url.c_str(), nullptr);
    EXPECT_NE(newest, nullptr) << url;
    qb_cache_entry_free(newest);
  }
  qb_cache_entry *kept = qb_cache_get("http://127.0.0.1/fill/38", nullptr);
  ASSERT_NE(kept, nullptr);
  qb_cache_entry_free(kept);
  for (int i = 0; i < 30; ++i)
    put("http://127.0.0.1/fill/39", nullptr, 200, "max-age=60", body);
  kept = qb_cache_get("http://127.0.0.1/fill/38", nullptr);
  EXPECT_NE(kept, nullptr);
  qb_cache_entry_free(kept);
  EXPECT_LE(folder_bytes(dir), cap);
  g_free(dir);
}

TEST_F(CacheStore, PromotionOnlyExtendsTheExpiry)
{
  put("http://127.0.0.1/p", nullptr, 200, "max-age=100");
  qb_cache_entry *before = qb_cache_get("http://127.0.0.1/p", nullptr);
  ASSERT_NE(before, nullptr);
  qb_cache_promote_304("http://127.0.0.1/p", nullptr, "max-age=10", nullptr);
  qb_cache_entry *same = qb_cache_get("http://127.0.0.1/p", nullptr);
  EXPECT_EQ(same->expires_at, before->expires_at);
  qb_cache_promote_304("http://127.0.0.1/p", nullptr, "max-age=1000", nullptr);
  qb_cache_entry *later = qb_cache_get("http://127.0.0.1/p", nullptr);
  EXPECT_GT(later->expires_at, before->expires_at + 800);
  for (qb_cache_entry *entry : {before, same, later})
    qb_cache_entry_free(entry);
}

TEST_F(CacheStore, StoredErrorStatusIsDeletedOnRead)
{
  put("http://127.0.0.1/e", nullptr, 200, "max-age=60");
  char *dir = qb_cache_directory();
  char *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, "http://127.0.0.1/e", -1);
  std::string key = digest;
  g_free(digest);
  std::string meta = std::string(dir) + "/" + key.substr(0, 2) + "/" + key.substr(2) + ".meta";
  std::string text = "url: http://127.0.0.1/e\nstatus: 404\nexpires_at: 99999999999\n";
  ASSERT_TRUE(g_file_set_contents(meta.c_str(), text.c_str(), -1, nullptr));
  EXPECT_EQ(qb_cache_get("http://127.0.0.1/e", nullptr), nullptr);
  EXPECT_FALSE(g_file_test(meta.c_str(), G_FILE_TEST_EXISTS));
  g_free(dir);
}

TEST_F(CacheStore, ClosedCacheDoesNothing)
{
  put("http://127.0.0.1/c", nullptr, 200, "max-age=60");
  qb_cache_shutdown();
  EXPECT_EQ(qb_cache_get("http://127.0.0.1/c", nullptr), nullptr);
  put("http://127.0.0.1/d", nullptr, 200, "max-age=60");
  qb_cache_init();
  EXPECT_EQ(qb_cache_get("http://127.0.0.1/d", nullptr), nullptr);
  qb_cache_entry *kept = qb_cache_get("http://127.0.0.1/c", nullptr);
  EXPECT_NE(kept, nullptr);
  qb_cache_entry_free(kept);
}

} // namespace
} // namespace qb::test
