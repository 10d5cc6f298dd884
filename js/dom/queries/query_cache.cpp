// The page's query cache: sixteen slots of collections, each valid for the DOM generation
// it was stored at. Any change that can alter a query's result advances the generation,
// so a slot of an older generation is never returned; it is reused in turn. Every caller
// of a slot gets the same list, so it is frozen when stored: no caller can change the
// answer of the next.
#include "dom/nodes/dom_state.h"

namespace qb::js {

bool query_cache_find(qb_js *page, const qb_node *root, char kind, std::string_view name,
                      JS::MutableHandleValue out)
{
  if (!page)
    return false;
  for (QueryCacheSlot &slot : page->query_cache) {
    if (slot.in_use && slot.generation == page->dom_generation && slot.root == root && slot.kind == kind &&
        slot.name == name && slot.value.get().isObject()) {
      out.set(slot.value);
      return true;
    }
  }
  return false;
}

void query_cache_store(qb_js *page, const qb_node *root, char kind, std::string_view name, JS::HandleValue value)
{
  if (!page || !value.isObject())
    return;
  JSContext *cx = context();
  JS::RootedObject list(cx, &value.toObject());
  if (!JS_FreezeObject(cx, list)) {
    JS_ClearPendingException(cx);
    return;
  }
  QueryCacheSlot *slot = nullptr;
  for (QueryCacheSlot &candidate : page->query_cache)
    if (candidate.in_use && candidate.root == root && candidate.kind == kind && candidate.name == name)
      slot = &candidate;
  if (!slot) {
    slot = &page->query_cache[page->query_cache_next];
    page->query_cache_next = (page->query_cache_next + 1) % kQueryCacheSlots;
    slot->root = root;
    slot->kind = kind;
    slot->name.assign(name);
    slot->in_use = true;
  }
  slot->generation = page->dom_generation;
  slot->value = value;
}

void query_cache_clear(qb_js *page)
{
  for (QueryCacheSlot &slot : page->query_cache) {
    slot.in_use = false;
    slot.root = nullptr;
    slot.name.clear();
    slot.value = JS::UndefinedValue();
  }
  page->query_cache_next = 0;
}

} // namespace qb::js
