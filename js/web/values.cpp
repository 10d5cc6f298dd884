// Script values the web platform natives read and make: properties, strings, buffers,
// decoded text, settled promises and error objects.
#include "web.h"

#include <js/CharacterEncoding.h>

#include <cstring>

namespace qb::js::web {

namespace {

// The engine calls this when an external array buffer made by new_array_buffer gives up its
// memory, which came from GLib's allocator and must return to it.
void free_released(void *contents, void *)
{
  g_free(contents);
}

} // namespace

bool get_property(JSContext *cx, JS::HandleObject object, const char *name, JS::MutableHandleValue out)
{
  return JS_GetProperty(cx, object, name, out);
}

bool value_to_string(JSContext *cx, JS::HandleValue value, std::string *out)
{
  return to_utf8(cx, value, out);
}

bool value_to_limited_utf8(JSContext *cx, JS::HandleValue value, size_t limit, std::string *out)
{
  // A value that is not a string goes through JS::ToString, which can run script or throw; `text`
  // is then null and the function returns false. The limit counts UTF-8 bytes, not characters.
  JS::RootedString text(cx, value.isString() ? value.toString() : JS::ToString(cx, value));
  return text && encode_utf8_within(cx, text, limit, out);
}

bool value_to_utf8_bytes(JSContext *cx, JS::HandleValue value, size_t limit, Bytes *out)
{
  JS::RootedString text(cx, value.isString() ? value.toString() : JS::ToString(cx, value));
  JSLinearString *linear = text ? JS_EnsureLinearString(cx, text) : nullptr;
  // The size is measured first, so a text over the limit is refused before memory is taken for it
  // and the buffer below has the exact length.
  size_t size = 0;
  if (!linear || !utf8_size_within(cx, linear, limit, &size))
    return false;
  auto *data = static_cast<char *>(g_try_malloc(size));
  // g_try_malloc returns null for a size of zero, so null is a failure only when bytes were
  // wanted. The try variant matters: g_malloc would end the program.
  if (!data && size > 0)
    return throw_error(cx, JSEXN_RANGEERR, "no memory for a text of " + std::to_string(size) + " bytes");
  JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(data, size));
  *out = Bytes(g_bytes_new_take(data, size));
  return true;
}

bool try_copy_bytes(JSContext *cx, std::string_view bytes, Bytes *out)
{
  void *data = g_try_malloc(bytes.size());
  if (!data && !bytes.empty())
    return throw_error(cx, JSEXN_RANGEERR, "no memory for a copy of " + std::to_string(bytes.size()) + " bytes");
  // An empty input leaves `data` null, and memcpy must not get a null pointer even for zero bytes.
  if (!bytes.empty())
    memcpy(data, bytes.data(), bytes.size());
  *out = Bytes(g_bytes_new_take(data, bytes.size()));
  return true;
}

JSObject *new_array_buffer(JSContext *cx, Bytes bytes)
{
  size_t length = 0;
  void *data = bytes.release_data(&length);
  // Empty contents get an ordinary buffer of length 0, since an external one needs memory to point
  // to.
  if (!data || length == 0) {
    g_free(data);
    return JS::NewArrayBuffer(cx, 0);
  }
  // The buffer adopts the memory without copying it. If creation fails, ownership stays here and
  // the memory has to be freed.
  JSObject *buffer = JS::NewExternalArrayBuffer(cx, length, data, free_released, nullptr);
  if (!buffer)
    g_free(data);
  return buffer;
}

JSObject *new_uint8_array(JSContext *cx, Bytes bytes)
{
  // Rooted because making the array allocates and may trigger a collection. The length -1 below
  // means up to the end of the buffer.
  JS::RootedObject buffer(cx, new_array_buffer(cx, std::move(bytes)));
  return buffer ? JS_NewUint8ArrayWithBuffer(cx, buffer, 0, -1) : nullptr;
}

// A code point as one UTF-16 unit, or as a surrogate pair past the BMP.
template <typename Put> void put_utf16(uint32_t code, Put put)
{
  // U+1F600 less 0x10000 is 0xF600; its upper bits give 0x3D and its low ten bits 0x200, so the
  // pair is D83D DE00.
  if (code >= 0x10000) {
    code -= 0x10000;
    put(static_cast<char16_t>(0xD800 + (code >> 10)));
    put(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    put(static_cast<char16_t>(code));
  }
}

// Encoding § UTF-8 decode: each maximal invalid subsequence becomes one U+FFFD; NUL is
// an ordinary character. `emit` receives each code point.
template <typename Emit> void decode_code_points(std::string_view bytes, Emit emit)
{
  size_t i = 0;
  const size_t n = bytes.size();
  auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
  while (i < n) {
    unsigned char lead = byte(i);
    if (lead < 0x80) {
      emit(lead);
      i++;
      continue;
    }
    int needed = 0;
    uint32_t code = 0;
    // These bounds hold for the first continuation byte only. The special cases below refuse
    // overlong forms (after E0 and F0), surrogates (after ED) and values above U+10FFFF (after
    // F4); later bytes use 80 to BF again.
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      code = lead & 0x0F;
      lower = lead == 0xE0 ? 0xA0 : 0x80;
      upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      code = lead & 0x07;
      lower = lead == 0xF0 ? 0x90 : 0x80;
      upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      // Covers stray continuation bytes, C0 and C1, which could begin only overlong forms, and F5
      // to FF. Each is one error of one byte.
      emit(0xFFFD);
      i++;
      continue;
    }
    size_t at = i + 1;
    int seen = 0;
    for (; seen < needed && at < n; seen++, at++) {
      unsigned char next = byte(at);
      if (next < lower || next > upper)
        break;
      lower = 0x80;
      upper = 0xBF;
      code = (code << 6) | (next & 0x3F);
    }
    // The byte that broke a sequence is not consumed but read again as a lead: E2 82 41 gives
    // U+FFFD and then "A". A sequence cut off by the end also becomes one U+FFFD.
    emit(seen < needed ? 0xFFFD : code);
    i = at;
  }
}

// The text is decoded twice, first to count its units: a blob of hundreds of megabytes
// must not need a second buffer grown by doubling, and a buffer that cannot be had is
// an exception of the page, not the end of the program.
JSString *decode_utf8(JSContext *cx, std::string_view bytes)
{
  // A byte order mark is dropped here, at the start only; utf8_to_utf16 and lossy_utf8 keep it as
  // a character.
  if (bytes.size() >= 3 && memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0)
    bytes.remove_prefix(3);
  // JS_NewStringCopyN reads each byte as one Latin-1 character, which agrees with UTF-8 only below
  // 0x80, so a single higher byte sends the text to the full decoder.
  size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
    ascii++;
  if (ascii == bytes.size())
    return JS_NewStringCopyN(cx, bytes.data(), bytes.size());
  size_t units = 0;
  decode_code_points(bytes, [&](uint32_t code) { put_utf16(code, [&](char16_t) { units++; }); });
  // A non-ASCII byte is present here, so `units` is at least 1 and null can only mean failure.
  // Both passes must use the same decoder, or the second could write past the counted size.
  auto *text = static_cast<char16_t *>(g_try_malloc_n(units, sizeof(char16_t)));
  if (!text) {
    throw_error(cx, JSEXN_RANGEERR, "no memory for a text of " + std::to_string(units) + " characters");
    return nullptr;
  }
  size_t at = 0;
  decode_code_points(bytes, [&](uint32_t code) { put_utf16(code, [&](char16_t unit) { text[at++] = unit; }); });
  JSString *string = JS_NewUCStringCopyN(cx, text, units);
  g_free(text);
  return string;
}

std::u16string utf8_to_utf16(std::string_view bytes)
{
  std::u16string out;
  // Enough for any input: a sequence of one to three bytes gives one unit, and one of four bytes
  // gives two.
  out.reserve(bytes.size());
  decode_code_points(bytes, [&](uint32_t code) { put_utf16(code, [&](char16_t unit) { out.push_back(unit); }); });
  return out;
}

std::string lossy_utf8(std::string_view bytes)
{
  std::string out;
  // Only a starting size: an invalid byte grows to the three bytes of U+FFFD. Valid input comes
  // back unchanged, which form_decode relies on.
  out.reserve(bytes.size());
  decode_code_points(bytes, [&](uint32_t code) {
    char buffer[6];
    out.append(buffer, static_cast<size_t>(g_unichar_to_utf8(code, buffer)));
  });
  return out;
}

// False means that the value is no buffer or view, with no exception set, so the caller can try
// another reading. After true, `*thrown` must be checked first: `*out` is set only when it is
// false.
bool buffer_source_bytes(JSContext *cx, JS::HandleValue value, size_t limit, Bytes *out, bool *thrown)
{
  *thrown = false;
  if (!value.isObject())
    return false;
  JSObject *object = &value.toObject();
  bool is_buffer = JS::IsArrayBufferObject(object);
  if (!is_buffer && !JS_IsArrayBufferViewObject(object))
    return false;
  size_t length = is_buffer ? JS::GetArrayBufferByteLength(object) : JS_GetArrayBufferViewByteLength(object);
  if (length > limit) {
    *thrown = true;
    throw_error(cx, JSEXN_RANGEERR, "the data is larger than " + std::to_string(limit >> 20) + " MiB");
    return true;
  }
  // At least one byte is requested, because a null result for length zero would be mistaken for a
  // lack of memory.
  auto *copy = static_cast<uint8_t *>(g_try_malloc(length ? length : 1));
  if (!copy) {
    *thrown = true;
    throw_error(cx, JSEXN_RANGEERR, "out of memory for the data");
    return true;
  }
  {
    // The data pointer is valid only while no collection can run, so it is fetched and copied
    // inside this scope, and the allocation and its possible error come before it.
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    const uint8_t *data = nullptr;
    if (is_buffer)
      data = JS::GetArrayBufferData(object, &shared, nogc);
    else
      data = static_cast<const uint8_t *>(JS_GetArrayBufferViewData(object, &shared, nogc));
    if (data && length)
      memcpy(copy, data, length);
  }
  *out = Bytes(g_bytes_new_take(copy, length));
  return true;
}

JSObject *resolved_promise(JSContext *cx, JS::HandleValue value)
{
  // Resolving with another promise or thenable follows that one, so the result may still be
  // pending; rejected_promise uses its reason as it is.
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise || !JS::ResolvePromise(cx, promise, value))
    return nullptr;
  return promise;
}

JSObject *rejected_promise(JSContext *cx, JS::HandleValue reason)
{
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise || !JS::RejectPromise(cx, promise, reason))
    return nullptr;
  return promise;
}

JSObject *rejected_with_pending(JSContext *cx)
{
  JS::RootedValue reason(cx);
  // Null without a new exception when none is pending, as after a stopped script: there is no
  // reason to reject with.
  if (!JS_GetPendingException(cx, &reason))
    return nullptr;
  // Cleared before the promise is made, so the error reaches script through the rejection and is
  // not thrown as well.
  JS_ClearPendingException(cx);
  return rejected_promise(cx, reason);
}

bool make_error(JSContext *cx, JSExnType type, std::string_view message, JS::MutableHandleValue out)
{
  // The error object is built by throwing it and taking it back, so `out` receives just what
  // script would have caught; false means that no exception could be fetched.
  throw_error(cx, type, message);
  if (!JS_GetPendingException(cx, out))
    return false;
  JS_ClearPendingException(cx);
  return true;
}

} // namespace qb::js::web
