// Queueing mutation records for the page's MutationObservers, and their delivery: one
// script job per batch calls each observer with the records it collected.
#include "mutation_observer_internal.h"
#include "dom/nodes/node_wrap.h"

namespace qb::js {

namespace {

const char *type_name(MutationType type)
{
  switch (type) {
  case MutationType::child_list:
    return "childList";
  case MutationType::attributes:
    return "attributes";
  case MutationType::character_data:
    return "characterData";
  }
  return "";
}

bool inclusive_ancestor(const qb_node *ancestor, const qb_node *node)
{
  for (; node; node = node->parent)
    if (node == ancestor)
      return true;
  return false;
}

bool filter_accepts(const MutationRegistration &registration, const char *attribute)
{
  if (!registration.has_filter)
    return true;
  for (const std::string &name : registration.filter)
    if (attribute && g_ascii_strcasecmp(name.c_str(), attribute) == 0)
      return true;
  return false;
}

// The first registration of the observer that takes the change, or NULL.
const MutationRegistration *accepting_registration(qb_js *page, const MutationObserverRecord &observer,
                                                   MutationType type, const qb_node *target,
                                                   const char *attribute)
{
  for (const auto &registration : observer.registrations) {
    const qb_node *watched = node_of_object(page, registration->target.get());
    if (!watched || (watched != target && !(registration->subtree && inclusive_ancestor(watched, target))))
      continue;
    bool accepted = false;
    switch (type) {
    case MutationType::child_list:
      accepted = registration->child_list;
      break;
    case MutationType::attributes:
      accepted = registration->attributes && filter_accepts(*registration, attribute);
      break;
    case MutationType::character_data:
      accepted = registration->character_data;
      break;
    }
    if (accepted)
      return registration.get();
  }
  return nullptr;
}

void set_node_value(JSContext *cx, qb_js *page, qb_node *node, JS::Heap<JS::Value> &slot)
{
  JS::RootedValue value(cx);
  if (!wrap_node(cx, page, node, &value)) {
    JS_ClearPendingException(cx);
    value.setNull();
  }
  slot = value;
}

bool deliver_job(JSContext *cx, unsigned argc, JS::Value *vp);

void schedule_delivery(JSContext *cx, qb_js *page)
{
  if (page->mutation_delivery_queued)
    return;
  JSFunction *job = JS_NewFunction(cx, deliver_job, 0, 0, "deliverMutationRecords");
  if (!job) {
    JS_ClearPendingException(cx);
    return;
  }
  page->mutation_delivery_queued = true;
  page->jobs.emplace_back(JS_GetFunctionObject(job));
}

void report_callback_error(qb_js *page, JSContext *cx)
{
  ExceptionText error = take_exception(cx);
  if (error.present)
    console_line(page, "JS error in MutationObserver: " + (error.readable ? error.message : std::string()));
}

void deliver_to(JSContext *cx, qb_js *page, MutationObserverRecord *observer)
{
  JS::RootedObject self(cx, observer->object);
  JS::RootedValue callback(cx, observer->callback);
  JS::RootedObject records(cx, take_records(cx, observer));
  if (!records || !self) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedValueArray<2> arguments(cx);
  arguments[0].setObject(*records);
  arguments[1].setObject(*self);
  JS::RootedValue ignored(cx);
  JS::RootedValue receiver(cx, JS::ObjectValue(*self));
  if (!JS::Call(cx, receiver, callback, arguments, &ignored))
    report_callback_error(page, cx);
}

// The delivery job: observers in list order (observers made meanwhile included), each
// with its records in the order they were queued.
bool deliver_job(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  page->mutation_delivery_queued = false;
  for (size_t i = 0; i < page->mutation_observers.size() && !page->halted; i++) {
    // Past the budget the observers left keep their records for a later delivery: a
    // callback started now would only be stopped again.
    if (page->soft_deadline && page->soft_deadline < g_get_monotonic_time()) {
      console_line(page, stop_reason(page));
      break;
    }
    MutationObserverRecord *observer = page->mutation_observers[i];
    if (observer && !observer->disconnected && !observer->pending.empty())
      deliver_to(cx, page, observer);
  }
  return true;
}

JSObject *record_object(JSContext *cx, const PendingMutation &record)
{
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  if (!object)
    return nullptr;
  JS::RootedValue value(cx);
  auto define = [&](const char *name) { return JS_DefineProperty(cx, object, name, value, JSPROP_ENUMERATE); };
  auto node_array = [&](const JS::Heap<JS::Value> &node) -> bool {
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
      return false;
    JS::RootedValue item(cx, node);
    if (!item.isNull() && !JS_SetElement(cx, array, 0, item))
      return false;
    value.setObject(*array);
    return true;
  };
  auto optional_text = [&](bool present, const std::string &text) {
    if (!present) {
      value.setNull();
      return true;
    }
    return set_string(cx, &value, text);
  };
  if (!set_string(cx, &value, type_name(record.type)) || !define("type"))
    return nullptr;
  value = record.target;
  if (!define("target") || !node_array(record.added) || !define("addedNodes") || !node_array(record.removed) ||
      !define("removedNodes"))
    return nullptr;
  value = record.previous;
  if (!define("previousSibling"))
    return nullptr;
  value = record.next;
  if (!define("nextSibling") || !optional_text(record.has_attribute, record.attribute) || !define("attributeName"))
    return nullptr;
  value.setNull();
  if (!define("attributeNamespace") || !optional_text(record.has_old_value, record.old_value) || !define("oldValue"))
    return nullptr;
  return object;
}

} // namespace

JSObject *take_records(JSContext *cx, MutationObserverRecord *observer)
{
  // The records stay in the observer (traced) until the array holds them all.
  JS::RootedObject array(cx, JS::NewArrayObject(cx, observer->pending.size()));
  if (!array)
    return nullptr;
  JS::RootedValue item(cx);
  size_t count = observer->pending.size();
  for (size_t i = 0; i < count; i++) {
    JSObject *record = record_object(cx, *observer->pending[i]);
    if (!record)
      return nullptr;
    item.setObject(*record);
    if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), item))
      return nullptr;
  }
  observer->pending.erase(observer->pending.begin(), observer->pending.begin() + static_cast<ptrdiff_t>(count));
  return array;
}

void queue_mutation(qb_js *page, MutationType type, qb_node *target, qb_node *added, qb_node *removed,
                    qb_node *previous, qb_node *next, const char *attribute, const char *old_value)
{
  if (!observes_mutations(page) || !target)
    return;
  if (type == MutationType::child_list && !added && !removed)
    return;
  JSContext *cx = context_if_started();
  if (!cx)
    return;
  JSAutoRealm realm(cx, page->global.get());
  bool queued = false;
  // NB: index loop: wrapping nodes may collect garbage, and a finalized observer only
  // empties its slot.
  for (size_t i = 0; i < page->mutation_observers.size(); i++) {
    MutationObserverRecord *observer = page->mutation_observers[i];
    if (!observer || observer->disconnected)
      continue;
    const MutationRegistration *registration = accepting_registration(page, *observer, type, target, attribute);
    if (!registration)
      continue;
    bool keep_old = type == MutationType::attributes       ? registration->attribute_old_value
                    : type == MutationType::character_data ? registration->character_data_old_value
                                                           : false;
    auto record = std::make_unique<PendingMutation>();
    record->type = type;
    record->has_attribute = attribute != nullptr;
    record->attribute = attribute ? attribute : "";
    record->has_old_value = keep_old && old_value;
    record->old_value = record->has_old_value ? old_value : "";
    PendingMutation *entry = record.get();
    observer->pending.push_back(std::move(record));
    set_node_value(cx, page, target, entry->target);
    set_node_value(cx, page, added, entry->added);
    set_node_value(cx, page, removed, entry->removed);
    set_node_value(cx, page, previous, entry->previous);
    set_node_value(cx, page, next, entry->next);
    queued = true;
  }
  if (queued)
    schedule_delivery(cx, page);
}

} // namespace qb::js
