// The chosen file of a file input, kept as native state of the element. The full
// local path must never reach the page, so it lives in a process-wide table keyed
// by the element (main thread only) rather than in any attribute; the element's
// QB_NODE_FILE_CHOSEN bit tells the node release path to drop the entry.
#include <string.h>

#include "node_internal.h"
#include "qb_form.h"

namespace {

GHashTable *selections() // qb_node * -> owned full path
{
  static GHashTable *table = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
  return table;
}

} // namespace

namespace qb::dom {

void drop_file_selection(qb_node *node)
{
  if (!(node->flags & QB_NODE_FILE_CHOSEN))
    return;
  g_hash_table_remove(selections(), node);
  node->flags &= ~QB_NODE_FILE_CHOSEN;
}

} // namespace qb::dom

void qb_form_set_file_selection(qb_node *input, const char *path)
{
  if (!input || input->kind != QB_NODE_ELEMENT)
    return;
  if (!path || !*path) {
    qb::dom::drop_file_selection(input);
    return;
  }
  g_hash_table_replace(selections(), input, g_strdup(path));
  input->flags |= QB_NODE_FILE_CHOSEN;
}

const char *qb_form_file_selection_path(const qb_node *input)
{
  if (!input || !(input->flags & QB_NODE_FILE_CHOSEN))
    return nullptr;
  return static_cast<const char *>(g_hash_table_lookup(selections(), input));
}

const char *qb_form_file_display_name(const qb_node *input)
{
  const char *path = qb_form_file_selection_path(input);
  if (!path)
    return nullptr;
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}
