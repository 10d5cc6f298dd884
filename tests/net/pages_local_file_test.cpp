// file: URLs: who may read them, and the answers for readable, missing and large files.
#include "qb_pages.h"

#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include <string>
#include <unistd.h>

namespace {

class LocalFile : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir_ = g_dir_make_tmp("qb-local-XXXXXX", nullptr);
    ASSERT_NE(dir_, nullptr);
  }
  void TearDown() override
  {
    for (const std::string &path : made_)
      g_remove(path.c_str());
    g_rmdir(dir_);
    g_free(dir_);
  }

  // Writes a file in the temporary folder and gives its file: URL.
  std::string make(const char *name, const std::string &contents)
  {
    char *path = g_build_filename(dir_, name, nullptr);
    EXPECT_TRUE(g_file_set_contents(path, contents.data(), static_cast<gssize>(contents.size()), nullptr));
    made_.push_back(path);
    char *uri = g_filename_to_uri(path, nullptr, nullptr);
    std::string result = uri;
    g_free(uri);
    g_free(path);
    return result;
  }

  struct Answer {
    int64_t status;
    std::string content_type;
    std::string error;
    std::string body;
  };

  static Answer answer(const std::string &url, const char *initiator, int allow_any = 0, uint64_t cap = 1 << 20)
  {
    GByteArray *body = g_byte_array_new();
    qb_local_answer a;
    qb_net_answer_file_url(url.c_str(), initiator, allow_any, cap, body, &a);
    Answer result{a.status, a.content_type ? a.content_type : "(none)", a.error ? a.error : "",
                  std::string(reinterpret_cast<const char *>(body->data), body->len)};
    qb_local_answer_clear(&a);
    g_byte_array_unref(body);
    return result;
  }

  char *dir_ = nullptr;
  std::vector<std::string> made_;
};

TEST(LocalFileAccess, OnlyUserNavigationsAndFileDocumentsRead)
{
  struct Case {
    const char *initiator;
    int allow_any;
    int allowed;
  } cases[] = {
      {nullptr, 0, 1},
      {"", 0, 1},
      {"file:///home/u/page.html", 0, 1},
      {"FILE:///x", 0, 1},
      {"https://example.test/", 0, 0},
      {"http://example.test/", 1, 0}, // the headless switch never lets a web page in
      {"HTTPS://example.test/", 1, 0},
      {"blob:https://example.test/1234", 1, 0},
      {"about:blank", 0, 0},
      {"about:blank", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.initiator ? c.initiator : "(null)");
    EXPECT_EQ(qb_net_file_access_allowed(c.initiator, c.allow_any), c.allowed);
  }
}

// Links, forms, refreshes and scripts: a file: URL opens only from a local page or
// from the user's own load (no page).
TEST(LocalFileAccess, OnlyLocalPagesNavigateToLocalFiles)
{
  struct Case {
    const char *page;
    const char *url;
    int allowed;
  } cases[] = {
      {nullptr, "file:///etc/hostname", 1},
      {"", "file:///etc/hostname", 1},
      {"file:///home/u/page.html", "file:///home/u/other.html", 1},
      {"https://example.test/", "file:///etc/passwd", 0},
      {"http://example.test/", "FILE:///etc/passwd", 0},
      {"about:blank", "file:///etc/passwd", 0},
      {"data:text/html,x", "file:///etc/passwd", 0},
      {"https://example.test/", "https://other.test/", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.page ? c.page : "(null)") + " -> " + c.url);
    EXPECT_EQ(qb_net_page_may_open(c.page, c.url), c.allowed);
  }
}

// The browser's own folders, whatever the path looks like on its way there.
TEST(LocalFileAccess, ProfileFoldersArePrivate)
{
  std::string config = std::string(g_get_user_config_dir()) + "/quillembrook";
  std::string cache = std::string(g_get_user_cache_dir()) + "/quillembrook";
  std::string runtime = g_get_user_runtime_dir();
  struct Case {
    std::string path;
    int is_private;
  } cases[] = {
      {config, 1},
      {config + "/cookies/0123.txt", 1},
      {std::string(g_get_user_data_dir()) + "/quillembrook/jsbc-secret", 1},
      {cache + "/jsbc/entry", 1},
      {runtime + "/quillembrook-watchdog-1.session", 1},
      {config + "-other/x", 0},
      {std::string(g_get_user_config_dir()) + "/other/x", 0},
      {runtime + "/other.session", 0},
      {"/etc/hostname", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qb_net_path_is_private(c.path.c_str()), c.is_private);
  }
  // A link to the folder is the folder.
  g_mkdir_with_parents(config.c_str(), 0700);
  std::string link = runtime + "/qb-test-link";
  g_remove(link.c_str());
  ASSERT_EQ(symlink(config.c_str(), link.c_str()), 0);
  EXPECT_EQ(qb_net_path_is_private((link + "/").c_str()), 1);
  g_remove(link.c_str());
}

TEST_F(LocalFile, AnswersUserNavigationAndFileSubresources)
{
  std::string url = make("note.txt", "hello file");
  Answer typed = answer(url, nullptr);
  EXPECT_EQ(typed.status, 200);
  EXPECT_EQ(typed.body, "hello file");
  EXPECT_EQ(typed.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(typed.error, "");
  EXPECT_EQ(answer(url, "file:///elsewhere/index.html").status, 200);
}

TEST_F(LocalFile, RefusesWebPagesWithoutReading)
{
  std::string url = make("secret.txt", "secret");
  for (int allow_any : {0, 1}) {
    Answer refused = answer(url, "http://127.0.0.1:8080/page.html", allow_any);
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.error, "local file access is not allowed from a remote page");
    EXPECT_EQ(refused.body, "");
    EXPECT_EQ(refused.content_type, "(none)");
  }
}

TEST_F(LocalFile, FailuresAndTypes)
{
  std::string missing = make("gone.txt", "") + ".not-there";
  Answer absent = answer(missing, nullptr);
  EXPECT_EQ(absent.status, 404);
  EXPECT_EQ(absent.error, g_strerror(ENOENT));

  Answer invalid = answer("file:relative/path", nullptr);
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.error, "invalid file URL");
  EXPECT_EQ(invalid.content_type, "(none)");

  Answer binary = answer(make("blob.qbunknownext", std::string("\x00\x01\x02", 3)), nullptr);
  EXPECT_EQ(binary.status, 200);
  EXPECT_EQ(binary.body.size(), 3u);
  EXPECT_EQ(binary.content_type, "application/octet-stream");

  Answer folder = answer(std::string("file://") + dir_, nullptr);
  EXPECT_EQ(folder.status, 404);
  EXPECT_FALSE(folder.error.empty());
}

TEST_F(LocalFile, CapRefusesLargeFilesWithMemoryText)
{
  std::string url = make("big.html", std::string(3 * 1024 * 1024, 'x'));
  Answer big = answer(url, nullptr, 0, 1024 * 1024);
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(big.error, "response would exhaust available memory (stopped at 3 MiB)");
  EXPECT_EQ(big.body, "");
  EXPECT_EQ(big.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(answer(url, nullptr, 0, 3 * 1024 * 1024).status, 200);
}

} // namespace
