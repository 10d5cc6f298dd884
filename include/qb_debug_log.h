// The process-wide debug log: a ring of the last 1,024 entries and live subscribers.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef int32_t qb_dlog_level;
enum {
  QB_DLOG_INFO = 0,
  QB_DLOG_WARN = 1,
  QB_DLOG_ERROR = 2,
  QB_DLOG_RENDER = 3,
  QB_DLOG_NET = 4,
  QB_DLOG_JS = 5,
};

#define QB_DLOG_CAPACITY 1024

typedef struct qb_dlog_entry {
  int64_t time_us; // GLib monotonic clock
  qb_dlog_level level;
  char *tag;     // never NULL; "" when none was given
  char *message; // never NULL
} qb_dlog_entry;

typedef void (*qb_dlog_callback)(const qb_dlog_entry *entry, void *user_data);

void qb_debug_log_init(void);
const char *qb_dlog_level_name(qb_dlog_level level);
void qb_debug_log_emit(qb_dlog_level level, const char *tag, const char *format, ...) G_GNUC_PRINTF(3, 4);
// Returns the subscription id (1, 2, ...), or 0 for a NULL callback. Callbacks run on
// the emitting thread, before the entry enters the ring.
uint32_t qb_debug_log_subscribe(qb_dlog_callback callback, void *user_data);
// After this returns the callback is never called again, even by an emission that is
// running on another thread at the same moment (this call waits for it to finish).
void qb_debug_log_unsubscribe(uint32_t id);
// Calls fn once per entry in the ring, oldest first, with a private copy.
void qb_debug_log_snapshot(qb_dlog_callback fn, void *user_data);

// GLib structured log writer that routes GLib and GTK messages into the debug log.
GLogWriterOutput qb_app_log_writer(GLogLevelFlags log_level, const GLogField *fields, gsize n_fields,
                                   gpointer user_data);

G_END_DECLS
