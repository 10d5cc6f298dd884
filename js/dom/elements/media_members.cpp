// Video and audio elements as scripts see them. The engine hands videos to an external
// player and never plays media itself, so an element reports constant times and rates,
// a paused flag that play() and pause() set, ready and network states that follow
// whether it has a source, and empty range and track lists. Also the Image, Audio and
// Option constructors.
#include "image_loads.h"

#include "dom/nodes/natives.h"
#include "web/abort.h"

#include <js/Promise.h>

namespace qb::js {

namespace {

constexpr const char kPlaying[] = "_qb_playing";

bool named(const qb_node *node, const char *name)
{
  return node && node->kind == QB_NODE_ELEMENT && node->name && g_ascii_strcasecmp(node->name, name) == 0;
}

bool non_empty_attr(const qb_node *node, const char *name)
{
  const char *value = qb_element_get_attr(node, name);
  return value && *value;
}

// A video or audio element with a src of its own or a source child that has one.
bool media_has_source(const qb_node *node)
{
  if (!named(node, "video") && !named(node, "audio"))
    return false;
  if (non_empty_attr(node, "src"))
    return true;
  for (const qb_node *child = node->first_child; child; child = child->next_sibling)
    if (named(child, "source") && non_empty_attr(child, "src"))
      return true;
  return false;
}

bool source_state(JSContext *cx, unsigned argc, JS::Value *vp, int with_source)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setInt32(media_has_source(this_node(cx, args)) ? with_source : 0);
  return true;
}

bool set_playing(JSContext *cx, const JS::CallArgs &args, bool playing)
{
  JS::RootedValue flag(cx, JS::BooleanValue(playing));
  if (this_node(cx, args) && args.thisv().isObject()) {
    JS::RootedObject self(cx, &args.thisv().toObject());
    if (!JS_DefineProperty(cx, self, kPlaying, flag, JSPROP_RESOLVING))
      return false;
  }
  return true;
}

// A new element of the page's, owned by the page until script inserts it.
bool return_new_element(JSContext *cx, const JS::CallArgs &args, const char *name, qb_node **out)
{
  qb_js *page = current_page(cx);
  *out = page ? new_script_element(page, name) : nullptr;
  if (!*out) {
    args.rval().setNull();
    return true;
  }
  return return_node(cx, args, *out);
}

bool positive_int_attr(JSContext *cx, const JS::CallArgs &args, unsigned index, qb_node *element, const char *name)
{
  int32_t value = 0;
  if (args.length() <= index || args[index].isUndefined())
    return true;
  if (!JS::ToInt32(cx, args[index], &value))
    return false;
  if (value > 0)
    qb_element_set_attr(element, name, std::to_string(value).c_str());
  return true;
}

// new Image(width, height): an img; sizes above zero become its attributes.
bool image_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = nullptr;
  if (!return_new_element(cx, args, "img", &element) || !element)
    return !JS_IsExceptionPending(cx);
  return positive_int_attr(cx, args, 0, element, "width") && positive_int_attr(cx, args, 1, element, "height");
}

// new Audio(src): an audio element; no load starts.
bool audio_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = nullptr;
  if (!return_new_element(cx, args, "audio", &element) || !element)
    return !JS_IsExceptionPending(cx);
  Utf8Text src;
  if (args.length() > 0 && !args[0].isUndefined()) {
    if (!src.convert(cx, args[0]))
      return false;
    qb_element_set_attr(element, "src", src.stored());
  }
  return true;
}

// new Option(text, value, defaultSelected, selected). Selectedness lives in the
// "selected" attribute, so either flag writes it.
bool option_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = nullptr;
  if (!return_new_element(cx, args, "option", &element) || !element)
    return !JS_IsExceptionPending(cx);
  Utf8Text text, value;
  if (args.length() > 0 && !args[0].isUndefined()) {
    if (!text.convert(cx, args[0]))
      return false;
    if (!text.empty())
      qb_node_append_child(element, qb_node_new_text(g_strdup(text.stored())));
  }
  if (args.length() > 1 && !args[1].isUndefined()) {
    if (!value.convert(cx, args[1]))
      return false;
    qb_element_set_attr(element, "value", value.stored());
  }
  if (JS::ToBoolean(args.get(2)) || JS::ToBoolean(args.get(3)))
    qb_element_set_attr(element, "selected", "");
  return true;
}

} // namespace

bool get_media_paused(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue playing(cx);
  if (this_node(cx, args) && args.thisv().isObject()) {
    JS::RootedObject self(cx, &args.thisv().toObject());
    if (!JS_GetProperty(cx, self, kPlaying, &playing))
      return false;
  }
  args.rval().setBoolean(!JS::ToBoolean(playing));
  return true;
}

bool get_media_network_state(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return source_state(cx, argc, vp, 1); // NETWORK_IDLE
}

bool get_media_ready_state(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return source_state(cx, argc, vp, 4); // HAVE_ENOUGH_DATA
}

bool getter_one(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setInt32(1);
  return true;
}

bool media_play(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!set_playing(cx, args, true))
    return false;
  JSObject *done = JS::CallOriginalPromiseResolve(cx, JS::UndefinedHandleValue);
  if (!done)
    return false;
  args.rval().setObject(*done);
  return true;
}

bool media_pause(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  return set_playing(cx, args, false);
}

// "probably" for the formats the external players take without a doubt, "maybe" for
// containers whose codecs vary; media types are ASCII case-insensitive.
bool media_can_play_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Utf8Text type;
  if (args.length() == 0 || !args[0].isString() || !type.convert(cx, args[0]))
    return return_string(cx, args, "");
  std::string lower(type.view());
  for (char &c : lower)
    c = g_ascii_tolower(c);
  auto has = [&lower](std::initializer_list<const char *> words) {
    for (const char *word : words)
      if (lower.find(word) != std::string::npos)
        return true;
    return false;
  };
  if (has({"video/webm", "vp8", "vp9", "audio/ogg", "opus", "audio/wav", "audio/wave"}))
    return return_string(cx, args, "probably");
  if (has({"video/mp4", "audio/mp4", "audio/mpeg", "audio/aac"}))
    return return_string(cx, args, "maybe");
  return return_string(cx, args, "");
}

// setMediaKeys(null) succeeds; there is no content decryption to attach.
bool media_set_media_keys(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  if (args.length() > 0 && args[0].isNull()) {
    if (args.thisv().isObject()) {
      JS::RootedObject self(cx, &args.thisv().toObject());
      if (!JS_DefineProperty(cx, self, "mediaKeys", JS::NullHandleValue, JSPROP_ENUMERATE))
        return false;
    }
    return JS::ResolvePromise(cx, promise, JS::UndefinedHandleValue);
  }
  JS::RootedValue error(cx);
  if (!web::dom_exception(cx, "NotSupportedError", "Quillembrook does not implement EME / DRM", &error))
    return false;
  return JS::RejectPromise(cx, promise, error);
}

bool install_media_constructors(JSContext *cx, JS::HandleObject global)
{
  return define_constructor(cx, global, "Image", image_ctor, 2, 0) &&
         define_constructor(cx, global, "Audio", audio_ctor, 1, 0) &&
         define_constructor(cx, global, "Option", option_ctor, 4, 0);
}

} // namespace qb::js
