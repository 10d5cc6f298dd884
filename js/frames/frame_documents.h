// The documents of a page's iframes. A frame of the page's own origin (or made from
// srcdoc) gets its document parsed and grafted into the page's tree under the iframe
// element, and its scripts, classic and module, run in a realm of their own: a global
// of its own whose document, location and history are the frame's, falling back to the
// page's window for everything else. A link inside the frame's document loads into the
// frame the same way. A frame of another origin is not loaded at all: nothing of it is
// fetched, shown or run, so neither side can reach the other.
#pragma once

#include "host/host.h"

namespace qb::js {

// Starts loading the iframes of the freshly installed document (before its scripts
// start, so that its load event waits for them).
void load_document_frames(qb_js *page);

// After script inserted `root` into the document: its iframes load as parsed ones do.
void load_inserted_frames(qb_js *page, qb_node *root);
// Script changed an iframe's src or srcdoc: the frame loads its new document (a load of
// the old one still on the way is dropped).
void frame_source_changed(qb_js *page, qb_node *element);

// True while a frame of the document is still loading (the document's load event waits).
bool frames_loading(qb_js *page);

// Loads the document at `url` into the frame `id` (see FrameService), under the rules
// of an iframe's src; nothing when the frame is gone or may not load.
void navigate_frame(qb_js *page, uint64_t id, const std::string &url);

// The module map of the document that a frame shows, by its realm's key (see
// ScriptOrigin::frame_realm); made when `make` is set. NULL when that document is gone.
ModuleMap *frame_module_map(qb_js *page, uint64_t frame_realm, bool make);

// The frame realm: a new global beside the page's (the same compartment, so objects pass
// freely) set up for the frame whose root element is `html`, at `url`. NULL on failure.
JSObject *new_frame_realm(JSContext *cx, qb_js *page, JS::HandleObject html, const std::string &url);

} // namespace qb::js
