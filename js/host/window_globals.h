// The window environment of a page: the global object's own members, navigator,
// screen and performance, installed once per page (window_*.cpp); and what follows the
// installed document (isSecureContext, origin) and the window (viewport size, scroll).
#pragma once

#include "host.h"

namespace qb::js {

bool install_navigator(JSContext *cx, JS::HandleObject global);
bool install_performance(JSContext *cx, qb_js *page, JS::HandleObject global);
bool install_screen(JSContext *cx, JS::HandleObject global);
// Client hints, media capabilities, Web Audio, caches, performance.memory
// (platform_stubs.cpp); after navigator, performance and EventTarget.
bool install_platform_stubs(JSContext *cx, JS::HandleObject global);
// The window's functions and data properties that come before the event constructors.
bool install_window_members(JSContext *cx, JS::HandleObject global);
// Those that come after the DOM interfaces: names of the window, handler properties,
// idle callbacks, microtasks and the constructors that are not available.
bool install_window_late_members(JSContext *cx, JS::HandleObject global);

// isSecureContext and origin for the installed document.
bool update_document_globals(JSContext *cx, qb_js *page);
// The identity members of navigator for the installed document: on the hosts that get
// the mobile site the mobile browser's, as its requests say; elsewhere this browser's.
bool update_navigator_identity(JSContext *cx, qb_js *page);
// innerWidth and its siblings from the style engine's viewport.
bool update_viewport_globals(JSContext *cx, qb_js *page);
// The viewport in whole CSS px (1000 by 800 before the style engine knows it).
void viewport_size(double *width, double *height);
// Scrolls the window (clamped to the laid-out page): the scroll globals take the values
// at once and the tab moves its view.
bool scroll_window_to(JSContext *cx, qb_js *page, double x, double y);
// scrollX, scrollY, pageXOffset and pageYOffset.
bool set_scroll_globals(JSContext *cx, qb_js *page, double x, double y);

// Whether a trusted user gesture happened recently (input_events.cpp).
bool has_transient_activation(const qb_js *page);

// Shared stubs of members this engine does not have: a promise rejected with "not
// supported", a constructor that throws, a function doing nothing.
bool native_not_supported(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_throw_not_supported(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_nothing(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_empty_array(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
