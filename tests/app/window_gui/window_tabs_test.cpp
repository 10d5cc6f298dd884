// Tabs and windows inside this process, on the test program's X server: the id table,
// closing tabs, switching, and the load-stage indicator.
#include "qb_js.h"
#include "qb_window.h"
#include "window_fixture.h"
#include "window/shell/window_shell.h"
#include "window/window_internal.h"

#include <gtest/gtest.h>

#include <vector>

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
  // The window shown at 1280 × 800 in the chrome's style; the scroller of its tab strip.
  GtkWidget *shown_strip_scroller()
  {
    qb_shell_load_chrome_style();
    gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 800);
    gtk_window_present(GTK_WINDOW(window_));
    auto *strip = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window_), "qb-tab-strip"));
    return gtk_widget_get_ancestor(strip, GTK_TYPE_SCROLLED_WINDOW);
  }
  // Lets the window lay itself out.
  static void settle()
  {
    for (int i = 0; i < 50; i++)
      g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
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

// The strip shares the header bar with the window buttons only: with 2 and with 10
// tabs every tab, its close button and the new-tab button lie inside the strip's
// visible part, and each label shows more than its ellipsis.
TEST_F(WindowTabs, TabsFitTheStripWithTheirLabels)
{
  GtkWidget *scroller = shown_strip_scroller();
  auto *new_tab = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window_), "qb-new-tab-button"));
  std::vector<qb_window *> tabs;
  for (int count : {2, 10}) {
    while (static_cast<int>(tabs.size()) < count)
      tabs.push_back(qb_window_new_lazy(window_, "http://127.0.0.1:9/a-page-with-a-long-address"));
    settle();
    int visible = gtk_widget_get_width(scroller);
    ASSERT_GT(visible, 600);
    auto inside = [&](GtkWidget *widget) {
      graphene_rect_t box;
      return gtk_widget_compute_bounds(widget, scroller, &box) && box.origin.x >= 0 &&
             box.origin.x + box.size.width <= visible + 0.5 && box.size.height >= 12;
    };
    for (qb_window *tab : tabs) {
      EXPECT_TRUE(inside(tab->tab_button)) << count << " tabs";
      EXPECT_GE(gtk_widget_get_width(tab->tab_label), 30) << count << " tabs";
    }
    EXPECT_TRUE(inside(new_tab)) << count << " tabs";
  }
}

// More tabs than the strip holds: the active one is scrolled into view, whether it is
// new at the end or chosen at the start.
TEST_F(WindowTabs, TheActiveTabIsInViewOfAFullStrip)
{
  GtkWidget *scroller = shown_strip_scroller();
  std::vector<qb_window *> tabs;
  auto in_view = [&](qb_window *tab) {
    graphene_rect_t box;
    return gtk_widget_compute_bounds(tab->tab_button, scroller, &box) && box.origin.x >= 0 &&
           box.origin.x + box.size.width <= gtk_widget_get_width(scroller) + 0.5;
  };
  while (tabs.size() < 30) {
    tabs.push_back(qb_window_new_lazy(window_, "http://127.0.0.1:9/a-page-with-a-long-address"));
    qb_window_activate(window_, tabs.back());
  }
  settle();
  EXPECT_FALSE(in_view(tabs.front())); // the strip is full
  EXPECT_TRUE(in_view(tabs.back()));
  qb_window_activate(window_, tabs.front());
  settle();
  EXPECT_TRUE(in_view(tabs.front()));
  EXPECT_FALSE(in_view(tabs.back()));
}

// A tab restored after a crash loads when it is chosen, from the strip or the keyboard.
TEST_F(WindowTabs, RestoredTabsLoadWhenChosen)
{
  qb_window *first = qb_window_new_lazy(window_, "http://127.0.0.1:9/first");
  qb_window *second = qb_window_new_lazy(window_, "http://127.0.0.1:9/second");
  qb_window_activate(window_, first);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(first->tab_label)), "http://127.0.0.1:9/first");
  EXPECT_EQ(first->history->len, 0u) << "shown, not loaded, until chosen";
  qb_window_select_relative(window_, 1);
  EXPECT_EQ(second->restore_url, nullptr);
  EXPECT_STREQ(qb_window_current_url(second), "http://127.0.0.1:9/second");
  qb_window_select_number(window_, 1);
  EXPECT_STREQ(qb_window_current_url(first), "http://127.0.0.1:9/first");
}

// Every icon of the toolbar and the strip is one the desktop's icon theme has, and the
// product's own icon is found beside the program in the build tree (none of them is
// drawn as GTK's "image-missing").
TEST_F(WindowTabs, ChromeIconsAreFound)
{
  GtkIconTheme *theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  char *exe_dir = g_path_get_dirname(QB_EXE);
  char *icons = g_build_filename(exe_dir, "share", "icons", nullptr);
  gtk_icon_theme_add_search_path(theme, icons);
  g_free(icons);
  g_free(exe_dir);
  EXPECT_TRUE(gtk_icon_theme_has_icon(theme, "quillembrook"));
  qb_window *tab = add_tab();
  GtkWidget *buttons[] = {tab->back_button,      tab->forward_button,   tab->reload_button,  tab->stop_button,
                          tab->home_button,      tab->go_button,        tab->bookmarks_button, tab->console_button,
                          tab->settings_button,  tab->about_button,
                          static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window_), "qb-new-tab-button"))};
  for (GtkWidget *button : buttons) {
    const char *name = gtk_button_get_icon_name(GTK_BUTTON(button));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(gtk_icon_theme_has_icon(theme, name)) << name;
  }
  for (GtkWidget *page = gtk_widget_get_first_child(tab->stage_detail_stack); page;
       page = gtk_widget_get_next_sibling(page)) {
    if (GTK_IS_IMAGE(page)) {
      EXPECT_TRUE(gtk_icon_theme_has_icon(theme, gtk_image_get_icon_name(GTK_IMAGE(page))));
    }
  }
}

// Stop with nothing loading halts the page's scripts, leaves the loading state, and
// then has nothing left to stop: its button goes insensitive.
TEST_F(WindowTabs, StopHaltsScriptsAndEndsTheLoadingState)
{
  qb_window *tab = add_tab();
  qb_window_activate(window_, tab);
  qb_window_ensure_js(tab);
  ASSERT_NE(tab->js, nullptr);
  qb_window_set_loading(tab, 1); // a loading state left over, with no load in flight
  qb_window_stop(tab);
  EXPECT_EQ(tab->loading, 0);
  EXPECT_TRUE(qb_js_is_halted(tab->js));
  EXPECT_FALSE(gtk_widget_get_sensitive(tab->stop_button));
  qb_window_set_loading(tab, 1);
  EXPECT_TRUE(gtk_widget_get_sensitive(tab->stop_button)) << "a load can always be stopped";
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
