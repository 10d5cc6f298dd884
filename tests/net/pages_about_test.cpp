// Built-in about: pages, the start page's logo and the licence page.
#include "qb_pages.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string about(const char *url)
{
  char *page = qb_net_about_page(url);
  std::string result = page ? page : "(null)";
  g_free(page);
  return result;
}

TEST(AboutPages, NamesAreComparedExactly)
{
  EXPECT_EQ(about("about:"), "<!doctype html><title>Blank</title>");
  EXPECT_EQ(about("about:blank"), "<!doctype html><title>Blank</title>");
  EXPECT_EQ(about("about:Blank"), "<!doctype html><title>Quillembrook</title>");
  EXPECT_EQ(about("about:whatever"), "<!doctype html><title>Quillembrook</title>");
  EXPECT_EQ(about("https://example.test/"), "(null)");
  EXPECT_EQ(about(nullptr), "(null)");
}

TEST(AboutPages, StartPageAliasesAndLogo)
{
  std::string start = about("about:start");
  EXPECT_EQ(about("about:home"), start);
  EXPECT_EQ(about("about:newtab"), start);
  EXPECT_EQ(start.find("__QB_LOGO_URI__"), std::string::npos);
  std::string logo = qb_net_logo_uri();
  EXPECT_TRUE(logo.rfind("data:image/", 0) == 0) << logo;
  EXPECT_NE(start.find("src=\"" + logo + "\""), std::string::npos);
  EXPECT_NE(start.find("<input type=\"text\" name=\"q\" size=\"24\" autofocus"), std::string::npos);
  EXPECT_NE(start.find("<a href=\"about:license\">License</a> &middot; "), std::string::npos);
  EXPECT_EQ(qb_net_logo_uri(), qb_net_logo_uri()); // computed once
}

TEST(AboutPages, LicencePageEscapesTextOrReportsMissingFile)
{
  EXPECT_EQ(about("about:licence"), about("about:license"));
  char *page = qb_net_license_page_for("a <b> & \"c\"");
  std::string text = page;
  g_free(page);
  EXPECT_NE(text.find("<pre>a &lt;b&gt; &amp; &quot;c&quot;</pre></body></html>"), std::string::npos);
  EXPECT_EQ(text.rfind("<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillembrook Source License", 0), 0u);
  page = qb_net_license_page_for(nullptr);
  EXPECT_NE(std::string(page).find("License.md is missing from the install"), std::string::npos);
  g_free(page);
}

TEST(AboutPages, InstallFileSearchTakesFirstReadablePath)
{
  char *dir = g_dir_make_tmp("qb-install-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  char *second = g_build_filename(dir, "b.txt", nullptr);
  char *third = g_build_filename(dir, "c.txt", nullptr);
  ASSERT_TRUE(g_file_set_contents(second, "second", -1, nullptr));
  ASSERT_TRUE(g_file_set_contents(third, "third", -1, nullptr));
  const char *const paths[] = {"a.txt", "b.txt", "c.txt", nullptr};
  gsize length = 99;
  char *found = qb_net_read_install_file_in(dir, paths, &length);
  EXPECT_STREQ(found, "second");
  EXPECT_EQ(length, 6u);
  g_free(found);
  const char *const none[] = {"a.txt", nullptr};
  EXPECT_EQ(qb_net_read_install_file_in(dir, none, &length), nullptr);
  EXPECT_EQ(length, 0u);
  g_remove(second);
  g_remove(third);
  g_rmdir(dir);
  g_free(second);
  g_free(third);
  g_free(dir);
}

} // namespace
