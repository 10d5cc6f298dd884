// The bookmark file: reading its lines, writing it back private and whole, and which
// changes write it at all.
#include "qb_bookmarks.h"

#include "program_run.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/stat.h>

namespace {

class Bookmarks : public ::testing::Test {
protected:
  void SetUp() override
  {
    char *path = qb_bookmarks_path();
    path_ = path;
    g_free(path);
    g_remove(path_.c_str());
  }
  void TearDown() override { g_remove(path_.c_str()); }
  std::string path_;
};

struct Entry {
  const char *url;
  const char *title;
};

void expect_entries(const qb_bookmarks *list, std::initializer_list<Entry> entries)
{
  ASSERT_EQ(qb_bookmarks_count(list), entries.size());
  guint i = 0;
  for (const Entry &entry : entries) {
    const qb_bookmark *got = qb_bookmarks_get(list, i++);
    EXPECT_STREQ(got->url, entry.url);
    EXPECT_STREQ(got->title, entry.title);
  }
}

TEST_F(Bookmarks, LinesSplitAtTheFirstTabAndWriteBackOnOneLineEach)
{
  write_file(path_, "# mine\n\n  https://a.example/\tTwo\twords  \nhttps://b.example/\n");
  qb_bookmarks *list = qb_bookmarks_load();
  expect_entries(list, {{"https://a.example/", "Two\twords"}, {"https://b.example/", "https://b.example/"}});
  EXPECT_EQ(qb_bookmarks_get(list, 2), nullptr);

  qb_bookmarks_add(list, "https://c.example/", "Line\none\rtwo");
  qb_bookmarks_add(list, "https://d.example/", "");
  EXPECT_EQ(read_file(path_), "https://a.example/\tTwo words\nhttps://b.example/\thttps://b.example/\n"
                              "https://c.example/\tLine one two\nhttps://d.example/\t\n");
  struct stat info{};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // What was written reads back (blanks in place of breaks; the trimmed line of an
  // empty title has no TAB left, so the URL is its title).
  qb_bookmarks *again = qb_bookmarks_load();
  expect_entries(again, {{"https://a.example/", "Two words"},
                         {"https://b.example/", "https://b.example/"},
                         {"https://c.example/", "Line one two"},
                         {"https://d.example/", "https://d.example/"}});
  qb_bookmarks_free(again);
  qb_bookmarks_free(list);
}

// Only a real change writes: the comment of a hand-written file survives adding a URL
// that is there already and removing one that is not.
TEST_F(Bookmarks, ChangesThatChangeNothingLeaveTheFileAlone)
{
  const std::string text = "# hand-written\nhttps://a.example/\tA\n";
  write_file(path_, text);
  qb_bookmarks *list = qb_bookmarks_load();
  qb_bookmarks_add(list, "https://a.example/", "Other title");
  qb_bookmarks_remove(list, "https://absent.example/");
  EXPECT_EQ(read_file(path_), text);
  EXPECT_TRUE(qb_bookmarks_contains(list, "https://a.example/"));
  EXPECT_FALSE(qb_bookmarks_contains(list, "https://a.example"));

  qb_bookmarks_add(list, "https://b.example/", nullptr);
  qb_bookmarks_remove(list, "https://a.example/");
  EXPECT_EQ(read_file(path_), "https://b.example/\thttps://b.example/\n");
  qb_bookmarks_free(list);
}

TEST_F(Bookmarks, MissingFileGivesAnEmptyListAndNullArgumentsAreHarmless)
{
  qb_bookmarks *list = qb_bookmarks_load();
  EXPECT_EQ(qb_bookmarks_count(list), 0u);
  EXPECT_EQ(qb_bookmarks_count(nullptr), 0u);
  EXPECT_EQ(qb_bookmarks_get(nullptr, 0), nullptr);
  EXPECT_FALSE(qb_bookmarks_contains(list, nullptr));
  qb_bookmarks_add(nullptr, "https://a.example/", "A");
  qb_bookmarks_add(list, nullptr, "A");
  EXPECT_FALSE(exists(path_));
  qb_bookmarks_free(list);
  qb_bookmarks_free(nullptr);
}

// A file that cannot be written is reported and the list stays as it is.
TEST_F(Bookmarks, UnwritableFileIsReported)
{
  qb_bookmarks *list = qb_bookmarks_load();
  g_free(list->path);
  list->path = g_strdup("/proc/no-such-folder/bookmarks.txt");
  qb_bookmarks_add(list, "https://a.example/", "A");
  EXPECT_EQ(qb_bookmarks_count(list), 1u);
  EXPECT_EQ(qb_bookmarks_save(list), 0);
  qb_bookmarks_free(list);
}

} // namespace
