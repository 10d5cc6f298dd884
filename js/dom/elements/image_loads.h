// Images as scripts see them: loads started by setting an img's src, their load and
// error events (once per load), complete, naturalWidth, currentSrc and decode().
#pragma once

#include "host/host.h"

namespace qb::js {

// Script set or removed an img's src: events are owed again for the new source, whose
// image is asked for from the page's image cache.
void image_source_changed(qb_js *page, qb_node *element);
// From the frame tick: the events and decode() promises of script-started loads whose
// image arrived or failed.
void settle_script_images(qb_js *page);
void trace_script_images(qb_js *page, JSTracer *trc);

bool get_image_complete(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_natural_width(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_natural_height(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_current_src(JSContext *cx, unsigned argc, JS::Value *vp);
bool image_decode(JSContext *cx, unsigned argc, JS::Value *vp);

// Media elements (media_members.cpp): an element that never plays by itself.
bool get_media_paused(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_media_network_state(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_media_ready_state(JSContext *cx, unsigned argc, JS::Value *vp);
bool getter_one(JSContext *cx, unsigned argc, JS::Value *vp);
bool media_play(JSContext *cx, unsigned argc, JS::Value *vp);
bool media_pause(JSContext *cx, unsigned argc, JS::Value *vp);
bool media_can_play_type(JSContext *cx, unsigned argc, JS::Value *vp);
bool media_set_media_keys(JSContext *cx, unsigned argc, JS::Value *vp);

// The Image, Audio and Option constructors.
bool install_media_constructors(JSContext *cx, JS::HandleObject global);

} // namespace qb::js
