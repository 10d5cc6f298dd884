// Routes GLib and GTK log messages into the debug log, dropping known toolkit noise.
#include "qb_debug_log.h"

#include <cstring>

namespace {

// Harmless messages that GTK prints on every run on some desktops.
const char *const kNoise[] = {
    "win32 session dbus binary not found",      "but sizes must be >= 0",
    "Baselines must be inside the widget size", "without a current allocation",
    "No IM module matching GTK_IM_MODULE=",
};

bool is_noise(const char *message)
{
  for (const char *noise : kNoise)
    if (strstr(message, noise))
      return true;
  return false;
}

qb_dlog_level level_for(GLogLevelFlags flags)
{
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    return QB_DLOG_ERROR;
  if (flags & G_LOG_LEVEL_WARNING)
    return QB_DLOG_WARN;
  return QB_DLOG_INFO;
}

} // namespace

GLogWriterOutput qb_app_log_writer(GLogLevelFlags log_level, const GLogField *fields, gsize n_fields,
                                   gpointer user_data)
{
  const char *message = nullptr;
  const char *domain = nullptr;
  for (gsize i = 0; i < n_fields; i++) {
    // GLib and GTK pass MESSAGE and GLIB_DOMAIN as NUL-terminated strings.
    const char *value = static_cast<const char *>(fields[i].value);
    if (!value)
      continue;
    if (strcmp(fields[i].key, "MESSAGE") == 0) {
      if (is_noise(value))
        return G_LOG_WRITER_HANDLED;
      message = value;
    } else if (strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      domain = value;
    }
  }
  if (message)
    qb_debug_log_emit(level_for(log_level), domain ? domain : "glib", "%s", message);
  return g_log_writer_default(log_level, fields, n_fields, user_data);
}
