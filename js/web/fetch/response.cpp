// The Response class (Fetch § Response class): responses made by script, and those
// fetch makes from the network's outcome with their type, status, URL and immutable
// headers.
#include "fetch_objects.h"

#include "web/page_state.h"
#include "qb_url.h"

#include <js/JSON.h>

namespace qb::js::web {

namespace {

// Ties a native ResponseRecord to a JS object and reads it back for script. The constructor, the
// static makers and the network path each fill a record, then meet in make_response, which stores
// it in one reserved slot and a Headers object in another. The getters go the other way:
// this_response calls response_of, and a receiver of another class gives null, which they turn
// into a neutral value ("", 0, false or null) instead of an exception. Constructor and json()
// share respond, so the rules for init, body and Content-Type live there.
ResponseRecord *response_of(JS::HandleValue value)
{
  if (!value.isObject() || JS::GetClass(&value.toObject()) != &kResponseClass)
    return nullptr;
  return static_cast<ResponseRecord *>(JS::GetMaybePtrFromReservedSlot<BodyRecord>(&value.toObject(), kRecordSlot));
}

// Takes over the record and the headers. A non-null `construct` selects new_instance, for a call
// through the constructor; null selects new_object, for responses the engine side makes itself.
// The Headers object is rooted because creating the response object may trigger a garbage
// collection.
JSObject *make_response(JSContext *cx, std::unique_ptr<ResponseRecord> record, HeaderList headers, Guard guard,
                        const JS::CallArgs *construct)
{
  JS::RootedObject headers_object(cx, new_headers(cx, std::move(headers), guard));
  if (!headers_object)
    return nullptr;
  JS::RootedObject object(cx, construct ? new_instance(cx, *construct, &kResponseClass, Proto::Response)
                                        : new_object(cx, &kResponseClass, Proto::Response));
  if (!object)
    return nullptr;
  // Ownership passes to the object only here, after the last step that can fail; before this an
  // early return lets the unique_ptr free the record. The pointer is stored as a BodyRecord, the
  // type that response_of and the class's kRecordOps name, so the cast must stay: a ResponseRecord
  // pointer put into the void slot directly need not have the same address.
  JS::SetReservedSlot(object, kRecordSlot, JS::PrivateValue(static_cast<BodyRecord *>(record.release())));
  JS::SetReservedSlot(object, kHeadersSlot, JS::ObjectValue(*headers_object));
  return object;
}

// The init dictionary: status (ToInt32, 200 by default), statusText and headers (what a
// response may not carry is dropped).
bool read_init(JSContext *cx, JS::HandleValue init_value, ResponseRecord *record, HeadersRecord *headers)
{
  if (init_value.isNullOrUndefined())
    return true;
  if (!init_value.isObject())
    return throw_error(cx, JSEXN_TYPEERR, "the response init must be an object");
  JS::RootedObject init(cx, &init_value.toObject());
  JS::RootedValue value(cx);
  // Property reads can run script getters, so their order (headers, status, statusText) is visible
  // to the page, and an exception from one of them ends the reading at once.
  if (!JS_GetProperty(cx, init, "headers", &value) || !fill_headers(cx, headers, value, true))
    return false;
  if (!JS_GetProperty(cx, init, "status", &value))
    return false;
  // An undefined status leaves the record's own default in place.
  if (!value.isUndefined() && !JS::ToInt32(cx, value, &record->status))
    return false;
  if (!JS_GetProperty(cx, init, "statusText", &value))
    return false;
  return value.isNullOrUndefined() || value_to_string(cx, value, &record->status_text);
}

bool return_object(const JS::CallArgs &args, JSObject *object)
{
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

// Builds the response for the constructor and for json(). On false an exception is pending and the
// unique_ptr has freed the record.
bool respond(JSContext *cx, const JS::CallArgs &args, JS::HandleValue body, JS::HandleValue init,
             const JS::CallArgs *construct, const char *forced_type = nullptr)
{
  auto record = std::make_unique<ResponseRecord>();
  HeadersRecord headers{HeaderList(), Guard::Response};
  // The init is read before the body, because the Content-Type decision below depends on the
  // headers it gave.
  if (!read_init(cx, init, record.get(), &headers))
    return false;
  if (!body.isNullOrUndefined()) {
    ExtractedBody extracted;
    if (!extract_body(cx, body, kMaxBlobBytes, &extracted))
      return false;
    record->body = std::move(extracted.bytes);
    // The forced type replaces the one extract_body derives, but neither replaces a Content-Type
    // from the init: json() with "text/plain" in its init headers stays "text/plain", and without
    // one becomes "application/json".
    std::string type = forced_type ? forced_type : extracted.type;
    if (!type.empty() && !headers.list.contains("content-type"))
      headers.list.append("Content-Type", type);
  }
  return return_object(args, make_response(cx, std::move(record), std::move(headers.list), Guard::Response, construct));
}

bool response_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return respond(cx, args, args.get(0), args.get(1), &args);
}

bool response_error(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto record = std::make_unique<ResponseRecord>();
  record->type = ResponseType::Error;
  // Status 0 also makes `ok` false, and the immutable guard is given to the empty header list.
  record->status = 0;
  return return_object(args, make_response(cx, std::move(record), HeaderList(), Guard::Immutable, nullptr));
}

bool response_redirect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string text;
  // The URL is converted and resolved before the status is looked at, so when both are bad the
  // caller gets the TypeError and not the RangeError.
  if (!value_to_string(cx, args.get(0), &text))
    return false;
  qb_js *page = current_page(cx);
  char *url = qb_url_resolve(page && !page->document_url.empty() ? page->document_url.c_str() : nullptr, text.c_str());
  // A null result becomes an empty string, so the one test below covers both; g_free accepts null.
  std::string location = url ? url : "";
  g_free(url);
  if (location.empty())
    return throw_error(cx, JSEXN_TYPEERR, "Failed to parse URL from " + text);
  int32_t status = 302;
  if (!args.get(1).isUndefined() && !JS::ToInt32(cx, args[1], &status))
    return false;
  // Checked after the ToInt32 conversion: "307" passes as 307, while 304 is refused although it
  // lies between accepted codes.
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
    return throw_error(cx, JSEXN_RANGEERR, "Invalid status code " + std::to_string(status));
  auto record = std::make_unique<ResponseRecord>();
  record->status = status;
  HeaderList headers;
  headers.append("Location", location);
  return return_object(args, make_response(cx, std::move(record), std::move(headers), Guard::Immutable, nullptr));
}

// Response.json(data, init): the JSON text of the data as the body, typed
// application/json.
bool response_json(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // JS_Stringify takes a mutable handle, hence a rooted copy of the argument.
  JS::RootedValue data(cx, args.get(0));
  std::u16string json;
  auto append = [](const char16_t *chars, uint32_t length, void *out) {
    static_cast<std::u16string *>(out)->append(chars, length);
    return true;
  };
  if (!JS_Stringify(cx, &data, nullptr, JS::UndefinedHandleValue, append, &json))
    return false;
  if (json.empty())
    return throw_error(cx, JSEXN_TYPEERR, "Response.json: the data cannot be written as JSON");
  JS::RootedValue body(cx, JS::StringValue(JS_NewUCStringCopyN(cx, json.data(), json.size())));
  // The text goes through respond as an ordinary string body, so the forced type is needed to keep
  // it from being labelled as plain text.
  return respond(cx, args, body, args.get(1), nullptr, "application/json");
}

ResponseRecord *this_response(const JS::CallArgs &args)
{
  return response_of(args.thisv());
}

bool get_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ResponseRecord *record = this_response(args);
  return set_string(cx, args.rval(), record ? response_type_name(record->type) : "");
}

bool get_url(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // When there is no '#', find gives npos and substr keeps the whole string; "/page#top" gives
  // "/page".
  ResponseRecord *record = this_response(args);
  // Fetch § url getter: without the fragment.
  std::string url = record ? record->url.substr(0, record->url.find('#')) : "";
  return set_string(cx, args.rval(), url);
}

bool get_redirected(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ResponseRecord *record = this_response(args);
  args.rval().setBoolean(record && record->redirected);
  return true;
}

bool get_redirect_count(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ResponseRecord *record = this_response(args);
  args.rval().setInt32(record ? record->redirect_count : 0);
  return true;
}

bool get_status(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ResponseRecord *record = this_response(args);
  args.rval().setInt32(record ? record->status : 0);
  return true;
}

bool get_ok(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ResponseRecord *record = this_response(args);
  // One unsigned comparison tests 200 to 299: 204 gives 4 and passes, 404 gives 204 and fails, and
  // 0 wraps to a huge number and fails.
  args.rval().setBoolean(record && static_cast<uint32_t>(record->status) - 200 < 100);
  return true;
}

bool get_status_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ResponseRecord *record = this_response(args);
  return set_string(cx, args.rval(), record ? record->status_text : "");
}

bool get_headers(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  // Each read hands out the same Headers object, the one make_response stored.
  if (this_response(args))
    args.rval().set(JS::GetReservedSlot(&args.thisv().toObject(), kHeadersSlot));
  return true;
}

const JSPropertySpec kAccessors[] = {
    JS_PSG("type", get_type, JSPROP_ENUMERATE),
    JS_PSG("url", get_url, JSPROP_ENUMERATE),
    JS_PSG("redirected", get_redirected, JSPROP_ENUMERATE),
    JS_PSG("redirectCount", get_redirect_count, JSPROP_ENUMERATE),
    JS_PSG("status", get_status, JSPROP_ENUMERATE),
    JS_PSG("ok", get_ok, JSPROP_ENUMERATE),
    JS_PSG("statusText", get_status_text, JSPROP_ENUMERATE),
    JS_PSG("headers", get_headers, JSPROP_ENUMERATE),
    JS_PSG("bodyUsed", body_used_getter, JSPROP_ENUMERATE),
    JS_PS_END,
};

// These go on the constructor itself, not on the prototype, so install_response defines them in a
// separate step.
const JSFunctionSpec kStatics[] = {
    JS_FN("error", response_error, 0, JSPROP_ENUMERATE),
    JS_FN("redirect", response_redirect, 1, JSPROP_ENUMERATE),
    JS_FN("json", response_json, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

const JSClass kResponseClass = {
    "Response", JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE, &kRecordOps<BodyRecord>, nullptr, nullptr,
    nullptr};

// Turns a finished network outcome into a response; the outcome is taken by value so that its body
// and headers can be moved out.
JSObject *new_response(JSContext *cx, HttpOutcome outcome)
{
  auto record = std::make_unique<ResponseRecord>();
  record->type = outcome.type;
  record->status = outcome.status;
  record->status_text = http_status_text(outcome.status);
  record->url = outcome.url;
  record->redirected = outcome.redirected;
  // The count is shown just for basic and CORS responses; other types report 0, which keeps the
  // number of hops from the script.
  bool readable = outcome.type == ResponseType::Basic || outcome.type == ResponseType::Cors;
  record->redirect_count = readable ? outcome.redirect_count : 0;
  record->body = std::move(outcome.body);
  return make_response(cx, std::move(record), std::move(outcome.headers), Guard::Immutable, nullptr);
}

bool install_response(JSContext *cx, qb_js *page)
{
  JS::RootedObject ctor(
      cx, define_class(cx, page, Proto::Response, "Response", response_ctor, 0, kBodyMethods, kAccessors));
  return ctor && JS_DefineFunctions(cx, ctor, kStatics);
}

} // namespace qb::js::web
