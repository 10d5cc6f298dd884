// Lookups of the out-of-flow phase answered from indexes built once per
// layout: the box of an element, and the static position of a positioned
// element, the lowest margin-box bottom among the in-flow boxes whose elements
// come before it. Without them every positioned box would walk the box tree
// and compare document order by searching the document.
#pragma once

#include <glib.h>

#include <vector>

#include "qb_box.h"
#include "qb_dom.h"

namespace qb::layout {

class StaticPositions {
public:
  // Numbers the elements of the document holding `element` in document order
  // and indexes the boxes of `root`.
  StaticPositions(const qb_node *element, qb_box *root);
  ~StaticPositions();
  StaticPositions(const StaticPositions &) = delete;
  StaticPositions &operator=(const StaticPositions &) = delete;

  // Indexes the boxes of a subtree hung into the tree since (a placed
  // out-of-flow box and the boxes below it).
  void add(qb_box *subtree);
  // The first box of `node` in pre-order, children before inline items; NULL
  // when it has none.
  qb_box *box_of(const qb_node *node) const;
  // Raises y to the margin-box bottom of every indexed box that has an element
  // inside `scope` (NULL: the whole document) ending before `element` starts,
  // is itself neither absolutely nor fixed positioned, and hangs below its
  // parent through child links (the boxes of inline items do not count). A
  // float pushes no later block down, so a float and the boxes inside it count
  // only for an element inside that same float.
  void raise_to_static(const qb_node *scope, const qb_node *element, double &y) const;

private:
  guint32 number_of(const qb_node *node) const; // 0 for none, else 1 + document order
  static void raise(std::vector<double> &tree, guint32 slot, double bottom);
  static double range_max(const std::vector<double> &tree, size_t lo, size_t hi);
  // The place where the nearest float holding `element` starts, or `floor`.
  size_t float_start(const qb_node *element, size_t floor) const;

  GHashTable *numbers_ = nullptr; // element -> 1 + its place in document order
  std::vector<guint32> last_;     // place -> place of the last element of its subtree
  std::vector<qb_box *> boxes_;   // place -> its first box
  std::vector<double> bottoms_;   // maximum tree over places where subtrees end
  std::vector<double> in_floats_; // the same for the boxes of floats and inside them
};

} // namespace qb::layout
