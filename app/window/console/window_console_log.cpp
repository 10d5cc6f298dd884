// The Debug Log page of the developer console: the entries the debug log holds when
// the console opens, then each new one as it is emitted. Entries come from any thread:
// they are copied and handed to the main loop, which finds the tab again by its id.
#include "window_console.h"

#include "engine/console_text.h"
#include "qb_debug_log.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

const char *level_tag(qb_dlog_level level)
{
  static const char *const tags[] = {nullptr, "dlog-warn", "dlog-error", "dlog-render", "dlog-net", "dlog-js"};
  return level >= 0 && level < static_cast<int>(G_N_ELEMENTS(tags)) ? tags[level] : nullptr;
}

// The entry's wall-clock time: now, less the time since it was emitted.
std::string entry_clock(gint64 time_us)
{
  gint64 wall_us = g_get_real_time() + (time_us - g_get_monotonic_time());
  time_t seconds = static_cast<time_t>(wall_us / G_USEC_PER_SEC);
  struct tm local = {};
  if (wall_us < 0 || !localtime_r(&seconds, &local))
    return "--:--:--.---";
  char text[32];
  snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
           static_cast<int>((wall_us / 1000) % 1000));
  return text;
}

void append_entry(GtkTextBuffer *buffer, gint64 time_us, qb_dlog_level level, const char *tag, const char *message)
{
  char *line = g_strdup_printf("%s  [%-6s] %s: %s\n", entry_clock(time_us).c_str(), qb_dlog_level_name(level),
                               tag ? tag : "", message ? message : "");
  // The message may hold a page's or a server's text: one entry stays one line.
  std::string shown = qb_console_escape(std::string_view(line, strlen(line) - 1)) + "\n";
  qb_console_insert(buffer, shown.c_str(), level_tag(level));
  g_free(line);
}

struct QueuedEntry {
  guint32 tab_id;
  gint64 time_us;
  qb_dlog_level level;
  char *tag;
  char *message;
};

gboolean append_queued(gpointer data)
{
  auto *entry = static_cast<QueuedEntry *>(data);
  qb_window *tab = qb_window_for_id(entry->tab_id);
  if (tab && tab->log_buffer)
    append_entry(tab->log_buffer, entry->time_us, entry->level, entry->tag, entry->message);
  g_free(entry->tag);
  g_free(entry->message);
  g_free(entry);
  return G_SOURCE_REMOVE;
}

// On the emitting thread: only copies and queues.
void on_log_entry(const qb_dlog_entry *entry, void *tab_id)
{
  auto *copy = g_new0(QueuedEntry, 1);
  copy->tab_id = GPOINTER_TO_UINT(tab_id);
  copy->time_us = entry->time_us;
  copy->level = entry->level;
  copy->tag = g_strdup(entry->tag);
  copy->message = g_strdup(entry->message);
  g_idle_add(append_queued, copy);
}

void on_log_snapshot(const qb_dlog_entry *entry, void *buffer)
{
  append_entry(static_cast<GtkTextBuffer *>(buffer), entry->time_us, entry->level, entry->tag, entry->message);
}

void on_clear(GtkButton *, gpointer buffer)
{
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(buffer), "", 0);
}

GtkTextBuffer *log_buffer_new()
{
  GtkTextBuffer *buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_create_tag(buffer, "dlog-error", "foreground", "#c00", "weight", 700, nullptr);
  gtk_text_buffer_create_tag(buffer, "dlog-warn", "foreground", "#b25400", nullptr);
  gtk_text_buffer_create_tag(buffer, "dlog-render", "foreground", "#055", nullptr);
  gtk_text_buffer_create_tag(buffer, "dlog-net", "foreground", "#226", nullptr);
  gtk_text_buffer_create_tag(buffer, "dlog-js", "foreground", "#553", nullptr);
  return buffer;
}

} // namespace

GtkWidget *qb_console_build_log_page(qb_window *tab)
{
  GtkWidget *page = qb_console_box(GTK_ORIENTATION_VERTICAL, 6, 6);
  tab->log_buffer = log_buffer_new();
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget *label = gtk_label_new("Live log of navigation, fetch, layout, paint, and JS events.");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_box_append(GTK_BOX(row), label);
  GtkWidget *clear = gtk_button_new_with_label("Clear");
  g_signal_connect(clear, "clicked", G_CALLBACK(on_clear), tab->log_buffer);
  gtk_box_append(GTK_BOX(row), clear);
  gtk_box_append(GTK_BOX(page), row);
  gtk_box_append(GTK_BOX(page), qb_console_text_view(tab->log_buffer, GTK_WRAP_WORD_CHAR, ConsoleScroll::kFollowsEnd));
  g_object_unref(tab->log_buffer); // the view keeps it
  qb_debug_log_snapshot(on_log_snapshot, tab->log_buffer);
  tab->log_subscription = qb_debug_log_subscribe(on_log_entry, GUINT_TO_POINTER(tab->id));
  return page;
}

void qb_console_log_unsubscribe(qb_window *tab)
{
  if (tab->log_subscription)
    qb_debug_log_unsubscribe(tab->log_subscription);
  tab->log_subscription = 0;
}
