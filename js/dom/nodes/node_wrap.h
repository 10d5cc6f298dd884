// Node wrappers: every node a script sees is one object of the class "Element" whose
// reserved slot leads to the node, and the same node always gives the same object.
#pragma once

#include "host/host.h"

namespace qb::js {

extern const JSClass kElementClass;

// The script value of a node: null for none, the global `document` object for the page's
// document node, else the node's one wrapper, made on first use. False on failure (out
// of memory, the exception pending).
bool wrap_node(JSContext *cx, qb_js *page, qb_node *node, JS::MutableHandleValue out);
// The wrapper object itself (never the document object); NULL on failure.
JSObject *node_wrapper(JSContext *cx, qb_js *page, qb_node *node);

// The binding of an Element-class object, NULL for any other object or a wrapper whose
// node is gone.
NodeBinding *binding_of(JSObject *object);
// The node behind a value (an Element-class object, or the document object for the
// page's document node), NULL otherwise.
qb_node *node_of_value(qb_js *page, JS::HandleValue value);
qb_node *node_of_object(qb_js *page, JSObject *object);
// The node behind `this` of a native, NULL for a receiver without one. Also the GC-stress
// point of the bindings.
qb_node *this_node(JSContext *cx, const JS::CallArgs &args);

// True when walking up from the node reaches the page's document node.
bool node_is_connected(const qb_js *page, const qb_node *node);

// After script inserted `root` under a parent: it stops being a detached root, and its
// wrappers are kept alive while it is in the document (`connected`), held weakly else.
// `was_connected` tells where it came from.
void note_subtree_attached(qb_js *page, qb_node *root, bool was_connected, bool connected);
// After script removed `root` from its parent: its wrappers are held weakly and the page
// frees the subtree once nothing can reach it (see collect_detached_nodes).
void note_subtree_detached(qb_js *page, qb_node *root);
// A node script created: owned by the page until inserted.
void adopt_script_node(qb_js *page, qb_node *node);

// The content fragment a template's wrapper keeps (undefined before the first read).
JS::Value template_content_of(JSObject *wrapper);
void keep_template_content(JSObject *wrapper, JS::HandleValue content);

// Unlinks one binding from its node and object (the object stays, without a node).
void unlink_binding(NodeBinding *binding);

// Creates the prototype of node wrappers with every member of the Element class.
JSObject *new_element_prototype(JSContext *cx);
// Defines the Element members on an existing prototype object.
bool define_element_members(JSContext *cx, JS::HandleObject proto);

} // namespace qb::js
