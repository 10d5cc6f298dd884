// The headless mode: one page loaded without a window, one result written.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef enum {
  QB_DUMP_TEXT = 0,
  QB_DUMP_DOM = 1,
  QB_DUMP_LAYOUT = 2,
  QB_DUMP_PNG = 3,     // with output_path
  QB_DUMP_PDF = 4,     // with output_path
  QB_DUMP_INSPECT = 5, // no --dump= given, but --inspect= or --inspect-at=
} qb_dump_mode;

// The options of a headless run, built by start-up from the command line. Every text
// may be NULL; all are borrowed except url, which start-up may replace with a file URI
// it owns for the run.
typedef struct qb_headless_options {
  const char *url;
  int mode;                // a qb_dump_mode
  const char *output_path; // png and pdf modes
  int viewport_width;      // 1..99999, default 1000
  int viewport_height;     // 1..99999, 0 = derived from the width
  int settle_ms;           // 0..599999, default 200
  int time_ms;             // 0..599999, default 1000
  uint32_t debug_mask;     // bit i = debug-log level i
  const char *act;
  const char *eval_source;
  const char *inspect_selector;
  const char *inspect_at; // "X,Y"
} qb_headless_options;

// Runs the headless driver; the result is the process exit status. Once per process:
// the last page's document tree is left for the process exit to free.
int qb_headless_run(const qb_headless_options *options);

// The debug-log levels named by a comma list ("info", "warn", "error", "render",
// "net", "js", ASCII case-insensitive, white space around each name ignored) as bits;
// "all" sets every bit; NULL, "" and unknown names give none.
uint32_t qb_headless_debug_mask(const char *text);

G_END_DECLS
