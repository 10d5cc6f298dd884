// Small helpers shared by the document-model tests.
#pragma once

#include "qb_dom.h"

#include <memory>
#include <string>
#include <vector>

namespace qb::test {

struct NodeDeleter {
  void operator()(qb_node *node) const { qb_node_free(node); }
};
using NodePtr = std::unique_ptr<qb_node, NodeDeleter>;

inline NodePtr parse(const std::string &html)
{
  return NodePtr(qb_html_parse(html.c_str(), -1));
}

inline qb_node *element(const char *name)
{
  return qb_node_new_element(g_strdup(name));
}

// Takes a GLib string and returns it as std::string.
inline std::string take(char *text)
{
  std::string out = text ? text : "<null>";
  g_free(text);
  return out;
}

// The tree dump of a node as std::string.
inline std::string dump(const qb_node *node)
{
  GString *text = qb_node_dump(node);
  std::string out(text->str, text->len);
  g_string_free(text, TRUE);
  return out;
}

// A chain of `depth` nested div elements under a new document; returns the
// document, the innermost element through `innermost`.
inline NodePtr nested_divs(int depth, qb_node **innermost = nullptr)
{
  NodePtr doc(qb_node_new_document());
  qb_node *parent = doc.get();
  for (int i = 0; i < depth; ++i) {
    qb_node *div = element("div");
    qb_node_append_child(parent, div);
    parent = div;
  }
  if (innermost)
    *innermost = parent;
  return doc;
}

// Collects GLib critical messages while alive.
class CriticalCatcher {
public:
  CriticalCatcher()
  {
    id_ = g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL), &CriticalCatcher::handle, this);
  }
  ~CriticalCatcher() { g_log_remove_handler(nullptr, id_); }
  const std::vector<std::string> &messages() const { return messages_; }

private:
  static void handle(const gchar *, GLogLevelFlags, const gchar *message, gpointer self)
  {
    static_cast<CriticalCatcher *>(self)->messages_.push_back(message);
  }
  guint id_ = 0;
  std::vector<std::string> messages_;
};

} // namespace qb::test
