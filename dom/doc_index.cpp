// The document's id, class and tag indexes and the element queries that use them.
#include "node_internal.h"
#include "qb_tree_walk.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

using namespace qb::dom;
using namespace qb;

namespace {

// Ids that more than one element of a document claimed at registration, per id
// table. Only for these ids does losing the indexed element call for a search of
// the next element in tree order; every other removal is a plain table delete.
std::unordered_map<const GHashTable *, std::unordered_set<std::string>> &duplicate_ids()
{
  static std::unordered_map<const GHashTable *, std::unordered_set<std::string>> table;
  return table;
}

// Template contents are never indexed: the template element is, its content not.
bool is_template(const qb_node *element)
{
  return element->name && strcmp(element->name, "template") == 0;
}

GHashTable *new_element_list_table()
{
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_ptr_array_unref));
}

// Runs fn on every element of the subtree of root by the index walk rules: at most
// 512 levels, template contents skipped (the template element itself is visited).
template <class Fn> void for_each_indexed_element(qb_node *root, Fn &&fn)
{
  walk_subtree(root, kMaxWalkDepth, [&](qb_node *node, int) {
    if (node->kind != QB_NODE_ELEMENT)
      return true;
    fn(node);
    return !is_template(node);
  });
}

// Looks up a (not NUL-terminated) token, avoiding the heap for short ones.
template <class Fn> void with_token_key(const char *start, guint32 length, Fn &&fn)
{
  char buffer[96];
  if (length < sizeof buffer) {
    memcpy(buffer, start, length);
    buffer[length] = '\0';
    fn(buffer);
    return;
  }
  std::string heap(start, length);
  fn(heap.c_str());
}

// Adds elements to and removes them from the lists of one class or tag table, an
// element at most once per list. A list that one call touches more than once is
// read into a set once, so a subtree of n elements costs n steps rather than the
// length of its list per element; removals leave each list in one pass at the end.
class ListEdits {
public:
  explicit ListEdits(GHashTable *table) : table_(table) {}
  ListEdits(const ListEdits &) = delete;
  ListEdits &operator=(const ListEdits &) = delete;
  ~ListEdits()
  {
    for (auto &[list, leaving] : removals_) {
      guint kept = 0;
      for (guint i = 0; i < list->len; ++i)
        if (!leaving.count(static_cast<qb_node *>(list->pdata[i])))
          list->pdata[kept++] = list->pdata[i]; // keeps the order of the others
      g_ptr_array_set_size(list, kept);
    }
  }

  void add(const char *key, qb_node *element)
  {
    auto *list = static_cast<GPtrArray *>(g_hash_table_lookup(table_, key));
    if (!list) {
      list = g_ptr_array_new();
      g_hash_table_insert(table_, g_strdup(key), list);
    }
    if (list->len > 0 && list->pdata[list->len - 1] == element)
      return;
    auto members = members_.find(list);
    if (members == members_.end()) {
      members = members_.emplace(list, std::unordered_set<const qb_node *>{}).first;
      for (guint i = 0; i < list->len; ++i)
        members->second.insert(static_cast<qb_node *>(list->pdata[i]));
    }
    if (members->second.insert(element).second)
      g_ptr_array_add(list, element);
  }

  void remove(const char *key, qb_node *element)
  {
    if (auto *list = static_cast<GPtrArray *>(g_hash_table_lookup(table_, key)))
      removals_[list].insert(element);
  }

private:
  GHashTable *table_;
  std::unordered_map<GPtrArray *, std::unordered_set<const qb_node *>> members_;
  std::unordered_map<GPtrArray *, std::unordered_set<const qb_node *>> removals_;
};

// A tag name as the tag index keys it: lower-cased when it has upper-case letters.
template <class Fn> void with_tag_key(const char *name, Fn &&fn)
{
  if (!has_ascii_upper(name)) {
    fn(name);
    return;
  }
  char *lower = g_ascii_strdown(name, -1);
  fn(lower);
  g_free(lower);
}

void register_id(qb_node *doc, const char *id, qb_node *element)
{
  if (!id || !*id)
    return;
  auto *current = static_cast<qb_node *>(g_hash_table_lookup(doc->id_index, id));
  if (!current)
    g_hash_table_insert(doc->id_index, g_strdup(id), element);
  else if (current != element)
    duplicate_ids()[doc->id_index].insert(id);
}

void register_classes(ListEdits &edits, const char *value, qb_node *element)
{
  if (!value)
    return;
  for_each_class_token(value, [&](const char *start, guint32 length) {
    with_token_key(start, length, [&](const char *key) { edits.add(key, element); });
  });
}

void unregister_classes(ListEdits &edits, const char *value, qb_node *element)
{
  if (!value)
    return;
  for_each_class_token(value, [&](const char *start, guint32 length) {
    with_token_key(start, length, [&](const char *key) { edits.remove(key, element); });
  });
}

void register_tag(ListEdits &edits, qb_node *element)
{
  if (element->name && *element->name)
    with_tag_key(element->name, [&](const char *key) { edits.add(key, element); });
}

void unregister_tag(ListEdits &edits, qb_node *element)
{
  if (element->name && *element->name)
    with_tag_key(element->name, [&](const char *key) { edits.remove(key, element); });
}

// What of the element that gave up an id the search for the next holder skips.
enum class Skip { element_only, subtree };

// Gives each id of `orphans` to the first element in tree order below `doc` that
// carries it, leaving out `leaving` (with its subtree when that leaves the tree).
void adopt_next_holders(qb_node *doc, std::unordered_set<std::string> &orphans, const qb_node *leaving, Skip skip)
{
  if (orphans.empty())
    return;
  auto &dups = duplicate_ids()[doc->id_index];
  walk_subtree(doc, kMaxWalkDepth, [&](qb_node *node, int) {
    if (orphans.empty())
      return WalkStep::stop;
    if (node == leaving)
      return skip == Skip::subtree ? WalkStep::skip : WalkStep::descend;
    if (node->kind != QB_NODE_ELEMENT)
      return WalkStep::descend;
    const char *id = qb_element_get_attr(node, "id");
    if (id && *id) {
      auto it = orphans.find(id);
      if (it != orphans.end()) {
        g_hash_table_insert(doc->id_index, g_strdup(id), node);
        orphans.erase(it);
      }
    }
    return is_template(node) ? WalkStep::skip : WalkStep::descend;
  });
  for (const std::string &id : orphans)
    dups.erase(id); // nobody else holds it any more
}

// Removes the entry of id when it points at element; remembers the id in
// `orphans` when other elements were seen claiming it.
void unregister_id(qb_node *doc, const char *id, qb_node *element, std::unordered_set<std::string> &orphans)
{
  if (!id || !*id || g_hash_table_lookup(doc->id_index, id) != element)
    return;
  g_hash_table_remove(doc->id_index, id);
  auto found = duplicate_ids().find(doc->id_index);
  if (found != duplicate_ids().end() && found->second.count(id))
    orphans.insert(id);
}

} // namespace

namespace qb::dom {

void forget_id_index_extras(GHashTable *id_index)
{
  duplicate_ids().erase(id_index);
}

} // namespace qb::dom

extern "C" {

void qb_doc_id_index_build(qb_node *doc)
{
  if (!doc)
    return;
  if (doc->id_index) {
    g_hash_table_remove_all(doc->id_index);
    forget_id_index_extras(doc->id_index);
  } else {
    doc->id_index = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  }
  qb_doc_id_index_subtree_added(doc, doc);
}

void qb_doc_class_index_build(qb_node *doc)
{
  if (!doc)
    return;
  if (doc->class_index)
    g_hash_table_remove_all(doc->class_index);
  else
    doc->class_index = new_element_list_table();
  qb_doc_class_index_subtree_added(doc, doc);
}

void qb_doc_tag_index_build(qb_node *doc)
{
  if (!doc)
    return;
  if (doc->tag_index)
    g_hash_table_remove_all(doc->tag_index);
  else
    doc->tag_index = new_element_list_table();
  qb_doc_tag_index_subtree_added(doc, doc);
}

void qb_doc_id_index_register(qb_node *doc, const char *id, qb_node *element)
{
  if (doc && doc->id_index && element)
    register_id(doc, id, element);
}

void qb_doc_id_index_unregister(qb_node *doc, const char *id, qb_node *element)
{
  if (!doc || !doc->id_index || !element)
    return;
  std::unordered_set<std::string> orphans;
  unregister_id(doc, id, element, orphans);
  // NB: the element may still carry the id (the call may come before the new
  // value is set); it gives the id up either way, so the search leaves it out.
  adopt_next_holders(doc, orphans, element, Skip::element_only);
}

void qb_doc_class_index_register(qb_node *doc, const char *value, qb_node *element)
{
  if (doc && doc->class_index && element) {
    ListEdits edits(doc->class_index);
    register_classes(edits, value, element);
  }
}

void qb_doc_class_index_unregister(qb_node *doc, const char *value, qb_node *element)
{
  if (doc && doc->class_index && element) {
    ListEdits edits(doc->class_index);
    unregister_classes(edits, value, element);
  }
}

void qb_doc_id_index_subtree_added(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->id_index || !root)
    return;
  for_each_indexed_element(root, [&](qb_node *el) { register_id(doc, qb_element_get_attr(el, "id"), el); });
}

void qb_doc_class_index_subtree_added(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->class_index || !root)
    return;
  ListEdits edits(doc->class_index);
  for_each_indexed_element(root, [&](qb_node *el) { register_classes(edits, qb_element_get_attr(el, "class"), el); });
}

void qb_doc_tag_index_subtree_added(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->tag_index || !root)
    return;
  ListEdits edits(doc->tag_index);
  for_each_indexed_element(root, [&](qb_node *el) { register_tag(edits, el); });
}

void qb_doc_id_index_subtree_removed(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->id_index || !root)
    return;
  std::unordered_set<std::string> orphans;
  for_each_indexed_element(root, [&](qb_node *el) { unregister_id(doc, qb_element_get_attr(el, "id"), el, orphans); });
  adopt_next_holders(doc, orphans, root, Skip::subtree);
}

void qb_doc_class_index_subtree_removed(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->class_index || !root)
    return;
  ListEdits edits(doc->class_index);
  for_each_indexed_element(root, [&](qb_node *el) { unregister_classes(edits, qb_element_get_attr(el, "class"), el); });
}

void qb_doc_tag_index_subtree_removed(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->tag_index || !root)
    return;
  ListEdits edits(doc->tag_index);
  for_each_indexed_element(root, [&](qb_node *el) { unregister_tag(edits, el); });
}

GPtrArray *qb_doc_tag_index_lookup(qb_node *doc, const char *name)
{
  if (!doc || !doc->tag_index || !name || !*name)
    return nullptr;
  GPtrArray *list = nullptr;
  with_tag_key(name,
               [&](const char *key) { list = static_cast<GPtrArray *>(g_hash_table_lookup(doc->tag_index, key)); });
  return list;
}

qb_node *qb_node_find_by_id(qb_node *node, const char *id)
{
  if (!node || !id || !*id)
    return nullptr;
  if (node->id_index)
    return static_cast<qb_node *>(g_hash_table_lookup(node->id_index, id));
  qb_node *found = nullptr;
  walk_subtree(node, kMaxWalkDepth, [&](qb_node *n, int) {
    if (n->kind != QB_NODE_ELEMENT)
      return WalkStep::descend;
    const char *value = qb_element_get_attr(n, "id");
    if (value && strcmp(value, id) == 0) {
      found = n;
      return WalkStep::stop;
    }
    return is_template(n) ? WalkStep::skip : WalkStep::descend;
  });
  return found;
}

qb_node *qb_node_find_first_element(qb_node *node, const char *name)
{
  if (!node || !name)
    return nullptr;
  if (*name && node->tag_index) {
    GPtrArray *list = qb_doc_tag_index_lookup(node, name);
    return list && list->len ? static_cast<qb_node *>(list->pdata[0]) : nullptr;
  }
  qb_node *found = nullptr;
  walk_subtree(node, kMaxWalkDepth, [&](qb_node *n, int) {
    if (!qb_node_is_element_named(n, name))
      return WalkStep::descend;
    found = n;
    return WalkStep::stop;
  });
  return found;
}

} // extern "C"
