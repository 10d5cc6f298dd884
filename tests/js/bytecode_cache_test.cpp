// The bytecode cache: classic scripts of 1,024 bytes or more are compiled once and then
// taken from memory or from a file; a file that was changed, written by another build or
// planted under another script's name is refused and removed.
#include "script_test_env.h"

#include "scripts/eval.h"
#include "qb_config.h"

#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <functional>

namespace qb::test {

namespace {

std::string read_file_bytes(const std::string &path)
{
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return {};
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

void write_file_bytes(const std::string &path, const std::string &bytes)
{
  ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
}

class BytecodeCache : public ScriptTest {
protected:
  void SetUp() override
  {
    ScriptTest::SetUp();
    remove_folder(folder());
  }

  static std::string folder()
  {
    return std::string(g_get_user_cache_dir()) + "/quillembrook/jsbc";
  }

  // Every file of the cache folder.
  static std::vector<std::string> files()
  {
    std::vector<std::string> found;
    visit(folder(), [&found](const std::string &path) { found.push_back(path); });
    return found;
  }

  static void visit(const std::string &dir, const std::function<void(const std::string &)> &fn)
  {
    GDir *handle = g_dir_open(dir.c_str(), 0, nullptr);
    if (!handle)
      return;
    while (const char *name = g_dir_read_name(handle)) {
      std::string path = dir + "/" + name;
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
        visit(path, fn);
      else
        fn(path);
    }
    g_dir_close(handle);
  }

  static void remove_folder(const std::string &dir)
  {
    visit(dir, [](const std::string &path) { g_unlink(path.c_str()); });
  }

  // A new run of the browser: the memory level is gone, the files stay.
  static void restart_cache()
  {
    qb_bcache_shutdown();
    qb_bcache_init();
  }

  // Compiles `source` as a page does: true when the compiled script came from the cache.
  bool compiled_from_cache(const std::string &source, const char *name = "big.js")
  {
    JSContext *cx = qb::js::context();
    JSAutoRealm realm(cx, js->global.get());
    JS::CompileOptions options(cx);
    options.setFileAndLine(name, 1);
    bool cached = false;
    JS::RootedScript script(cx, qb::js::compile_classic(cx, options, source, &cached));
    EXPECT_TRUE(script);
    JS::RootedValue value(cx);
    EXPECT_TRUE(script && JS_ExecuteScript(cx, script, &value));
    EXPECT_EQ(value.isInt32() ? value.toInt32() : -1, 42);
    return cached;
  }
};

std::string script_of(size_t bytes)
{
  std::string source = "var total = 0;\n";
  while (source.size() + 40 < bytes)
    source += "total += 1; total -= 1; /* padding */\n";
  source += std::string(bytes - source.size() - 3, ' ') + "42;";
  return source;
}

TEST_F(BytecodeCache, ThresholdIsOneKilobyteAndTheSecondRunReadsTheFile)
{
  std::string small = script_of(1023), big = script_of(1024);
  ASSERT_EQ(big.size(), 1024u);
  EXPECT_FALSE(compiled_from_cache(small));
  EXPECT_FALSE(compiled_from_cache(small));
  EXPECT_FALSE(compiled_from_cache(big));
  EXPECT_TRUE(compiled_from_cache(big));
  ASSERT_EQ(files().size(), 1u);
  struct stat info;
  ASSERT_EQ(stat(files()[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  restart_cache();
  EXPECT_TRUE(compiled_from_cache(big));
  // The same text under another file name is another entry: its errors name that file.
  EXPECT_FALSE(compiled_from_cache(big, "other.js"));
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(BytecodeCache, ChangedOrMisplacedFileIsRefusedAndRemoved)
{
  std::string first = script_of(4000), second = script_of(5000);
  compiled_from_cache(first);
  ASSERT_EQ(files().size(), 1u);
  std::string first_file = files()[0];
  compiled_from_cache(second, "second.js");
  std::string second_file = files()[0] == first_file ? files()[1] : files()[0];

  // One flipped byte of the payload.
  std::string bytes = read_file_bytes(first_file);
  bytes[bytes.size() / 2] ^= 0x20;
  write_file_bytes(first_file, bytes);
  restart_cache();
  EXPECT_FALSE(compiled_from_cache(first));
  EXPECT_FALSE(g_file_test(first_file.c_str(), G_FILE_TEST_EXISTS) && read_file_bytes(first_file) == bytes);

  // A genuine file of another script put in place of this one's.
  std::string genuine = read_file_bytes(second_file);
  write_file_bytes(first_file, genuine);
  restart_cache();
  EXPECT_FALSE(compiled_from_cache(first));
  EXPECT_TRUE(compiled_from_cache(second, "second.js"));
}

TEST_F(BytecodeCache, FolderIsCappedLeastRecentlyUsedFirst)
{
  // A stale file of 80 MiB (sparse) older than anything else.
  std::string stale = folder() + "/00/stale";
  g_mkdir_with_parents((folder() + "/00").c_str(), 0700);
  int fd = open(stale.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 80ll << 20), 0);
  close(fd);
  struct utimbuf old_times = {1000, 1000};
  utime(stale.c_str(), &old_times);
  restart_cache();
  EXPECT_FALSE(g_file_test(stale.c_str(), G_FILE_TEST_EXISTS));
  compiled_from_cache(script_of(2000));
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(BytecodeCache, MemoryLevelKeepsSixteenMegabytesAndEntriesOfAtMostFour)
{
  std::string source = "x";
  std::vector<guint8> four(4 << 20, 7), more((4 << 20) + 1, 7);
  qb_bcache_put(source.data(), source.size(), "too-big", more.data(), more.size());
  size_t length = 0;
  EXPECT_EQ(qb_bcache_get(source.data(), source.size(), "too-big", &length), nullptr);
  for (int i = 0; i < 5; i++) {
    std::string name = "entry" + std::to_string(i);
    qb_bcache_put(source.data(), source.size(), name.c_str(), four.data(), four.size());
  }
  // The least recently used entry left memory; its file still serves it.
  remove_folder(folder());
  EXPECT_EQ(qb_bcache_get(source.data(), source.size(), "entry0", &length), nullptr);
  guint8 *kept = qb_bcache_get(source.data(), source.size(), "entry4", &length);
  EXPECT_EQ(length, four.size());
  g_free(kept);
}

} // namespace

} // namespace qb::test
