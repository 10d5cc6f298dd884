// Stand-in for the headless driver until page layout and painting exist.
#include "qb_headless.h"

#include <cstdio>

int qb_headless_run(const qb_headless_options *options)
{
  (void)options;
  // FIXME: the headless driver (fetch, parse, style, layout, paint, scripts) replaces
  // this once the page engine can render. 2 is the driver's status for a failed run.
  fputs("headless: page rendering is not available yet\n", stderr);
  return 2;
}
