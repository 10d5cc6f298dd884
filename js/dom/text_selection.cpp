// The script-visible selection of text controls: select(), setSelectionRange(),
// setRangeText() and the selectionStart, selectionEnd and selectionDirection getters.
// The selection is kept on the control's script object; every offset counts UTF-16
// code units of the control's value, as script's own string offsets do.
#include "element_behaviour.h"
#include "element_natives.h"
#include "natives.h"

#include <algorithm>

namespace qb::js {

namespace {

// Computes selection ranges for a text control and hands them back to script. select() and
// setSelectionRange() bound a range by the current value, store it in the properties named here,
// then fire an event. The getters read those properties back, with defaults when nothing is
// stored. setRangeText() splices text into the value at explicit or stored offsets. Stored offsets
// are not bounded on reading, so code that indexes the value with them must clamp first.
constexpr const char kStart[] = "_selStart";
constexpr const char kEnd[] = "_selEnd";
constexpr const char kDirection[] = "_selDir";

// The result is an unrooted pointer, so callers root it at once. Primitive receivers give NULL,
// which the setters treat as a silent no-op.
JSObject *this_object(const JS::CallArgs &args)
{
  return args.thisv().isObject() ? &args.thisv().toObject() : nullptr;
}

// The receiver's `value` when it is a string, else NULL.
JSString *value_of(JSContext *cx, JS::HandleObject object)
{
  JS::RootedValue value(cx);
  // The lookup can run script; a throw there is swallowed and counts as having no value.
  if (!JS_GetProperty(cx, object, "value", &value)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return value.isString() ? value.toString() : nullptr;
}

// A stored offset, or `fallback` when none was stored.
int32_t stored_offset(JSContext *cx, JS::HandleObject object, const char *name, int32_t fallback)
{
  JS::RootedValue value(cx);
  int32_t number = fallback;
  // Undefined is tested before converting because ToInt32 would turn it into 0 and lose a nonzero
  // fallback.
  if (!JS_GetProperty(cx, object, name, &value) || value.isUndefined() || !JS::ToInt32(cx, value, &number))
    number = fallback;
  JS_ClearPendingException(cx);
  return number;
}

void store_selection(JSContext *cx, JS::HandleObject object, int32_t start, int32_t end, const char *direction)
{
  JS::RootedValue value(cx, JS::Int32Value(start));
  define_hidden(cx, object, kStart, value);
  value.setInt32(end);
  define_hidden(cx, object, kEnd, value);
  if (direction && set_string(cx, &value, direction))
    define_hidden(cx, object, kDirection, value);
  // The natives return true after storing, so no exception may stay pending.
  JS_ClearPendingException(cx);
}

// The index must be below args.length(), which callers check first. Conversion can run script, and
// a throw counts as 0.
int32_t arg_int(JSContext *cx, const JS::CallArgs &args, unsigned index)
{
  int32_t number = 0;
  if (!JS::ToInt32(cx, args[index], &number)) {
    JS_ClearPendingException(cx);
    number = 0;
  }
  return number;
}

void fire_at(JSContext *cx, const JS::CallArgs &args, std::initializer_list<const char *> types)
{
  qb_node *node = this_node(cx, args);
  qb_js *page = current_page(cx);
  if (!node || !page)
    return;
  for (const char *type : types)
    fire_event(page, node, type, true, false);
}

} // namespace

bool element_select(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  JS::RootedObject object(cx, this_object(args));
  if (!object)
    return true;
  JSString *value = value_of(cx, object);
  // Without a string value the stored range is 0 to 0.
  store_selection(cx, object, 0, value ? int32_t(JS_GetStringLength(value)) : 0, "forward");
  fire_at(cx, args, {"select"});
  return true;
}

bool element_set_selection_range(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  JS::RootedObject object(cx, this_object(args));
  if (!object || args.length() < 2)
    return true;
  int32_t start = std::max(0, arg_int(cx, args, 0));
  int32_t end = arg_int(cx, args, 1);
  // A selection never reaches past the value (setSelectionRange(0, 9999) selects all).
  if (JSString *value = value_of(cx, object)) {
    int32_t length = int32_t(JS_GetStringLength(value));
    start = std::min(start, length);
    end = std::min(end, length);
  }
  // This also gives end its lower bound, since start is at least 0. With "hello", (3, 1) becomes 3
  // to 3 and (2, 9999) becomes 2 to 5.
  end = std::max(end, start);
  std::string direction;
  bool has_direction = args.length() > 2 && args[2].isString() && arg_text(cx, args, 2, &direction);
  store_selection(cx, object, start, end, has_direction ? direction.c_str() : nullptr);
  fire_at(cx, args, {"select"});
  return true;
}

bool element_set_range_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  JS::RootedObject object(cx, this_object(args));
  if (!object || !args.get(0).isString())
    return true;
  // Rooted because the string must survive the argument conversions and allocations below.
  JS::RootedString value(cx, value_of(cx, object));
  if (!value)
    return true;
  int32_t length = int32_t(JS_GetStringLength(value));
  int32_t start = 0, end = length;
  if (args.length() >= 3) {
    start = arg_int(cx, args, 1);
    end = arg_int(cx, args, 2);
  } else {
    // With nothing stored, the fallbacks cover the whole value.
    start = stored_offset(cx, object, kStart, start);
    end = stored_offset(cx, object, kEnd, end);
  }
  // End is clamped first because it is the upper limit for start. For length 5, start 4 and end 2
  // become 2 and 2, a pure insertion.
  end = std::clamp(end, 0, length);
  start = std::clamp(start, 0, end);
  JS::RootedString replacement(cx, args[0].toString());
  // Replacing 1 to 3 of "abcdef" with "X" joins "a", "X" and "def". A failed step yields NULL that
  // carries through to the single check below.
  JS::RootedString before(cx, JS_NewDependentString(cx, value, 0, size_t(start)));
  JS::RootedString after(cx, before ? JS_NewDependentString(cx, value, size_t(end), size_t(length - end)) : nullptr);
  JS::RootedString joined(cx, after ? JS_ConcatStrings(cx, before, replacement) : nullptr);
  if (joined)
    joined = JS_ConcatStrings(cx, joined, after);
  if (!joined)
    return false; // out of memory
  JS::RootedValue text(cx, JS::StringValue(joined));
  // Unlike failed reads, a failed write leaves its exception pending for the calling script.
  if (!JS_SetProperty(cx, object, "value", text))
    return false;
  // Fired after the write, so handlers see the new text.
  fire_at(cx, args, {"input", "change"});
  return true;
}

bool element_get_selection_start(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject object(cx, this_object(args));
  args.rval().setInt32(object ? stored_offset(cx, object, kStart, 0) : 0);
  return true;
}

bool element_get_selection_end(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject object(cx, this_object(args));
  // The fallback here is 0, whereas setRangeText() falls back to the value's length.
  args.rval().setInt32(object ? stored_offset(cx, object, kEnd, 0) : 0);
  return true;
}

bool element_get_selection_direction(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject object(cx, this_object(args));
  JS::RootedValue stored(cx);
  if (object && JS_GetProperty(cx, object, kDirection, &stored) && stored.isString()) {
    args.rval().set(stored);
    return true;
  }
  // A failed lookup may have left an exception, which must go before "none" is returned as a
  // success.
  JS_ClearPendingException(cx);
  return set_string(cx, args.rval(), "none");
}

} // namespace qb::js
