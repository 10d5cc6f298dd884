// NodeLists and document order. A NodeList is a real array of node wrappers whose
// prototype (one per page) adds item(), namedItem() and forEach() to Array.prototype,
// so indexing, iteration and every array method work on it.
#include "dom/nodes/natives.h"
#include "queries.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace qb::js {

namespace {

// The first entry whose `id`, or else whose `name`, equals the key.
bool list_named_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  Utf8Text key;
  // NB: the empty key names nothing (else every element without an id would match).
  if (!args.thisv().isObject() || !arg_utf8(cx, args, 0, &key) || key.empty())
    return unless_thrown(cx);
  JS::RootedObject list(cx, &args.thisv().toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, list, &length))
    return false;
  JS::RootedValue entry(cx), field(cx);
  for (uint32_t i = 0; i < length; i++) {
    if (!JS_GetElement(cx, list, i, &entry))
      return false;
    if (!entry.isObject())
      continue;
    JS::RootedObject object(cx, &entry.toObject());
    for (const char *property : {"id", "name"}) {
      Utf8Text text;
      if (!JS_GetProperty(cx, object, property, &field))
        return false;
      if (!field.isNullOrUndefined() && !text.convert(cx, field))
        return false;
      if (!field.isNullOrUndefined() && text.view() == key.view()) {
        args.rval().set(entry);
        return true;
      }
    }
  }
  return true;
}

// forEach(callback, thisArg): the first exception ends the walk and reaches the caller.
bool list_for_each(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (!args.thisv().isObject() || !args.get(0).isObject() || !JS::IsCallable(&args[0].toObject()))
    return true;
  JS::RootedObject list(cx, &args.thisv().toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, list, &length))
    return false;
  JS::RootedValue callback(cx, args[0]);
  JS::RootedValue receiver(cx, args.get(1));
  JS::RootedValueArray<3> arguments(cx);
  JS::RootedValue ignored(cx);
  for (uint32_t i = 0; i < length; i++) {
    if (!JS_GetElement(cx, list, i, arguments[0]))
      return false;
    arguments[1].setInt32(static_cast<int32_t>(i));
    arguments[2].setObject(*list);
    if (!JS::Call(cx, receiver, callback, arguments, &ignored))
      return false;
  }
  return true;
}

const JSFunctionSpec kListMethods[] = {
    JS_FN("item", list_item, 1, 0),
    JS_FN("namedItem", list_named_item, 1, 0),
    JS_FN("forEach", list_for_each, 1, 0),
    JS_FS_END,
};

JSObject *node_list_proto(JSContext *cx, qb_js *page)
{
  if (JSObject *proto = page->node_list_proto.get())
    return proto;
  JS::RootedObject array_proto(cx, JS::GetRealmArrayPrototype(cx));
  JS::RootedObject proto(cx, array_proto ? JS_NewObjectWithGivenProto(cx, nullptr, array_proto) : nullptr);
  if (!proto || !JS_DefineFunctions(cx, proto, kListMethods))
    return nullptr;
  page->node_list_proto = proto;
  return proto;
}

int depth_of(const qb_node *node)
{
  int depth = 0;
  for (; node->parent; node = node->parent)
    depth++;
  return depth;
}

// Fewer than this many candidates are ordered by comparing them; more are numbered by one
// walk of the root's subtree.
constexpr size_t kCompareSortLimit = 64;

} // namespace

// item(index) of NodeLists and attribute lists: the entry at the index, null for a
// negative index or none.
bool list_item(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  int32_t index = 0;
  if (!args.thisv().isObject() || args.length() == 0)
    return true;
  if (!JS::ToInt32(cx, args[0], &index)) {
    JS_ClearPendingException(cx);
    return true;
  }
  if (index < 0)
    return true;
  JS::RootedObject list(cx, &args.thisv().toObject());
  JS::RootedValue entry(cx);
  if (!JS_GetElement(cx, list, static_cast<uint32_t>(index), &entry))
    return false;
  if (!entry.isUndefined())
    args.rval().set(entry);
  return true;
}

JSObject *new_node_list(JSContext *cx, qb_js *page, const std::vector<qb_node *> &nodes)
{
  JS::RootedObject array(cx, JS::NewArrayObject(cx, nodes.size()));
  if (!array)
    return nullptr;
  JS::RootedValue item(cx);
  for (size_t i = 0; i < nodes.size(); i++)
    if (!wrap_node(cx, page, nodes[i], &item) || !JS_SetElement(cx, array, static_cast<uint32_t>(i), item))
      return nullptr;
  if (page) {
    JS::RootedObject proto(cx, node_list_proto(cx, page));
    if (!proto || !JS_SetPrototype(cx, array, proto))
      return nullptr;
  }
  return array;
}

bool return_node_list(JSContext *cx, const JS::CallArgs &args, const std::vector<qb_node *> &nodes)
{
  if (!unless_thrown(cx))
    return false;
  JSObject *list = new_node_list(cx, current_page(cx), nodes);
  if (!list)
    return false;
  args.rval().setObject(*list);
  return true;
}

bool precedes(const qb_node *a, const qb_node *b)
{
  if (a == b)
    return false;
  // The common neighbours first, without the walks to the root that cost a deep tree
  // dearly.
  if (b->parent == a || a->next_sibling == b)
    return true;
  if (a->parent == b || b->next_sibling == a)
    return false;
  int depth_a = depth_of(a);
  int depth_b = depth_of(b);
  for (; depth_a > depth_b; depth_a--) {
    a = a->parent;
    if (a == b)
      return false; // b is an ancestor of a
  }
  for (; depth_b > depth_a; depth_b--) {
    b = b->parent;
    if (b == a)
      return true; // a is an ancestor of b
  }
  while (a->parent != b->parent) {
    a = a->parent;
    b = b->parent;
  }
  // Siblings: walk from both ends at once so that the cost is the distance between them.
  for (const qb_node *forward = a, *backward = a; forward || backward;) {
    if (forward && (forward = forward->next_sibling) == b)
      return true;
    if (backward && (backward = backward->prev_sibling) == b)
      return false;
  }
  return false;
}

void sort_document_order(const qb_node *root, std::vector<qb_node *> &nodes)
{
  bool sorted = true;
  for (size_t i = 1; i < nodes.size() && sorted; i++)
    sorted = precedes(nodes[i - 1], nodes[i]);
  if (sorted)
    return;
  if (nodes.size() < kCompareSortLimit) {
    std::sort(nodes.begin(), nodes.end(), precedes);
    return;
  }
  std::unordered_set<const qb_node *> wanted(nodes.begin(), nodes.end());
  std::unordered_map<const qb_node *, size_t> position;
  walk_subtree(const_cast<qb_node *>(root), kUnlimitedDepth, [&](qb_node *node, int) {
    if (wanted.count(node))
      position.emplace(node, position.size());
    return position.size() < wanted.size() ? WalkStep::descend : WalkStep::stop;
  });
  std::sort(nodes.begin(), nodes.end(),
            [&](const qb_node *x, const qb_node *y) { return position[x] < position[y]; });
}

namespace {

// Whether `ancestor` holds `node`, looking at most `budget` steps up (which it spends);
// false also when the budget runs out.
bool is_descendant_within(const qb_node *ancestor, const qb_node *node, size_t &budget)
{
  for (node = node->parent; node && budget; node = node->parent, budget--)
    if (node == ancestor)
      return true;
  return false;
}

// The members of `list` in the subtree of `root`, in document order, by one walk of it.
std::vector<qb_node *> members_by_walk(const GPtrArray *list, const qb_node *root, bool include_root)
{
  std::unordered_set<const qb_node *> wanted;
  for (guint i = 0; i < list->len; i++)
    wanted.insert(static_cast<const qb_node *>(list->pdata[i]));
  std::vector<qb_node *> members;
  walk_subtree(const_cast<qb_node *>(root), kUnlimitedDepth, [&](qb_node *node, int) {
    if ((node != root || include_root) && wanted.count(node))
      members.push_back(node);
    return true;
  });
  return members;
}

} // namespace

std::vector<qb_node *> index_members_below(const GPtrArray *list, const qb_node *root, bool include_root)
{
  std::vector<qb_node *> members;
  if (!list)
    return members;
  bool whole_document = !root->parent && root->kind == QB_NODE_DOCUMENT;
  // Each member is found by its ancestors while that stays cheap; in a deep tree the
  // ancestor chains are long, and one walk of the subtree finds all members instead.
  size_t budget = 64 * static_cast<size_t>(list->len) + 4096;
  for (guint i = 0; i < list->len; i++) {
    auto *element = static_cast<qb_node *>(list->pdata[i]);
    if (element == root ? include_root : whole_document || is_descendant_within(root, element, budget))
      members.push_back(element);
    if (!budget)
      return members_by_walk(list, root, include_root);
  }
  sort_document_order(root, members);
  return members;
}

bool is_descendant(const qb_node *ancestor, const qb_node *node)
{
  for (node = node->parent; node; node = node->parent)
    if (node == ancestor)
      return true;
  return false;
}

} // namespace qb::js
