/*
 * Checks that an argument naming an existing file, relative or absolute, becomes its canonical
 * absolute path, while URLs, missing files, empty text and null give no path.
 */
#include "../../app/startup/startup.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <string>

namespace {

// Frees the returned path after copying it; "(none)" stands for null.
std::string local_file(const char *url)
{
  char *path = qb_startup_local_file(url);
  std::string result = path ? path : "(none)";
  g_free(path);
  return result;
}

TEST(StartupPaths, LocalFileArgumentBecomesItsCanonicalPath)
{
  std::string dir = temp_home().root() + "/pages";
  g_mkdir_with_parents((dir + "/sub").c_str(), 0700);
  ASSERT_TRUE(g_file_set_contents((dir + "/sub/page.html").c_str(), "<p>x", -1, nullptr));
  // Relative paths resolve against the working directory, which belongs to the whole process, so
  // it is put back at the end for later tests.
  char *old_cwd = g_get_current_dir();
  ASSERT_EQ(g_chdir(dir.c_str()), 0);
  char *canonical_dir = g_canonicalize_filename(dir.c_str(), nullptr);
  std::string page = std::string(canonical_dir) + "/sub/page.html";
  EXPECT_EQ(local_file("sub/page.html"), page);
  EXPECT_EQ(local_file("./sub/../sub/page.html"), page);
  EXPECT_EQ(local_file(page.c_str()), page);
  for (const char *not_local :
       {"sub/missing.html", "about:blank", "data:text/html,x", "https://example.com/", "file:///etc/hostname", ""})
    EXPECT_EQ(local_file(not_local), "(none)") << not_local;
  EXPECT_EQ(local_file(nullptr), "(none)");
  EXPECT_EQ(g_chdir(old_cwd), 0);
  g_free(canonical_dir);
  g_free(old_cwd);
}

} // namespace
