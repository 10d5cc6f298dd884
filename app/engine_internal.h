// Internal to the page engine functions.
#pragma once

#include <glib.h>

// New reference to the body of a stylesheet: from the page's fetch cache, else
// fetched (and stored in the cache when it succeeded). NULL for an empty URL or a
// failed fetch. `referrer` is the page that asks for the sheet.
GBytes *qb_engine_fetch_sheet_bytes(const char *url, const char *referrer, GHashTable *fetch_cache);
