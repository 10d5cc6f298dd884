// The memory a subtree holds, for callers that bound what waits to be freed.
#include "qb_dom.h"
#include "qb_tree_walk.h"

#include <cstring>

namespace {

gsize owned_length(const char *text, bool owned)
{
  return owned && text ? strlen(text) + 1 : 0;
}

gsize node_bytes(const qb_node *node)
{
  gsize bytes = sizeof(qb_node) + owned_length(node->name, node->flags & QB_NODE_NAME_OWNED) +
                owned_length(node->text, node->flags & QB_NODE_TEXT_OWNED);
  for (const qb_attr *attr = node->attrs; attr; attr = attr->next)
    bytes += sizeof(qb_attr) + owned_length(attr->name, attr->flags & QB_ATTR_NAME_OWNED) +
             owned_length(attr->value, attr->flags & QB_ATTR_VALUE_OWNED);
  return bytes;
}

} // namespace

extern "C" gsize qb_node_subtree_bytes(const qb_node *root)
{
  gsize bytes = 0;
  if (root)
    qb::walk_subtree(root, qb::kUnlimitedDepth, [&bytes](const qb_node *node, int) {
      bytes += node_bytes(node);
      return true;
    });
  return bytes;
}
