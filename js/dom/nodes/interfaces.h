// The DOM interface objects on a page's global.
#pragma once

#include "host/host.h"

namespace qb::js {

// At page creation: EventTarget, Node, Element, HTMLElement, SVGElement, SVGSVGElement,
// Document, HTMLDocument and Window. Node, Element and HTMLElement share the node
// wrappers' prototype, so every wrapper is an instance of all three.
bool install_interface_skeleton(JSContext *cx, qb_js *page);
// For every document: the interface constructor stubs and the [Symbol.hasInstance]
// tests of the HTML element interfaces.
bool install_document_interfaces(JSContext *cx, qb_js *page);

} // namespace qb::js
