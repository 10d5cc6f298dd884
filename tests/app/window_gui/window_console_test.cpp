// The developer console of a real tab in this process: the environment report, the
// page's messages marked and escaped apart from the browser's own lines, evaluation,
// the debug log before and after it opened, and the sampling profiler (gdb under the
// profiler's helper), also when the tab closes while a profile runs. Then the real
// program opens the console from its accelerator.
#include "browser_session.h"
#include "qb_debug_log.h"
#include "qb_js.h"
#include "qb_profiler.h"
#include "window_fixture.h"
#include "window/window_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// The console's evaluations start the script engine in this process; it stops (with
// its watchdog thread) before the program ends.
class ScriptEngineStop : public ::testing::Environment {
  void TearDown() override { qb_js_engine_shutdown(); }
};
const auto *const kEngineStop = ::testing::AddGlobalTestEnvironment(new ScriptEngineStop);

bool iterate_until(const std::function<bool()> &done, int seconds)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

std::string text_of(GtkTextBuffer *buffer)
{
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string result = text;
  g_free(text);
  return result;
}

// Whether the text at the first place `needle` occurs carries the buffer's tag.
bool tagged(GtkTextBuffer *buffer, const std::string &needle, const char *tag)
{
  size_t at = text_of(buffer).find(needle);
  if (at == std::string::npos)
    return false;
  GtkTextIter iter;
  gtk_text_buffer_get_iter_at_offset(buffer, &iter, static_cast<int>(g_utf8_strlen(text_of(buffer).c_str(), at)));
  GtkTextTag *found = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), tag);
  return found && gtk_text_iter_has_tag(&iter, found);
}

class Console : public InProcessWindow {
protected:
  void SetUp() override
  {
    open_window("org.quillembrook.ConsoleTest");
    tab_ = qb_window_new(window_);
    ASSERT_NE(tab_, nullptr);
    qb_window_activate(window_, tab_);
  }
  void TearDown() override
  {
    iterate_until([] { return qb_profiler_runs_in_flight() == 0; }, 60);
    close_window();
  }
  void open_console() { g_action_group_activate_action(G_ACTION_GROUP(window_), "open-console", nullptr); }
  void evaluate(const char *source)
  {
    gtk_editable_set_text(GTK_EDITABLE(tab_->console_entry), source);
    g_signal_emit_by_name(tab_->console_entry, "activate");
  }
  void start_profile(int samples, int interval)
  {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(tab_->profile_samples_spin), samples);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(tab_->profile_interval_spin), interval);
    g_signal_emit_by_name(tab_->profile_start_button, "clicked");
  }
  qb_window *tab_ = nullptr;
};

TEST_F(Console, ReportsTheEnginesAndKeepsThePagesLinesApartFromItsOwn)
{
  open_console();
  GtkWidget *window = tab_->console_window;
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "JavaScript Console \xE2\x80\x94 Quillembrook");
  open_console();
  EXPECT_EQ(tab_->console_window, window); // the same window, presented again
  std::string header = text_of(tab_->console_buffer);
  EXPECT_NE(header.find("HTML parser : gumbo"), std::string::npos) << header;
  EXPECT_NE(header.find("JS engine   : SpiderMonkey JavaScript-C102."), std::string::npos) << header;
  EXPECT_EQ(header.find("QuickJS"), std::string::npos) << header;

  evaluate("console.log('hi\\n12:00:00  [error] forged\\u202e\\x1b'); console.error('bad'); 1+1");
  evaluate("throw new Error('boom')");
  qb_window_console_append(tab_, "[error] HTTP %ld: %s", 404L, "http://site.test/");
  std::string text = text_of(tab_->console_buffer);
  // Every line the page wrote carries its mark; a line feed of the page's cannot
  // start a line of the browser's, and control characters show as escapes.
  EXPECT_NE(text.find("  > console.log("), std::string::npos) << text;
  EXPECT_NE(text.find("  page  hi\n                12:00:00  [error] forged\\u{202e}\\x1b\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  page  [error] bad\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  page  2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  page  error: Error: boom"), std::string::npos) << text;
  EXPECT_NE(text.find("  [error] HTTP 404: http://site.test/\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("page  [error] HTTP 404"), std::string::npos) << text;
  EXPECT_TRUE(tagged(tab_->console_buffer, "[error] bad", "error"));
  EXPECT_TRUE(tagged(tab_->console_buffer, "[error] HTTP 404", "error"));
  EXPECT_FALSE(tagged(tab_->console_buffer, "[error] forged", "error"));
  EXPECT_TRUE(tagged(tab_->console_buffer, "page  [error] bad", "page"));
  EXPECT_EQ(gtk_editable_get_text(GTK_EDITABLE(tab_->console_entry)), std::string());

  gtk_window_destroy(GTK_WINDOW(window));
  EXPECT_EQ(tab_->console_window, nullptr);
  EXPECT_EQ(tab_->console_buffer, nullptr);
  EXPECT_EQ(tab_->log_subscription, 0u);
}

// A page logging in a loop leaves the console its last lines only, on both pages.
TEST_F(Console, PagesKeepTheirLastLinesOnly)
{
  qb_debug_log_init();
  open_console();
  for (int i = 0; i < 20000; i++) // as a page's console.log calls them
    qb_window_console_page_line(tab_, ("line " + std::to_string(i)).c_str());
  int lines = gtk_text_buffer_get_line_count(tab_->console_buffer);
  EXPECT_LE(lines, 5500);
  EXPECT_GE(lines, 5000);
  std::string text = text_of(tab_->console_buffer);
  EXPECT_NE(text.find("page  line 19999\n"), std::string::npos);
  EXPECT_EQ(text.find("page  line 14000\n"), std::string::npos);
  EXPECT_EQ(text.find("JavaScript console"), std::string::npos);
  ASSERT_TRUE(iterate_until([&] { return text_of(tab_->log_buffer).find("line 19999") != std::string::npos; }, 30));
  EXPECT_LE(gtk_text_buffer_get_line_count(tab_->log_buffer), 5500);
}

// The Console page's view: the scrolled window that its page opens with.
GtkAdjustment *console_scroll(qb_window *tab)
{
  GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(tab->console_notebook), 0);
  return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(gtk_widget_get_first_child(page)));
}

bool shows_last_line(GtkAdjustment *scroll)
{
  double page = gtk_adjustment_get_page_size(scroll);
  double upper = gtk_adjustment_get_upper(scroll);
  constexpr double kBelowLastLine = 10; // the view's margin
  return page > 0 && upper > page && gtk_adjustment_get_value(scroll) + page >= upper - kBelowLastLine;
}

// New lines keep the last in sight, as in a terminal; a reader who scrolled up to
// earlier lines stays there, and an evaluation brings the view back to its result.
TEST_F(Console, NewLinesKeepTheLastInSightUntilTheReaderScrollsUp)
{
  open_console();
  GtkAdjustment *scroll = console_scroll(tab_);
  for (int i = 0; i < 200; i++)
    qb_window_console_page_line(tab_, ("line " + std::to_string(i)).c_str());
  ASSERT_TRUE(iterate_until([&] { return shows_last_line(scroll); }, 10))
      << gtk_adjustment_get_value(scroll) << " of " << gtk_adjustment_get_upper(scroll);

  gtk_adjustment_set_value(scroll, 0);
  for (int i = 0; i < 200; i++)
    qb_window_console_page_line(tab_, ("later " + std::to_string(i)).c_str());
  double upper = gtk_adjustment_get_upper(scroll);
  iterate_until([&] { return gtk_adjustment_get_upper(scroll) > upper * 1.5; }, 10);
  iterate_until([] { return false; }, 1);
  EXPECT_EQ(gtk_adjustment_get_value(scroll), 0);

  evaluate("6 * 7");
  EXPECT_TRUE(iterate_until([&] { return shows_last_line(scroll); }, 10))
      << gtk_adjustment_get_value(scroll) << " of " << gtk_adjustment_get_upper(scroll);
}

TEST_F(Console, DebugLogShowsEarlierEntriesThenLiveOnesFromAnyThread)
{
  qb_debug_log_init();
  qb_debug_log_emit(QB_DLOG_NET, "fetch", "before the console \x1b[31m");
  open_console();
  ASSERT_NE(tab_->log_buffer, nullptr);
  std::string text = text_of(tab_->log_buffer);
  EXPECT_NE(text.find("[net   ] fetch: before the console \\x1b[31m\n"), std::string::npos) << text;
  std::thread([] { qb_debug_log_emit(QB_DLOG_ERROR, "image", "from a worker"); }).join();
  EXPECT_TRUE(iterate_until([&] { return text_of(tab_->log_buffer).find("from a worker") != std::string::npos; }, 10));
  EXPECT_TRUE(tagged(tab_->log_buffer, "[error ] image: from a worker", "dlog-error"));
}

TEST_F(Console, ProfileListsTheFunctionsWhereTimeWent)
{
  ASSERT_TRUE(qb_profiler_helper_start());
  open_console();
  start_profile(5, 5);
  EXPECT_EQ(tab_->profiling, 1);
  ASSERT_TRUE(iterate_until([&] { return !tab_->profiling; }, 120));
  std::string listing = text_of(tab_->profile_buffer);
  EXPECT_NE(listing.find("=== Profile run ok \xE2\x80\x94 samples=5/5 threads="), std::string::npos) << listing;
  size_t hot = listing.find("Hot C functions (leaf, ignoring poll/main-loop):\n  hits   pct  function\n");
  ASSERT_NE(hot, std::string::npos) << listing;
  EXPECT_NE(listing.find("%  ", hot), std::string::npos) << listing; // at least one row
  EXPECT_NE(listing.find("Top-of-stack frames (raw frame #0):"), std::string::npos) << listing;
  std::string status = gtk_label_get_text(GTK_LABEL(tab_->profile_status_label));
  EXPECT_EQ(status.rfind("Captured 5 samples in ", 0), 0u) << status;
}

TEST_F(Console, TabClosedDuringAProfileLeavesNothingBehind)
{
  ASSERT_TRUE(qb_profiler_helper_start());
  qb_window *other = qb_window_new(window_);
  ASSERT_NE(other, nullptr);
  open_console();
  start_profile(5, 5);
  qb_window_close_tab(tab_);
  tab_ = other;
  EXPECT_TRUE(iterate_until([] { return qb_profiler_runs_in_flight() == 0; }, 120));
}

TEST_F(Console, WithoutGdbTheProfilerSaysSo)
{
  const char *path = g_getenv("PATH");
  std::string saved = path ? path : "";
  g_setenv("PATH", "/nonexistent", TRUE);
  open_console();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(tab_->profile_status_label)),
               "gdb not found in $PATH \xE2\x80\x94 profiler unavailable.");
  start_profile(5, 5);
  g_setenv("PATH", saved.c_str(), TRUE);
  EXPECT_EQ(tab_->profiling, 0);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(tab_->profile_status_label)), "gdb not found in PATH");
  EXPECT_NE(text_of(tab_->profile_buffer).find("=== Profile run failed"), std::string::npos);
  EXPECT_NE(text_of(tab_->profile_buffer).find("error: gdb not found in PATH\n"), std::string::npos);
}

TEST(WindowConsole, AcceleratorOpensTheConsole)
{
  BrowserSession browser({"about:blank"});
  std::string window = browser.wait_for_title("Blank");
  ASSERT_FALSE(window.empty());
  browser.key(window, "ctrl+shift+j");
  EXPECT_FALSE(browser.wait_for_title("JavaScript Console").empty()) << browser.output();
  EXPECT_EQ(browser.quit(window), 0) << browser.output();
}

} // namespace
