// The option candidates of a select (HTML § the select element, list of options,
// restricted to what this engine counts): option children and the option children
// of optgroup children; deeper options are not candidates.
#pragma once

#include "qb_dom.h"

// The candidates of a select, in document order: its option children and the option
// children of those optgroup children that enter_group admits. Stops at the first
// candidate for which visit returns true and returns it.
template <class EnterGroup, class Visit>
inline qb_node *qb_select_find_candidate(qb_node *select, EnterGroup &&enter_group, Visit &&visit)
{
  if (!select)
    return nullptr;
  for (qb_node *child = select->first_child; child; child = child->next_sibling) {
    if (qb_node_is_element_named(child, "option") && visit(child))
      return child;
    if (!qb_node_is_element_named(child, "optgroup") || !enter_group(child))
      continue;
    for (qb_node *grand = child->first_child; grand; grand = grand->next_sibling) {
      if (qb_node_is_element_named(grand, "option") && visit(grand))
        return grand;
    }
  }
  return nullptr;
}

inline bool qb_every_option_group(const qb_node *)
{
  return true;
}
