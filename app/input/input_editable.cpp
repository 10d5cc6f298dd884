// The text a focused control edits. A field keeps it in its value; an editable host
// keeps it in its text nodes, which are edited in place so that its markup (and the
// document's indexes of its elements) stay as they are.
#include "input_rules.h"

#include "qb_form.h"
#include "qb_tree_walk.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<qb_node *> text_nodes(const qb_node *host)
{
  std::vector<qb_node *> nodes;
  for (qb_node *child = host->first_child; child; child = child->next_sibling)
    qb::walk_subtree(child, qb::kUnlimitedDepth, [&](qb_node *node, int) {
      if (node->kind == QB_NODE_TEXT && node->text)
        nodes.push_back(node);
      return node->kind == QB_NODE_ELEMENT;
    });
  return nodes;
}

void set_text(qb_node *node, std::string_view text)
{
  qb_node_replace_text_owned(node, g_strndup(text.data(), text.size()));
}

void remove_text_node(qb_node *node)
{
  qb_node_remove(node);
  qb_node_free(node);
}

void replace_in_host(qb_node *host, size_t start, size_t end, std::string_view text)
{
  std::vector<qb_node *> nodes = text_nodes(host);
  if (nodes.empty()) {
    if (!text.empty())
      qb_node_append_child(host, qb_node_new_text(g_strndup(text.data(), text.size())));
    return;
  }
  size_t offset = 0;
  bool inserted = false;
  for (size_t i = 0; i < nodes.size(); i++) {
    qb_node *node = nodes[i];
    std::string_view old = node->text;
    size_t node_start = offset, node_end = offset + old.size();
    offset = node_end;
    bool last = i + 1 == nodes.size();
    // The insertion goes into the node holding `start` (the last one at the very end).
    if (!inserted && (start < node_end || last)) {
      size_t cut = std::min(start - std::min(start, node_start), old.size());
      std::string updated(old.substr(0, cut));
      updated += text;
      if (end < node_end)
        updated += old.substr(end - node_start);
      inserted = true;
      if (updated.empty())
        remove_text_node(node);
      else
        set_text(node, updated);
    } else if (inserted && node_start < end) {
      if (end >= node_end)
        remove_text_node(node);
      else
        set_text(node, old.substr(end - node_start));
    }
    if (node_end >= end && inserted)
      break;
  }
}

} // namespace

const qb_node *qb_editable_caret_text_node(const qb_node *host, guint64 *caret, guint64 *anchor)
{
  if (!qb_node_is_contenteditable_host(host))
    return nullptr;
  std::vector<qb_node *> nodes = text_nodes(host);
  guint64 start = 0;
  for (size_t i = 0; i < nodes.size(); i++) {
    guint64 length = strlen(nodes[i]->text);
    // The caret at a boundary stays at the end of the node before it.
    if (*caret <= start + length || i + 1 == nodes.size()) {
      *caret = std::min(*caret - std::min(*caret, start), length);
      *anchor = std::min(*anchor - std::min(*anchor, start), length);
      return nodes[i];
    }
    start += length;
  }
  return nullptr;
}

std::string qb_editable_text(const qb_node *element)
{
  if (!element)
    return {};
  if (!qb_node_is_contenteditable_host(element))
    return qb_node_editable_value(element);
  std::string text;
  for (const qb_node *node : text_nodes(element))
    text += node->text;
  return text;
}

void qb_editable_replace(qb_node *element, size_t start, size_t end, std::string_view text)
{
  if (qb_node_is_contenteditable_host(element)) {
    replace_in_host(element, start, end, text);
    return;
  }
  std::string value = qb_node_editable_value(element);
  end = std::min(end, value.size());
  start = std::min(start, end);
  value.replace(start, end - start, text);
  qb_node_set_editable_value(element, value.c_str());
}
