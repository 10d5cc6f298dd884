// Text collection below a node: the rendered flavour used for titles, select labels
// and form values, and the raw flavour that scripts see as textContent.
#include "qb_dom_state.h"
#include "qb_tree_walk.h"
#include "qb_form.h"
#include "qb_text.h"

static bool never_rendered_as_text(const qb_node *node)
{
  return qb_node_is_element_named(node, "style") || qb_node_is_element_named(node, "script") ||
         qb_node_is_element_named(node, "noscript") || qb_node_is_element_named(node, "template");
}

static char *collect(const qb_node *root, bool rendered_only)
{
  GString *text = g_string_new(nullptr);
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](const qb_node *node, int) {
    if (node->kind == QB_NODE_TEXT) {
      if (node->text)
        g_string_append(text, node->text);
      return qb::WalkStep::skip;
    }
    if (rendered_only && never_rendered_as_text(node))
      return qb::WalkStep::skip;
    if (node != root && qb_node_is_shadow_root(node))
      return qb::WalkStep::skip; // the host's shadow tree is not its text
    return qb::WalkStep::descend;
  });
  return g_string_free(text, FALSE);
}

char *qb_node_collect_text(const qb_node *node)
{
  return collect(node, true);
}

char *qb_node_collect_all_text(const qb_node *node)
{
  return collect(node, false);
}

void qb_node_flatten_editable(qb_node *node)
{
  if (!qb_node_is_contenteditable_host(node))
    return;
  char *text = qb_node_collect_text(node);
  qb_node_set_editable_value(node, text);
  g_free(text);
}
