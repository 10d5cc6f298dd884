// The native mark of shadow roots (see qb_dom_state.h).
#include "qb_dom_state.h"

void qb_node_mark_shadow_root(qb_node *root, gboolean closed)
{
  if (!root || root->kind != QB_NODE_ELEMENT)
    return;
  root->flags |= QB_NODE_SHADOW_ROOT;
  if (closed)
    root->flags |= QB_NODE_SHADOW_CLOSED;
  else
    root->flags &= ~guint32(QB_NODE_SHADOW_CLOSED);
  qb_node_mark_changed(root);
}

gboolean qb_node_is_shadow_root(const qb_node *node)
{
  return node && node->kind == QB_NODE_ELEMENT && (node->flags & QB_NODE_SHADOW_ROOT);
}

qb_node *qb_node_shadow_root_of(const qb_node *host)
{
  for (qb_node *child = host ? host->first_child : nullptr; child; child = child->next_sibling)
    if (qb_node_is_shadow_root(child))
      return child;
  return nullptr;
}

qb_node *qb_node_enclosing_shadow_root(const qb_node *node)
{
  for (; node; node = node->parent)
    if (qb_node_is_shadow_root(node))
      return const_cast<qb_node *>(node);
  return nullptr;
}
