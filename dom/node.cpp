// Nodes of the document tree: construction, string ownership, linking, freeing
// and cloning.
#include "node_internal.h"
#include "qb_dom_state.h"
#include "qb_tree_walk.h"

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace qb::dom {

const char kEmpty[] = "";

} // namespace qb::dom

using namespace qb::dom;
using namespace qb;

namespace {

std::atomic<guint64> link_epoch{1};

// Moving a node with children changes where its descendants stand; a leaf's own move
// does not count (see qb_node_link_epoch).
void note_link_change(const qb_node *node)
{
  if (node->first_child)
    link_epoch.fetch_add(1, std::memory_order_relaxed);
}

qb_node *new_node(qb_node_kind kind)
{
  qb_node *node = g_new0(qb_node, 1);
  node->kind = kind;
  return node;
}

qb_node *new_node_with_text(qb_node_kind kind, char *text)
{
  qb_node *node = new_node(kind);
  node->text = text;
  node->flags |= QB_NODE_TEXT_OWNED;
  return node;
}

void destroy_indexes(qb_node *node)
{
  if (node->id_index)
    forget_id_index_extras(node->id_index);
  for (GHashTable **table : {&node->id_index, &node->class_index, &node->tag_index}) {
    if (*table) {
      g_hash_table_destroy(*table);
      *table = nullptr;
    }
  }
}

// Releases one node whose children are already gone, in the documented order:
// external-state callbacks, free hook, own strings, class cache, attributes, native
// form state, backing, index tables.
void release_node(qb_node *node)
{
  notify_external_release(node);
  if (node->free_hook)
    node->free_hook(node);
  if (node->flags & QB_NODE_NAME_OWNED)
    g_free(node->name);
  if (node->flags & QB_NODE_TEXT_OWNED)
    g_free(node->text);
  drop_class_tokens(node);
  qb_attr *attr = node->attrs;
  while (attr) {
    qb_attr *next = attr->next;
    free_attr(attr);
    attr = next;
  }
  drop_native_state(node);
  if (node->backing && node->backing_destroy)
    node->backing_destroy(node->backing);
  destroy_indexes(node);
  g_free(node);
}

void unlink_from_parent(qb_node *node)
{
  qb_node *parent = node->parent;
  if (!parent)
    return;
  note_link_change(node);
  qb_node_mark_changed(parent);
  if (node->prev_sibling)
    node->prev_sibling->next_sibling = node->next_sibling;
  else
    parent->first_child = node->next_sibling;
  if (node->next_sibling)
    node->next_sibling->prev_sibling = node->prev_sibling;
  else
    parent->last_child = node->prev_sibling;
  node->parent = node->prev_sibling = node->next_sibling = nullptr;
}

char *dup_or_empty(const char *s)
{
  return g_strdup(s ? s : "");
}

// One node copied without its children, or NULL for an invalid kind.
qb_node *clone_one(const qb_node *src)
{
  qb_node *copy = nullptr;
  switch (static_cast<qb_node_kind>(src->kind)) {
  case QB_NODE_DOCUMENT:
  case QB_NODE_DOCTYPE:
  case QB_NODE_COMMENT:
    copy = new_node(static_cast<qb_node_kind>(src->kind));
    if (src->name) {
      copy->name = g_strdup(src->name);
      copy->flags |= QB_NODE_NAME_OWNED;
    }
    if (src->text) {
      copy->text = g_strdup(src->text);
      copy->flags |= QB_NODE_TEXT_OWNED;
    }
    break;
  case QB_NODE_ELEMENT:
    copy = qb_node_new_element(dup_or_empty(src->name));
    for (const qb_attr *a = src->attrs; a; a = a->next)
      qb_element_set_attr(copy, a->name, a->value);
    break;
  case QB_NODE_TEXT:
    copy = qb_node_new_text(dup_or_empty(src->text));
    break;
  }
  if (!copy)
    return nullptr; // NB: kind values outside the enum are invalid nodes
  // HTML § script cloning steps: a copy of a started script is started too.
  copy->flags |= src->flags & (guint32(QB_NODE_FRAGMENT) | guint32(QB_NODE_SCRIPT_STARTED));
  return copy;
}

bool is_valid_kind(guint32 kind)
{
  return kind <= QB_NODE_COMMENT;
}

} // namespace

extern "C" {

qb_node *qb_node_new_document(void)
{
  return new_node(QB_NODE_DOCUMENT);
}

qb_node *qb_node_new_element(char *name)
{
  qb_node *node = new_node(QB_NODE_ELEMENT);
  node->name = name;
  node->flags |= QB_NODE_NAME_OWNED;
  return node;
}

qb_node *qb_node_new_text(char *text)
{
  return new_node_with_text(QB_NODE_TEXT, text);
}

qb_node *qb_node_new_comment(char *text)
{
  return new_node_with_text(QB_NODE_COMMENT, text);
}

void qb_node_set_name_borrow(qb_node *node, const char *name)
{
  if (!node)
    return;
  if (node->flags & QB_NODE_NAME_OWNED)
    g_free(node->name);
  node->name = const_cast<char *>(name);
  node->flags &= ~QB_NODE_NAME_OWNED;
  qb_node_mark_changed(node);
}

void qb_node_set_text_borrow(qb_node *node, const char *text)
{
  if (!node)
    return;
  if (node->flags & QB_NODE_TEXT_OWNED)
    g_free(node->text);
  node->text = const_cast<char *>(text);
  node->flags &= ~QB_NODE_TEXT_OWNED;
  qb_node_mark_changed(node);
}

void qb_node_replace_text_owned(qb_node *node, char *text)
{
  if (!node) {
    g_free(text);
    return;
  }
  if (node->flags & QB_NODE_TEXT_OWNED)
    g_free(node->text);
  node->text = text;
  node->flags |= QB_NODE_TEXT_OWNED;
  qb_node_mark_changed(node);
}

void qb_node_own_strings_deep(qb_node *node)
{
  // No depth limit: the strings of every node must leave the backing.
  walk_subtree(node, G_MAXINT, [](qb_node *n, int) {
    drop_class_tokens(n);
    if (n->name && !(n->flags & QB_NODE_NAME_OWNED)) {
      n->name = g_strdup(n->name);
      n->flags |= QB_NODE_NAME_OWNED;
    }
    if (n->text && !(n->flags & QB_NODE_TEXT_OWNED)) {
      n->text = g_strdup(n->text);
      n->flags |= QB_NODE_TEXT_OWNED;
    }
    for (qb_attr *a = n->attrs; a; a = a->next) {
      if (!(a->flags & QB_ATTR_NAME_OWNED))
        a->name = g_strdup(a->name);
      if (!(a->flags & QB_ATTR_VALUE_OWNED))
        a->value = g_strdup(a->value);
      a->flags |= QB_ATTR_NAME_OWNED | QB_ATTR_VALUE_OWNED;
    }
    return true;
  });
}

void qb_node_attach_backing(qb_node *node, void *data, void (*destroy)(void *data))
{
  if (!node) {
    if (data && destroy)
      destroy(data);
    return;
  }
  if (node->backing && node->backing_destroy)
    node->backing_destroy(node->backing);
  node->backing = data;
  node->backing_destroy = destroy;
}

void qb_node_append_child(qb_node *parent, qb_node *child)
{
  g_return_if_fail(parent != NULL);
  g_return_if_fail(child != NULL);
  unlink_from_parent(child);
  note_link_change(child);
  child->parent = parent;
  child->prev_sibling = parent->last_child;
  if (parent->last_child)
    parent->last_child->next_sibling = child;
  else
    parent->first_child = child;
  parent->last_child = child;
  qb_node_mark_changed(parent);
}

void qb_node_insert_before(qb_node *parent, qb_node *child, qb_node *reference)
{
  g_return_if_fail(parent != NULL);
  g_return_if_fail(child != NULL);
  g_return_if_fail(reference == NULL || reference->parent == parent);
  if (!reference || reference == child) {
    if (!reference)
      qb_node_append_child(parent, child);
    return;
  }
  unlink_from_parent(child);
  note_link_change(child);
  child->parent = parent;
  child->next_sibling = reference;
  child->prev_sibling = reference->prev_sibling;
  if (reference->prev_sibling)
    reference->prev_sibling->next_sibling = child;
  else
    parent->first_child = child;
  reference->prev_sibling = child;
  qb_node_mark_changed(parent);
}

void qb_node_remove(qb_node *node)
{
  if (node)
    unlink_from_parent(node);
}

void qb_node_free(qb_node *node)
{
  if (!node)
    return;
  link_epoch.fetch_add(1, std::memory_order_relaxed); // a later node may take a freed one's address
  std::vector<qb_node *> stack{node};
  while (!stack.empty()) {
    qb_node *top = stack.back();
    if (top->first_child) {
      for (qb_node *c = top->first_child; c;) {
        qb_node *next = c->next_sibling;
        c->parent = c->prev_sibling = c->next_sibling = nullptr;
        stack.push_back(c);
        c = next;
      }
      top->first_child = top->last_child = nullptr;
      continue;
    }
    stack.pop_back();
    release_node(top);
  }
}

guint64 qb_node_link_epoch(void)
{
  return link_epoch.load(std::memory_order_relaxed);
}

qb_node *qb_node_root(qb_node *node)
{
  if (!node)
    return nullptr;
  while (node->parent)
    node = node->parent;
  return node;
}

gboolean qb_node_is_element_named(const qb_node *node, const char *name)
{
  return node && name && node->kind == QB_NODE_ELEMENT && node->name && strcmp(node->name, name) == 0;
}

qb_node *qb_node_clone(const qb_node *node, gboolean deep)
{
  if (!node || !is_valid_kind(node->kind))
    return nullptr;
  if (!deep)
    return clone_one(node);
  // Pairs of {source node, its copy} along the path from the cloned node down.
  std::vector<std::pair<const qb_node *, qb_node *>> path;
  qb_node *result = nullptr;
  walk_subtree(
      node, kUnlimitedDepth,
      [&](const qb_node *src, int) {
        // A host's copy has no shadow root: only attaching one makes it.
        qb_node *copy = src == node || !qb_node_is_shadow_root(src) ? clone_one(src) : nullptr;
        if (!copy)
          return false; // invalid kinds are left out with their subtree
        if (path.empty())
          result = copy;
        else
          qb_node_append_child(path.back().second, copy);
        path.emplace_back(src, copy);
        return true;
      },
      [&](const qb_node *src, int) {
        if (!path.empty() && path.back().first == src)
          path.pop_back();
      });
  return result;
}

} // extern "C"

// NB: strict ancestors only: the iframe's own handlers are its parent page's.
int qb_node_scripts_disabled(const qb_node *node)
{
  for (node = node ? node->parent : nullptr; node; node = node->parent)
    if (node->flags & QB_NODE_FRAME_NO_SCRIPTS)
      return 1;
  return 0;
}
