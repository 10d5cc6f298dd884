// Tree changes made by script: insertion and removal with their bookkeeping (document
// indexes, the wrapper lifetime of the moved subtree, the DOM-mutated flag and
// generation, scripts that the inserted subtree brings), and the natives over them.
#include "natives.h"
#include "scripts.h"

namespace qb::js {

namespace {

bool is_fragment(const qb_node *node)
{
  return node->kind == QB_NODE_DOCUMENT && (node->flags & QB_NODE_FRAGMENT);
}

bool dom_error(JSContext *cx, const char *name, const char *text)
{
  return throw_error(cx, JSEXN_ERR, std::string(name) + ": " + text);
}

void index_subtree(qb_js *page, qb_node *root, bool added)
{
  qb_node *doc = page->document;
  if (added) {
    qb_doc_id_index_subtree_added(doc, root);
    qb_doc_class_index_subtree_added(doc, root);
    qb_doc_tag_index_subtree_added(doc, root);
  } else {
    qb_doc_id_index_subtree_removed(doc, root);
    qb_doc_class_index_subtree_removed(doc, root);
    qb_doc_tag_index_subtree_removed(doc, root);
  }
}

bool check_insertion(JSContext *cx, qb_node *parent, qb_node *child, qb_node *before)
{
  if (parent->kind != QB_NODE_ELEMENT && parent->kind != QB_NODE_DOCUMENT)
    return dom_error(cx, "HierarchyRequestError", "this node cannot have children");
  if (child->kind == QB_NODE_DOCUMENT && !is_fragment(child))
    return dom_error(cx, "HierarchyRequestError", "a document cannot be inserted");
  for (qb_node *at = parent; at; at = at->parent)
    if (at == child)
      return dom_error(cx, "HierarchyRequestError", "the new child contains the parent");
  if (before && before->parent != parent)
    return dom_error(cx, "NotFoundError", "the reference node is not a child of this node");
  return true;
}

qb_node *node_argument(JSContext *cx, const JS::CallArgs &args, unsigned index)
{
  qb_node *node = node_of_value(current_page(cx), args.get(index));
  if (!node)
    throw_error(cx, JSEXN_TYPEERR, "parameter " + std::to_string(index + 1) + " is not a node");
  return node;
}

} // namespace

void remove_node(qb_js *page, qb_node *child)
{
  if (!child->parent)
    return;
  if (node_is_connected(page, child))
    index_subtree(page, child, false);
  qb_node_remove(child);
  note_subtree_detached(page, child);
  note_dom_changed(page, true);
}

bool insert_node(JSContext *cx, qb_js *page, qb_node *parent, qb_node *child, qb_node *before)
{
  if (!check_insertion(cx, parent, child, before))
    return false;
  if (is_fragment(child)) {
    while (qb_node *first = child->first_child)
      if (!insert_node(cx, page, parent, first, before))
        return false;
    return true;
  }
  if (child == before)
    return true;
  remove_node(page, child);
  qb_node_insert_before(parent, child, before);
  note_subtree_attached(page, child);
  if (node_is_connected(page, child))
    index_subtree(page, child, true);
  note_dom_changed(page, true);
  run_inserted_scripts(page, child);
  return true;
}

qb_node *new_script_element(qb_js *page, std::string_view name)
{
  std::string lower(name);
  for (char &c : lower)
    c = g_ascii_tolower(c);
  qb_node *element = qb_node_new_element(g_strdup(lower.c_str()));
  adopt_script_node(page, element);
  return element;
}

namespace {

// appendChild(node) and insertBefore(node, reference): the node, moved, is the result.
bool insert_argument(JSContext *cx, unsigned argc, JS::Value *vp, bool with_reference)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *parent = this_node(cx, args);
  qb_node *child = node_argument(cx, args, 0);
  if (!child)
    return false;
  qb_node *before = nullptr;
  if (with_reference && !args.get(1).isNullOrUndefined() && !(before = node_argument(cx, args, 1)))
    return false;
  if (!parent || !page)
    return dom_error(cx, "HierarchyRequestError", "the receiver is not a node");
  args.rval().set(args[0]);
  return insert_node(cx, page, parent, child, before);
}

} // namespace

qb_node *new_script_text(qb_js *page, const std::string &text)
{
  qb_node *node = qb_node_new_text(g_strdup(text.c_str()));
  adopt_script_node(page, node);
  return node;
}

bool append_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return insert_argument(cx, argc, vp, false);
}

bool insert_before(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return insert_argument(cx, argc, vp, true);
}

bool remove_child(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *parent = this_node(cx, args);
  qb_node *child = node_argument(cx, args, 0);
  if (!child)
    return false;
  if (!parent || !page || child->parent != parent)
    return dom_error(cx, "NotFoundError", "the node is not a child of this node");
  remove_node(page, child);
  args.rval().set(args[0]);
  return true;
}

bool node_remove(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *node = this_node(cx, args);
  if (node && page)
    remove_node(page, node);
  return true;
}

// append(...nodes): nodes move, other values become text nodes, in order.
bool node_append(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  qb_node *parent = this_node(cx, args);
  if (!parent || !page)
    return true;
  for (unsigned i = 0; i < args.length(); i++) {
    qb_node *child = node_of_value(page, args[i]);
    if (!child) {
      std::string text;
      if (!to_utf8(cx, args[i], &text))
        return false;
      child = new_script_text(page, text);
    }
    if (!insert_node(cx, page, parent, child, nullptr))
      return false;
  }
  return true;
}

} // namespace qb::js
