// The per-document objects on a page's global: `document` and `location`.
#pragma once

#include "host.h"

namespace qb::js {

// Makes the `document` and `location` objects of the installed document and sets them on
// the global (replacing the previous document's).
bool install_document_object(JSContext *cx, qb_js *page);
// Defines title, importNode, adoptNode, hasFocus, compatMode, hidden, visibilityState and
// referrer on a new document object.
bool define_document_members(JSContext *cx, JS::HandleObject document);
// A new `location` object over the page's document URL.
JSObject *new_location_object(JSContext *cx);
// Whether script may start a top-level navigation to `text` (relative texts, and http,
// https, about and mailto URLs; never data: URLs or other schemes).
bool navigation_scheme_allowed(const std::string &text);

} // namespace qb::js
