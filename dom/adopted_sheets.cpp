// The adopted style sheet text of documents (see qb_dom_state.h): a process-wide table
// keyed by the document node, whose entry goes when the node is freed. Main thread only.
#include "qb_dom_state.h"

namespace {

GHashTable *adopted_texts() // qb_node * -> owned text
{
  static GHashTable *texts = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
  return texts;
}

void forget_document(qb_node *doc)
{
  g_hash_table_remove(adopted_texts(), doc);
}

} // namespace

void qb_doc_set_adopted_sheets(qb_node *doc, const char *text)
{
  if (!doc || doc->kind != QB_NODE_DOCUMENT)
    return;
  const char *old = qb_doc_adopted_sheets(doc);
  if (g_strcmp0(old, text && *text ? text : nullptr) == 0)
    return;
  if (text && *text) {
    qb_node_add_release_cb(forget_document);
    qb_node_mark_external(doc);
    g_hash_table_replace(adopted_texts(), doc, g_strdup(text));
  } else {
    g_hash_table_remove(adopted_texts(), doc);
  }
  qb_node_mark_changed(doc);
}

const char *qb_doc_adopted_sheets(const qb_node *doc)
{
  return doc ? static_cast<const char *>(g_hash_table_lookup(adopted_texts(), doc)) : nullptr;
}
