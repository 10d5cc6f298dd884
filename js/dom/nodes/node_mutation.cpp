// Insertion and removal from script: appendChild, insertBefore, removeChild,
// replaceChild, append, prepend, replaceChildren, before, after, replaceWith and remove.
// None of them throws for a bad argument: a wrong receiver, a missing or non-node
// argument, or an insertion that would put a node inside itself changes nothing and
// gives null (the node-returning methods) or undefined.
//
// A document fragment (or any parentless document-kind node) given to any of them
// gives its children, which move in order; the emptied fragment stays as it was.
#include "natives.h"
#include "qb_dom_state.h"
#include "tree_changes.h"
#include "qb_dom_text.h"

#include <algorithm>
#include <vector>

namespace qb::js {

namespace {

// Only elements, documents and fragments have children.
bool takes_children(const qb_node *node)
{
  return node->kind == QB_NODE_ELEMENT || node->kind == QB_NODE_DOCUMENT;
}

// A fragment, and a shadow root, which stays with its host as a fragment does not.
bool gives_children(const qb_node *node)
{
  return (node->kind == QB_NODE_DOCUMENT && !node->parent) || qb_node_is_shadow_root(node);
}

// The nodes an argument stands for: a fragment's children, else the node itself.
std::vector<qb_node *> nodes_of(qb_node *node)
{
  std::vector<qb_node *> nodes;
  if (gives_children(node)) {
    for (qb_node *child = node->first_child; child; child = child->next_sibling)
      nodes.push_back(child);
  } else {
    nodes.push_back(node);
  }
  return nodes;
}

// Links the nodes in order right before `before` (NULL appends), then runs the
// insertion reactions on each unless the parent lies in template content.
void insert_all(qb_js *page, qb_node *parent, const std::vector<qb_node *> &nodes, qb_node *before)
{
  for (qb_node *node : nodes) {
    // Converting later arguments ran script, which may have moved things since.
    if (is_inclusive_ancestor(node, parent))
      continue;
    if (before && before->parent != parent)
      before = nullptr;
    before_removal(page, node);
    // The disconnection callbacks ran script too: a node that now holds the parent would
    // make a cycle, a reference that moved away would misplace the node. Either drops
    // this node's insertion.
    if (is_inclusive_ancestor(node, parent) || (before && before->parent != parent))
      continue;
    attach_node(page, parent, node, before);
  }
  if (!page || in_template_content(parent))
    return;
  for (qb_node *node : nodes)
    if (node->parent == parent)
      after_insertion(page, node);
}

// The argument nodes of append() and its kin go before `before`, or before the first
// sibling after it that is not one of them; the DOM-mutated flag is set even when there
// was nothing to insert.
void insert_arguments(qb_js *page, qb_node *parent, const std::vector<qb_node *> &nodes, qb_node *before)
{
  while (before && std::find(nodes.begin(), nodes.end(), before) != nodes.end())
    before = before->next_sibling;
  insert_all(page, parent, nodes, before);
  if (page)
    note_dom_changed(page, false);
}

// The node a value stands for: a node argument, else a new text node of the value's
// text (NULL when the text does not convert).
qb_node *node_or_text(JSContext *cx, qb_js *page, JS::HandleValue value)
{
  if (qb_node *node = node_of_value(page, value))
    return node;
  Utf8Text text;
  if (!page || !text.convert(cx, value))
    return nullptr;
  return new_script_text(page, text.view());
}

// The nodes of the arguments of append(), before() and their kin, in order: other values
// become text nodes, and nodes for which `refused` holds are left out. None when a value's
// conversion throws (the exception stays pending).
template <class Refused>
std::vector<qb_node *> argument_nodes(JSContext *cx, qb_js *page, const JS::CallArgs &args, Refused &&refused)
{
  std::vector<qb_node *> nodes;
  for (unsigned i = 0; i < args.length(); i++) {
    qb_node *node = node_or_text(cx, page, args[i]);
    if (!unless_thrown(cx))
      return {};
    if (!node || refused(node))
      continue;
    for (qb_node *each : nodes_of(node))
      nodes.push_back(each);
  }
  return nodes;
}

bool insert_child(JSContext *cx, unsigned argc, JS::Value *vp, bool with_reference)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *parent = this_node(cx, args);
  qb_node *child = node_of_value(page, args.get(0));
  qb_node *before = with_reference && args.length() > 1 ? node_of_value(page, args[1]) : nullptr;
  args.rval().setNull();
  if (!parent || !child)
    return true;
  if (child == before) {
    args.rval().set(args[0]);
    return true;
  }
  if (!takes_children(parent) || is_inclusive_ancestor(child, parent))
    return true;
  if (before && light_parent(before) != parent)
    before = nullptr;
  insert_all(page, parent, nodes_of(child), before);
  args.rval().set(args[0]);
  return true;
}

// remove(index) of a select element: its option children and the options of its
// optgroup children, counted in child order.
qb_node *select_option_at(qb_node *select, int32_t index)
{
  for (qb_node *child = select->first_child; child; child = child->next_sibling) {
    if (qb_node_is_element_named(child, "option")) {
      if (index-- == 0)
        return child;
    } else if (qb_node_is_element_named(child, "optgroup")) {
      for (qb_node *option = child->first_child; option; option = option->next_sibling)
        if (qb_node_is_element_named(option, "option") && index-- == 0)
          return option;
    }
  }
  return nullptr;
}

} // namespace

qb_node *new_script_element(qb_js *page, std::string_view name)
{
  std::string lower(name);
  for (char &c : lower)
    c = g_ascii_tolower(c);
  return adopt_new_node(page, qb_node_new_element(g_strdup(lower.c_str())));
}

qb_node *new_script_text(qb_js *page, std::string_view text)
{
  return adopt_new_node(page, qb_node_new_text(qb_dom_text_store(text.data(), text.size())));
}

bool append_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return insert_child(cx, argc, vp, false);
}

bool insert_before(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return insert_child(cx, argc, vp, true);
}

bool remove_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *parent = this_node(cx, args);
  qb_node *child = node_of_value(page, args.get(0));
  args.rval().setNull();
  if (!parent || !child || light_parent(child) != parent)
    return true;
  before_removal(page, child);
  detach_node(page, child);
  args.rval().set(args[0]);
  return true;
}

bool replace_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *parent = this_node(cx, args);
  qb_node *fresh = node_of_value(page, args.get(0));
  qb_node *old = node_of_value(page, args.get(1));
  args.rval().setNull();
  if (!parent || !fresh || !old || light_parent(old) != parent)
    return true;
  args.rval().set(args[1]);
  if (fresh == old)
    return true;
  if (is_inclusive_ancestor(fresh, parent)) {
    args.rval().setNull();
    return true;
  }
  std::vector<qb_node *> nodes = nodes_of(fresh);
  before_removal(page, old);
  // The callbacks ran script, which may have moved either node: the replacement is
  // dropped when it no longer holds.
  if (old->parent != parent || is_inclusive_ancestor(fresh, parent)) {
    args.rval().setNull();
    return true;
  }
  if (nodes.size() == 1 && nodes[0] == fresh) {
    replace_child_node(page, parent, fresh, old);
  } else {
    insert_all(page, parent, nodes, old);
    detach_node(page, old);
    return true;
  }
  if (page && !in_template_content(parent))
    after_insertion(page, fresh);
  return true;
}

// append(...nodes), prepend(...nodes) and replaceChildren(...nodes).
bool append_nodes(JSContext *cx, unsigned argc, JS::Value *vp, bool at_start, bool replace)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *parent = this_node(cx, args);
  if (!parent || !takes_children(parent))
    return true;
  std::vector<qb_node *> nodes =
      argument_nodes(cx, page, args, [parent](qb_node *node) { return is_inclusive_ancestor(node, parent); });
  if (!unless_thrown(cx))
    return false;
  if (replace)
    remove_all_children(page, parent);
  insert_arguments(page, parent, nodes, at_start ? parent->first_child : nullptr);
  return true;
}

bool node_append(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return append_nodes(cx, argc, vp, false, false);
}

bool node_prepend(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return append_nodes(cx, argc, vp, true, false);
}

bool node_replace_children(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return append_nodes(cx, argc, vp, false, true);
}

// before(...nodes) and after(...nodes): the nodes end up in argument order next to this
// node; nothing happens without a parent.
bool insert_beside(JSContext *cx, const JS::CallArgs &args, qb_node *node, bool after)
{
  qb_js *page = current_page(cx);
  qb_node *parent = light_parent(node);
  if (!parent)
    return true;
  std::vector<qb_node *> nodes = argument_nodes(
      cx, page, args, [node, parent](qb_node *each) { return each == node || is_inclusive_ancestor(each, parent); });
  if (!unless_thrown(cx))
    return false;
  insert_arguments(page, parent, nodes, after ? node->next_sibling : node);
  return true;
}

bool node_before(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *node = this_node(cx, args);
  return !node || insert_beside(cx, args, node, false);
}

bool node_after(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *node = this_node(cx, args);
  return !node || insert_beside(cx, args, node, true);
}

bool node_replace_with(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *node = this_node(cx, args);
  if (!node || !light_parent(node))
    return true;
  if (!insert_beside(cx, args, node, false))
    return false;
  detach_node(current_page(cx), node);
  return true;
}

// remove(), and remove(index) on a select element.
bool node_remove(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  if (!node)
    return true;
  if (qb_node_is_element_named(node, "select") && args.length() > 0 && !args[0].isUndefined()) {
    int32_t index = 0;
    if (!JS::ToInt32(cx, args[0], &index)) {
      JS_ClearPendingException(cx);
      return true;
    }
    if (index >= 0)
      if (qb_node *option = select_option_at(node, index))
        detach_node(page, option);
    return true;
  }
  if (light_parent(node))
    detach_node(page, node);
  return true;
}

} // namespace qb::js
