// The web platform objects of a page (fetch, Request, Response, Headers, Blob, File,
// FormData, URLSearchParams, blob: URLs, sendBeacon, base64): what their files share.
// Everything runs on the main thread inside the page's realm.
#pragma once

#include "host/host.h"

#include <js/ArrayBuffer.h>
#include <js/experimental/TypedData.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qb::js::web {

// Prototypes the natives make instances with (kept per page).
enum class Proto {
  Blob,
  File,
  Headers,
  Request,
  Response,
  FormData,
  URLSearchParams,
  URL,
  TextEncoder,
  TextDecoder,
  AbortSignal,
  AbortController,
  MessagePort,
  MessageChannel,
  BroadcastChannel,
  Notification,
  FileReader,
  XMLHttpRequest,
  WebSocket,
  Count
};

// Request bodies taken from script are limited to 32 MiB.
constexpr size_t kMaxRequestBody = 32u * 1024u * 1024u;
// A Blob is built only after its size was checked against this.
constexpr size_t kMaxBlobBytes = 512u * 1024u * 1024u;

// Installs every global of this module on the page's global (host creation).
bool install(JSContext *cx, qb_js *page);

// The page's prototype of an instance kind (nullptr before install).
JSObject *prototype(qb_js *page, Proto which);

// ---------------------------------------------------------------------------
// Classes

// Defines a global constructor `name` (callable with or without `new`) with a prototype
// holding the methods and accessors, and records the prototype under `which`. Returns
// the constructor.
JSObject *define_class(JSContext *cx, qb_js *page, Proto which, const char *name, JSNative constructor, unsigned length,
                       const JSFunctionSpec *methods, const JSPropertySpec *accessors);
// A new object of `clasp` for a constructor call: new.target's prototype when called
// with `new`, else the page's prototype of `which`.
JSObject *new_instance(JSContext *cx, const JS::CallArgs &args, const JSClass *clasp, Proto which);
// A new object of `clasp` with the page's prototype of `which`.
JSObject *new_object(JSContext *cx, const JSClass *clasp, Proto which);

// The native record in slot 0 of an object of `clasp`; nullptr for anything else.
template <typename T> T *record_of(JSObject *object, const JSClass *clasp)
{
  if (!object || JS::GetClass(object) != clasp)
    return nullptr;
  return JS::GetMaybePtrFromReservedSlot<T>(object, 0);
}
template <typename T> T *record_of(JS::HandleValue value, const JSClass *clasp)
{
  return value.isObject() ? record_of<T>(&value.toObject(), clasp) : nullptr;
}

// The finalizer of a class whose slot 0 holds a record of type T, and class operations
// with it (and an optional trace hook).
template <typename T> void finalize_record(JS::GCContext *, JSObject *object)
{
  delete JS::GetMaybePtrFromReservedSlot<T>(object, 0);
}
template <typename T, JSTraceOp Trace = nullptr>
constexpr JSClassOps kRecordOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalize_record<T>,
                                   nullptr, nullptr, Trace};

// A native that calls `Fn` with a fixed last argument (one native per variant).
template <typename E, bool (*Fn)(JSContext *, unsigned, JS::Value *, E), E Variant>
bool bound_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return Fn(cx, argc, vp, Variant);
}

// entries(), keys(), values() and [Symbol.iterator] of a class of pairs, from one native
// that makes the iterator of the pairs asked for (see Pairs in headers.h).
#define QB_WEB_PAIR_ITERATORS(iterate)                                                                                 \
  JS_FN("entries", (bound_native<Pairs, iterate, Pairs::Entries>), 0, JSPROP_ENUMERATE),                               \
      JS_FN("keys", (bound_native<Pairs, iterate, Pairs::Keys>), 0, JSPROP_ENUMERATE),                                 \
      JS_FN("values", (bound_native<Pairs, iterate, Pairs::Values>), 0, JSPROP_ENUMERATE),                             \
      JS_SYM_FN(iterator, (bound_native<Pairs, iterate, Pairs::Entries>), 0, 0)

// Replaces the first element for which `same` holds by `value` and drops the other
// matches; appends `value` when none matches (the "set" of lists of pairs).
template <typename T, typename Same> void set_first(std::vector<T> &list, T value, Same same)
{
  std::vector<T> kept;
  bool placed = false;
  for (T &old : list) {
    if (!same(old))
      kept.push_back(std::move(old));
    else if (!placed) {
      kept.push_back(std::move(value));
      placed = true;
    }
  }
  if (!placed)
    kept.push_back(std::move(value));
  list = std::move(kept);
}

// ---------------------------------------------------------------------------
// Values

// A property of an object as text; nullopt when it is undefined (or the read failed,
// which leaves the exception pending: check JS_IsExceptionPending).
bool get_property(JSContext *cx, JS::HandleObject object, const char *name, JS::MutableHandleValue out);
// ToString of a value, keeping the exception pending on failure.
bool value_to_string(JSContext *cx, JS::HandleValue value, std::string *out);
// ToString of a value as UTF-8 (lone surrogates as U+FFFD), refused with a RangeError
// before any copy when the text would be more than `limit` bytes.
bool value_to_limited_utf8(JSContext *cx, JS::HandleValue value, size_t limit, std::string *out);
// The same text in bytes of their own, allocated so that a lack of memory is a
// RangeError of the page rather than the end of the program.
bool value_to_utf8_bytes(JSContext *cx, JS::HandleValue value, size_t limit, Bytes *out);
// A copy of the bytes, or a RangeError when the memory for it cannot be had.
bool try_copy_bytes(JSContext *cx, std::string_view bytes, Bytes *out);
// A new ArrayBuffer that takes the bytes (without copying when nothing else shares them).
JSObject *new_array_buffer(JSContext *cx, Bytes bytes);
// A new Uint8Array over such an ArrayBuffer.
JSObject *new_uint8_array(JSContext *cx, Bytes bytes);
// Text from bytes as UTF-8 (a leading byte-order mark dropped, malformed sequences as
// U+FFFD).
JSString *decode_utf8(JSContext *cx, std::string_view bytes);
std::u16string utf8_to_utf16(std::string_view bytes);
// The bytes as valid UTF-8, malformed sequences as U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The bytes of an ArrayBuffer or ArrayBuffer view, copied; false when the value is
// neither. Throws a RangeError (returning true with `*thrown` set) when they are more
// than `limit` bytes, checked before copying.
bool buffer_source_bytes(JSContext *cx, JS::HandleValue value, size_t limit, Bytes *out, bool *thrown);

// Promises: a new promise settled at once.
JSObject *resolved_promise(JSContext *cx, JS::HandleValue value);
JSObject *rejected_promise(JSContext *cx, JS::HandleValue reason);
// A new promise rejected with the pending exception (cleared).
JSObject *rejected_with_pending(JSContext *cx);
// Creates an error object of `type` with `message` (like throw_error, without throwing).
bool make_error(JSContext *cx, JSExnType type, std::string_view message, JS::MutableHandleValue out);

// Accessors of a field of the record in slot 0 of objects of `Clasp`: a string, a
// boolean or a number (another `this` reads "", false or 0).
template <typename T, const JSClass *Clasp, auto Field> bool field_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  T *record = record_of<T>(args.thisv(), Clasp);
  using Type = std::remove_cvref_t<decltype(record->*Field)>;
  if constexpr (std::is_same_v<Type, std::string>) {
    return set_string(cx, args.rval(), record ? std::string_view(record->*Field) : std::string_view());
  } else if constexpr (std::is_same_v<Type, bool>) {
    args.rval().setBoolean(record && record->*Field);
    return true;
  } else {
    args.rval().setNumber(record ? static_cast<double>(record->*Field) : 0.0);
    return true;
  }
}
// A setter of a string field that takes the values of `Allowed` (ended by nullptr) and
// ignores any other.
template <typename T, const JSClass *Clasp, std::string T::*Field, const char *const *Allowed>
bool choice_setter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  T *record = record_of<T>(args.thisv(), Clasp);
  std::string value;
  if (!record)
    return true;
  if (!value_to_string(cx, args.get(0), &value))
    return false;
  for (const char *const *known = Allowed; *known; known++)
    if (value == *known)
      record->*Field = value;
  return true;
}

// ---------------------------------------------------------------------------
// Blob and File (blob.cpp)

extern const JSClass kBlobClass;
struct BlobRecord {
  Bytes bytes;
  std::string type; // lower-case
  bool is_file = false;
  std::string name;
  double last_modified = 0;
};
BlobRecord *blob_of(JS::HandleValue value);
JSObject *new_blob(JSContext *cx, Bytes bytes, std::string type);
JSObject *new_file(JSContext *cx, Bytes bytes, std::string type, std::string name, double last_modified);
bool install_blob(JSContext *cx, qb_js *page);

// ---------------------------------------------------------------------------
// blob: URLs (blob_urls.cpp), base64 (base64.cpp), sendBeacon (beacon.cpp), fetch (fetch.cpp)

bool install_blob_urls(JSContext *cx, qb_js *page);
bool install_base64(JSContext *cx, qb_js *page);
bool install_beacon(JSContext *cx, qb_js *page);
bool install_fetch(JSContext *cx, qb_js *page);

// FileReader (file_reader.cpp), XMLHttpRequest (xhr.cpp), WebSocket (websocket.cpp)

bool install_file_reader(JSContext *cx, qb_js *page);
// TextEncoder and TextDecoder (encoding.cpp), the crypto object (crypto.cpp)
bool install_encoding(JSContext *cx, qb_js *page);
bool install_crypto(JSContext *cx, qb_js *page);
// AbortController and AbortSignal (abort_signal.cpp)
bool install_abort(JSContext *cx, qb_js *page);
// MessageChannel, MessagePort, BroadcastChannel and Notification (messaging.cpp)
bool install_messaging(JSContext *cx, qb_js *page);
// The performance object (performance.cpp)
bool install_performance(JSContext *cx, qb_js *page);
bool install_xhr(JSContext *cx, qb_js *page);
bool install_websocket(JSContext *cx, qb_js *page);

} // namespace qb::js::web
