// Helpers of the matching and cascade tests: a parsed document that frees itself.
#pragma once

#include "qb_dom.h"

#include <memory>

struct NodeFree {
  void operator()(qb_node *node) const { qb_node_free(node); }
};
using DocPtr = std::unique_ptr<qb_node, NodeFree>;

inline DocPtr parse_html(const char *html)
{
  return DocPtr(qb_html_parse(html, -1));
}

inline qb_node *by_id(const DocPtr &doc, const char *id)
{
  return qb_node_find_by_id(doc.get(), id);
}
