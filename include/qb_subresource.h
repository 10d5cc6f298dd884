// The subresource loader of one page load: style sheets, images, posters and fonts of
// a page are fetched through it, all at once on the fetch queue (which keeps to its
// limits of six running fetches and six per origin), instead of one blocking fetch
// after another.
//
// What it adds to the plain queue, for one page load:
// - a time budget for the whole load: once the first fetch is older than the budget,
//   every fetch still pending is cancelled and later ones are refused, so that a page
//   whose subresources never answer is shown without them instead of waiting for each
//   time-out in turn;
// - a memory of hosts whose name did not resolve: later fetches to such a host fail
//   at once with the same error, without asking the resolver again;
// - a count of pending fetches, a callback when it falls to zero, and a wait for the
//   headless driver;
// - one cancel for everything (a stopped or replaced load).
//
// Every fetch started through a loader completes exactly once, on the main context
// that was the thread-default when the loader was made, also after a cancel or after
// qb_subresource_loader_free (then with the G_IO_ERROR_CANCELLED error "fetch
// cancelled"); a completion never runs inside the call that started the fetch. Its
// callback's data must therefore stay valid until it has run. A completion that comes
// after the loader was cancelled always carries the cancelled error, so a caller who
// cancels (or frees the loader) before freeing what the callbacks write into is safe.
//
// Main thread only.
#pragma once

#include "qb_fetch.h"

#include <gio/gio.h>
#include <glib.h>

G_BEGIN_DECLS

typedef struct qb_subresource_loader qb_subresource_loader;

// The time budget a page load's subresources get where the page is shown only once
// they are in (the headless driver): what has not arrived by then is left out.
#define QB_SUBRESOURCE_PAGE_BUDGET_MS 5000

// The outcome of one fetch: the response (the callback owns it and frees it with
// qb_response_free), or NULL with the error (owned by GLib's caller: do not free it).
typedef void (*qb_subresource_cb)(qb_response *response, const GError *error, gpointer user_data);
// Called each time the count of pending fetches falls to zero.
typedef void (*qb_subresource_idle_cb)(qb_subresource_loader *loader, gpointer user_data);

// The loader of one page: `referrer` is the page URL (the initiator of every fetch);
// budget_ms > 0 is the time budget counted from the first fetch, 0 means none.
qb_subresource_loader *qb_subresource_loader_new(const char *referrer, int budget_ms);
// Cancels what is pending and gives up the caller's hold; completions still to come
// run their callbacks with the cancelled error. NULL is accepted.
void qb_subresource_loader_free(qb_subresource_loader *loader);

// Starts a GET of an absolute URL. A NULL or empty URL (G_IO_ERROR_INVALID_ARGUMENT),
// a cancelled loader and a host that did not resolve earlier in this load complete
// without touching the network. When a fetch finds that its host does not resolve,
// the other pending fetches to that host stop and complete with the same failure
// (a response whose host_unresolved is set).
void qb_subresource_loader_fetch(qb_subresource_loader *loader, const char *url, qb_subresource_cb callback,
                                 gpointer user_data);

// Fetches started and not yet completed (their callbacks not yet returned).
guint qb_subresource_loader_pending(const qb_subresource_loader *loader);
void qb_subresource_loader_set_idle_cb(qb_subresource_loader *loader, qb_subresource_idle_cb callback,
                                       gpointer user_data);
// Runs the loader's main context until nothing is pending (the budget bounds it).
// Other sources of that context run meanwhile.
void qb_subresource_loader_wait(qb_subresource_loader *loader);
// Cancels every pending fetch and refuses later ones (a stopped load).
void qb_subresource_loader_cancel(qb_subresource_loader *loader);
// True once the loader was cancelled or its budget ran out.
int qb_subresource_loader_cancelled(const qb_subresource_loader *loader);

G_END_DECLS
