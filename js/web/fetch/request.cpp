// The Request class (Fetch § Request class): a URL resolved against the document, a
// method, headers under the request guard, a body taken from script values at once,
// the mode, credentials and redirect mode, and an abort signal.
#include "fetch_objects.h"

#include "web/page_state.h"
#include "qb_url.h"

namespace qb::js::web {

namespace {

// A member of the init dictionary as text; nullopt when it is undefined.
bool read_optional(JSContext *cx, JS::HandleObject init, const char *property, std::optional<std::string> *out)
{
  JS::RootedValue value(cx);
  // Reading a property can run a getter of the script, which may throw; false then passes the
  // exception up.
  if (!JS_GetProperty(cx, init, property, &value))
    return false;
  if (value.isUndefined())
    return true;
  // Gives the conversion a string to write into, and marks the member as present even when its
  // text is empty.
  out->emplace();
  return value_to_string(cx, value, &**out);
}

// One enumeration member of the init dictionary: its text must be one of `names`.
template <typename T, size_t N>
bool read_enum(JSContext *cx, JS::HandleObject init, const char *property, const std::pair<const char *, T> (&names)[N],
               T *out)
{
  std::optional<std::string> text;
  if (!read_optional(cx, init, property, &text))
    return false;
  // An absent member leaves *out alone, so a default or a value copied from another Request
  // survives.
  if (!text)
    return true;
  for (const auto &[name, member] : names) {
    // The comparison is exact, so "CORS" is refused where "cors" is accepted.
    if (*text == name) {
      *out = member;
      return true;
    }
  }
  return throw_error(cx, JSEXN_TYPEERR, "'" + *text + "' is not a valid value of " + property);
}

// navigate is listed so that it is recognised here; read_init then refuses it with an error of its
// own.
constexpr std::pair<const char *, Mode> kModes[] = {
    {"cors", Mode::Cors}, {"no-cors", Mode::NoCors}, {"same-origin", Mode::SameOrigin}, {"navigate", Mode::Navigate}};
constexpr std::pair<const char *, Credentials> kCredentials[] = {
    {"omit", Credentials::Omit}, {"same-origin", Credentials::SameOrigin}, {"include", Credentials::Include}};
constexpr std::pair<const char *, RedirectMode> kRedirects[] = {
    {"follow", RedirectMode::Follow}, {"error", RedirectMode::Error}, {"manual", RedirectMode::Manual}};
// Each text maps to itself, which lets read_enum check the value and return a literal that
// outlives the script's string.
constexpr std::pair<const char *, const char *> kCaches[] = {
    {"default", "default"},   {"no-store", "no-store"},       {"reload", "reload"},
    {"no-cache", "no-cache"}, {"force-cache", "force-cache"}, {"only-if-cached", "only-if-cached"}};

bool read_string(JSContext *cx, JS::HandleObject init, const char *property, std::string *out)
{
  std::optional<std::string> text;
  if (!read_optional(cx, init, property, &text))
    return false;
  if (text)
    *out = std::move(*text);
  return true;
}

// Fetch § method: a token, not CONNECT, TRACE or TRACK; written upper-case.
bool read_method(JSContext *cx, JS::HandleObject init, std::string *method)
{
  std::optional<std::string> text;
  if (!read_optional(cx, init, "method", &text))
    return false;
  if (!text)
    return true;
  if (!is_token(*text))
    return throw_error(cx, JSEXN_TYPEERR, "'" + *text + "' is not a valid HTTP method");
  // Each method is raised, so "patch" is sent as "PATCH", and later comparisons with names such as
  // "GET" can be exact.
  for (char &c : *text)
    c = g_ascii_toupper(c);
  if (*text == "CONNECT" || *text == "TRACE" || *text == "TRACK")
    return throw_error(cx, JSEXN_TYPEERR, "'" + *text + "' HTTP method is unsupported");
  *method = std::move(*text);
  return true;
}


// Init members that build handles only after the whole dictionary is read. They are rooted because
// the reads in between can run script and collect garbage. The flags tell an absent member from
// one that is present but null.
struct InitRead {
  JS::RootedValue body;
  JS::RootedValue headers;
  JS::RootedValue signal;
  bool has_headers = false;
  bool has_signal = false;
  explicit InitRead(JSContext *cx) : body(cx), headers(cx), signal(cx) {}
};

// The members of the init dictionary, in the dictionary's (alphabetical) order.
bool read_init(JSContext *cx, JS::HandleValue init_value, RequestRecord *record, InitRead *read)
{
  if (init_value.isNullOrUndefined())
    return true;
  if (!init_value.isObject())
    return throw_error(cx, JSEXN_TYPEERR, "the request init must be an object");
  JS::RootedObject init(cx, &init_value.toObject());
  // Stays null when the init has no cache member, so the record keeps its value.
  const char *cache = nullptr;
  JS::RootedValue keepalive(cx);
  // The chain stops at the first failure. Getters make the order visible to scripts, so a new
  // member belongs at its alphabetical place.
  if (!JS_GetProperty(cx, init, "body", &read->body) || !read_enum(cx, init, "cache", kCaches, &cache) ||
      !read_enum(cx, init, "credentials", kCredentials, &record->credentials) ||
      !JS_GetProperty(cx, init, "headers", &read->headers) || !read_string(cx, init, "integrity", &record->integrity) ||
      !JS_GetProperty(cx, init, "keepalive", &keepalive) || !read_method(cx, init, &record->method) ||
      !read_enum(cx, init, "mode", kModes, &record->mode) ||
      !read_enum(cx, init, "redirect", kRedirects, &record->redirect) ||
      !read_string(cx, init, "referrer", &record->referrer) ||
      !read_string(cx, init, "referrerPolicy", &record->referrer_policy) ||
      !JS_GetProperty(cx, init, "signal", &read->signal))
    return false;
  if (cache)
    record->cache = cache;
  // Without this test, an absent member would convert to false and overwrite a keepalive copied
  // from the input request.
  if (!keepalive.isUndefined())
    record->keepalive = JS::ToBoolean(keepalive);
  read->has_headers = !read->headers.isUndefined();
  read->has_signal = !read->signal.isUndefined();
  // Null is allowed and means no signal; a number or a string is refused.
  if (read->has_signal && !read->signal.isNullOrUndefined() && !read->signal.isObject())
    return throw_error(cx, JSEXN_TYPEERR, "signal must be an AbortSignal");
  if (record->mode == Mode::Navigate)
    return throw_error(cx, JSEXN_TYPEERR, "a request's mode cannot be navigate");
  return true;
}

bool request_ctor(JSContext *cx, unsigned argc, JS::Value *vp);

// Returns null when the getter is called on something that is not a Request. The getters then
// answer with an empty string, null or false and do not throw.
RequestRecord *this_request(const JS::CallArgs &args)
{
  return request_of(args.thisv());
}

bool get_url(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  RequestRecord *record = this_request(args);
  return set_string(cx, args.rval(), record ? record->url : "");
}

bool get_method(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  RequestRecord *record = this_request(args);
  return set_string(cx, args.rval(), record ? record->method : "");
}

// Returns the stored object itself, so reading request.headers twice gives the same Headers
// object. The class test comes before the slot is read, because only a Request is known to have
// it.
bool get_slot(JSContext *, unsigned argc, JS::Value *vp, uint32_t slot)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  if (this_request(args))
    args.rval().set(JS::GetReservedSlot(&args.thisv().toObject(), slot));
  return true;
}

bool get_headers(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_slot(cx, argc, vp, kHeadersSlot);
}

bool get_signal(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_slot(cx, argc, vp, kSignalSlot);
}

// The text function is a template argument because JS_PSG takes a plain function pointer with no
// room for extra data. Each instantiation is a getter of its own.
template <const char *(*Name)(const RequestRecord &)> bool get_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  RequestRecord *record = this_request(args);
  return set_string(cx, args.rval(), record ? Name(*record) : "");
}

const char *mode_of(const RequestRecord &record)
{
  return mode_name(record.mode);
}
const char *credentials_of(const RequestRecord &record)
{
  return credentials_name(record.credentials);
}
const char *redirect_of(const RequestRecord &record)
{
  return redirect_name(record.redirect);
}
// Points into the record, as do the similar functions below, so the text must be used while the
// record lives.
const char *cache_of(const RequestRecord &record)
{
  return record.cache.c_str();
}
const char *referrer_of(const RequestRecord &record)
{
  return record.referrer.c_str();
}
const char *referrer_policy_of(const RequestRecord &record)
{
  return record.referrer_policy.c_str();
}
const char *integrity_of(const RequestRecord &record)
{
  return record.integrity.c_str();
}

bool get_keepalive(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  RequestRecord *record = this_request(args);
  args.rval().setBoolean(record && record->keepalive);
  return true;
}

// destination and duplex are fixed strings, the same for every request; the other entries read the
// object's record or slots.
const JSPropertySpec kAccessors[] = {
    JS_PSG("url", get_url, JSPROP_ENUMERATE),
    JS_PSG("method", get_method, JSPROP_ENUMERATE),
    JS_PSG("headers", get_headers, JSPROP_ENUMERATE),
    JS_PSG("signal", get_signal, JSPROP_ENUMERATE),
    JS_PSG("mode", get_text<mode_of>, JSPROP_ENUMERATE),
    JS_PSG("credentials", get_text<credentials_of>, JSPROP_ENUMERATE),
    JS_PSG("redirect", get_text<redirect_of>, JSPROP_ENUMERATE),
    JS_PSG("cache", get_text<cache_of>, JSPROP_ENUMERATE),
    JS_PSG("referrer", get_text<referrer_of>, JSPROP_ENUMERATE),
    JS_PSG("referrerPolicy", get_text<referrer_policy_of>, JSPROP_ENUMERATE),
    JS_PSG("integrity", get_text<integrity_of>, JSPROP_ENUMERATE),
    JS_PSG("keepalive", get_keepalive, JSPROP_ENUMERATE),
    JS_PSG("bodyUsed", body_used_getter, JSPROP_ENUMERATE),
    JS_STRING_PS("destination", "", JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_STRING_PS("duplex", "half", JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_PS_END,
};

// The headers of the new request: the init's (read leniently: what a request may not
// carry is dropped), else the input request's.
JSObject *request_headers(JSContext *cx, const RequestRecord &record, HeadersRecord *source, const InitRead &read)
{
  // Depends on the final mode, so the init must have been read before this function is called.
  Guard guard = record.mode == Mode::NoCors ? Guard::RequestNoCors : Guard::Request;
  JS::RootedObject headers(cx, new_headers(cx, HeaderList(), guard));
  if (!headers)
    return nullptr;
  JS::RootedValue headers_value(cx, JS::ObjectValue(*headers));
  // Points to the record owned by the Headers object, which the rooted handle above keeps alive.
  HeadersRecord *made = headers_of(headers_value);
  // The init's headers replace the input request's and are not merged with them: X-A from the
  // input and X-B from the init give only X-B.
  if (read.has_headers) {
    if (!fill_headers(cx, made, read.headers, true))
      return nullptr;
  } else if (source) {
    // Entries pass through the new guard again, because a request copied into no-cors mode may
    // carry less than its source did.
    for (const auto &[name, value] : std::vector<HeaderList::Entry>(source->list.entries()))
      guarded_append(made, name, value);
  }
  return headers;
}

} // namespace

bool resolve_script_url(JSContext *cx, JS::HandleValue input, std::string *url)
{
  std::string text;
  if (!value_to_string(cx, input, &text))
    return false;
  qb_js *page = current_page(cx);
  // Without a page or a document URL there is no base, and null is passed instead.
  const char *base = page && !page->document_url.empty() ? page->document_url.c_str() : nullptr;
  char *resolved = qb_url_resolve(base, text.c_str());
  // Resolving may fail or give a URL that is not a valid absolute one. Both cases share this
  // branch, since g_free accepts null.
  if (!resolved || !qb_url_is_valid_absolute(resolved)) {
    g_free(resolved);
    return throw_error(cx, JSEXN_TYPEERR, "Failed to parse URL from " + text);
  }
  *url = resolved;
  g_free(resolved);
  return true;
}

// The three slots hold the record, the Headers object and the signal. The class operations handle
// the record as a BodyRecord, so the first slot must hold a pointer of exactly that type.
const JSClass kRequestClass = {
    "Request", JSCLASS_HAS_RESERVED_SLOTS(3) | JSCLASS_FOREGROUND_FINALIZE, &kRecordOps<BodyRecord>, nullptr, nullptr,
    nullptr};

RequestRecord *request_of(JS::HandleValue value)
{
  if (!value.isObject() || JS::GetClass(&value.toObject()) != &kRequestClass)
    return nullptr;
  // Reads the pointer as the BodyRecord it was stored as, then casts down to the RequestRecord.
  return static_cast<RequestRecord *>(JS::GetMaybePtrFromReservedSlot<BodyRecord>(&value.toObject(), kRecordSlot));
}

namespace {

// Builds a Request for both the constructor and build_request; construct is null for the latter.
// Values come in layers: defaults, then a copy of an input Request or a resolved URL, then the
// init's members. The checks that combine mode, method and body follow, since each may come from a
// different layer. The object is created last, so a failure before that leaves only the record,
// which its unique_ptr frees.
JSObject *build(JSContext *cx, JS::HandleValue input, JS::HandleValue init, const JS::CallArgs *construct)
{
  auto record = std::make_unique<RequestRecord>();
  JS::RootedValue signal(cx, JS::NullValue());
  HeadersRecord *source_headers = nullptr;
  if (RequestRecord *source = request_of(input)) {
    *record = *source;
    // The copy starts with an unread body, whatever the state of the source.
    record->used = false;
    JS::RootedValue headers_value(cx, JS::GetReservedSlot(&input.toObject(), kHeadersSlot));
    source_headers = headers_of(headers_value);
    signal = JS::GetReservedSlot(&input.toObject(), kSignalSlot);
  } else if (!input.isUndefined() && !resolve_script_url(cx, input, &record->url)) {
    return nullptr;
  }
  InitRead read(cx);
  if (!read_init(cx, init, record.get(), &read))
    return nullptr;
  // An explicit null drops the signal inherited from the input request, while an absent member
  // keeps it.
  if (read.has_signal)
    signal = read.signal.isObject() ? read.signal.get() : JS::NullValue();
  // Checked after the init is read, because a mode from the init can meet a method copied from the
  // source, such as no-cors with PUT.
  if (record->mode == Mode::NoCors && !is_cors_safelisted_method(record->method)) {
    throw_error(cx, JSEXN_TYPEERR, "'" + record->method + "' is unsupported in no-cors mode");
    return nullptr;
  }
  JS::RootedObject headers(cx, request_headers(cx, *record, source_headers, read));
  if (!headers)
    return nullptr;
  // A null or missing body leaves the one copied from the input request in place.
  if (!read.body.isNullOrUndefined()) {
    ExtractedBody body;
    if (!extract_body(cx, read.body, kMaxRequestBody, &body))
      return nullptr;
    record->body = std::move(body.bytes);
    JS::RootedValue headers_value(cx, JS::ObjectValue(*headers));
    HeadersRecord *list = headers_of(headers_value);
    // A content type set by the script wins over the one derived from the body.
    if (!body.type.empty() && !list->list.contains("content-type"))
      guarded_append(list, "Content-Type", body.type);
  }
  // Also catches a copied body: a POST request with a body, rebuilt with method "GET" in the init,
  // throws here.
  if (record->body && (record->method == "GET" || record->method == "HEAD")) {
    throw_error(cx, JSEXN_TYPEERR, "Request with GET/HEAD method cannot have body");
    return nullptr;
  }
  JS::RootedObject object(cx, construct ? new_instance(cx, *construct, &kRequestClass, Proto::Request)
                                        : new_object(cx, &kRequestClass, Proto::Request));
  if (!object)
    return nullptr;
  // Ownership passes to the object only now that it exists. The cast comes before PrivateValue
  // because the slot keeps an untyped pointer, and request_of and the class operations read it
  // back as a BodyRecord.
  JS::SetReservedSlot(object, kRecordSlot, JS::PrivateValue(static_cast<BodyRecord *>(record.release())));
  JS::SetReservedSlot(object, kHeadersSlot, JS::ObjectValue(*headers));
  JS::SetReservedSlot(object, kSignalSlot, signal);
  return object;
}

bool request_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // NB: without any argument the request has an empty URL (fetch refuses it).
  JSObject *object = build(cx, args.get(0), args.get(1), &args);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

} // namespace

// Lets host code make a Request without a constructor call; the same checks apply, and null means
// failure.
JSObject *build_request(JSContext *cx, JS::HandleValue input, JS::HandleValue init)
{
  return build(cx, input, init, nullptr);
}

bool install_request(JSContext *cx, qb_js *page)
{
  return define_class(cx, page, Proto::Request, "Request", request_ctor, 1, kBodyMethods, kAccessors) != nullptr;
}

} // namespace qb::js::web
