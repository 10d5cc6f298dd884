// The per-document objects on a page's global: `document` and `location`.
#pragma once

#include "host/host.h"

namespace qb::js {

// Makes the `document` and `location` objects of the installed document and sets them on
// the global (replacing the previous document's).
bool install_document_object(JSContext *cx, qb_js *page);
// Defines title, importNode, adoptNode, hasFocus, compatMode, hidden, visibilityState and
// referrer on a new document object.
bool define_document_members(JSContext *cx, JS::HandleObject document);
// The element lists (all, forms, images, links, ...) of a new document object.
bool define_document_lists(JSContext *cx, JS::HandleObject document);
// elementFromPoint, elementsFromPoint, activeElement and scrollingElement.
bool define_document_points(JSContext *cx, JS::HandleObject document);
// A new `location` object over the page's document URL.
JSObject *new_location_object(JSContext *cx);
// Whether script of the page at `page_url` may start a top-level navigation to `text`
// (relative texts, and http, https, about and mailto URLs; file: URLs only from a file:
// page; never data: URLs or other schemes).
bool navigation_scheme_allowed(const std::string &text, const std::string &page_url);
// Hands `text` to the tab's navigate callback when the rules above allow it (replace 1:
// the new page takes the current entry's place); else a "blocked navigation" console
// line.
void script_navigate(qb_js *page, const std::string &text, int replace);

} // namespace qb::js
