// The developer console of a tab: a window of its own with the Console page (the
// page's messages and the browser's lines about the page, an entry that evaluates
// JavaScript in the page, and the environment report on top), the Profiler page and
// the Debug Log page. Text the page produced is escaped and marked as the page's, so
// that it cannot pass for the browser's own lines.
#include "window_console.h"

#include "engine/console_text.h"
#include "qb_debug_log.h"
#include "qb_js.h"
#include "qb_net.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr const char *kVersion = "0.9.9";
// "hh:mm:ss  " and "page  ": the later lines of a text are indented under its first.
constexpr const char *kPageMark = "page  ";
constexpr int kTimeWidth = 10;
constexpr int kMaxLines = 5000;
constexpr int kTrimLines = 500;

const char *line_tag(const char *text)
{
  if (g_str_has_prefix(text, "[error]"))
    return "error";
  if (g_str_has_prefix(text, "[warn]"))
    return "warn";
  if (g_str_has_prefix(text, "[alert]"))
    return "alert";
  return nullptr;
}

std::string clock_now()
{
  time_t now = time(nullptr);
  struct tm local = {};
  char text[16] = "--:--:--  ";
  if (localtime_r(&now, &local))
    snprintf(text, sizeof text, "%02d:%02d:%02d  ", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// A page logging in a loop would grow a page of the console without end, and the
// view measures every line it holds: the oldest lines go past kMaxLines, a step of
// kTrimLines at a time (a cut at the top costs the view a pass over what stays).
void keep_last_lines(GtkTextBuffer *buffer)
{
  int lines = gtk_text_buffer_get_line_count(buffer);
  if (lines <= kMaxLines + kTrimLines)
    return;
  GtkTextIter start, cut;
  gtk_text_buffer_get_start_iter(buffer, &start);
  gtk_text_buffer_get_iter_at_line(buffer, &cut, lines - kMaxLines);
  gtk_text_buffer_delete(buffer, &start, &cut);
}

// Later lines of a text start under its first line.
std::string indent_lines(const std::string &text, size_t width)
{
  std::string out;
  std::string pad(width, ' ');
  for (char c : text) {
    out += c;
    if (c == '\n')
      out += pad;
  }
  return out;
}

void header_row(const char *label, const char *value, void *tab)
{
  char *line = g_strdup_printf("%-11s : %s", label, value);
  qb_console_add_line(static_cast<qb_window *>(tab), line, false);
  g_free(line);
}

void write_header(qb_window *tab)
{
  char *title = g_strdup_printf("Quillembrook %s \xE2\x80\x94 JavaScript console", kVersion);
  qb_console_add_line(tab, title, false);
  g_free(title);
  qb_env_each(header_row, tab);
  char *render = tab->layout_us < 1 ? g_strdup("(not measured yet)")
                                    : g_strdup_printf("%.1f ms", static_cast<double>(tab->layout_us) / 1000.0);
  header_row("Last render", render, tab);
  g_free(render);
  const char *encodings = qb_net_supported_encodings();
  header_row("Encodings", encodings && *encodings ? encodings : "(identity only)", tab);
  qb_console_insert(tab->console_buffer, "\n", nullptr);
}

// The entry's source runs in the page; its value follows the echoed source.
void on_eval_activate(GtkEntry *entry, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  std::string source = gtk_editable_get_text(GTK_EDITABLE(entry));
  if (source.empty())
    return;
  std::string echo = "> " + source;
  qb_console_add_line(tab, echo.c_str(), false);
  if (!(tab = qb_window_ensure_js(tab)))
    return;
  if (!tab->js) {
    qb_console_add_line(tab, "(no JS context)", false);
    gtk_editable_set_text(GTK_EDITABLE(entry), "");
    return;
  }
  // The page's script may run the main loop, where the tab can close: it is found
  // again by its id afterwards.
  guint32 id = tab->id;
  char *result = qb_js_eval_source(tab->js, source.c_str(), "console");
  tab = qb_window_for_id(id);
  if (tab && tab->js && qb_js_consume_mutated(tab->js))
    qb_window_js_mutated(tab);
  if (tab && result)
    qb_console_add_line(tab, result, true);
  g_free(result);
  if (tab && tab->console_entry)
    gtk_editable_set_text(GTK_EDITABLE(tab->console_entry), "");
}

void clear_fields(qb_window *tab)
{
  tab->console_notebook = nullptr;
  tab->console_buffer = nullptr;
  tab->console_entry = nullptr;
  tab->profile_buffer = nullptr;
  tab->profile_start_button = nullptr;
  tab->profile_samples_spin = nullptr;
  tab->profile_interval_spin = nullptr;
  tab->profile_status_label = nullptr;
  tab->profiling = 0;
  tab->log_buffer = nullptr;
}

void on_console_destroy(GtkWidget *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  qb_console_log_unsubscribe(tab);
  clear_fields(tab);
}

GtkTextBuffer *console_buffer_new()
{
  GtkTextBuffer *buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_create_tag(buffer, "warn", "foreground", "#b25400", nullptr);
  gtk_text_buffer_create_tag(buffer, "error", "foreground", "#c00", "weight", 700, nullptr);
  gtk_text_buffer_create_tag(buffer, "alert", "weight", 700, nullptr);
  gtk_text_buffer_create_tag(buffer, "timestamp", "foreground", "#888", nullptr);
  gtk_text_buffer_create_tag(buffer, "page", "foreground", "#888", "style", PANGO_STYLE_ITALIC, nullptr);
  return buffer;
}

GtkWidget *build_console_page(qb_window *tab)
{
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  tab->console_buffer = console_buffer_new();
  GtkWidget *view = qb_console_text_view(tab->console_buffer, GTK_WRAP_WORD_CHAR, ConsoleScroll::kFollowsEnd);
  g_object_unref(tab->console_buffer); // the view keeps it
  gtk_box_append(GTK_BOX(page), view);
  GtkWidget *row = qb_console_box(GTK_ORIENTATION_HORIZONTAL, 4, 4);
  gtk_box_append(GTK_BOX(row), gtk_label_new(">"));
  tab->console_entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(tab->console_entry), "Evaluate JavaScript in this page");
  gtk_widget_set_hexpand(tab->console_entry, TRUE);
  g_signal_connect(tab->console_entry, "activate", G_CALLBACK(on_eval_activate), tab);
  // What was evaluated and its value are shown, wherever the reader had scrolled to.
  g_signal_connect_swapped(tab->console_entry, "activate", G_CALLBACK(qb_console_show_end), view);
  gtk_box_append(GTK_BOX(row), tab->console_entry);
  gtk_box_append(GTK_BOX(page), row);
  return page;
}

void build_console(qb_window *tab)
{
  GtkWidget *window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "JavaScript Console \xE2\x80\x94 Quillembrook");
  gtk_window_set_icon_name(GTK_WINDOW(window), "quillembrook");
  gtk_window_set_default_size(GTK_WINDOW(window), 760, 520);
  if (tab->toplevel)
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(tab->toplevel));
  tab->console_window = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer *>(&tab->console_window));
  g_signal_connect(window, "destroy", G_CALLBACK(on_console_destroy), tab);
  tab->console_notebook = gtk_notebook_new();
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(tab->console_notebook), TRUE);
  GtkNotebook *notebook = GTK_NOTEBOOK(tab->console_notebook);
  gtk_notebook_append_page(notebook, build_console_page(tab), gtk_label_new("Console"));
  gtk_notebook_append_page(notebook, qb_console_build_profile_page(tab), gtk_label_new("Profiler"));
  gtk_notebook_append_page(notebook, qb_console_build_log_page(tab), gtk_label_new("Debug Log"));
  gtk_window_set_child(GTK_WINDOW(window), tab->console_notebook);
  write_header(tab);
}

// A view that shows its last line keeps showing it as lines come, as a terminal
// does; a reader who scrolls up to earlier lines stays there until back at the end.
// The view measures new lines a few at a time after they came, growing its height in
// steps and moving its scroll position to keep the lines in sight where they are; a
// move up with the height unchanged is the reader's. While it follows, the view is
// scrolled to a mark that stays at the end of the text whenever its height changes.
constexpr const char *kEndMark = "qb-end";
constexpr const char *kFollowKey = "qb-follow";

struct Follow {
  bool follows = true;
  double value = 0; // of the adjustment when last scrolled
  double upper = 0;
};

Follow &follow_of(gpointer view)
{
  return *static_cast<Follow *>(g_object_get_data(G_OBJECT(view), kFollowKey));
}

// Whether the last line is in sight (the margin below it may not be: scrolling to the
// end mark leaves it out).
bool shows_end(GtkAdjustment *adjustment, GtkTextView *view)
{
  double bottom = gtk_adjustment_get_value(adjustment) + gtk_adjustment_get_page_size(adjustment);
  return bottom >= gtk_adjustment_get_upper(adjustment) - gtk_text_view_get_bottom_margin(view) - 1;
}

void scroll_to_end(GtkTextView *view)
{
  GtkTextMark *end = gtk_text_buffer_get_mark(gtk_text_view_get_buffer(view), kEndMark);
  gtk_text_view_scroll_to_mark(view, end, 0, TRUE, 0, 1);
}

void on_scrolled(GtkAdjustment *adjustment, gpointer view)
{
  Follow &follow = follow_of(view);
  double value = gtk_adjustment_get_value(adjustment);
  double upper = gtk_adjustment_get_upper(adjustment);
  if (shows_end(adjustment, GTK_TEXT_VIEW(view)))
    follow.follows = true;
  else if (value < follow.value && upper == follow.upper)
    follow.follows = false;
  follow.value = value;
  follow.upper = upper;
}

void on_resized(GtkAdjustment *, gpointer view)
{
  if (follow_of(view).follows)
    scroll_to_end(GTK_TEXT_VIEW(view));
}

void on_inserted(GtkTextBuffer *, GtkTextIter *, char *, int, gpointer view)
{
  on_resized(nullptr, view);
}

void follow_end(GtkTextView *view)
{
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_create_mark(buffer, kEndMark, &end, FALSE);
  g_object_set_data_full(G_OBJECT(view), kFollowKey, new Follow,
                         [](gpointer data) { delete static_cast<Follow *>(data); });
  GtkAdjustment *adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  g_signal_connect_object(adjustment, "value-changed", G_CALLBACK(on_scrolled), view, G_CONNECT_DEFAULT);
  g_signal_connect_object(adjustment, "changed", G_CALLBACK(on_resized), view, G_CONNECT_DEFAULT);
  g_signal_connect_object(buffer, "insert-text", G_CALLBACK(on_inserted), view, G_CONNECT_AFTER);
}

} // namespace

void qb_console_insert(GtkTextBuffer *buffer, const char *text, const char *tag)
{
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  if (tag)
    gtk_text_buffer_insert_with_tags_by_name(buffer, &end, text, -1, tag, nullptr);
  else
    gtk_text_buffer_insert(buffer, &end, text, -1);
  keep_last_lines(buffer);
}

GtkWidget *qb_console_box(GtkOrientation orientation, int spacing, int margin)
{
  GtkWidget *box = gtk_box_new(orientation, spacing);
  gtk_widget_set_margin_start(box, margin);
  gtk_widget_set_margin_end(box, margin);
  gtk_widget_set_margin_top(box, margin);
  gtk_widget_set_margin_bottom(box, margin);
  return box;
}

GtkWidget *qb_console_text_view(GtkTextBuffer *buffer, GtkWrapMode wrap, ConsoleScroll scroll)
{
  GtkWidget *view = gtk_text_view_new_with_buffer(buffer);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), wrap);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 6);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 6);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 6);
  GtkWidget *scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  gtk_widget_set_vexpand(scrolled, TRUE);
  if (scroll == ConsoleScroll::kFollowsEnd)
    follow_end(GTK_TEXT_VIEW(view));
  return scrolled;
}

void qb_console_show_end(GtkWidget *scrolled)
{
  GtkWidget *view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
  follow_of(view).follows = true;
  scroll_to_end(GTK_TEXT_VIEW(view));
}

void qb_console_add_line(qb_window *tab, const char *text, bool from_page)
{
  if (!tab || !tab->console_buffer || !text)
    return;
  GtkTextBuffer *buffer = tab->console_buffer;
  qb_console_insert(buffer, clock_now().c_str(), "timestamp");
  if (from_page)
    qb_console_insert(buffer, kPageMark, "page");
  size_t width = kTimeWidth + (from_page ? strlen(kPageMark) : 0);
  std::string line = indent_lines(qb_console_escape(text), width) + "\n";
  qb_console_insert(buffer, line.c_str(), line_tag(text));
}

void qb_window_console_append(qb_window *tab, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  char *line = g_strdup_vprintf(format, args);
  va_end(args);
  std::string logged = qb_console_escape(line);
  qb_debug_log_emit(g_str_has_prefix(line, "[warn]") ? QB_DLOG_WARN : QB_DLOG_ERROR, "console", "tab %u: %s",
                    tab ? tab->id : 0u, logged.c_str());
  qb_console_add_line(tab, line, false);
  g_free(line);
}

void qb_window_console_page_line(qb_window *tab, const char *text)
{
  if (!text)
    return;
  std::string logged = qb_console_escape(text);
  qb_debug_log_emit(g_str_has_prefix(text, "[error]") ? QB_DLOG_ERROR : QB_DLOG_JS, "console", "tab %u: page: %s",
                    tab ? tab->id : 0u, logged.c_str());
  qb_console_add_line(tab, text, true);
}

void qb_window_open_console(qb_window *tab)
{
  if (!tab)
    return;
  if (!tab->console_window)
    build_console(tab);
  gtk_window_present(GTK_WINDOW(tab->console_window));
  if (tab->console_entry)
    gtk_widget_grab_focus(tab->console_entry);
}

void on_win_open_console(qb_window *tab)
{
  qb_window_open_console(tab);
}

void qb_window_console_close(qb_window *tab)
{
  qb_console_log_unsubscribe(tab);
  if (GtkWidget *window = tab->console_window) {
    // The tab may be going: the window, which can outlive this call, forgets it first.
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer *>(&tab->console_window));
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_console_destroy), tab);
    tab->console_window = nullptr;
    gtk_window_destroy(GTK_WINDOW(window));
  }
  clear_fields(tab);
}
