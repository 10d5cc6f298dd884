// Small trees for the form, text and image-map tests, built with the node API:
//   qb_test_tree doc(qbt_el("form", {{"id", "f"}}, {qbt_el("input", {{"id", "i"}})}));
#pragma once

#include "qb_dom.h"

#include <glib.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

using qbt_attrs = std::initializer_list<std::pair<const char *, const char *>>;

inline qb_node *qbt_adopt(qb_node *parent, std::initializer_list<qb_node *> children)
{
  for (qb_node *child : children)
    qb_node_append_child(parent, child);
  return parent;
}

inline qb_node *qbt_el(const char *name, qbt_attrs attrs = {}, std::initializer_list<qb_node *> children = {})
{
  qb_node *element = qb_node_new_element(g_strdup(name));
  for (const auto &[attr, value] : attrs)
    qb_element_set_attr(element, attr, value);
  return qbt_adopt(element, children);
}

inline qb_node *qbt_text(const char *text)
{
  return qb_node_new_text(g_strdup(text));
}

// Nests `levels` span elements under root, one inside the other; element d of the
// result is the node d levels below root (element 0 is root).
inline std::vector<qb_node *> qbt_chain(qb_node *root, int levels)
{
  std::vector<qb_node *> chain{root};
  for (int depth = 1; depth <= levels; depth++)
    chain.push_back(qbt_adopt(chain.back(), {qbt_el("span")})->last_child);
  return chain;
}

struct qbt_node_deleter {
  void operator()(qb_node *node) const { qb_node_free(node); }
};

// Owns a document node holding the given top-level nodes.
struct qb_test_tree {
  std::unique_ptr<qb_node, qbt_node_deleter> root;

  explicit qb_test_tree(std::initializer_list<qb_node *> children) : root(qbt_adopt(qb_node_new_document(), children))
  {
  }
  qb_node *doc() const { return root.get(); }
  qb_node *id(const char *id) const { return qb_node_find_by_id(root.get(), id); }
};

// A GLib string that frees itself.
struct qbt_str {
  char *text;
  explicit qbt_str(char *owned) : text(owned) {}
  ~qbt_str() { g_free(text); }
  qbt_str(const qbt_str &) = delete;
  qbt_str &operator=(const qbt_str &) = delete;
  operator const char *() const { return text; }
};
