// The headless driver's entry: checks the options, mirrors the chosen debug-log levels
// to standard error for the length of the run and drives the page.
#include "headless.h"

#include "qb_debug_log.h"

#include <cstdio>

namespace {

// Called on whichever thread emits the entry; writes straight to standard error.
void headless_on_log_entry(const qb_dlog_entry *entry, void *user_data)
{
  uint32_t mask = GPOINTER_TO_UINT(user_data);
  if (entry->level < 0 || entry->level > 31 || !(mask & (1u << entry->level)))
    return;
  fprintf(stderr, "[%s %s] %s\n", qb_dlog_level_name(entry->level), entry->tag ? entry->tag : "",
          entry->message ? entry->message : "");
}

} // namespace

int qb_headless_run(const qb_headless_options *options)
{
  if (!options || !options->url || !*options->url) {
    fputs("headless: --url is required\n", stderr);
    return 2;
  }
  uint32_t subscription = 0;
  if (options->debug_mask)
    subscription = qb_debug_log_subscribe(headless_on_log_entry, GUINT_TO_POINTER(options->debug_mask));
  int status = qb_headless_run_page(options, options->url, 0);
  if (subscription)
    qb_debug_log_unsubscribe(subscription);
  return status;
}
