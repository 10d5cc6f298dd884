// The bookmarks file monitor: another process (or this one) changing the file makes
// the application read its list again.
#include "qb_app.h"
#include "qb_bookmarks.h"
#include "window/features/window_features.h"

namespace {

GFileMonitor *monitor = nullptr;

void on_bookmarks_file_changed(GFileMonitor *, GFile *, GFile *, GFileMonitorEvent event, gpointer)
{
  if (event != G_FILE_MONITOR_EVENT_CHANGED && event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT &&
      event != G_FILE_MONITOR_EVENT_CREATED)
    return;
  qb_app_set_bookmarks_owned(qb_bookmarks_load(), reinterpret_cast<GDestroyNotify>(qb_bookmarks_free));
}

} // namespace

void qb_shell_watch_bookmarks(void)
{
  if (monitor)
    return;
  char *path = qb_bookmarks_path();
  GFile *file = g_file_new_for_path(path);
  g_free(path);
  monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (monitor)
    g_signal_connect(monitor, "changed", G_CALLBACK(on_bookmarks_file_changed), nullptr);
}

void qb_shell_unwatch_bookmarks(void)
{
  if (monitor)
    g_file_monitor_cancel(monitor);
  g_clear_object(&monitor);
}
