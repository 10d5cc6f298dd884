// What a node is and where it stands: kind and name getters, parent, child and sibling
// navigation. A template element's children are its content and stay hidden here, and
// so does a host's shadow root among the host's children (it has no parent node).
#include "natives.h"
#include "qb_dom_state.h"
#include "tree_changes.h"

#include <cstring>

namespace qb::js {

namespace {

// The one answer of get_namespace_uri, and the namespace that HTML elements have in the DOM.
constexpr const char *kHtmlNamespace = "http://www.w3.org/1999/xhtml";

bool is_template(const qb_node *node)
{
  return qb_node_is_element_named(node, "template");
}

// One raw step along the sibling list. It does not filter shadow roots, so callers outside this
// group go through light_sibling.
qb_node *step(const qb_node *node, bool forward)
{
  return forward ? node->next_sibling : node->prev_sibling;
}

// The node, else the first sibling after it in that direction, that is no shadow root.
qb_node *light_node(qb_node *node, bool forward)
{
  while (node && qb_node_is_shadow_root(node))
    node = step(node, forward);
  return node;
}

// Steps off the node first and then lets light_node skip any shadow root, so the result is never
// the starting node. Null means the end of the list in that direction.
qb_node *light_sibling(qb_node *node, bool forward)
{
  if (qb_node_is_shadow_root(node))
    return nullptr; // a shadow root stands beside nothing
  return light_node(step(node, forward), forward);
}

// The flag picks the end to start from and also the direction to skip in: from the first child it
// looks forward, from the last child backward. With the children shadow root, p the first child is
// p; a host whose only child is a shadow root yields null.
qb_node *light_child(qb_node *node, bool first)
{
  if (is_template(node))
    return nullptr;
  return light_node(first ? node->first_child : node->last_child, first);
}

// Begins beside the given node, so an element passed in is not itself returned. Text, comments and
// shadow roots on the way are passed over.
qb_node *element_sibling(qb_node *node, bool forward)
{
  for (node = light_sibling(node, forward); node; node = light_sibling(node, forward))
    if (node->kind == QB_NODE_ELEMENT)
      return node;
  return nullptr;
}

// The child at the chosen end is returned if it is an element; otherwise the search goes on inward
// from it. For the children text, p, text both directions give p: forward from the first text,
// backward from the last. No light child at all gives null through the same test.
qb_node *element_child(qb_node *node, bool first)
{
  qb_node *child = light_child(node, first);
  if (!child || child->kind == QB_NODE_ELEMENT)
    return child;
  return element_sibling(child, first);
}

// A stored name with an upper-case letter stands as it is; others are upper-cased.
std::string shown_name(const char *name)
{
  std::string text = name;
  // "div" falls through to the loop below and becomes "DIV", while "linearGradient" is returned
  // unchanged because of its G. The GLib functions touch ASCII letters only, so the bytes of other
  // characters in the name survive and the locale has no influence.
  for (char c : text)
    if (g_ascii_isupper(c))
      return text;
  for (char &c : text)
    c = g_ascii_toupper(c);
  return text;
}

using Step = qb_node *(*)(qb_node *);

// Shared body of the getters that lead from one node to another. The lambdas handed in must
// capture nothing, since Step is a plain function pointer. They are not called for a receiver
// without a node, so they may dereference their argument; such a receiver gets the result for a
// null node.
bool navigate(JSContext *cx, unsigned argc, JS::Value *vp, Step step)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  return return_node(cx, args, node ? step(node) : nullptr);
}

} // namespace

// Answers with the nodeType numbers of the DOM standard. A receiver without a node keeps the
// initial 0.
bool get_node_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  int type = 0;
  // The flag is tested before the kind, because a fragment is a node of some other kind that
  // carries this flag: template_copy, for one, builds its fragment from qb_node_new_document.
  // Testing the kind first would hide the 11. get_node_name keeps the same order.
  if (node && (node->flags & QB_NODE_FRAGMENT)) {
    type = 11;
  } else if (node) {
    switch (static_cast<qb_node_kind>(node->kind)) {
    case QB_NODE_DOCUMENT:
      type = 9;
      break;
    case QB_NODE_DOCTYPE:
      type = 10;
      break;
    case QB_NODE_ELEMENT:
      type = 1;
      break;
    case QB_NODE_TEXT:
      type = 3;
      break;
    case QB_NODE_COMMENT:
      type = 8;
      break;
    }
  }
  args.rval().setInt32(type);
  return true;
}

// A receiver without a node is named like a text node. Only element names pass through shown_name;
// a doctype keeps its stored spelling.
bool get_node_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node)
    return return_string(cx, args, "#text");
  if (node->flags & QB_NODE_FRAGMENT)
    return return_string(cx, args, "#document-fragment");
  switch (static_cast<qb_node_kind>(node->kind)) {
  case QB_NODE_DOCUMENT:
    return return_string(cx, args, "#document");
  case QB_NODE_DOCTYPE:
    return return_string(cx, args, node->name ? node->name : "html");
  case QB_NODE_TEXT:
    return return_string(cx, args, "#text");
  case QB_NODE_COMMENT:
    return return_string(cx, args, "#comment");
  case QB_NODE_ELEMENT:
    // A missing name becomes the empty string here, whereas get_tag_name answers null for it.
    return return_string(cx, args, node->name ? shown_name(node->name) : "");
  }
  return return_string(cx, args, "");
}

bool get_tag_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node || !node->name) {
    args.rval().setNull();
    return true;
  }
  return return_string(cx, args, shown_name(node->name));
}

// The stored spelling without the upper-casing of get_tag_name: a node stored as "div" answers
// "div" here and "DIV" there.
bool get_local_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node || !node->name) {
    args.rval().setNull();
    return true;
  }
  return return_string(cx, args, node->name);
}

bool get_namespace_uri(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_string(cx, args, kHtmlNamespace);
}

bool get_parent_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return light_parent(node); });
}

bool get_parent_element(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) {
    // A parent that is no element, such as the document above the root element, counts as none, so
    // here the walk upward ends one step earlier than with get_parent_node.
    qb_node *parent = light_parent(node);
    return parent && parent->kind == QB_NODE_ELEMENT ? parent : nullptr;
  });
}

bool get_first_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return light_child(node, true); });
}

bool get_last_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return light_child(node, false); });
}

bool get_next_sibling(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return light_sibling(node, true); });
}

bool get_previous_sibling(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return light_sibling(node, false); });
}

bool get_first_element_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return element_child(node, true); });
}

bool get_last_element_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return element_child(node, false); });
}

bool get_next_element_sibling(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return element_sibling(node, true); });
}

bool get_previous_element_sibling(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return navigate(cx, argc, vp, [](qb_node *node) { return element_sibling(node, false); });
}

// Collects the light children in tree order, for the children and childNodes getters and for the
// element count, so that the three agree on what is hidden.
static std::vector<qb_node *> child_list(qb_node *node, bool elements_only)
{
  std::vector<qb_node *> children;
  // The null test has to come first: light_child reads the node's child pointers and cannot take
  // null.
  if (!node || is_template(node))
    return children;
  for (qb_node *child = light_child(node, true); child; child = light_sibling(child, true))
    if (!elements_only || child->kind == QB_NODE_ELEMENT)
      children.push_back(child);
  return children;
}

bool get_children(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_nodes(cx, args, child_list(this_node(cx, args), true));
}

bool get_child_nodes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_nodes(cx, args, child_list(this_node(cx, args), false));
}

bool get_child_element_count(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Counts by building the whole list, so each read costs a walk over all children.
  args.rval().setInt32(static_cast<int32_t>(child_list(this_node(cx, args), true).size()));
  return true;
}

bool get_owner_document(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  // The document comes from the current page; without a page the result is that of a null node.
  return return_node(cx, args, page ? page->document : nullptr);
}

bool get_is_connected(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  // The null test short-circuits, so node_is_connected is asked about real nodes only.
  args.rval().setBoolean(node && node_is_connected(current_page(cx), node));
  return true;
}

bool has_child_nodes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  // Uses light_child and not the raw pointer, so a template, or a host holding nothing but its
  // shadow root, reports no children.
  args.rval().setBoolean(node && light_child(node, true));
  return true;
}

bool node_contains(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  qb_node *other = node_of_value(current_page(cx), args.get(0));
  // Climbs from the argument towards the root and stops at the receiver. The climb starts at the
  // argument itself, so a node contains itself.
  while (other && other != node)
    other = light_parent(other);
  // The test of node matters when both are null: the loop then ends with other equal to node, and
  // the comparison alone would answer true.
  args.rval().setBoolean(node && other == node);
  return true;
}

bool is_same_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  // As in node_contains, two values that are no nodes must not count as the same node, hence the
  // test before the comparison.
  args.rval().setBoolean(node && node == node_of_value(current_page(cx), args.get(0)));
  return true;
}

} // namespace qb::js
