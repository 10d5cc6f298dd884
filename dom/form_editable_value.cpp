// The editable value of a control: the `value` attribute of an input, the first
// text child of a textarea or contenteditable host.
#include "qb_form.h"

static bool value_lives_in_children(const qb_node *node)
{
  return qb_node_is_element_named(node, "textarea") || qb_node_is_contenteditable_host(node);
}

const char *qb_node_editable_value(const qb_node *node)
{
  if (!node)
    return "";
  if (value_lives_in_children(node)) {
    for (const qb_node *child = node->first_child; child; child = child->next_sibling) {
      if (child->kind == QB_NODE_TEXT && child->text)
        return child->text;
    }
    return "";
  }
  const char *value = qb_element_get_attr(node, "value");
  return value ? value : "";
}

// Every child leaves the document's id, class and tag indexes and is unlinked
// through the tree's removal path before it is freed, so no index keeps a freed
// element.
static void remove_all_children(qb_node *node)
{
  qb_node *root = qb_node_root(node);
  qb_node *doc = root->kind == QB_NODE_DOCUMENT ? root : nullptr;
  while (qb_node *child = node->first_child) {
    if (doc) {
      qb_doc_id_index_subtree_removed(doc, child);
      qb_doc_class_index_subtree_removed(doc, child);
      qb_doc_tag_index_subtree_removed(doc, child);
    }
    qb_node_remove(child);
    qb_node_free(child);
  }
}

void qb_node_set_editable_value(qb_node *node, const char *value)
{
  if (!node)
    return;
  if (!value)
    value = "";
  if (value_lives_in_children(node)) {
    remove_all_children(node);
    qb_node_append_child(node, qb_node_new_text(g_strdup(value)));
    return;
  }
  if (node->kind == QB_NODE_ELEMENT)
    qb_element_set_attr(node, "value", value);
}
