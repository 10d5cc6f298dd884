// Results and arguments of the DOM natives, and the shared stubs of the members that
// are not built yet: those methods throw a TypeError naming themselves and those
// getters give their default, so that no stub ever pretends a change happened.
#include "natives.h"
#include "qb_dom_text.h"

#include <cstring>

namespace qb::js {

bool Utf8Text::convert(JSContext *cx, JS::HandleValue value)
{
  JS::RootedString text(cx, value.isString() ? value.toString() : JS::ToString(cx, value));
  if (!text)
    return false;
  size_t length = JS_GetStringLength(text);
  if (length < sizeof inline_ / 3) {
    auto result = JS_EncodeStringToUTF8BufferPartial(cx, text, mozilla::Span<char>(inline_, sizeof inline_ - 1));
    if (result) {
      size_ = mozilla::Get<1>(*result);
      inline_[size_] = '\0';
      data_ = inline_;
      return true;
    }
  }
  JSLinearString *linear = JS_EnsureLinearString(cx, text);
  size_t size = 0;
  if (!linear || !utf8_size_within(cx, linear, kMaxHostText, &size))
    return false;
  g_free(heap_);
  heap_ = static_cast<char *>(g_try_malloc(size + 1));
  if (!heap_)
    return throw_error(cx, JSEXN_RANGEERR, "no memory for a text of " + std::to_string(size) + " bytes");
  JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(heap_, size));
  heap_[size] = '\0';
  data_ = heap_;
  size_ = size;
  return true;
}

const char *Utf8Text::stored()
{
  if (!std::memchr(data_, '\0', size_))
    return data_;
  g_free(stored_);
  stored_ = qb_dom_text_store(data_, size_);
  return stored_;
}

bool arg_utf8(JSContext *cx, const JS::CallArgs &args, unsigned index, Utf8Text *out)
{
  return index < args.length() && out->convert(cx, args[index]);
}

bool return_node(JSContext *cx, const JS::CallArgs &args, qb_node *node)
{
  if (!unless_thrown(cx))
    return false;
  return wrap_node(cx, current_page(cx), node, args.rval());
}

JSObject *new_node_array(JSContext *cx, const std::vector<qb_node *> &nodes)
{
  qb_js *page = current_page(cx);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, nodes.size()));
  if (!array)
    return nullptr;
  JS::RootedValue item(cx);
  for (size_t i = 0; i < nodes.size(); i++)
    if (!wrap_node(cx, page, nodes[i], &item) || !JS_SetElement(cx, array, static_cast<uint32_t>(i), item))
      return nullptr;
  return array;
}

bool return_nodes(JSContext *cx, const JS::CallArgs &args, const std::vector<qb_node *> &nodes)
{
  JSObject *array = new_node_array(cx, nodes);
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

bool return_string(JSContext *cx, const JS::CallArgs &args, std::string_view text)
{
  if (!unless_thrown(cx))
    return false;
  return set_string(cx, args.rval(), text);
}

bool arg_text(JSContext *cx, const JS::CallArgs &args, unsigned index, std::string *out)
{
  return index < args.length() && to_utf8(cx, args[index], out);
}

bool native_resolved_promise(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject *promise = JS::CallOriginalPromiseResolve(cx, JS::UndefinedHandleValue);
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  return true;
}

bool setter_noop(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

bool native_noop(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return setter_noop(cx, argc, vp);
}

bool native_null(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setNull();
  return true;
}

bool getter_null(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return native_null(cx, argc, vp);
}

bool getter_empty_string(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setString(JS_GetEmptyString(cx));
  return true;
}

bool getter_zero(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setInt32(0);
  return true;
}

bool getter_false(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(false);
  return true;
}

bool getter_empty_array(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JSObject *array = JS::NewArrayObject(cx, 0);
  if (!array)
    return false;
  JS::CallArgsFromVp(argc, vp).rval().setObject(*array);
  return true;
}

} // namespace qb::js
