// The natives of the node wrappers and the document object, shared by the member tables.
// A receiver without a node (a prototype, a wrapper whose node was freed) gets the
// default result of each native, never an exception, unless a native says otherwise.
#pragma once

#include "node_wrap.h"

#include <string>
#include <string_view>
#include <vector>

namespace qb::js {

// A script value as UTF-8 text. Short texts are encoded into an inline buffer, so the
// common arguments (names, selectors, short values) cost no heap copy. A long one is
// refused with a RangeError past kMaxHostText bytes, or when its copy cannot be had.
class Utf8Text {
public:
  Utf8Text() = default;
  ~Utf8Text()
  {
    g_free(heap_);
    g_free(stored_);
  }
  Utf8Text(const Utf8Text &) = delete;
  Utf8Text &operator=(const Utf8Text &) = delete;
  // False when the value does not convert, with the exception pending. The text may hold
  // NUL characters: view() and size() give all of it, c_str() stops at the first.
  bool convert(JSContext *cx, JS::HandleValue value);
  const char *c_str() const { return data_; }
  // The whole text in the form the document tree stores (qb_dom.h: its NUL characters
  // as C0 80), for node text and attribute values; valid while the object lives.
  const char *stored();
  std::string_view view() const { return {data_, size_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

private:
  char inline_[200];
  char *heap_ = nullptr;
  const char *data_ = "";
  size_t size_ = 0;
  char *stored_ = nullptr;
};
// The argument as text; false when it is missing or does not convert.
bool arg_utf8(JSContext *cx, const JS::CallArgs &args, unsigned index, Utf8Text *out);

// What a native returns once an argument was read: false while a conversion's exception
// is pending (so that the page's try sees it), else true. The result helpers below say
// the same before they make their result.
inline bool unless_thrown(JSContext *cx)
{
  return !JS_IsExceptionPending(cx);
}

// Result helpers.
bool return_node(JSContext *cx, const JS::CallArgs &args, qb_node *node);
bool return_nodes(JSContext *cx, const JS::CallArgs &args, const std::vector<qb_node *> &nodes);
// Wraps every node into a new plain array; NULL on failure.
JSObject *new_node_array(JSContext *cx, const std::vector<qb_node *> &nodes);
bool return_string(JSContext *cx, const JS::CallArgs &args, std::string_view text);
// The argument as text; false when it is missing or does not convert.
bool arg_text(JSContext *cx, const JS::CallArgs &args, unsigned index, std::string *out);

// Attribute writes and removals from script, with every notification (see
// attribute_changes.h).
void set_attribute(qb_js *page, qb_node *element, const char *name, std::string_view value);
void remove_attribute(qb_js *page, qb_node *element, const char *name);
// Nodes made by script: owned by the page until they are inserted.
qb_node *new_script_element(qb_js *page, std::string_view name);
qb_node *new_script_text(qb_js *page, std::string_view text);
// A text or comment node's new data, with the notes of every change of it (the relayout
// and a "characterData" record); change_character_data leaves the live ranges to the
// caller, set_character_data moves them as for a change of the whole data.
void change_character_data(qb_js *page, qb_node *node, std::string_view text);
void set_character_data(qb_js *page, qb_node *node, std::string_view text);

// Shared stubs. A promise resolved with undefined (a request the page may make and that
// changes nothing here, such as requestFullscreen).
bool native_resolved_promise(JSContext *cx, unsigned argc, JS::Value *vp);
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
bool is_equal_node(JSContext *cx, unsigned argc, JS::Value *vp);
bool compare_document_position(JSContext *cx, unsigned argc, JS::Value *vp);
bool is_default_namespace(JSContext *cx, unsigned argc, JS::Value *vp);
bool clone_node(JSContext *cx, unsigned argc, JS::Value *vp);
bool normalize(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_content(JSContext *cx, unsigned argc, JS::Value *vp);

// Text and markup.
bool get_text_content(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_text_content(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_node_value(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_node_value(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_inner_html(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_outer_html(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_inner_text(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_text(JSContext *cx, unsigned argc, JS::Value *vp);
// False with a RangeError thrown for markup past the parse limits (qb_dom.h).
bool within_parse_limits(JSContext *cx, std::string_view markup);
bool set_inner_html(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_outer_html(JSContext *cx, unsigned argc, JS::Value *vp);
bool insert_adjacent_html(JSContext *cx, unsigned argc, JS::Value *vp);
bool insert_adjacent_element(JSContext *cx, unsigned argc, JS::Value *vp);
bool insert_adjacent_text(JSContext *cx, unsigned argc, JS::Value *vp);

// Microdata (microdata.cpp).
bool get_item_scope(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_item_scope(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_item_id(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_item_id(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_item_type(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_item_prop(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_item_ref(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_item_value(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_item_value(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_properties(JSContext *cx, unsigned argc, JS::Value *vp);

// Character data, shadow roots and slots.
bool get_whole_text(JSContext *cx, unsigned argc, JS::Value *vp);
bool substring_data(JSContext *cx, unsigned argc, JS::Value *vp);
bool append_data(JSContext *cx, unsigned argc, JS::Value *vp);
bool insert_data(JSContext *cx, unsigned argc, JS::Value *vp);
bool delete_data(JSContext *cx, unsigned argc, JS::Value *vp);
bool replace_data(JSContext *cx, unsigned argc, JS::Value *vp);
bool split_text(JSContext *cx, unsigned argc, JS::Value *vp);
bool attach_shadow(JSContext *cx, unsigned argc, JS::Value *vp);
// The shadow root's script object with `host` and `mode` as the return value.
bool return_shadow_root(JSContext *cx, const JS::CallArgs &args, qb_node *root);
bool get_shadow_root(JSContext *cx, unsigned argc, JS::Value *vp);
bool assigned_nodes(JSContext *cx, unsigned argc, JS::Value *vp);
bool assigned_elements(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_assigned_slot(JSContext *cx, unsigned argc, JS::Value *vp);

// Attributes.
bool get_attribute(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_attribute_native(JSContext *cx, unsigned argc, JS::Value *vp);
bool remove_attribute_native(JSContext *cx, unsigned argc, JS::Value *vp);
bool has_attribute(JSContext *cx, unsigned argc, JS::Value *vp);
bool has_attributes(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_attribute_ns(JSContext *cx, unsigned argc, JS::Value *vp);
bool has_attribute_ns(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_attribute_ns(JSContext *cx, unsigned argc, JS::Value *vp);
bool remove_attribute_ns(JSContext *cx, unsigned argc, JS::Value *vp);
bool toggle_attribute(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_attribute_node(JSContext *cx, unsigned argc, JS::Value *vp);
bool set_attribute_node(JSContext *cx, unsigned argc, JS::Value *vp);
bool remove_attribute_node(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_attributes(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_dataset(JSContext *cx, unsigned argc, JS::Value *vp);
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
bool replace_child(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_remove(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_append(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_prepend(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_replace_children(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_before(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_after(JSContext *cx, unsigned argc, JS::Value *vp);
bool node_replace_with(JSContext *cx, unsigned argc, JS::Value *vp);

// Queries.
bool query_selector(JSContext *cx, unsigned argc, JS::Value *vp);
bool query_selector_all(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_element_by_id(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_elements_by_tag_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_elements_by_tag_name_ns(JSContext *cx, unsigned argc, JS::Value *vp);
bool get_elements_by_class_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_matches(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_closest(JSContext *cx, unsigned argc, JS::Value *vp);
// The document's own query natives (they work on the page's document, whatever `this`).
bool document_query_selector(JSContext *cx, unsigned argc, JS::Value *vp);
bool document_query_selector_all(JSContext *cx, unsigned argc, JS::Value *vp);
bool document_get_elements_by_tag_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool document_get_elements_by_tag_name_ns(JSContext *cx, unsigned argc, JS::Value *vp);
bool document_get_elements_by_class_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool document_get_elements_by_name(JSContext *cx, unsigned argc, JS::Value *vp);
bool document_get_items(JSContext *cx, unsigned argc, JS::Value *vp);
bool document_get_fonts(JSContext *cx, unsigned argc, JS::Value *vp);
// `document.cookie`: the cookies of the network's jar that the document may read, and
// one assignment stored into that jar.
bool document_get_cookie(JSContext *cx, unsigned argc, JS::Value *vp);
bool document_set_cookie(JSContext *cx, unsigned argc, JS::Value *vp);

// A constructor over `native` with a new prototype object (whose `constructor` points
// back), defined on `target` under `name` with `attributes`; NULL on failure.
JSObject *define_constructor(JSContext *cx, JS::HandleObject target, const char *name, JSNative native,
                             unsigned length, unsigned attributes);

// The HTML interface objects' [Symbol.hasInstance] tests (by row of the tag table).
bool interface_has_instance(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
