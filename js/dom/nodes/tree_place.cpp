// Where nodes stand, remembered while the tree above them keeps its shape (see
// qb_node_link_epoch): a query walks up only to the nearest node asked about before.
#include "tree_place.h"

#include "tree_changes.h"

#include <glib.h>

#include <unordered_map>

namespace qb::js {

namespace {

struct Remembered {
  const qb_node *parent; // a leaf may move without a new epoch: its parent then differs
  TreePlace place;
};

struct PlaceMemo {
  guint64 epoch = 0;
  std::unordered_map<const qb_node *, Remembered> places;
};

PlaceMemo &memo()
{
  static thread_local PlaceMemo memo;
  guint64 epoch = qb_node_link_epoch();
  if (memo.epoch != epoch) {
    // A fresh table: clearing one keeps its buckets, which a later clear would walk.
    if (!memo.places.empty())
      memo.places = {};
    memo.epoch = epoch;
  }
  return memo;
}

const TreePlace *remembered(const PlaceMemo &memo, const qb_node *node)
{
  auto it = memo.places.find(node);
  return it != memo.places.end() && it->second.parent == node->parent ? &it->second.place : nullptr;
}

bool starts_template_content(const qb_node *node)
{
  return is_template_element(node) || (node->flags & QB_NODE_TEMPLATE_CONTENT);
}

} // namespace

TreePlace tree_place(const qb_node *node)
{
  PlaceMemo &known = memo();
  TreePlace place;
  for (const qb_node *at = node;; at = at->parent) {
    if (const TreePlace *above = remembered(known, at)) {
      place.root = above->root;
      place.in_template |= above->in_template;
      break;
    }
    place.in_template |= starts_template_content(at);
    if (!at->parent) {
      place.root = at;
      break;
    }
  }
  known.places[node] = {node->parent, place};
  return place;
}

} // namespace qb::js
