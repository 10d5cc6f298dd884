// The SVG element interfaces: the prototypes that give SVG elements getBBox and their
// own getBoundingClientRect, and svg elements createSVGRect.
#pragma once

#include "host/host.h"

namespace qb::js {

// Fills SVGElement.prototype and SVGSVGElement.prototype (made by the interface
// skeleton) and chains them in front of the element prototype.
bool install_svg_interfaces(JSContext *cx, qb_js *page, JS::HandleObject svg_proto, JS::HandleObject svg_root_proto);
// The prototype a new wrapper of the node gets.
JSObject *wrapper_prototype(qb_js *page, const qb_node *node);

} // namespace qb::js
