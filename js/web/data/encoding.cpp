// TextEncoder and TextDecoder: UTF-8 only, without state between calls.
#include "web/page_state.h"

#include <algorithm>
#include <cstring>

namespace qb::js::web {

namespace {

// An array-like's elements are read only up to this count.
constexpr uint32_t kMaxArrayLikeElements = 16u * 1024u * 1024u;

const JSClass kEncoderClass = {"TextEncoder", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass kDecoderClass = {"TextDecoder", 0, nullptr, nullptr, nullptr, nullptr};

bool encoder_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject *object = new_instance(cx, args, &kEncoderClass, Proto::TextEncoder);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

bool encoding_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return set_string(cx, args.rval(), "utf-8");
}

bool encoder_encode(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string text;
  if (args.length() > 0 && !value_to_limited_utf8(cx, args[0], kMaxBlobBytes, &text))
    return false;
  JSObject *array = new_uint8_array(cx, Bytes::copy_of(text));
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

// The names of UTF-8 among the encoding labels; a decoder for another encoding would
// give wrong text, so those are refused.
bool is_utf8_label(std::string label)
{
  g_strstrip(label.data());
  label.resize(std::strlen(label.c_str()));
  for (const char *name : {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"})
    if (g_ascii_strcasecmp(label.c_str(), name) == 0)
      return true;
  return false;
}

bool decoder_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string label;
  if (!args.get(0).isUndefined()) {
    if (!value_to_string(cx, args[0], &label))
      return false;
    if (!is_utf8_label(label))
      return throw_error(cx, JSEXN_RANGEERR, "TextDecoder: unsupported encoding " + label);
  }
  JSObject *object = new_instance(cx, args, &kDecoderClass, Proto::TextDecoder);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

// Bytes of an array-like: each element's low eight bits.
bool array_like_bytes(JSContext *cx, JS::HandleValue value, std::string *out)
{
  if (!value.isObject())
    return true;
  JS::RootedObject object(cx, &value.toObject());
  JS::RootedValue length(cx), element(cx);
  int32_t count = 0;
  if (!JS_GetProperty(cx, object, "length", &length) || !JS::ToInt32(cx, length, &count))
    return false;
  uint32_t limit = count > 0 ? std::min(static_cast<uint32_t>(count), kMaxArrayLikeElements) : 0;
  out->reserve(limit);
  for (uint32_t i = 0; i < limit; i++) {
    int32_t byte = 0;
    if (!JS_GetElement(cx, object, i, &element) || !JS::ToInt32(cx, element, &byte))
      return false;
    out->push_back(static_cast<char>(byte & 0xFF));
  }
  return true;
}

bool decoder_decode(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Bytes bytes;
  bool thrown = false;
  std::string array_like;
  if (buffer_source_bytes(cx, args.get(0), kMaxBlobBytes, &bytes, &thrown)) {
    if (thrown)
      return false;
  } else if (!array_like_bytes(cx, args.get(0), &array_like)) {
    return false;
  }
  JSString *text = decode_utf8(cx, bytes.empty() ? std::string_view(array_like) : bytes.view());
  if (!text)
    return false;
  args.rval().setString(text);
  return true;
}

const JSFunctionSpec kEncoderMethods[] = {
    JS_FN("encode", encoder_encode, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSFunctionSpec kDecoderMethods[] = {
    JS_FN("decode", decoder_decode, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSPropertySpec kAccessors[] = {
    JS_PSG("encoding", encoding_getter, JSPROP_ENUMERATE),
    JS_PS_END,
};

} // namespace

bool install_encoding(JSContext *cx, qb_js *page)
{
  return define_class(cx, page, Proto::TextEncoder, "TextEncoder", encoder_ctor, 0, kEncoderMethods, kAccessors) &&
         define_class(cx, page, Proto::TextDecoder, "TextDecoder", decoder_ctor, 0, kDecoderMethods, kAccessors);
}

} // namespace qb::js::web
