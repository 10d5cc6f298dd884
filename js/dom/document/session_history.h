// The page's side of its tab's history: the `history` object and the entries of the
// current document (the loaded URL, pushState entries and fragment changes) that Back
// and Forward move between without a load.
#pragma once

#include "host/host.h"

#include <string>
#include <vector>

namespace qb::js {

struct SessionEntry {
  std::string url;
  JS::Heap<JS::Value> state;
};

// The current document's entries, oldest first; `position` is the one shown.
struct SessionHistory {
  std::vector<SessionEntry> entries;
  size_t position = 0;
};

// Defines `history` on a new page's global.
bool install_history(JSContext *cx, qb_js *page);
// A new document starts with one entry: its URL and the page's current state.
void reset_session_history(qb_js *page);
void trace_session_history(qb_js *page, JSTracer *trc);

// The page's URL changes without a load: the document URL and the document object's URL
// properties follow.
void set_document_url(qb_js *page, const std::string &url);
// A same-document move to `url` as a new entry without state (a fragment change).
void push_session_entry(qb_js *page, const std::string &url);

} // namespace qb::js
