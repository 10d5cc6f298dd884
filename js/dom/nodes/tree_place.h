// Where a node stands: the root of its tree and whether it lies in template content.
// Every insertion asks this of the parent; the answers are remembered, so that a chain
// that script builds by appending to its deepest node stays linear however deep it grows.
#pragma once

#include "qb_dom.h"

namespace qb::js {

struct TreePlace {
  const qb_node *root = nullptr;
  bool in_template = false; // the node or an ancestor is a template or a template's content
};

TreePlace tree_place(const qb_node *node);

} // namespace qb::js
