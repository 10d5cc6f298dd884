/*
 * Starts and stops the font registry in two rounds, calling each function twice to show that
 * repeats do no harm.
 */
#include "qb_font.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>

namespace {

std::string webfonts_dir()
{
  return temp_home().root() + "/XDG_CACHE_HOME/quillembrook/webfonts";
}

TEST(FontRegistry, MakesItsPrivateFolderAndCanStartAgain)
{
  for (int run = 0; run < 2; run++) {
    qb_font_init();
    qb_font_init(); // once only
    GStatBuf info;
    ASSERT_EQ(g_stat(webfonts_dir().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    qb_font_shutdown();
    qb_font_shutdown();
    // Removing the folder makes the second round prove that init creates it anew.
    g_rmdir(webfonts_dir().c_str());
  }
}

} // namespace
