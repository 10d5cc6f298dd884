// Node methods over whole subtrees: cloneNode and a template's content, normalize, and
// the comparisons isEqualNode, compareDocumentPosition, getRootNode. Copies and merged
// text nodes are handed to the page's detached nodes, never freed on the spot.
#include "dom/ranges/live_ranges.h"
#include "natives.h"
#include "qb_dom_state.h"
#include "dom/queries/queries.h"
#include "tree_changes.h"
#include "utf16_offsets.h"

#include <cstring>

namespace qb::js {

namespace {

bool same_text(const char *a, const char *b)
{
  return (!a && !b) || (a && b && strcmp(a, b) == 0);
}

bool same_attributes(const qb_node *a, const qb_node *b)
{
  size_t count_a = 0, count_b = 0;
  for (const qb_attr *attr = a->attrs; attr; attr = attr->next)
    count_a++;
  for (const qb_attr *attr = b->attrs; attr; attr = attr->next)
    count_b++;
  if (count_a != count_b)
    return false;
  for (const qb_attr *attr = a->attrs; attr; attr = attr->next) {
    const qb_attr *match = b->attrs;
    while (match && strcmp(match->name, attr->name) != 0)
      match = match->next;
    if (!match || strcmp(attr->value ? attr->value : "", match->value ? match->value : "") != 0)
      return false;
  }
  return true;
}

bool same_node(const qb_node *a, const qb_node *b)
{
  return a->kind == b->kind && same_text(a->name, b->name) && same_text(a->text, b->text) && same_attributes(a, b);
}

// Deep equality, walked without recursion: both trees step in lockstep.
bool equal_trees(const qb_node *a, const qb_node *b)
{
  const qb_node *root_a = a;
  for (;;) {
    if (!same_node(a, b))
      return false;
    if (a->first_child || b->first_child) {
      if (!a->first_child || !b->first_child)
        return false;
      a = a->first_child;
      b = b->first_child;
      continue;
    }
    for (;;) {
      if (a == root_a)
        return true;
      if (a->next_sibling || b->next_sibling) {
        if (!a->next_sibling || !b->next_sibling)
          return false;
        a = a->next_sibling;
        b = b->next_sibling;
        break;
      }
      a = a->parent;
      b = b->parent;
    }
  }
}

// A new fragment holding copies of the template's children.
qb_node *template_copy(const qb_node *templ)
{
  qb_node *fragment = qb_node_new_document();
  fragment->flags |= QB_NODE_FRAGMENT | QB_NODE_TEMPLATE_CONTENT;
  for (const qb_node *child = templ->first_child; child; child = child->next_sibling)
    if (qb_node *copy = qb_node_clone(child, TRUE))
      qb_node_append_child(fragment, copy);
  return fragment;
}

int position_bits(const qb_node *node, const qb_node *other)
{
  if (node == other)
    return 0;
  if (is_descendant(other, node))
    return 10; // other contains this node and precedes it
  if (is_descendant(node, other))
    return 20; // other is contained and follows
  const qb_node *root_a = node, *root_b = other;
  while (root_a->parent)
    root_a = root_a->parent;
  while (root_b->parent)
    root_b = root_b->parent;
  if (root_a != root_b)
    return 1;
  return precedes(node, other) ? 4 : 2;
}

} // namespace

bool is_default_namespace(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

bool is_equal_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  qb_node *other = node_of_value(current_page(cx), args.get(0));
  args.rval().setBoolean(node && other && equal_trees(node, other));
  return true;
}

bool compare_document_position(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  qb_node *other = node_of_value(current_page(cx), args.get(0));
  args.rval().setInt32(!node || args.length() == 0 ? 0 : !other ? 1 : position_bits(node, other));
  return true;
}

// getRootNode(): the topmost ancestor, or the shadow root the node lies in. A receiver
// that is no node answers as an object that looks like one: itself when it has a `host`
// or a `nodeType`, else null.
bool get_root_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (node) {
    if (qb_node *root = qb_node_enclosing_shadow_root(node))
      return return_shadow_root(cx, args, root);
    while (node->parent)
      node = node->parent;
    return return_node(cx, args, node);
  }
  args.rval().setNull();
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject receiver(cx, &args.thisv().toObject());
  JS::RootedValue field(cx);
  for (const char *name : {"host", "nodeType"}) {
    if (!JS_GetProperty(cx, receiver, name, &field))
      return false;
    if (!field.isNullOrUndefined()) {
      args.rval().set(args.thisv());
      return true;
    }
  }
  return true;
}

bool clone_node(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node)
    return return_node(cx, args, nullptr);
  bool deep = JS::ToBoolean(args.get(0));
  qb_node *copy = deep && is_template_element(node) ? template_copy(node) : qb_node_clone(node, deep);
  return return_node(cx, args, adopt_new_node(current_page(cx), copy));
}

// `content`: a template's content fragment, copied from its children at the first read
// and kept with the template's script object; the "content" attribute of other elements.
bool get_content(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *node = this_node(cx, args);
  if (!node || node->kind != QB_NODE_ELEMENT)
    return return_string(cx, args, "");
  if (!is_template_element(node)) {
    const char *value = qb_element_get_attr(node, "content");
    return return_string(cx, args, value ? value : "");
  }
  JSObject *wrapper = &args.thisv().toObject();
  JS::Value kept = template_content_of(wrapper);
  if (!kept.isUndefined()) {
    args.rval().set(kept);
    return true;
  }
  if (!return_node(cx, args, adopt_new_node(current_page(cx), template_copy(node))))
    return false;
  keep_template_content(wrapper, args.rval());
  return true;
}

// normalize(): adjacent text nodes merge into the first of them, in every element of
// the subtree; empty text nodes stay.
bool normalize(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *root = this_node(cx, args);
  if (!root)
    return true;
  bool merged = false;
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
    for (qb_node *child = node->first_child; child; child = child->next_sibling) {
      while (child->kind == QB_NODE_TEXT && child->next_sibling && child->next_sibling->kind == QB_NODE_TEXT) {
        qb_node *next = child->next_sibling;
        std::string joined = std::string(child->text ? child->text : "") + (next->text ? next->text : "");
        ranges_text_merged(page, child, next, utf16_length(child->text ? child->text : ""));
        ranges_node_removing(page, next);
        qb_node_replace_text_owned(child, g_strdup(joined.c_str()));
        qb_node_remove(next);
        if (page)
          note_subtree_detached(page, next);
        merged = true;
      }
    }
    return true;
  });
  if (page)
    note_dom_changed(page, merged);
  return true;
}

} // namespace qb::js
