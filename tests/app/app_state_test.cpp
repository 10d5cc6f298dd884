#include "qb_app.h"

#include <gtest/gtest.h>

namespace {

TEST(AppState, Accessors)
{
  EXPECT_STREQ(qb_app_home_url(), "");
  EXPECT_EQ(qb_app_self_exe(), nullptr);
  EXPECT_EQ(qb_app_bookmarks(), nullptr);

  qb_app_set_home_url("https://home.example/");
  EXPECT_STREQ(qb_app_home_url(), "https://home.example/");
  qb_app_set_home_url(nullptr);
  EXPECT_STREQ(qb_app_home_url(), "");

  qb_app_set_self_exe("/usr/bin/quillembrook");
  EXPECT_STREQ(qb_app_self_exe(), "/usr/bin/quillembrook");

  static int freed = 0;
  auto *list = reinterpret_cast<qb_bookmarks *>(g_malloc(8));
  qb_app_set_bookmarks_owned(list, [](gpointer p) {
    freed++;
    g_free(p);
  });
  EXPECT_EQ(qb_app_bookmarks(), list);

  qb_app_state_free();
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(qb_app_self_exe(), nullptr);
  EXPECT_EQ(qb_app_bookmarks(), nullptr);
}

} // namespace
