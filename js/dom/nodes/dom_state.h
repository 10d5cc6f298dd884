// The per-page state of the DOM bindings that the script host keeps alive, resets and
// frees: the query cache, the NodeList and DOMTokenList prototypes, the MutationObservers.
#pragma once

#include "host/host.h"

#include <string_view>

namespace qb::js {

// The globals of the bindings made with every page: MutationObserver, DOMParser.
bool install_dom_globals(JSContext *cx, JS::HandleObject global);

// DOMParser's parse: a new document that script owns, from HTML or (for an XML type, see
// is_xml_type) XML text; its scripts never run. False with an exception pending.
bool parse_document(JSContext *cx, qb_js *page, std::string_view text, bool xml, JS::MutableHandleValue out);
// A MIME type naming XML or SVG.
bool is_xml_type(std::string_view type);

// Traced with the page.
void trace_dom_state(qb_js *page, JSTracer *trc);
// A new document is installed: cached collections are dropped and every MutationObserver
// is disconnected.
void reset_dom_state(qb_js *page);
// The page ends.
void free_dom_state(qb_js *page);

// The query cache: the collection stored for (root, kind, name) at the current DOM
// generation, or false. A hit puts it in `out`.
bool query_cache_find(qb_js *page, const qb_node *root, char kind, std::string_view name,
                      JS::MutableHandleValue out);
// Stores a collection (null, undefined and non-objects are not stored).
void query_cache_store(qb_js *page, const qb_node *root, char kind, std::string_view name, JS::HandleValue value);
void query_cache_clear(qb_js *page);

} // namespace qb::js
