// The property names of the event code, atomized and pinned once, and the small
// property helpers every event path uses.
#include "events.h"

#include <array>

namespace qb::js {

namespace {

constexpr std::array<const char *, static_cast<size_t>(Key::count)> kNames = {
    "type",
    "target",
    "currentTarget",
    "eventPhase",
    "bubbles",
    "cancelable",
    "composed",
    "defaultPrevented",
    "_propagation_stopped",
    "_immediate_stopped",
    "isTrusted",
    "timeStamp",
    "detail",
    "handleEvent",
    "aborted",
    "capture",
    "once",
    "passive",
    "signal",
    "preventDefault",
    "stopPropagation",
    "stopImmediatePropagation",
    "composedPath",
    "_dispatching",
};

// NB: pinned atoms are never collected or moved, so plain static ids are safe roots.
std::array<jsid, kNames.size()> g_keys;
bool g_keys_ready = false;

} // namespace

bool init_keys(JSContext *cx)
{
  if (g_keys_ready)
    return true;
  for (size_t i = 0; i < kNames.size(); i++) {
    JSString *atom = JS_AtomizeAndPinString(cx, kNames[i]);
    if (!atom)
      return false;
    g_keys[i] = JS::PropertyKey::fromPinnedString(atom);
  }
  g_keys_ready = true;
  return true;
}

JS::HandleId key(Key which)
{
  return JS::HandleId::fromMarkedLocation(&g_keys[static_cast<size_t>(which)]);
}

bool define_key(JSContext *cx, JS::HandleObject object, Key which, JS::HandleValue value)
{
  return JS_DefinePropertyById(cx, object, key(which), value, JSPROP_ENUMERATE);
}

bool define_key(JSContext *cx, JS::HandleObject object, Key which, bool value)
{
  return define_key(cx, object, which, value ? JS::TrueHandleValue : JS::FalseHandleValue);
}

bool flag(JSContext *cx, JS::HandleObject object, Key which)
{
  JS::RootedValue value(cx);
  if (!JS_GetPropertyById(cx, object, key(which), &value)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return JS::ToBoolean(value);
}

} // namespace qb::js
