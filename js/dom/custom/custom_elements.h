// Custom elements: the page's `customElements` registry (define, get, getName,
// whenDefined, upgrade), the upgrade of elements whose name was defined, and their
// lifecycle callbacks (connected, disconnected, attribute changed). Exceptions thrown by
// a page's constructor or callback never reach the operation that ran it: they go to
// the console as "custom element <what> threw: ...".
#pragma once

#include "host/host.h"

namespace qb::js {

struct CustomElementRegistry;

// The global `customElements` object with its five functions.
bool install_custom_elements(JSContext *cx, JS::HandleObject global);
void trace_custom_elements(qb_js *page, JSTracer *trc);
// A new document: every definition and pending whenDefined promise goes.
void reset_custom_elements(qb_js *page);

// True when the page has at least one definition (every other call below is cheap
// without one).
bool has_custom_definitions(const qb_js *page);

// Upgrades, in tree order, every element of the subtree whose name is defined (template
// content stays plain), and runs connectedCallback for each such element that is in the
// document and was not connected yet.
void upgrade_subtree(qb_js *page, qb_node *root);
// A new element from createElement: upgraded at once when its name is defined.
void upgrade_created_element(qb_js *page, qb_node *element);
// Before a subtree leaves the document: disconnectedCallback of its connected custom
// elements, in tree order.
void disconnect_subtree(qb_js *page, qb_node *root);
// After an attribute write or removal: attributeChangedCallback when the element's class
// observes that attribute (`old_value` / `new_value` NULL when absent).
void custom_attribute_changed(qb_js *page, qb_node *element, const char *name, const char *old_value,
                              const char *new_value);

// The shared interface constructor's custom-element cases: `super()` inside the
// constructor of an element being upgraded gives that element, and `new X()` for a
// defined class makes a new element. False (with `*done` false) when neither applies.
bool construct_custom_element(JSContext *cx, const JS::CallArgs &args, bool *done);

} // namespace qb::js
