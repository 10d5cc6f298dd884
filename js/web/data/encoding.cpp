// TextEncoder (UTF-8) and TextDecoder (every encoding of the Encoding standard, with
// the converters of document bodies), without state between calls.
#include "web/page_state.h"
#include "qb_charset.h"

#include <algorithm>
#include <cstring>

namespace qb::js::web {

namespace {

// An array-like's elements are read only up to this count.
constexpr uint32_t kMaxArrayLikeElements = 16u * 1024u * 1024u;

// No reserved slots: an encoder has nothing to remember, since its output is always UTF-8.
const JSClass kEncoderClass = {"TextEncoder", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass kDecoderClass = {"TextDecoder", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr};
constexpr uint32_t kEncodingSlot = 0; // the encoding's name, a static C string

bool encoder_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject *object = new_instance(cx, args, &kEncoderClass, Proto::TextEncoder);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

// The answer is the same for any receiver, so `this` is not looked at.
bool encoding_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return set_string(cx, args.rval(), "utf-8");
}

// With no argument the result is an empty Uint8Array. A conversion that fails, such as a toString
// that throws, ends the call with its exception.
bool encoder_encode(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Bytes text;
  if (args.length() > 0 && !value_to_utf8_bytes(cx, args[0], kMaxBlobBytes, &text))
    return false;
  JSObject *array = new_uint8_array(cx, std::move(text));
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

// Encoding § TextDecoder(label): an unknown label and the replacement encoding are
// refused with a RangeError.
bool decoder_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string label = "utf-8";
  // A missing or undefined label keeps the default, utf-8; any other value is converted to a
  // string first, which can run script and throw.
  if (!args.get(0).isUndefined() && !value_to_string(cx, args[0], &label))
    return false;
  const char *name = qb_charset_name(label.data(), label.size());
  if (!name || strcmp(name, "replacement") == 0)
    return throw_error(cx, JSEXN_RANGEERR, "TextDecoder: unsupported encoding " + label);
  JSObject *object = new_instance(cx, args, &kDecoderClass, Proto::TextDecoder);
  if (!object)
    return false;
  // The slot holds the bare pointer that qb_charset_name returned, not `label`, which dies with
  // this call. The collector does not follow a private value and the class has no finalizer, so
  // the name must outlive every decoder.
  JS::SetReservedSlot(object, kEncodingSlot, JS::PrivateValue(const_cast<char *>(name)));
  args.rval().setObject(*object);
  return true;
}

// The class is checked before the slot is read, because an object of another class need not have
// that slot. Any receiver that is not a decoder is treated as utf-8 instead of raising an error.
const char *decoder_encoding(const JS::CallArgs &args)
{
  JSObject *self = args.thisv().isObject() ? &args.thisv().toObject() : nullptr;
  if (!self || JS::GetClass(self) != &kDecoderClass || JS::GetReservedSlot(self, kEncodingSlot).isUndefined())
    return "utf-8";
  return static_cast<const char *>(JS::GetReservedSlot(self, kEncodingSlot).toPrivate());
}

bool decoder_encoding_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return set_string(cx, args.rval(), decoder_encoding(args));
}

// UTF-16 code units of either byte order; a byte left over becomes U+FFFD and so do
// lone surrogates (Encoding § UTF-16 decoder), a leading byte order mark is dropped.
JSString *decode_utf16(JSContext *cx, std::string_view bytes, bool big_endian)
{
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  // Written as `i + 1 < size` because `size - 1` would wrap round on empty input. The bytes 41 00
  // give 0x0041, "A", in little endian and 0x4100 in big endian.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
  }
  if (bytes.size() % 2)
    units.push_back(u'\xFFFD');
  // A lead followed by a trail is kept and both are stepped over, so the trail is not then taken
  // for a lone one. D83D DE00 stays as it is, while D83D 0041 becomes FFFD 0041.
  for (size_t i = 0; i < units.size(); i++) {
    bool lead = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    bool trail_next = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (lead && trail_next)
      i++;
    else if (units[i] >= 0xD800 && units[i] <= 0xDFFF)
      units[i] = u'\xFFFD';
  }
  // The units are already in native order here, so one comparison serves both byte orders. Just
  // the first mark is dropped; a second one stays in the text.
  size_t skip = !units.empty() && units[0] == u'\xFEFF' ? 1 : 0;
  return JS_NewUCStringCopyN(cx, units.data() + skip, units.size() - skip);
}

// UTF-8 and UTF-16 are decoded here, other encodings by the charset converter. The comparisons are
// exact, so the name must be the lower-case one kept by the decoder, not the label the script
// gave.
JSString *decode_as(JSContext *cx, const char *encoding, std::string_view bytes)
{
  if (strcmp(encoding, "utf-8") == 0)
    return decode_utf8(cx, bytes);
  // Index 6 is the first letter after "utf-16": "b" in utf-16be, "l" in utf-16le.
  if (strcmp(encoding, "utf-16le") == 0 || strcmp(encoding, "utf-16be") == 0)
    return decode_utf16(cx, bytes, encoding[6] == 'b');
  gsize length = 0;
  char *text = qb_charset_decode(encoding, bytes.data(), bytes.size(), &length);
  // A known encoding without a converter is found out here, on decoding, and not in the
  // constructor.
  if (!text) {
    throw_error(cx, JSEXN_RANGEERR, std::string("TextDecoder: no converter for ") + encoding);
    return nullptr;
  }
  JSString *string = new_string(cx, std::string_view(text, length));
  g_free(text);
  return string;
}

// Bytes of an array-like: each element's low eight bits.
bool array_like_bytes(JSContext *cx, JS::HandleValue value, std::string *out)
{
  // A value that is not an object, such as the undefined of a call without arguments, counts as no
  // bytes, so decode() gives an empty string.
  if (!value.isObject())
    return true;
  JS::RootedObject object(cx, &value.toObject());
  JS::RootedValue length(cx), element(cx);
  int32_t count = 0;
  if (!JS_GetProperty(cx, object, "length", &length) || !JS::ToInt32(cx, length, &count))
    return false;
  // A negative or zero length reads nothing, and elements past the cap are left out without an
  // error.
  uint32_t limit = count > 0 ? std::min(static_cast<uint32_t>(count), kMaxArrayLikeElements) : 0;
  out->reserve(limit);
  for (uint32_t i = 0; i < limit; i++) {
    int32_t byte = 0;
    if (!JS_GetElement(cx, object, i, &element) || !JS::ToInt32(cx, element, &byte))
      return false;
    // The mask wraps values: 300 becomes 44 and -1 becomes 255.
    out->push_back(static_cast<char>(byte & 0xFF));
  }
  return true;
}

// A buffer source is tried first, and anything else is read as an array-like. Each call decodes
// its input from the start and keeps nothing for the next one.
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
  // An empty buffer source also takes the array_like branch, where the string is empty too, so the
  // result is the same. Both views point into locals that live until decode_as returns.
  JSString *text = decode_as(cx, decoder_encoding(args), bytes.empty() ? std::string_view(array_like) : bytes.view());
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
const JSPropertySpec kDecoderAccessors[] = {
    JS_PSG("encoding", decoder_encoding_getter, JSPROP_ENUMERATE),
    JS_PS_END,
};

} // namespace

bool install_encoding(JSContext *cx, qb_js *page)
{
  // The && skips TextDecoder when TextEncoder could not be defined, and the caller sees one false
  // for either.
  return define_class(cx, page, Proto::TextEncoder, "TextEncoder", encoder_ctor, 0, kEncoderMethods, kAccessors) &&
         define_class(cx, page, Proto::TextDecoder, "TextDecoder", decoder_ctor, 0, kDecoderMethods,
                      kDecoderAccessors);
}

} // namespace qb::js::web
