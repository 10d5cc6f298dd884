// Control state that must not live in attributes, where a page could read or
// forge it: the chosen file of a file input and the custom validity message of
// a control. Each kind is a process-wide table keyed by the element (main
// thread only); a flag bit on the element tells the node release path which
// tables hold an entry for it.
#include <string.h>

#include "node_internal.h"
#include "qb_form.h"
#include "qb_form_validity.h"

namespace {

GHashTable *table_for(guint8 flag) // qb_node * -> owned text
{
  static GHashTable *files = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
  static GHashTable *validity = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
  return flag == QB_NODE_FILE_CHOSEN ? files : validity;
}

// The bytes of a chosen file, once its chooser read them: node -> GBytes reference.
// An entry lives only beside a chosen path and goes with it.
GHashTable *file_contents()
{
  static GHashTable *contents = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr,
                                                      reinterpret_cast<GDestroyNotify>(g_bytes_unref));
  return contents;
}

void drop(qb_node *node, guint8 flag)
{
  if (!(node->flags & flag))
    return;
  if (flag == QB_NODE_FILE_CHOSEN)
    g_hash_table_remove(file_contents(), node);
  g_hash_table_remove(table_for(flag), node);
  node->flags &= static_cast<guint32>(~guint32(flag));
}

// Stores a copy of `text` for the element; NULL or "" clears the entry.
void set_text(qb_node *node, guint8 flag, const char *text)
{
  if (!node || node->kind != QB_NODE_ELEMENT)
    return;
  if (!text || !*text) {
    drop(node, flag);
    return;
  }
  g_hash_table_replace(table_for(flag), node, g_strdup(text));
  node->flags |= flag;
}

const char *text_of(const qb_node *node, guint8 flag)
{
  if (!node || !(node->flags & flag))
    return nullptr;
  return static_cast<const char *>(g_hash_table_lookup(table_for(flag), node));
}

} // namespace

namespace qb::dom {

void drop_native_state(qb_node *node)
{
  drop(node, QB_NODE_FILE_CHOSEN);
  drop(node, QB_NODE_CUSTOM_VALIDITY);
}

} // namespace qb::dom

void qb_form_set_file_selection(qb_node *input, const char *path)
{
  if (input)
    g_hash_table_remove(file_contents(), input);
  set_text(input, QB_NODE_FILE_CHOSEN, path);
}

void qb_form_set_file_contents(qb_node *input, GBytes *contents)
{
  if (!input || !(input->flags & QB_NODE_FILE_CHOSEN))
    return;
  if (contents)
    g_hash_table_replace(file_contents(), input, g_bytes_ref(contents));
  else
    g_hash_table_remove(file_contents(), input);
}

GBytes *qb_form_file_contents(const qb_node *input)
{
  if (!input || !(input->flags & QB_NODE_FILE_CHOSEN))
    return nullptr;
  return static_cast<GBytes *>(g_hash_table_lookup(file_contents(), input));
}

const char *qb_form_file_selection_path(const qb_node *input)
{
  return text_of(input, QB_NODE_FILE_CHOSEN);
}

const char *qb_form_file_display_name(const qb_node *input)
{
  const char *path = qb_form_file_selection_path(input);
  if (!path)
    return nullptr;
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void qb_form_set_custom_validity(qb_node *control, const char *message)
{
  set_text(control, QB_NODE_CUSTOM_VALIDITY, message);
}

const char *qb_form_custom_validity(const qb_node *control)
{
  return text_of(control, QB_NODE_CUSTOM_VALIDITY);
}
