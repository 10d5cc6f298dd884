// The natives of the node wrappers and the document object, shared by the member tables.
// A receiver without a node (a prototype, a wrapper whose node was freed) gets the
// default result of each native, never an exception, unless a native says otherwise.
#pragma once

#include "node_wrap.h"

#include <string>
#include <string_view>
#include <vector>

namespace qb::js {

// Result helpers.
bool return_node(JSContext *cx, const JS::CallArgs &args, qb_node *node);
bool return_nodes(JSContext *cx, const JS::CallArgs &args, const std::vector<qb_node *> &nodes);
bool return_string(JSContext *cx, const JS::CallArgs &args, std::string_view text);
// The argument as text; false when it is missing or does not convert.
bool arg_text(JSContext *cx, const JS::CallArgs &args, unsigned index, std::string *out);

// Tree changes made by script, with every piece of bookkeeping: document indexes,
// wrapper lifetime, the DOM-mutated flag, inserted scripts. Each reports a DOM error
// (and returns false) when the change is not allowed.
bool insert_node(JSContext *cx, qb_js *page, qb_node *parent, qb_node *child, qb_node *before);
void remove_node(qb_js *page, qb_node *child);
// An attribute written or removed by script, with the id and class indexes updated.
void set_attribute(qb_js *page, qb_node *element, const char *name, const char *value);
void remove_attribute(qb_js *page, qb_node *element, const char *name);
// Nodes made by script: owned by the page until they are inserted.
qb_node *new_script_element(qb_js *page, std::string_view name);
qb_node *new_script_text(qb_js *page, const std::string &text);

// Shared stubs. Methods that are not built yet throw a TypeError naming themselves;
// getters that are not built yet give their default.
bool method_not_supported(JSContext *cx, unsigned argc, JS::Value *vp);
bool setter_not_supported(JSContext *cx, unsigned argc, JS::Value *vp);
bool setter_noop(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_noop(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_null(JSContext *cx, unsigned argc, JS::Value *vp);
bool getter_null(JSContext *cx, unsigned argc, JS::Value *vp);
bool getter_empty_string(JSContext *cx, unsigned argc, JS::Value *vp);
bool getter_zero(JSContext *cx, unsigned argc, JS::Value *vp);
bool getter_false(JSContext *cx, unsigned argc, JS::Value *vp);
bool getter_empty_array(JSContext *cx, unsigned argc, JS::Value *vp);

// Node kind, names and navigation.
bool get_node_type(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_node_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_tag_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_local_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_namespace_uri(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_parent_node(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_parent_element(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_first_child(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_last_child(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_next_sibling(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_previous_sibling(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_first_element_child(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_last_element_child(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_next_element_sibling(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_previous_element_sibling(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_children(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_child_nodes(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_child_element_count(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_owner_document(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_is_connected(JSContext *cx, unsigned argc, JS::Value *vp);
bool has_child_nodes(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_contains(JSContext *cx, unsigned argc, JS::Value *vp);
bool is_same_node(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_root_node(JSContext *cx, unsigned argc, JS::Value *vp);

// Text and markup.
bool get_text_content(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_text_content(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_node_value(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_node_value(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_inner_html(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_outer_html(JSContext *cx, unsigned argc, JS::Value *vp);

// Attributes.
bool get_attribute(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_attribute_native(JSContext *cx, unsigned argc, JS::Value *vp);
bool remove_attribute_native(JSContext *cx, unsigned argc, JS::Value *vp);
bool has_attribute(JSContext *cx, unsigned argc, JS::Value *vp);
bool has_attributes(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_attribute_names(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_id(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_id(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_class_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_class_name(JSContext *cx, unsigned argc, JS::Value *vp);
// The reflected string and boolean attributes (getter when `set` is false).
bool reflect_string(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute, bool set);
bool reflect_bool(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute, bool set);

// Tree changes.
bool append_child(JSContext *cx, unsigned argc, JS::Value *vp);
bool insert_before(JSContext *cx, unsigned argc, JS::Value *vp);
bool remove_child(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_remove(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_append(JSContext *cx, unsigned argc, JS::Value *vp);

// Queries.
bool query_selector(JSContext *cx, unsigned argc, JS::Value *vp);
bool query_selector_all(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_element_by_id(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_elements_by_tag_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_matches(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_closest(JSContext *cx, unsigned argc, JS::Value *vp);

// The HTML interface objects' [Symbol.hasInstance] tests (by row of the tag table).
bool interface_has_instance(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
