// Tabs and windows inside this process, on the test program's X server: the id table,
// closing tabs, switching, and the load-stage indicator.
#include "qb_window.h"
#include "window_fixture.h"
#include "window/window_internal.h"

#include <gtest/gtest.h>

namespace {

class WindowTabs : public InProcessWindow {
protected:
  void SetUp() override { open_window("org.quillembrook.WindowTest"); }
  void TearDown() override { close_window(); }
  qb_window *add_tab()
  {
    qb_window *tab = qb_window_new(window_);
    EXPECT_NE(tab, nullptr);
    return tab;
  }
};

TEST_F(WindowTabs, NewTabsGoBeforeTheNewTabButton)
{
  qb_window *a = add_tab();
  qb_window *b = add_tab();
  qb_window *c = add_tab();
  auto *strip = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window_), "qb-tab-strip"));
  GtkWidget *order[] = {a->tab_button, b->tab_button, c->tab_button,
                        static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window_), "qb-new-tab-button"))};
  GtkWidget *child = gtk_widget_get_first_child(strip);
  for (GtkWidget *expected : order) {
    EXPECT_EQ(child, expected);
    child = child ? gtk_widget_get_next_sibling(child) : nullptr;
  }
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(a->tab_label)), "New Tab");
  EXPECT_EQ(a->history->len, 0u);
}

TEST_F(WindowTabs, ClosingKeepsTheRightTabActive)
{
  qb_window *a = add_tab();
  qb_window *b = add_tab();
  qb_window *c = add_tab();
  qb_window_activate(window_, a);
  guint32 c_id = c->id;
  qb_window_close_tab(c); // a background tab
  EXPECT_EQ(qb_browser_active_tab(window_), a);
  EXPECT_EQ(qb_window_for_id(c_id), nullptr);
  qb_window *d = add_tab();
  qb_window_close_tab(a); // the active one: its successor takes over
  EXPECT_EQ(qb_browser_active_tab(window_), b);
  qb_window_activate(window_, d);
  qb_window_close_tab(d); // the active last one: the new last tab
  EXPECT_EQ(qb_browser_active_tab(window_), b);
  EXPECT_TRUE(gtk_widget_has_css_class(b->tab_button, "suggested-action"));
}

TEST_F(WindowTabs, SelectingByNumberAndInTurn)
{
  qb_window *tabs[] = {add_tab(), add_tab(), add_tab()};
  qb_window_activate(window_, tabs[0]);
  qb_window_select_number(window_, 9);
  EXPECT_EQ(qb_browser_active_tab(window_), tabs[2]);
  qb_window_select_number(window_, 5);
  EXPECT_EQ(qb_browser_active_tab(window_), tabs[2]);
  qb_window_select_relative(window_, 1);
  EXPECT_EQ(qb_browser_active_tab(window_), tabs[0]);
  qb_window_select_relative(window_, -1);
  EXPECT_EQ(qb_browser_active_tab(window_), tabs[2]);
}

TEST_F(WindowTabs, DestroyingTheWindowFreesEveryTab)
{
  guint32 ids[] = {add_tab()->id, add_tab()->id, add_tab()->id};
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  for (guint32 id : ids)
    EXPECT_EQ(qb_window_for_id(id), nullptr);
}

TEST_F(WindowTabs, StageIndicatorReturnsToIdleAfterDone)
{
  qb_window *tab = add_tab();
  qb_window_set_stage(tab, QB_STAGE_STYLING);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(tab->stage_detail_stack)), "rendering");
  EXPECT_TRUE(g_str_has_prefix(gtk_widget_get_tooltip_text(tab->stage_stack), "Styling"));
  qb_window_set_stage(tab, QB_STAGE_DONE);
  qb_window_set_stage(tab, QB_STAGE_FETCHING); // cancels the return to idle
  EXPECT_EQ(tab->stage_timer, 0u);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(tab->stage_stack)), "busy");
  qb_window_set_stage(tab, QB_STAGE_DONE);
  while (tab->stage_timer)
    g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(tab->stage, static_cast<guint32>(QB_STAGE_IDLE));
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(tab->stage_stack)), "idle");
}

} // namespace
