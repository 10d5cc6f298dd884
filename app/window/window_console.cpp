// The console lines of a tab. The developer console keeps them per tab; until it
// exists they go to the debug log, where the errors of a page can still be read.
#include "qb_debug_log.h"
#include "window_internal.h"

void qb_window_console_append(qb_window *tab, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  char *line = g_strdup_vprintf(format, args);
  va_end(args);
  qb_debug_log_emit(g_str_has_prefix(line, "[warn]") ? QB_DLOG_WARN : QB_DLOG_ERROR, "console", "tab %u: %s",
                    tab ? tab->id : 0u, line);
  g_free(line);
}
