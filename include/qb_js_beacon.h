// Beacons outlive their page's scripts: navigator.sendBeacon queues a request whose
// answer nobody reads. A run that ends lets the queued ones reach their server first.
#pragma once

#include <glib.h>

typedef struct qb_js qb_js;

G_BEGIN_DECLS

// Runs the default main context until every beacon the page sent has been answered (or
// has failed), for at most `timeout_ms`.
void qb_js_wait_for_beacons(qb_js *page, int timeout_ms);

G_END_DECLS
