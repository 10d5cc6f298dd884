// Iterative pre-order walks over a subtree of document nodes or boxes (anything
// with parent, first_child and next_sibling links), so that no depth of tree costs
// stack. C++ only: shared by the modules' own code, not part of the C API.
#pragma once

#include <climits>
#include <type_traits>

namespace qb {

// The deepest level below the document that the HTML parser builds: content that
// nests deeper is attached at this level, as siblings of the deepest element (as
// other engines' parsers do). A parsed page is then never deeper than layout, whose
// box construction recurses, can build.
inline constexpr int kMaxParsedDepth = 511;
// For walks that must reach every node however deep: the document model's readers
// (serialisation, text, queries, dumps) see trees that scripts built to any depth.
inline constexpr int kUnlimitedDepth = INT_MAX;

// What an `enter` callback asks of a walk (a bool means descend or skip).
enum class WalkStep { descend, skip, stop };

// Visits `start` at depth 0 and its descendants in document order. `enter(node,
// depth)` returns whether to visit the node's children; `leave(node, depth)` runs
// after the children (or at once when they are not visited). Nodes at `max_depth`
// or deeper are not visited. The walk reads the links as it goes: `enter` may
// change the node itself but not the tree's shape.
template <class Node, class Enter, class Leave>
void walk_subtree(Node *start, int max_depth, Enter &&enter, Leave &&leave)
{
  if (!start || max_depth <= 0)
    return;
  Node *node = start;
  int depth = 0;
  for (;;) {
    bool descend;
    if constexpr (std::is_same_v<decltype(enter(node, depth)), WalkStep>) {
      WalkStep step = enter(node, depth);
      if (step == WalkStep::stop)
        return;
      descend = step == WalkStep::descend;
    } else {
      descend = enter(node, depth);
    }
    if (descend && node->first_child && depth + 1 < max_depth) {
      node = node->first_child;
      ++depth;
      continue;
    }
    leave(node, depth);
    for (;;) {
      if (node == start)
        return;
      if (node->next_sibling) {
        node = node->next_sibling;
        break;
      }
      node = node->parent;
      --depth;
      leave(node, depth);
    }
  }
}

template <class Node, class Enter> void walk_subtree(Node *start, int max_depth, Enter &&enter)
{
  walk_subtree(start, max_depth, enter, [](Node *, int) {});
}

} // namespace qb
