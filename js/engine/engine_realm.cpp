// One realm per page: a global object in a compartment and zone of its own, so that
// pages never see each other's objects, with the page host kept in the global.
#include "engine.h"

namespace qb::js {

namespace {

// The first application slot of the global holds the page host.
constexpr uint32_t kPageSlot = 0;

const JSClass kGlobalClass = {"Window", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

JSObject *new_global(JSContext *cx, qb_js *page, JS::RealmOptions &options)
{
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global)
    return nullptr;
  JS::SetReservedSlot(global, kPageSlot, JS::PrivateValue(page));
  JSAutoRealm realm(cx, global);
  if (!JS::InitRealmStandardClasses(cx))
    return nullptr;
  return global;
}

} // namespace

JSObject *new_page_global(JSContext *cx, qb_js *page)
{
  JS::RealmOptions options;
  options.creationOptions().setNewCompartmentAndZone();
  return new_global(cx, page, options);
}

JSObject *new_frame_global(JSContext *cx, qb_js *page, JS::HandleObject page_global)
{
  JS::RealmOptions options;
  options.creationOptions().setExistingCompartment(page_global);
  return new_global(cx, page, options);
}

qb_js *page_of_global(JSObject *global)
{
  if (!global || JS::GetClass(global) != &kGlobalClass)
    return nullptr;
  return JS::GetMaybePtrFromReservedSlot<qb_js>(global, kPageSlot);
}

void forget_page_global(JSObject *global)
{
  if (global && JS::GetClass(global) == &kGlobalClass)
    JS::SetReservedSlot(global, kPageSlot, JS::UndefinedValue());
}

qb_js *current_page(JSContext *cx)
{
  return page_of_global(JS::CurrentGlobalOrNull(cx));
}

} // namespace qb::js
