// History truncation, stale completions and relayout coalescing over bare tab
// records (no widgets: these rules do not need a display).
#include "startup/startup.h"
#include "window/window_internal.h"
#include "window/shell/window_shell.h"
#include "qb_js.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

namespace {

std::vector<std::string> entries(GPtrArray *history)
{
  std::vector<std::string> list;
  for (guint i = 0; i < history->len; i++)
    list.emplace_back(static_cast<const char *>(history->pdata[i]));
  return list;
}

TEST(History, NewEntryDropsTheForwardEntries)
{
  GPtrArray *history = g_ptr_array_new_with_free_func(g_free);
  int index = -1;
  for (const char *url : {"a", "b", "c"})
    qb_history_add(history, &index, url, true);
  index = 0; // back twice
  qb_history_add(history, &index, "d", true);
  EXPECT_EQ(entries(history), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(index, 1);
  // Typing the current URL again adds nothing (the forward entries still go).
  index = 0;
  qb_history_add(history, &index, "a", true);
  EXPECT_EQ(entries(history), (std::vector<std::string>{"a"}));
  EXPECT_EQ(index, 0);
  // Script pushes add without the equality test; replace overwrites the current entry.
  qb_history_add(history, &index, "a", false);
  qb_history_replace(history, &index, "a#top");
  EXPECT_EQ(entries(history), (std::vector<std::string>{"a", "a#top"}));
  g_ptr_array_free(history, TRUE);
  GPtrArray *empty = g_ptr_array_new_with_free_func(g_free);
  int none = -1;
  qb_history_replace(empty, &none, "first");
  EXPECT_EQ(entries(empty), (std::vector<std::string>{"first"}));
  EXPECT_EQ(none, 0);
  g_ptr_array_free(empty, TRUE);
}

// A bare tab in the id table: enough for the rules that read no widget.
struct BareTab {
  qb_window *tab;
  BareTab() : tab(static_cast<qb_window *>(g_malloc0(sizeof(qb_window))))
  {
    tab->id = qb_window_table_add(tab);
    tab->history = g_ptr_array_new_with_free_func(g_free);
    tab->history_index = -1;
  }
  ~BareTab()
  {
    qb_window_table_remove(tab->id);
    if (tab->relayout_timer)
      g_source_remove(tab->relayout_timer);
    qb_window_drop_layout(tab);
    g_ptr_array_free(tab->history, TRUE);
    g_free(tab);
  }
};

// A page pushing entries without end keeps the newest QB_HISTORY_MAX_ENTRIES; the
// places remembered for the entries kept stay with them.
TEST(History, OldestEntriesGoPastTheCap)
{
  BareTab bare;
  qb_window *tab = bare.tab;
  tab->entry_scroll = g_array_new(FALSE, FALSE, sizeof(double));
  const int pushed = QB_HISTORY_MAX_ENTRIES + 10;
  for (int i = 0; i < pushed; i++) {
    if (tab->history_index >= 0) { // where the view was on the entry it leaves
      g_array_set_size(tab->entry_scroll, guint(tab->history_index) + 1);
      g_array_index(tab->entry_scroll, double, tab->history_index) = 100.0 * (i - 1);
    }
    qb_window_history_add(tab, ("/p" + std::to_string(i)).c_str(), false);
  }
  ASSERT_EQ(tab->history->len, guint(QB_HISTORY_MAX_ENTRIES));
  EXPECT_EQ(tab->history_index, QB_HISTORY_MAX_ENTRIES - 1);
  EXPECT_STREQ(static_cast<const char *>(tab->history->pdata[0]), "/p10");
  EXPECT_STREQ(static_cast<const char *>(tab->history->pdata[tab->history_index]), "/p59");
  ASSERT_EQ(tab->entry_scroll->len, guint(tab->history_index));
  EXPECT_EQ(g_array_index(tab->entry_scroll, double, 0), 1000.0);  // /p10's place
  EXPECT_EQ(g_array_index(tab->entry_scroll, double, 48), 5800.0); // /p58's
  g_array_free(tab->entry_scroll, TRUE);
  tab->entry_scroll = nullptr;
  GPtrArray *history = g_ptr_array_new_with_free_func(g_free);
  int index = -1;
  EXPECT_EQ(qb_history_add(history, &index, "a", false), 0u);
  g_ptr_array_free(history, TRUE);
}

TEST(StaleCompletions, OnlyTheCurrentLoadOfALiveTabCounts)
{
  qb_window_load_ticket ticket{};
  guint32 closed_id = 0;
  {
    BareTab bare;
    bare.tab->load_generation = 4;
    ticket = {bare.tab->id, 4};
    EXPECT_EQ(qb_window_ticket_tab(ticket), bare.tab);
    bare.tab->load_generation = 5; // a newer load, or Stop
    EXPECT_EQ(qb_window_ticket_tab(ticket), nullptr);
    closed_id = bare.tab->id;
  }
  BareTab later;
  EXPECT_GT(later.tab->id, closed_id); // ids are never reused
  EXPECT_EQ(qb_window_for_id(closed_id), nullptr);
  EXPECT_EQ(qb_window_ticket_tab({closed_id, 4}), nullptr);
  EXPECT_EQ(qb_window_for_id(0), nullptr);
}

TEST(Relayout, ArrivalsCloseTogetherCoalesce)
{
  BareTab bare;
  bare.tab->needs_relayout = 0;
  qb_window_arm_relayout(bare.tab, 50);
  guint first = bare.tab->relayout_timer;
  ASSERT_NE(first, 0u);
  qb_window_arm_relayout(bare.tab, 50);
  qb_window_js_mutated(bare.tab);
  EXPECT_EQ(bare.tab->relayout_timer, first);
  EXPECT_EQ(bare.tab->mutated, 1);
  while (bare.tab->relayout_timer)
    g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(bare.tab->needs_relayout, 1);
  // The next arrival arms a new one.
  qb_window_arm_relayout(bare.tab, 50);
  EXPECT_NE(bare.tab->relayout_timer, 0u);
}

TEST(Renderer, ChoiceAndGpuTest)
{
  char *dir = g_dir_make_tmp("qb-dri-XXXXXX", nullptr);
  EXPECT_STREQ(qb_startup_renderer_for("NGL", dir), "ngl");
  EXPECT_STREQ(qb_startup_renderer_for("auto", dir), "cairo");
  EXPECT_STREQ(qb_startup_renderer_for("", "/nonexistent/dri"), "cairo");
  EXPECT_EQ(qb_startup_renderer_for("metal", dir), nullptr);
  char *card = g_build_filename(dir, "renderD128", nullptr);
  g_file_set_contents(card, "", 0, nullptr);
  EXPECT_EQ(qb_startup_renderer_for("System", dir), nullptr);
  g_remove(card);
  g_rmdir(dir);
  g_free(card);
  g_free(dir);
}

} // namespace

namespace {

// The configured colour scheme and motion preference win over the desktop's; "auto"
// without desktop settings means light and full motion.
TEST(Theme, ConfiguredChoiceWins)
{
  EXPECT_EQ(qb_shell_color_scheme(1, nullptr), 0);
  EXPECT_EQ(qb_shell_color_scheme(2, nullptr), 1);
  EXPECT_EQ(qb_shell_color_scheme(0, nullptr), 0);
  EXPECT_EQ(qb_shell_reduced_motion(1, nullptr), 0);
  EXPECT_EQ(qb_shell_reduced_motion(2, nullptr), 1);
  EXPECT_EQ(qb_shell_reduced_motion(0, nullptr), 0);
}

} // namespace
