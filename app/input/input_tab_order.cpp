// The sequential focus order of a document: positive tabindex values first, in their
// order (ties in document order), then every other focusable element in document
// order.
#include "input_rules.h"

#include "qb_form.h"
#include "qb_tree_walk.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

bool focusable_by_kind(const qb_node *element)
{
  if (qb_node_is_element_named(element, "a") || qb_node_is_element_named(element, "area"))
    return qb_element_get_attr(element, "href") != nullptr;
  if (qb_node_is_element_named(element, "input")) {
    const char *type = qb_element_get_attr(element, "type");
    return !type || g_ascii_strcasecmp(type, "hidden") != 0;
  }
  for (const char *name : {"select", "textarea", "button"})
    if (qb_node_is_element_named(element, name))
      return true;
  if (qb_node_is_element_named(element, "summary"))
    return qb_node_is_element_named(element->parent, "details");
  return qb_node_is_contenteditable_host(element);
}

// The element's place in the order: its tabindex (0 for elements focusable by their
// kind), or -1 when Tab passes it by.
int tab_index(const qb_node *element)
{
  if (qb_element_effectively_disabled(element) || qb_element_effectively_inert(element))
    return -1;
  if (const char *value = qb_element_get_attr(element, "tabindex")) {
    int index = qb_parse_int(value, INT_MIN, G_MININT32, G_MAXINT32);
    if (index != INT_MIN)
      return index < 0 ? -1 : index;
  }
  return focusable_by_kind(element) ? 0 : -1;
}

struct Stop {
  int index;
  size_t order;
  qb_node *element;
};

bool before(const Stop &a, const Stop &b)
{
  // Positive indexes come first, in their order; 0 goes last.
  unsigned ka = a.index == 0 ? UINT_MAX : static_cast<unsigned>(a.index);
  unsigned kb = b.index == 0 ? UINT_MAX : static_cast<unsigned>(b.index);
  return ka != kb ? ka < kb : a.order < b.order;
}

} // namespace

qb_node *qb_next_tab_stop(qb_node *document, qb_node *from, bool backwards)
{
  std::vector<Stop> stops;
  qb::walk_subtree(document, qb::kUnlimitedDepth, [&](qb_node *node, int) {
    if (node->kind != QB_NODE_ELEMENT)
      return node->kind == QB_NODE_DOCUMENT;
    // A hidden subtree holds nothing to focus.
    if (qb_element_get_attr(node, "hidden") || qb_node_is_element_named(node, "template"))
      return false;
    int index = tab_index(node);
    if (index >= 0)
      stops.push_back({index, stops.size(), node});
    return true;
  });
  if (stops.empty())
    return nullptr;
  std::stable_sort(stops.begin(), stops.end(), before);
  auto at = std::find_if(stops.begin(), stops.end(), [&](const Stop &stop) { return stop.element == from; });
  if (at == stops.end())
    return backwards ? stops.back().element : stops.front().element;
  size_t i = static_cast<size_t>(at - stops.begin());
  size_t n = stops.size();
  return stops[backwards ? (i + n - 1) % n : (i + 1) % n].element;
}
