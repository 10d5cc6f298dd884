// Animation frames and the other work of the page's frame tick (frame_tick.cpp).
#pragma once

#include "engine/engine.h"
#include "qb_box.h"
#include "qb_dom.h"

#include <string>
#include <vector>

struct qb_js;

namespace qb::js {

struct FrameRequest {
  int32_t id = 0;
  JS::Heap<JSObject *> callback;
  bool video = false; // an element's requestVideoFrameCallback: called with frame metadata too
};

// An img element of the current box tree whose load or error event is still owed. The
// box gets its image when the tab asks for it, which for an image far from the screen
// is after the tree was handed over.
struct PendingImage {
  qb_node *element;
  const qb_box *box;
  std::string url; // of the box's image, once the box has one
};

// An img whose src script set, with the decode() promises that wait for it. The
// element is reached through its wrapper, which the record keeps alive until the
// load or error event has been fired.
struct ScriptImage {
  JS::Heap<JSObject *> wrapper;
  const qb_image_entry *entry; // borrowed from the page's image cache (records stay valid)
  std::string url;
  std::vector<JS::Heap<JSObject *>> decodes;
};

// Milliseconds since the page's time origin (performance.now()).
double page_time_ms(const qb_js *page);
// The page has work for its next frame: the window is asked to run its frame tick.
void want_frame(qb_js *page);

// With every new box tree: the images whose events are owed.
void note_layout_images(qb_js *page, qb_box *root);
// A new document: requested frames, owed image events and a pending scroll go.
void forget_frame_state(qb_js *page);
// The new document was laid out before it was installed (the tab shows a page before
// its scripts run): the events of its images are owed again.
void note_document_images(qb_js *page);
void trace_frame_state(qb_js *page, JSTracer *trc);

bool native_request_animation_frame(JSContext *cx, unsigned argc, JS::Value *vp);
// cancelAnimationFrame, and an element's cancelVideoFrameCallback (one id sequence).
bool native_cancel_animation_frame(JSContext *cx, unsigned argc, JS::Value *vp);
// An element's requestVideoFrameCallback(fn): a request of the page's frame clock whose
// callback also gets the metadata of a frame (a video never advances here).
bool native_request_video_frame_callback(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
