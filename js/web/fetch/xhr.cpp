// XMLHttpRequest: the classic request object. Requests always run asynchronously
// through the same road as fetch (the page's own origin, CORS with its preflight,
// connect-src, bodies of every method but GET and HEAD) and complete once no script of
// the page runs: "readystatechange", then "load" or "error", then "loadend".
#include "dom/nodes/dom_state.h"
#include "web/event_target.h"
#include "fetch_objects.h"
#include "web/page_state.h"

#include "qb_url.h"

#include <cstring>

namespace qb::js::web {

namespace {

constexpr uint32_t kResponseSlot = 2; // the response as last read (undefined: not made yet)

enum ReadyState { kUnsent = 0, kOpened = 1, kDone = 4 };

struct XhrRecord {
  int ready_state = kUnsent;
  std::string method;
  std::string url;
  HeaderList request_headers;
  bool with_credentials = false;
  bool aborted = false;
  uint64_t job = 0; // the request in flight, 0 for none
  std::string response_type;
  std::string made_for; // the responseType the response slot was made for
  // The response.
  int status = 0;
  std::string status_text;
  std::string response_url;
  HeaderList response_headers;
  Bytes body;
};

const JSClass kXhrClass = {"XMLHttpRequest",
                           JSCLASS_HAS_RESERVED_SLOTS(3) | JSCLASS_FOREGROUND_FINALIZE,
                           &kRecordOps<XhrRecord>,
                           nullptr,
                           nullptr,
                           nullptr};

class XhrJob final : public Pending {
public:
  static constexpr Kind kKind = Kind::Request;
  XhrJob() : Pending(kKind), cancellable(g_cancellable_new()) {}
  ~XhrJob() override
  {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
  }
  void trace(JSTracer *trc) override { JS::TraceEdge(trc, &object, "XMLHttpRequest"); }
  JS::Heap<JSObject *> object;
  GCancellable *cancellable;
};

XhrRecord *xhr_of(JS::HandleValue value)
{
  return record_of<XhrRecord>(value, &kXhrClass);
}

// Stops the request in flight without any event.
void drop_job(qb_js *page, XhrRecord *record)
{
  if (page && record->job)
    web_state(page).remove(record->job);
  record->job = 0;
}

void clear_response(JS::HandleObject xhr, XhrRecord *record)
{
  record->status = 0;
  record->status_text.clear();
  record->response_url.clear();
  record->response_headers = HeaderList();
  record->body = Bytes();
  JS::SetReservedSlot(xhr, kResponseSlot, JS::UndefinedValue());
}

// The events that end a request: readystatechange, then `outcome` and loadend (progress
// events with the size of the body).
bool fire_end(JSContext *cx, qb_js *page, JS::HandleObject xhr, const char *outcome, size_t size)
{
  if (!fire_simple(cx, page, xhr, "readystatechange"))
    return false;
  for (const char *type : {outcome, "loadend"}) {
    JS::RootedObject event(cx, new_target_event(cx, type));
    double amount = static_cast<double>(size);
    if (!event || !JS_DefineProperty(cx, event, "lengthComputable", size > 0 ? JS::TrueHandleValue : JS::FalseHandleValue,
                                             JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, event, "loaded", amount, JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, event, "total", amount, JSPROP_ENUMERATE) || !fire_at(cx, page, xhr, event))
      return false;
  }
  return true;
}

void complete(JSContext *cx, qb_js *page, uint64_t id, HttpOutcome outcome)
{
  WebState &state = web_state(page);
  XhrJob *job = state.find<XhrJob>(id);
  if (!job)
    return; // aborted or opened again
  JS::RootedObject xhr(cx, job->object);
  state.remove(id);
  JS::RootedValue xhr_value(cx, JS::ObjectValue(*xhr));
  XhrRecord *record = xhr_of(xhr_value);
  record->job = 0;
  clear_response(xhr, record);
  record->ready_state = kDone;
  if (outcome.network_error) {
    console_line(page, "XMLHttpRequest: " + shown_url(record->url) + ": " + outcome.error);
    fire_end(cx, page, xhr, "error", 0);
    return;
  }
  record->status = outcome.status;
  record->status_text = http_status_text(outcome.status);
  record->response_url = outcome.url;
  record->response_headers = std::move(outcome.headers);
  record->body = std::move(outcome.body);
  fire_end(cx, page, xhr, "load", record->body.size());
}

// XHR § open: the method a token and not CONNECT, TRACE or TRACK; the standard methods
// written upper-case, others as given.
bool normalized_method(JSContext *cx, JS::HandleValue value, std::string *method)
{
  if (!value_to_string(cx, value, method))
    return false;
  if (!is_token(*method))
    return throw_error(cx, JSEXN_SYNTAXERR, "SyntaxError: '" + *method + "' is not a valid HTTP method");
  for (const char *known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "CONNECT", "TRACE", "TRACK"})
    if (equals_ignoring_case(*method, known))
      *method = known;
  if (*method == "CONNECT" || *method == "TRACE" || *method == "TRACK")
    return throw_error(cx, JSEXN_ERR, "SecurityError: '" + *method + "' HTTP method is unsupported");
  return true;
}

// open(method, url): a new request on the same object; a request in flight ends without
// events. The asynchronous flag is not read: every request is asynchronous.
bool xhr_open(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  XhrRecord *record = xhr_of(args.thisv());
  if (!record || args.length() < 2)
    return true;
  std::string method, url;
  if (!normalized_method(cx, args[0], &method) || !resolve_script_url(cx, args[1], &url))
    return false;
  JS::RootedObject xhr(cx, &args.thisv().toObject());
  drop_job(current_page(cx), record);
  clear_response(xhr, record);
  record->method = std::move(method);
  record->url = std::move(url);
  record->request_headers = HeaderList();
  record->aborted = false;
  record->ready_state = kOpened;
  return true;
}

// setRequestHeader(name, value): names and values that are not valid, and the names a
// script may not set, are ignored.
bool xhr_set_request_header(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  XhrRecord *record = xhr_of(args.thisv());
  if (!record || args.length() < 2)
    return true;
  std::string name, value;
  if (!value_to_string(cx, args[0], &name) || !value_to_string(cx, args[1], &value))
    return false;
  std::string trimmed(trim_http_whitespace(value));
  if (!is_token(name) || !is_valid_value(trimmed) || is_forbidden_request_header(name))
    return true;
  // A repeated name adds its value to the same line.
  std::optional<std::string> earlier = record->request_headers.get(name);
  record->request_headers.set(name, earlier ? *earlier + ", " + trimmed : trimmed);
  return true;
}

HttpPlan plan_of(qb_js *page, const XhrRecord &record)
{
  HttpPlan plan;
  plan.url = record.url;
  plan.method = record.method;
  plan.headers = record.request_headers;
  plan.mode = Mode::Cors;
  plan.credentials = record.with_credentials ? Credentials::Include : Credentials::SameOrigin;
  // Marks the request as a script's for the page's own server; never sent to another
  // origin, where it would need a preflight.
  if (qb_url_same_origin(page->document_url.c_str(), record.url.c_str()))
    plan.headers.append("X-Requested-With", "XMLHttpRequest");
  return plan;
}

bool xhr_send(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  XhrRecord *record = xhr_of(args.thisv());
  qb_js *page = current_page(cx);
  if (!record || !page)
    return true;
  if (record->ready_state != kOpened || record->job)
    return throw_error(cx, JSEXN_ERR, "InvalidStateError: XMLHttpRequest.send: the request is not opened");
  HttpPlan plan = plan_of(page, *record);
  if (plan.method != "GET" && plan.method != "HEAD" && !args.get(0).isNullOrUndefined()) {
    ExtractedBody body;
    if (!extract_body(cx, args[0], kMaxRequestBody, &body))
      return false;
    // The script's Content-Type is the only one; without one the body's own type (text
    // for a body that has none).
    if (!plan.headers.contains("content-type"))
      plan.headers.append("Content-Type", body.type.empty() ? "text/plain;charset=UTF-8" : body.type);
    plan.body = std::move(body.bytes);
  }
  JS::RootedObject xhr(cx, &args.thisv().toObject());
  auto job = std::make_unique<XhrJob>();
  job->object = xhr;
  GCancellable *cancellable = job->cancellable;
  uint64_t id = web_state(page).add(std::move(job));
  record->job = id;
  start_http(page, std::move(plan), cancellable,
             [id](qb_js *page, HttpOutcome outcome) { complete(context(), page, id, std::move(outcome)); });
  return true;
}

// abort(): the request in flight ends; "readystatechange", "abort" and "loadend" follow
// at once. open() makes the object usable again.
bool xhr_abort(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  XhrRecord *record = xhr_of(args.thisv());
  qb_js *page = current_page(cx);
  if (!record || !page)
    return true;
  JS::RootedObject xhr(cx, &args.thisv().toObject());
  drop_job(page, record);
  clear_response(xhr, record);
  record->aborted = true;
  record->ready_state = kDone;
  return fire_end(cx, page, xhr, "abort", 0);
}

bool xhr_get_response_header(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  XhrRecord *record = xhr_of(args.thisv());
  if (!record || args.length() < 1)
    return true;
  std::string name;
  if (!value_to_string(cx, args[0], &name))
    return false;
  std::optional<std::string> value = record->response_headers.get(name);
  return !value || set_string(cx, args.rval(), *value);
}

// The response's headers as "name: value" lines, names lower-case and sorted.
bool xhr_get_all_response_headers(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  XhrRecord *record = xhr_of(args.thisv());
  std::string text;
  if (record)
    for (const auto &[name, value] : record->response_headers.sorted_and_combined())
      text += name + ": " + value + "\r\n";
  return set_string(cx, args.rval(), text);
}

bool get_response_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  XhrRecord *record = xhr_of(args.thisv());
  JSString *text = decode_utf8(cx, record ? record->body.view() : std::string_view());
  if (!text)
    return false;
  args.rval().setString(text);
  return true;
}

// responseType "document": the body parsed as DOMParser parses it, for an HTML or XML
// type (decoded as UTF-8); null for any other type.
bool make_document(JSContext *cx, XhrRecord *record, const std::string &content_type, JS::MutableHandleValue out)
{
  std::string essence = content_type.substr(0, content_type.find(';'));
  g_strstrip(essence.data());
  essence.resize(strlen(essence.c_str()));
  bool xml = is_xml_type(essence);
  if (!xml && g_ascii_strcasecmp(essence.c_str(), "text/html") != 0)
    return true;
  qb_js *page = current_page(cx);
  return !page || parse_document(cx, page, record->body.view(), xml, out);
}

// The response as `responseType` asks, made once per response and type: text, the
// JSON value (null when the body is no JSON), an ArrayBuffer, a Blob or a document; null
// before the request is done.
bool make_response(JSContext *cx, XhrRecord *record, JS::MutableHandleValue out)
{
  const std::string &type = record->response_type;
  if (type.empty() || type == "text")
    return read_as(cx, Reader::Text, record->body, "", out);
  out.setNull();
  if (record->ready_state != kDone)
    return true;
  std::string content_type = record->response_headers.get("content-type").value_or("");
  if (type == "document")
    return make_document(cx, record, content_type, out);
  if (type == "json") {
    if (record->body.empty() || read_as(cx, Reader::Json, record->body, "", out))
      return true;
    JS_ClearPendingException(cx);
    out.setNull();
    return true;
  }
  Bytes bytes = type == "arraybuffer" ? Bytes::copy_of(record->body.view()) : record->body;
  return read_as(cx, type == "arraybuffer" ? Reader::ArrayBuffer : Reader::Blob, std::move(bytes), content_type, out);
}

bool get_response(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  XhrRecord *record = xhr_of(args.thisv());
  if (!record) {
    args.rval().setNull();
    return true;
  }
  JS::RootedObject xhr(cx, &args.thisv().toObject());
  JS::Value made = JS::GetReservedSlot(xhr, kResponseSlot);
  if (!made.isUndefined() && record->made_for == record->response_type) {
    args.rval().set(made);
    return true;
  }
  if (!make_response(cx, record, args.rval()))
    return false;
  if (record->ready_state == kDone) {
    JS::SetReservedSlot(xhr, kResponseSlot, args.rval());
    record->made_for = record->response_type;
  }
  return true;
}

constexpr const char *kResponseTypes[] = {"", "arraybuffer", "blob", "document", "json", "text", nullptr};

bool set_with_credentials(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (XhrRecord *record = xhr_of(args.thisv()))
    record->with_credentials = JS::ToBoolean(args.get(0));
  return true;
}

bool xhr_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject xhr(cx, new_instance(cx, args, &kXhrClass, Proto::XMLHttpRequest));
  if (!xhr)
    return false;
  JS::SetReservedSlot(xhr, 0, JS::PrivateValue(new XhrRecord));
  args.rval().setObject(*xhr);
  return true;
}

const JSFunctionSpec kXhrMethods[] = {
    JS_FN("open", xhr_open, 2, JSPROP_ENUMERATE),
    JS_FN("setRequestHeader", xhr_set_request_header, 2, JSPROP_ENUMERATE),
    JS_FN("send", xhr_send, 0, JSPROP_ENUMERATE),
    JS_FN("abort", xhr_abort, 0, JSPROP_ENUMERATE),
    JS_FN("getResponseHeader", xhr_get_response_header, 1, JSPROP_ENUMERATE),
    JS_FN("getAllResponseHeaders", xhr_get_all_response_headers, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSPropertySpec kXhrAccessors[] = {
    JS_PSG("readyState", (field_getter<XhrRecord, &kXhrClass, &XhrRecord::ready_state>), JSPROP_ENUMERATE),
    JS_PSG("status", (field_getter<XhrRecord, &kXhrClass, &XhrRecord::status>), JSPROP_ENUMERATE),
    JS_PSG("statusText", (field_getter<XhrRecord, &kXhrClass, &XhrRecord::status_text>), JSPROP_ENUMERATE),
    JS_PSG("responseURL", (field_getter<XhrRecord, &kXhrClass, &XhrRecord::response_url>), JSPROP_ENUMERATE),
    JS_PSG("responseText", get_response_text, JSPROP_ENUMERATE),
    JS_PSG("response", get_response, JSPROP_ENUMERATE),
    JS_PSGS("responseType", (field_getter<XhrRecord, &kXhrClass, &XhrRecord::response_type>),
            (choice_setter<XhrRecord, &kXhrClass, &XhrRecord::response_type, kResponseTypes>), JSPROP_ENUMERATE),
    JS_PSGS("withCredentials", (field_getter<XhrRecord, &kXhrClass, &XhrRecord::with_credentials>),
            set_with_credentials, JSPROP_ENUMERATE),
    JS_INT32_PS("UNSENT", 0, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("OPENED", 1, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("HEADERS_RECEIVED", 2, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("LOADING", 3, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("DONE", 4, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_PS_END,
};

} // namespace

bool install_xhr(JSContext *cx, qb_js *page)
{
  return define_target_class(cx, page, Proto::XMLHttpRequest, &kXhrClass, xhr_constructor, 0, kXhrMethods,
                             kXhrAccessors, {"UNSENT", "OPENED", "HEADERS_RECEIVED", "LOADING", "DONE"});
}

} // namespace qb::js::web
