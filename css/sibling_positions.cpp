// Positions of elements among their siblings for :nth-child() and its kin. A short
// walk answers for the first few siblings; past that, the positions of all the
// element children of the parent are counted once and kept while the parent stays
// unchanged (its change serial), so a list of many items matches in linear time.
#include "match_internal.h"

#include <array>
#include <string>
#include <unordered_map>

namespace qb::css {

namespace {

constexpr int kWalkLimit = 32;

struct Position {
  int index = 0;   // among the element children, from 0
  int of_type = 0; // among those of the same name, from 0
};

struct ParentPositions {
  const qb_node *parent = nullptr;
  guint64 serial = 0;
  int elements = 0;
  std::unordered_map<const qb_node *, Position> at;
  std::unordered_map<std::string, int> named; // elements of each name
};

ParentPositions &positions_of(qb_node *parent)
{
  // NB: per thread; a few parents at once, for nested lists matched in turn.
  thread_local std::array<ParentPositions, 4> kept;
  thread_local size_t next = 0;
  guint64 serial = qb_node_serial(parent);
  for (ParentPositions &p : kept)
    if (p.parent == parent && p.serial == serial)
      return p;
  ParentPositions &p = kept[next];
  next = (next + 1) % kept.size();
  p.parent = parent;
  p.serial = serial;
  p.elements = 0;
  p.at.clear();
  p.named.clear();
  for (qb_node *c = parent->first_child; c; c = c->next_sibling)
    if (is_element(c) && c->name)
      p.at[c] = {p.elements++, p.named[c->name]++};
  return p;
}

// The count by a walk of at most kWalkLimit siblings, or -1 when it is longer.
int walked(qb_node *element, bool backward, bool of_type)
{
  int index = 1, steps = 0;
  for (qb_node *s = backward ? prev_element(element) : next_element(element); s;
       s = backward ? prev_element(s) : next_element(s)) {
    if (++steps > kWalkLimit)
      return -1;
    if (!of_type || qb_node_is_element_named(s, element->name))
      index++;
  }
  return index;
}

} // namespace

int sibling_position(qb_node *element, bool backward, bool of_type)
{
  int index = walked(element, backward, of_type);
  qb_node *parent = element->parent;
  if (index > 0 || !parent || !element->name)
    return index > 0 ? index : 1;
  ParentPositions &p = positions_of(parent);
  auto it = p.at.find(element);
  if (it == p.at.end())
    return 1;
  if (!of_type)
    return backward ? it->second.index + 1 : p.elements - it->second.index;
  return backward ? it->second.of_type + 1 : p.named[element->name] - it->second.of_type;
}

} // namespace qb::css
