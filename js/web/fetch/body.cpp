// Bodies of requests and responses: made from script values, and read once by the body
// readers of Request and Response objects.
#include "fetch_objects.h"

#include "form_data.h"
#include "web/page_state.h"

#include <js/JSON.h>

namespace qb::js::web {

namespace {

// Gives back what throw_error returns, so extract_body can end on this call. The shift turns bytes
// into whole MiB for the message: a limit of 67108864 reads as 64, and one under 1048576 would
// read as 0.
bool too_large(JSContext *cx, size_t limit)
{
  return throw_error(cx, JSEXN_RANGEERR, "the body is larger than " + std::to_string(limit >> 20) + " MiB");
}

// The body's own object and record for a reader's `this`.
BodyRecord *this_body(const JS::CallArgs &args, JS::MutableHandleObject self)
{
  // toObject may only be called on an object value, so a primitive `this` has to leave here first.
  if (!args.thisv().isObject())
    return nullptr;
  self.set(&args.thisv().toObject());
  return body_of(self);
}

// A null promise means that making it failed; false then tells the engine that the call itself
// threw. Otherwise the raw pointer goes straight into the return value, which keeps it alive.
bool return_promise(const JS::CallArgs &args, JSObject *promise)
{
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  return true;
}

// Misuse of a reader reaches the script as a rejected promise, not as a thrown error. The call
// fails outright only when the error or the promise cannot be made.
bool reject_with(JSContext *cx, const JS::CallArgs &args, JSExnType type, std::string_view message)
{
  JS::RootedValue error(cx);
  return make_error(cx, type, message, &error) && return_promise(args, rejected_promise(cx, error));
}


// FormData from a body: multipart/form-data by its boundary, else URL-encoded pairs.
bool body_form_data(JSContext *cx, const Bytes &bytes, const std::string &type, JS::MutableHandleValue out)
{
  JS::RootedObject form(cx, new_form_data(cx));
  if (!form)
    return false;
  JS::RootedValue form_value(cx, JS::ObjectValue(*form));
  FormDataRecord *record = form_data_of(form_value);
  std::string lower_type = ascii_lower(type);
  // The lower-case copy serves only to find things. The boundary is cut from the original text
  // because its letter case matters, and ASCII lowering keeps the length, so the offset fits both
  // strings.
  if (lower_type.starts_with("multipart/form-data")) {
    size_t at = lower_type.find("boundary=");
    // 9 is the length of "boundary=". For `multipart/form-data; boundary=AbC; x=1` this step gives
    // `AbC; x=1`, and the next cuts it to `AbC`. With no semicolon, find returns npos and the
    // whole rest is kept.
    std::string boundary = at == std::string::npos ? std::string() : type.substr(at + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    // The size test comes first so that a single quote mark is not taken as both the opening and
    // the closing one.
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
      boundary = boundary.substr(1, boundary.size() - 2);
    if (!decode_multipart(cx, bytes.view(), boundary, record))
      return JS_IsExceptionPending(cx) ? false : throw_error(cx, JSEXN_TYPEERR, "the body is not valid form data");
  } else {
    // These entries are text: the blob stays null and there is no file name.
    for (Pair &pair : parse_urlencoded(bytes.view()))
      record->entries.push_back(FormEntry{std::move(pair.first), std::move(pair.second), {}, std::nullopt});
  }
  out.setObject(*form);
  return true;
}

} // namespace

// The bytes come by value so that the buffer and Blob cases can move them into the new object.
// Only Blob and FormData look at `type`. When this returns false, read_body rejects its promise
// with the pending exception.
bool read_as(JSContext *cx, Reader how, Bytes bytes, const std::string &type, JS::MutableHandleValue out)
{
  switch (how) {
  case Reader::Text:
  case Reader::Json: {
    // Text and Json share the decoding. An empty body is a valid empty string for Text, but it is
    // not valid JSON and so fails in the parse.
    JS::RootedString text(cx, decode_utf8(cx, bytes.view()));
    if (!text)
      return false;
    if (how == Reader::Text) {
      out.setString(text);
      return true;
    }
    return JS_ParseJSON(cx, text, out);
  }
  case Reader::ArrayBuffer:
  case Reader::Bytes: {
    JSObject *made =
        how == Reader::Bytes ? new_uint8_array(cx, std::move(bytes)) : new_array_buffer(cx, std::move(bytes));
    if (!made)
      return false;
    out.setObject(*made);
    return true;
  }
  case Reader::Blob: {
    JSObject *blob = new_blob(cx, std::move(bytes), type);
    if (!blob)
      return false;
    out.setObject(*blob);
    return true;
  }
  case Reader::FormData:
    return body_form_data(cx, bytes, type, out);
  }
  // Each enumerator returns inside the switch; only a value outside the enum gets here.
  return false;
}

namespace {

// The type is looked up when the body is read, so it reflects the header list at that moment.
// Without a headers object or a content-type it is "".
std::string body_type(JSContext *cx, JS::HandleObject self)
{
  JS::RootedValue slot(cx, JS::GetReservedSlot(self, kHeadersSlot));
  HeadersRecord *headers = headers_of(slot);
  return headers ? headers->list.get("content-type").value_or("") : "";
}

// The conversion is finished before the call returns, so the promise handed back is already
// settled.
bool read_body(JSContext *cx, unsigned argc, JS::Value *vp, Reader how)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx);
  BodyRecord *record = this_body(args, &self);
  if (!record)
    return reject_with(cx, args, JSEXN_TYPEERR, "not a Request or Response");
  if (record->used)
    return reject_with(cx, args, JSEXN_TYPEERR, "Already read");
  // Set before the conversion, so a failed read uses up the body too: after json() rejects on `{`,
  // text() rejects with "Already read".
  record->used = true;
  Bytes bytes = record->body ? std::move(*record->body) : Bytes();
  // The bytes were moved out above. An empty body takes their place, while a null body stays null,
  // so the two can still be told apart after a read.
  record->body = record->body ? std::optional<Bytes>(Bytes()) : std::nullopt;
  JS::RootedValue result(cx);
  if (!read_as(cx, how, std::move(bytes), body_type(cx, self), &result))
    return return_promise(args, rejected_with_pending(cx));
  return return_promise(args, resolved_promise(cx, result));
}

// Copies the whole derived record, with its URL, status and so on. The cast checks nothing: T must
// match the class of the object that the record came from.
template <typename T> BodyRecord *copy_record(const BodyRecord *from)
{
  return new T(*static_cast<const T *>(from));
}

// clone(): a new object of the same kind sharing the (unread) body bytes, with a copy of
// the headers.
bool body_clone(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx);
  BodyRecord *record = this_body(args, &self);
  if (!record) {
    args.rval().setUndefined();
    return true;
  }
  // A read moves the bytes out of the record, so there would be nothing left to copy.
  if (record->used)
    return throw_error(cx, JSEXN_TYPEERR, "clone: the body was already read");
  const JSClass *clasp = JS::GetClass(self);
  // The prototype comes from the object itself, so a clone keeps one that a script has changed or
  // derived.
  JS::RootedObject proto(cx);
  if (!JS_GetPrototype(cx, self, &proto))
    return false;
  JS::RootedObject copy(cx, JS_NewObjectWithGivenProto(cx, clasp, proto));
  if (!copy)
    return false;
  // Held as a BodyRecord pointer because body_of reads the slot back as that type. It is stored
  // before new_headers allocates.
  BodyRecord *copied =
      clasp == &kRequestClass ? copy_record<RequestRecord>(record) : copy_record<ResponseRecord>(record);
  JS::SetReservedSlot(copy, kRecordSlot, JS::PrivateValue(copied));
  JS::RootedValue headers_value(cx, JS::GetReservedSlot(self, kHeadersSlot));
  if (HeadersRecord *headers = headers_of(headers_value)) {
    // With a headers object of its own, a later change to the clone's headers does not show in the
    // original, or the reverse.
    JSObject *headers_copy = new_headers(cx, headers->list, headers->guard);
    if (!headers_copy)
      return false;
    JS::SetReservedSlot(copy, kHeadersSlot, JS::ObjectValue(*headers_copy));
  }
  // Both requests refer to the same signal object, so one abort concerns both.
  if (clasp == &kRequestClass)
    JS::SetReservedSlot(copy, kSignalSlot, JS::GetReservedSlot(self, kSignalSlot));
  args.rval().setObject(*copy);
  return true;
}

} // namespace

// The readers are one native, read_body, bound to different Reader values, so they all share the
// check and the marking of `used`.
const JSFunctionSpec kBodyMethods[] = {
    JS_FN("text", (bound_native<Reader, read_body, Reader::Text>), 0, JSPROP_ENUMERATE),
    JS_FN("json", (bound_native<Reader, read_body, Reader::Json>), 0, JSPROP_ENUMERATE),
    JS_FN("arrayBuffer", (bound_native<Reader, read_body, Reader::ArrayBuffer>), 0, JSPROP_ENUMERATE),
    JS_FN("blob", (bound_native<Reader, read_body, Reader::Blob>), 0, JSPROP_ENUMERATE),
    JS_FN("bytes", (bound_native<Reader, read_body, Reader::Bytes>), 0, JSPROP_ENUMERATE),
    JS_FN("formData", (bound_native<Reader, read_body, Reader::FormData>), 0, JSPROP_ENUMERATE),
    JS_FN("clone", body_clone, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

// A `this` of another kind gives false, not an exception.
bool body_used_getter(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BodyRecord *record = args.thisv().isObject() ? body_of(&args.thisv().toObject()) : nullptr;
  args.rval().setBoolean(record && record->used);
  return true;
}

// The class must be checked before the slot is read, since slot 0 of another class may hold
// something else. The result can still be null while an object has no record yet.
BodyRecord *body_of(JSObject *object)
{
  if (!object || (JS::GetClass(object) != &kRequestClass && JS::GetClass(object) != &kResponseClass))
    return nullptr;
  return JS::GetMaybePtrFromReservedSlot<BodyRecord>(object, kRecordSlot);
}

// The order of the tests matters: the string conversion at the end takes any value, so the special
// kinds must be recognised before it. Null and undefined get no case of their own; a caller for
// whom they mean "no body" tests first, as navigator_send_beacon does.
bool extract_body(JSContext *cx, JS::HandleValue value, size_t limit, ExtractedBody *out)
{
  gc_stress_point(cx);
  if (BlobRecord *blob = blob_of(value)) {
    if (blob->bytes.size() > limit)
      return too_large(cx, limit);
    out->bytes = blob->bytes;
    out->type = blob->type;
    return true;
  }
  // A true result means that the value was a buffer or view, even if taking its bytes failed;
  // `thrown` tells which. The type is left alone, so the caller can see that the body implies
  // none.
  bool thrown = false;
  if (buffer_source_bytes(cx, value, limit, &out->bytes, &thrown))
    return !thrown;
  if (FormDataRecord *form = form_data_of(value))
    return encode_multipart(cx, *form, limit, &out->bytes, &out->type);
  if (SearchParamsRecord *params = search_params_of(value)) {
    std::string text = serialize_search_params(params->list);
    if (text.size() > limit)
      return too_large(cx, limit);
    out->bytes = Bytes::copy_of(text);
    out->type = "application/x-www-form-urlencoded;charset=UTF-8";
    return true;
  }
  std::string text;
  if (!value_to_limited_utf8(cx, value, limit, &text))
    return false;
  out->bytes = Bytes::copy_of(text);
  out->type = "text/plain;charset=UTF-8";
  return true;
}

} // namespace qb::js::web
