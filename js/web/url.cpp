// URL objects: a parsed URL whose components read and write through the URL parser's
// setters, so that every href is exactly what the parser serialises. searchParams is
// one URLSearchParams object tied to the URL both ways.
#include "web/fetch/form_data.h"
#include "page_state.h"
#include "qb_url.h"

#include <memory>

namespace qb::js::web {

namespace {

// URL texts taken from script are limited to 32 MiB (data: URLs can be long).
constexpr size_t kMaxUrlText = 32u * 1024u * 1024u;

// Kept in reserved slot 0 of a URL object. The record owns the parsed URL and frees it when the
// record is destroyed; `params` is a garbage-collected edge, so it stays valid only because
// trace_url reports it.
struct UrlRecord {
  struct Free {
    void operator()(qb_url_object *url) const { qb_url_object_free(url); }
  };
  std::unique_ptr<qb_url_object, Free> url;
  JS::Heap<JSObject *> params; // the URLSearchParams object
};

void trace_url(JSTracer *trc, JSObject *object)
{
  // Slot 0 holds nothing until new_url fills it, and a collection may see the object before that,
  // so a missing record is skipped.
  if (auto *record = JS::GetMaybePtrFromReservedSlot<UrlRecord>(object, 0))
    JS::TraceEdge(trc, &record->params, "URL searchParams");
}

const JSClass kUrlClass = {"URL",
                           JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                           &kRecordOps<UrlRecord, trace_url>,
                           nullptr,
                           nullptr,
                           nullptr};

std::string get(const UrlRecord &record, qb_url_component which)
{
  // The getter hands over a GLib allocation, so it is copied into `out` and released here; callers
  // own only the returned string.
  char *text = qb_url_object_get(record.url.get(), which);
  std::string out = text;
  g_free(text);
  return out;
}

// The searchParams list follows the URL's query.
void refresh_params(const UrlRecord &record)
{
  // The list is replaced directly, not through list_changed, so the URL's query is not written
  // back and keeps the parser's own spelling.
  if (SearchParamsRecord *list = search_params_of(record.params))
    list->list = parse_urlencoded(get(record, QB_URL_SEARCH));
}

// "An absolute URL" by its look: letters, digits, "+", "-" and "." before a colon.
bool looks_absolute(std::string_view text)
{
  // At least one character must come before the colon. "localhost:80" counts as absolute, while
  // ":80" does not, nor does "/a:b", where the scan stops at the slash.
  size_t i = 0;
  while (i < text.size() && (g_ascii_isalnum(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    i++;
  return i > 0 && i < text.size() && text[i] == ':';
}

// The URL of the constructor's arguments; throws the constructor's TypeErrors.
qb_url_object *parse_arguments(JSContext *cx, const JS::CallArgs &args)
{
  // The caller owns the returned URL. On nullptr an exception is normally pending; if none is, the
  // script was stopped, and url_can_parse and url_parse depend on that difference.
  std::string input, base;
  if (args.length() == 0) {
    throw_error(cx, JSEXN_TYPEERR, "URL: requires a url string");
    return nullptr;
  }
  if (!value_to_limited_utf8(cx, args[0], kMaxUrlText, &input))
    return nullptr;
  // A null base counts as no base, like undefined. Once a base is given, a failed parse is final
  // and the page's document is not tried.
  if (!args.get(1).isNullOrUndefined()) {
    if (!value_to_limited_utf8(cx, args[1], kMaxUrlText, &base))
      return nullptr;
    qb_url_object *url = qb_url_object_new(input.data(), input.size(), base.data(), base.size());
    if (!url)
      throw_error(cx, JSEXN_TYPEERR, "URL: invalid url");
    return url;
  }
  // Parsing without a base comes first, so an absolute text gives the same result on every page.
  if (qb_url_object *url = qb_url_object_new(input.data(), input.size(), nullptr, 0))
    return url;
  // Without a base, a relative text resolves against the document of an http(s) page.
  qb_js *page = current_page(cx);
  // A text that looks absolute but failed alone is not retried against the document. On an http(s)
  // page "img/a.png" is resolved; "http:" goes straight to the error below if the parser refused
  // it.
  qb_url_object *url = nullptr;
  if (!looks_absolute(input) && page && qb_url_is_http_or_https(page->document_url.c_str()))
    url = qb_url_object_new(input.data(), input.size(), page->document_url.data(), page->document_url.size());
  if (!url)
    throw_error(cx, JSEXN_TYPEERR, looks_absolute(input) ? "URL: invalid url" : "URL: relative URL requires a base");
  return url;
}

// Takes over `parsed` on success and failure alike: the record's unique_ptr frees it if no object
// can be made.
bool new_url(JSContext *cx, const JS::CallArgs &args, qb_url_object *parsed)
{
  auto record = std::make_unique<UrlRecord>();
  record->url.reset(parsed);
  // With `new`, the prototype comes from the constructor call, so a subclass of URL gets its own;
  // a plain call such as URL.parse uses the page's URL prototype.
  JS::RootedObject object(cx, args.isConstructing() ? JS_NewObjectForConstructor(cx, &kUrlClass, args)
                                                    : new_object(cx, &kUrlClass, Proto::URL));
  if (!object)
    return false;
  // From here on the object holds the record and `kept` is only borrowed, which is why the failure
  // return below does not delete it.
  UrlRecord *kept = record.release();
  JS::SetReservedSlot(object, 0, JS::PrivateValue(kept));
  // Passing `object` as owner is what later sends changes of the list back to this URL.
  JSObject *params = new_search_params(cx, parse_urlencoded(get(*kept, QB_URL_SEARCH)), object);
  if (!params)
    return false;
  // Each object now traces the other, so script may keep just the URL or just its searchParams and
  // still have both alive.
  kept->params = params;
  args.rval().setObject(*object);
  return true;
}

bool url_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_url_object *parsed = parse_arguments(cx, args);
  return parsed && new_url(cx, args, parsed);
}

bool url_can_parse(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_url_object *parsed = parse_arguments(cx, args);
  // Just the outcome of the parse matters here, so the URL is released at once and `parsed` serves
  // below as a yes-or-no value.
  qb_url_object_free(parsed);
  if (!parsed && !JS_IsExceptionPending(cx))
    return false; // the script was stopped
  // The TypeError of a failed parse is the answer false, and a native that returns true must not
  // leave an exception pending.
  JS_ClearPendingException(cx);
  args.rval().setBoolean(parsed != nullptr);
  return true;
}

// URL.parse: the URL, or null where the constructor would throw.
bool url_parse(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_url_object *parsed = parse_arguments(cx, args);
  if (parsed)
    return new_url(cx, args, parsed);
  // No URL and no exception means that the script was stopped; returning false passes that on,
  // where null would let the script continue.
  if (!JS_IsExceptionPending(cx))
    return false;
  JS_ClearPendingException(cx);
  args.rval().setNull();
  return true;
}

// One instance per component, also used for toString and toJSON with QB_URL_HREF. The text is
// asked of the parsed URL at each read, so nothing cached can go stale.
template <qb_url_component Which> bool url_getter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  UrlRecord *record = record_of<UrlRecord>(args.thisv(), &kUrlClass);
  if (!record)
    return throw_error(cx, JSEXN_TYPEERR, "URL: not a URL object");
  return set_string(cx, args.rval(), get(*record, Which));
}

// The receiver is checked before the value is converted, so a wrong `this` throws without running
// the value's own toString.
template <qb_url_component Which> bool url_setter(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  UrlRecord *record = record_of<UrlRecord>(args.thisv(), &kUrlClass);
  std::string value;
  if (!record)
    return throw_error(cx, JSEXN_TYPEERR, "URL: not a URL object");
  if (!value_to_limited_utf8(cx, args.get(0), kMaxUrlText, &value))
    return false;
  // An href that does not parse leaves the URL as it was.
  qb_url_object_set(record->url.get(), Which, value.data(), value.size());
  // Of the components with a setter, these two can replace the query. After the others the list
  // still matches and is left alone.
  if (Which == QB_URL_HREF || Which == QB_URL_SEARCH)
    refresh_params(*record);
  return true;
}

bool url_search_params(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  UrlRecord *record = record_of<UrlRecord>(args.thisv(), &kUrlClass);
  if (!record)
    return throw_error(cx, JSEXN_TYPEERR, "URL: not a URL object");
  // The stored object is returned each time, so `url.searchParams === url.searchParams` holds and
  // changes made through an earlier reference still count.
  args.rval().setObjectOrNull(record->params);
  return true;
}

// Ties getter and setter to the same component. Properties declared with JS_PSG instead, origin
// and searchParams, have no setter.
#define QB_URL_ACCESSOR(name, which) JS_PSGS(name, url_getter<which>, url_setter<which>, JSPROP_ENUMERATE)

const JSPropertySpec kAccessors[] = {
    QB_URL_ACCESSOR("href", QB_URL_HREF),
    JS_PSG("origin", url_getter<QB_URL_ORIGIN>, JSPROP_ENUMERATE),
    QB_URL_ACCESSOR("protocol", QB_URL_PROTOCOL),
    QB_URL_ACCESSOR("username", QB_URL_USERNAME),
    QB_URL_ACCESSOR("password", QB_URL_PASSWORD),
    QB_URL_ACCESSOR("host", QB_URL_HOST),
    QB_URL_ACCESSOR("hostname", QB_URL_HOSTNAME),
    QB_URL_ACCESSOR("port", QB_URL_PORT),
    QB_URL_ACCESSOR("pathname", QB_URL_PATHNAME),
    QB_URL_ACCESSOR("search", QB_URL_SEARCH),
    JS_PSG("searchParams", url_search_params, JSPROP_ENUMERATE),
    QB_URL_ACCESSOR("hash", QB_URL_HASH),
    JS_PS_END,
};

const JSFunctionSpec kMethods[] = {
    JS_FN("toString", url_getter<QB_URL_HREF>, 0, JSPROP_ENUMERATE),
    JS_FN("toJSON", url_getter<QB_URL_HREF>, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kStatics[] = {
    JS_FN("canParse", url_can_parse, 2, JSPROP_ENUMERATE),
    JS_FN("parse", url_parse, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

// Called by list_changed after script alters the list. It sets the query on the parsed URL
// directly and does not call refresh_params, so the two directions cannot call each other in a
// loop.
void url_query_changed(JSObject *url, const std::vector<Pair> &list)
{
  UrlRecord *record = record_of<UrlRecord>(url, &kUrlClass);
  if (record) {
    std::string query = serialize_search_params(list);
    qb_url_object_set(record->url.get(), QB_URL_SEARCH, query.data(), query.size());
  }
}

bool install_url(JSContext *cx, qb_js *page)
{
  JS::RootedObject ctor(cx, define_class(cx, page, Proto::URL, "URL", url_ctor, 2, kMethods, kAccessors));
  // canParse and parse belong to the constructor itself, not to the prototype, so they are added
  // after the class exists.
  return ctor && JS_DefineFunctions(cx, ctor, kStatics);
}

} // namespace qb::js::web
