// The document's id, class and tag indexes and the element queries that use them.
#include "node_internal.h"
#include "qb_tree_walk.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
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


// Runs fn on every element of the subtree of root by the index walk rules: template
// contents skipped (the template element itself is visited). No depth limit: an index
// holds every element of its document, so registration and removal always agree.
template <class Fn> void for_each_indexed_element(qb_node *root, Fn &&fn)
{
  walk_subtree(root, kUnlimitedDepth, [&](qb_node *node, int) {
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

// Elements that left a list of a class or tag table but still stand in its array: they
// drop out in one pass when the list is read (or once they make up half of it), so a
// single removal costs O(1) however long its list. Only elements that are in the list
// are ever pending (the IN_CLASS and IN_TAG flags tell), so a pending element that is
// added again simply stays where it stands.
using PendingRemovals = std::unordered_map<const GPtrArray *, std::unordered_set<const qb_node *>>;

PendingRemovals &pending_removals()
{
  static PendingRemovals pending;
  return pending;
}

// Drops the pending elements of a list, keeping the order of the others.
void settle(GPtrArray *list)
{
  auto found = pending_removals().find(list);
  if (found == pending_removals().end())
    return;
  guint kept = 0;
  for (guint i = 0; i < list->len; ++i)
    if (!found->second.count(static_cast<qb_node *>(list->pdata[i])))
      list->pdata[kept++] = list->pdata[i];
  g_ptr_array_set_size(list, kept);
  pending_removals().erase(found);
}

void destroy_list(gpointer data)
{
  auto *list = static_cast<GPtrArray *>(data);
  pending_removals().erase(list);
  g_ptr_array_unref(list);
}

GHashTable *new_element_list_table()
{
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, destroy_list);
}

void list_add(GHashTable *table, const char *key, qb_node *element)
{
  auto *list = static_cast<GPtrArray *>(g_hash_table_lookup(table, key));
  if (!list) {
    list = g_ptr_array_new();
    g_hash_table_insert(table, g_strdup(key), list);
  }
  auto pending = pending_removals().find(list);
  if (pending != pending_removals().end() && pending->second.erase(element)) {
    if (pending->second.empty())
      pending_removals().erase(pending);
    return; // it still stands in the array
  }
  // A class value may name one token twice.
  if (list->len == 0 || list->pdata[list->len - 1] != element)
    g_ptr_array_add(list, element);
}

void list_remove(GHashTable *table, const char *key, qb_node *element)
{
  auto *list = static_cast<GPtrArray *>(g_hash_table_lookup(table, key));
  if (!list)
    return;
  auto &pending = pending_removals()[list];
  pending.insert(element);
  if (pending.size() > 32 && pending.size() * 2 > list->len)
    settle(list);
}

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

// The tokens of one class value seen so far: a value may name a token twice. The first
// sixteen are compared in place, so that the common short value costs no allocation.
class SeenTokens {
public:
  bool first_time(std::string_view token)
  {
    if (many_.empty()) {
      for (size_t i = 0; i < count_; ++i)
        if (few_[i] == token)
          return false;
      if (count_ < few_.size()) {
        few_[count_++] = token;
        return true;
      }
      many_.insert(few_.begin(), few_.end());
    }
    return many_.insert(token).second;
  }

private:
  std::array<std::string_view, 16> few_;
  size_t count_ = 0;
  std::unordered_set<std::string_view> many_;
};

// The element's tokens join their class lists (once: the flag marks a listed element, and
// a token named twice is added once, since a list may still hold the element in a slot
// that a pending removal gives back).
void register_classes(GHashTable *table, const char *value, qb_node *element)
{
  if (!value || (element->flags & QB_NODE_IN_CLASS_INDEX))
    return;
  element->flags |= QB_NODE_IN_CLASS_INDEX;
  SeenTokens seen;
  for_each_class_token(value, [&](const char *start, guint32 length) {
    if (seen.first_time(std::string_view(start, length)))
      with_token_key(start, length, [&](const char *key) { list_add(table, key, element); });
  });
}

// `value` is the class value the element was listed with.
void unregister_classes(GHashTable *table, const char *value, qb_node *element)
{
  if (!(element->flags & QB_NODE_IN_CLASS_INDEX))
    return;
  element->flags &= ~guint32(QB_NODE_IN_CLASS_INDEX);
  if (!value)
    return;
  for_each_class_token(value, [&](const char *start, guint32 length) {
    with_token_key(start, length, [&](const char *key) { list_remove(table, key, element); });
  });
}

void register_tag(GHashTable *table, qb_node *element)
{
  if (!element->name || !*element->name || (element->flags & QB_NODE_IN_TAG_INDEX))
    return;
  element->flags |= QB_NODE_IN_TAG_INDEX;
  with_tag_key(element->name, [&](const char *key) { list_add(table, key, element); });
}

void unregister_tag(GHashTable *table, qb_node *element)
{
  if (!(element->flags & QB_NODE_IN_TAG_INDEX))
    return;
  element->flags &= ~guint32(QB_NODE_IN_TAG_INDEX);
  with_tag_key(element->name, [&](const char *key) { list_remove(table, key, element); });
}

// Before a build: no element of the document counts as listed any more.
void clear_listed_flag(qb_node *doc, guint32 flag)
{
  walk_subtree(doc, kUnlimitedDepth, [flag](qb_node *node, int) {
    node->flags &= ~flag;
    return true;
  });
}

// What the search for the next holder of an id does at a node: `leaving(node)` says
// whether the node gave the id up (then it is passed over) and whether its subtree
// leaves the tree with it (then the walk skips the subtree too).
enum class Leaves { no, element_only, subtree };

// Gives each id of `orphans` to the first element in tree order below `doc` that
// carries it, passing over the nodes that leave.
template <class Leaving>
void adopt_next_holders(qb_node *doc, std::unordered_set<std::string> &orphans, Leaving &&leaving)
{
  if (orphans.empty())
    return;
  auto &dups = duplicate_ids()[doc->id_index];
  walk_subtree(doc, kUnlimitedDepth, [&](qb_node *node, int) {
    if (orphans.empty())
      return WalkStep::stop;
    switch (leaving(node)) {
    case Leaves::subtree:
      return WalkStep::skip;
    case Leaves::element_only:
      return WalkStep::descend;
    case Leaves::no:
      break;
    }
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

struct IdAndClass {
  const char *id = nullptr, *cls = nullptr;
};

// The values qb_element_get_attr gives for "id" and "class", in one scan.
IdAndClass id_and_class(const qb_node *element)
{
  IdAndClass found;
  for (const qb_attr *a = element->attrs; a && !(found.id && found.cls); a = a->next) {
    if (!found.id && attr_name_matches_lower(a->name, "id"))
      found.id = a->value;
    else if (!found.cls && attr_name_matches_lower(a->name, "class"))
      found.cls = a->value;
  }
  return found;
}

// An empty id table for a build (made on first use).
void empty_id_index(qb_node *doc)
{
  if (doc->id_index) {
    g_hash_table_remove_all(doc->id_index);
    forget_id_index_extras(doc->id_index);
  } else {
    doc->id_index = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  }
}

void empty_list_table(GHashTable **table)
{
  if (*table)
    g_hash_table_remove_all(*table);
  else
    *table = new_element_list_table();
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
  empty_id_index(doc);
  qb_doc_id_index_subtree_added(doc, doc);
}

void qb_doc_class_index_build(qb_node *doc)
{
  if (!doc)
    return;
  empty_list_table(&doc->class_index);
  clear_listed_flag(doc, QB_NODE_IN_CLASS_INDEX);
  qb_doc_class_index_subtree_added(doc, doc);
}

void qb_doc_tag_index_build(qb_node *doc)
{
  if (!doc)
    return;
  empty_list_table(&doc->tag_index);
  clear_listed_flag(doc, QB_NODE_IN_TAG_INDEX);
  qb_doc_tag_index_subtree_added(doc, doc);
}

void qb_doc_indexes_build(qb_node *doc)
{
  if (!doc)
    return;
  empty_id_index(doc);
  empty_list_table(&doc->class_index);
  empty_list_table(&doc->tag_index);
  // One walk over every node: the listed flags are cleared everywhere, and the
  // elements outside template contents are registered in tree order.
  constexpr auto listed = static_cast<guint32>(QB_NODE_IN_CLASS_INDEX | QB_NODE_IN_TAG_INDEX);
  int templates_open = 0;
  auto opens_template = [](const qb_node *node) { return node->kind == QB_NODE_ELEMENT && is_template(node); };
  walk_subtree(
      doc, kUnlimitedDepth,
      [&](qb_node *node, int) {
        node->flags &= ~listed;
        if (node->kind == QB_NODE_ELEMENT && templates_open == 0) {
          IdAndClass found = id_and_class(node);
          register_id(doc, found.id, node);
          register_classes(doc->class_index, found.cls, node);
          register_tag(doc->tag_index, node);
        }
        templates_open += opens_template(node);
        return true;
      },
      [&](qb_node *node, int) { templates_open -= opens_template(node); });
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
  adopt_next_holders(doc, orphans,
                     [element](const qb_node *node) { return node == element ? Leaves::element_only : Leaves::no; });
}

void qb_doc_class_index_register(qb_node *doc, const char *value, qb_node *element)
{
  if (doc && doc->class_index && element)
    register_classes(doc->class_index, value, element);
}

void qb_doc_class_index_unregister(qb_node *doc, const char *value, qb_node *element)
{
  if (doc && doc->class_index && element)
    unregister_classes(doc->class_index, value, element);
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
  for_each_indexed_element(root,
                           [&](qb_node *el) { register_classes(doc->class_index, qb_element_get_attr(el, "class"), el); });
}

void qb_doc_tag_index_subtree_added(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->tag_index || !root)
    return;
  for_each_indexed_element(root, [&](qb_node *el) { register_tag(doc->tag_index, el); });
}

void qb_doc_id_index_subtree_removed(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->id_index || !root)
    return;
  std::unordered_set<std::string> orphans;
  for_each_indexed_element(root, [&](qb_node *el) { unregister_id(doc, qb_element_get_attr(el, "id"), el, orphans); });
  adopt_next_holders(doc, orphans,
                     [root](const qb_node *node) { return node == root ? Leaves::subtree : Leaves::no; });
}

void qb_doc_class_index_subtree_removed(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->class_index || !root)
    return;
  for_each_indexed_element(
      root, [&](qb_node *el) { unregister_classes(doc->class_index, qb_element_get_attr(el, "class"), el); });
}

void qb_doc_tag_index_subtree_removed(qb_node *doc, qb_node *root)
{
  if (!doc || !doc->tag_index || !root)
    return;
  for_each_indexed_element(root, [&](qb_node *el) { unregister_tag(doc->tag_index, el); });
}

void qb_doc_indexes_subtrees_removed(qb_node *doc, qb_node *const *roots, gsize count)
{
  if (!doc || !roots || count == 0)
    return;
  if (doc->id_index) {
    std::unordered_set<std::string> orphans;
    for (gsize i = 0; i < count; ++i)
      for_each_indexed_element(roots[i], [&](qb_node *el) {
        unregister_id(doc, qb_element_get_attr(el, "id"), el, orphans);
      });
    // The next holders are searched outside every leaving subtree.
    std::unordered_set<const qb_node *> leaving(roots, roots + count);
    adopt_next_holders(doc, orphans,
                       [&](const qb_node *node) { return leaving.count(node) ? Leaves::subtree : Leaves::no; });
  }
  for (gsize i = 0; i < count; ++i) {
    qb_doc_class_index_subtree_removed(doc, roots[i]);
    qb_doc_tag_index_subtree_removed(doc, roots[i]);
  }
}

gboolean qb_doc_id_is_shared(qb_node *doc, const char *id)
{
  if (!doc || !doc->id_index || !id)
    return FALSE;
  auto found = duplicate_ids().find(doc->id_index);
  return found != duplicate_ids().end() && found->second.count(id) ? TRUE : FALSE;
}

GPtrArray *qb_doc_class_index_lookup(qb_node *doc, const char *token)
{
  if (!doc || !doc->class_index || !token || !*token)
    return nullptr;
  auto *list = static_cast<GPtrArray *>(g_hash_table_lookup(doc->class_index, token));
  if (list)
    settle(list);
  return list;
}

GPtrArray *qb_doc_tag_index_lookup(qb_node *doc, const char *name)
{
  if (!doc || !doc->tag_index || !name || !*name)
    return nullptr;
  GPtrArray *list = nullptr;
  with_tag_key(name,
               [&](const char *key) { list = static_cast<GPtrArray *>(g_hash_table_lookup(doc->tag_index, key)); });
  if (list)
    settle(list);
  return list;
}

qb_node *qb_node_find_by_id(qb_node *node, const char *id)
{
  if (!node || !id || !*id)
    return nullptr;
  if (node->id_index)
    return static_cast<qb_node *>(g_hash_table_lookup(node->id_index, id));
  qb_node *found = nullptr;
  walk_subtree(node, kUnlimitedDepth, [&](qb_node *n, int) {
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
  walk_subtree(node, kUnlimitedDepth, [&](qb_node *n, int) {
    if (!qb_node_is_element_named(n, name))
      return WalkStep::descend;
    found = n;
    return WalkStep::stop;
  });
  return found;
}

} // extern "C"
