// The MutationObserver class: construction, observe() with its option rules,
// disconnect() and takeRecords(). An observer that watches something is kept alive by
// its page, so its callback runs even when script dropped every reference to it.
#include "mutation_observer_internal.h"
#include "dom/nodes/natives.h"

#include <algorithm>

namespace qb::js {

namespace {

constexpr uint32_t kRecordSlot = 0;

MutationObserverRecord *record_of(JSObject *object);

void trace_observer(JSTracer *trc, JSObject *object)
{
  if (MutationObserverRecord *observer = record_of(object))
    observer->trace(trc);
}

void finalize_observer(JS::GCContext *, JSObject *object)
{
  MutationObserverRecord *observer = record_of(object);
  if (!observer)
    return;
  if (qb_js *page = observer->page)
    std::replace(page->mutation_observers.begin(), page->mutation_observers.end(), observer,
                 static_cast<MutationObserverRecord *>(nullptr));
  delete observer;
}

const JSClassOps kObserverOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 finalize_observer, nullptr, nullptr, trace_observer};

const JSClass kObserverClass = {"MutationObserver", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                &kObserverOps, nullptr, nullptr, nullptr};

MutationObserverRecord *record_of(JSObject *object)
{
  if (!object || JS::GetClass(object) != &kObserverClass)
    return nullptr;
  return JS::GetMaybePtrFromReservedSlot<MutationObserverRecord>(object, kRecordSlot);
}

MutationObserverRecord *this_observer(const JS::CallArgs &args)
{
  return args.thisv().isObject() ? record_of(&args.thisv().toObject()) : nullptr;
}

// An option: absent when undefined, else its truth value.
bool read_option(JSContext *cx, JS::HandleObject options, const char *name, bool *present, bool *value)
{
  JS::RootedValue option(cx);
  if (!JS_GetProperty(cx, options, name, &option))
    return false;
  *present = !option.isUndefined();
  *value = *present && JS::ToBoolean(option);
  return true;
}

bool read_filter(JSContext *cx, JS::HandleObject options, MutationRegistration *registration, bool *present)
{
  JS::RootedValue filter(cx);
  if (!JS_GetProperty(cx, options, "attributeFilter", &filter))
    return false;
  *present = filter.isObject();
  if (!*present)
    return true;
  JS::RootedObject list(cx, &filter.toObject());
  JS::RootedValue length_value(cx);
  int32_t length = 0;
  if (!JS_GetProperty(cx, list, "length", &length_value) || !JS::ToInt32(cx, length_value, &length))
    return false;
  registration->has_filter = true;
  JS::RootedValue item(cx);
  for (int32_t i = 0; i < length; i++) {
    Utf8Text name;
    if (!JS_GetElement(cx, list, static_cast<uint32_t>(i), &item))
      return false;
    if (!name.convert(cx, item))
      return false;
    registration->filter.emplace_back(name.view());
  }
  return true;
}

bool read_options(JSContext *cx, JS::HandleValue value, MutationRegistration *registration)
{
  registration->child_list = true;
  if (!value.isObject())
    return true;
  JS::RootedObject options(cx, &value.toObject());
  bool present = false, attributes_given = false, character_data_given = false, filter_given = false;
  bool old_value = false;
  if (!read_option(cx, options, "subtree", &present, &registration->subtree) ||
      !read_option(cx, options, "childList", &present, &registration->child_list) ||
      !read_option(cx, options, "attributes", &attributes_given, &registration->attributes) ||
      !read_option(cx, options, "characterData", &character_data_given, &registration->character_data) ||
      !read_option(cx, options, "attributeOldValue", &present, &old_value))
    return false;
  if (old_value) {
    registration->attribute_old_value = true;
    registration->attributes |= !attributes_given;
  }
  if (!read_option(cx, options, "characterDataOldValue", &present, &old_value))
    return false;
  if (old_value) {
    registration->character_data_old_value = true;
    registration->character_data |= !character_data_given;
  }
  if (!read_filter(cx, options, registration, &filter_given))
    return false;
  if (filter_given && !attributes_given && !registration->attribute_old_value)
    registration->attributes = true;
  if (!registration->child_list && !registration->attributes && !registration->character_data)
    return throw_error(cx, JSEXN_TYPEERR,
                       "MutationObserver.observe: at least one of childList, attributes, characterData required");
  if ((registration->attribute_old_value || registration->has_filter) && !registration->attributes)
    return throw_error(cx, JSEXN_TYPEERR,
                       "MutationObserver.observe: attributeOldValue/attributeFilter require attributes:true");
  if (registration->character_data_old_value && !registration->character_data)
    return throw_error(cx, JSEXN_TYPEERR,
                       "MutationObserver.observe: characterDataOldValue requires characterData:true");
  return true;
}

bool observe(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  MutationObserverRecord *observer = this_observer(args);
  qb_js *page = current_page(cx);
  if (!observer || !page || observer->page != page || !node_of_value(page, args.get(0)))
    return true;
  auto registration = std::make_unique<MutationRegistration>();
  if (!read_options(cx, args.get(1), registration.get()))
    return false;
  JSObject *target = &args[0].toObject();
  registration->target = target;
  std::erase_if(observer->registrations, [target](const auto &r) { return r->target.get() == target; });
  observer->registrations.push_back(std::move(registration));
  observer->disconnected = false;
  observer->observing = true;
  return true;
}

bool disconnect(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (MutationObserverRecord *observer = this_observer(args))
    observer->disconnect();
  return true;
}

bool take_records_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  MutationObserverRecord *observer = this_observer(args);
  JSObject *records = observer ? take_records(cx, observer) : JS::NewArrayObject(cx, 0);
  if (!records)
    return false;
  args.rval().setObject(*records);
  return true;
}

const JSFunctionSpec kObserverMethods[] = {
    JS_FN("observe", observe, 2, 0),
    JS_FN("disconnect", disconnect, 0, 0),
    JS_FN("takeRecords", take_records_native, 0, 0),
    JS_FS_END,
};

// new MutationObserver(callback), also callable without `new`.
bool construct(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject proto(cx);
  JS::RootedObject constructor(cx, args.isConstructing() ? &args.newTarget().toObject() : &args.callee());
  JS::RootedValue proto_value(cx);
  if (!JS_GetProperty(cx, constructor, "prototype", &proto_value))
    return false;
  if (proto_value.isObject())
    proto = &proto_value.toObject();
  JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, &kObserverClass, proto));
  if (!object)
    return false;
  auto *observer = new MutationObserverRecord;
  observer->object = object;
  if (args.get(0).isObject() && JS::IsCallable(&args[0].toObject()))
    observer->callback = args[0];
  JS::SetReservedSlot(object, kRecordSlot, JS::PrivateValue(observer));
  if (!proto && !JS_DefineFunctions(cx, object, kObserverMethods))
    return false;
  if (qb_js *page = current_page(cx)) {
    observer->page = page;
    std::erase(page->mutation_observers, nullptr);
    page->mutation_observers.push_back(observer);
  }
  args.rval().setObject(*object);
  return true;
}

} // namespace

void MutationObserverRecord::trace(JSTracer *trc)
{
  // The object's own edge, so that it follows the object when the collector moves it.
  JS::TraceEdge(trc, &object, "mutation observer");
  JS::TraceEdge(trc, &callback, "mutation observer callback");
  for (auto &registration : registrations)
    JS::TraceEdge(trc, &registration->target, "observed node");
  for (auto &record : pending) {
    JS::TraceEdge(trc, &record->target, "mutation target");
    JS::TraceEdge(trc, &record->added, "added node");
    JS::TraceEdge(trc, &record->removed, "removed node");
    JS::TraceEdge(trc, &record->previous, "previous sibling");
    JS::TraceEdge(trc, &record->next, "next sibling");
  }
}

void MutationObserverRecord::disconnect()
{
  disconnected = true;
  observing = false;
  registrations.clear();
  pending.clear();
}

bool install_mutation_observer(JSContext *cx, JS::HandleObject global)
{
  JSFunction *function = JS_NewFunction(cx, construct, 1, JSFUN_CONSTRUCTOR, "MutationObserver");
  if (!function)
    return false;
  JS::RootedObject constructor(cx, JS_GetFunctionObject(function));
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  return proto && JS_DefineFunctions(cx, proto, kObserverMethods) &&
         JS_DefineProperty(cx, constructor, "prototype", proto, JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, proto, "constructor", constructor, 0) &&
         JS_DefineProperty(cx, global, "MutationObserver", constructor, 0);
}

void trace_mutation_observers(qb_js *page, JSTracer *trc)
{
  for (MutationObserverRecord *observer : page->mutation_observers)
    if (observer && observer->observing)
      JS::TraceEdge(trc, &observer->object, "observing mutation observer");
}

void disconnect_mutation_observers(qb_js *page)
{
  for (MutationObserverRecord *observer : page->mutation_observers)
    if (observer)
      observer->disconnect();
  page->mutation_delivery_queued = false;
}

void forget_mutation_observers(qb_js *page)
{
  for (MutationObserverRecord *observer : page->mutation_observers) {
    if (observer) {
      observer->disconnect();
      observer->page = nullptr;
    }
  }
  page->mutation_observers.clear();
}

} // namespace qb::js
