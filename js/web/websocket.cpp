// WebSocket objects over the network layer's client. The connection's events are posted
// to the main loop and reach script once no script of the page runs. While connecting
// or open, the page's work list keeps the object alive; the close event ends that, and
// ending the page's document closes the connection without events.
#include "event_target.h"
#include "web/fetch/header_list.h"
#include "page_state.h"

#include "web/fetch/cors.h"
#include "qb_csp.h"
#include "qb_net.h"
#include "qb_url.h"
#include "qb_ws.h"

namespace qb::js::web {

namespace {

// The values are the network layer's own, and script reads them as readyState and as the
// CONNECTING to CLOSED constants.
enum ReadyState { kConnecting = QB_WS_CONNECTING, kOpen = QB_WS_OPEN, kClosing = QB_WS_CLOSING, kClosed = QB_WS_CLOSED };

// Owned by the JS object through slot 0 and deleted by its finalizer, so url and readyState stay
// readable after the connection's job is gone.
struct SocketRecord {
  uint64_t job = 0; // the connection's work, 0 once it ended
  std::string url;
  // Moves to kOpen on the Open event, to kClosing in close() and to kClosed on the Close event; an
  // Error event leaves it as it is.
  int ready_state = kConnecting;
  // Read when a binary message is delivered, not when it arrives, so a change by script also
  // applies to messages already queued.
  std::string binary_type = "blob";
};

// The address of this class is what record_of compares, so an object of another class never has
// its slot read as a SocketRecord. There is no trace hook because the record holds no GC pointers.
const JSClass kSocketClass = {"WebSocket",
                              JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
                              &kRecordOps<SocketRecord>,
                              nullptr,
                              nullptr,
                              nullptr};

// What the connection's callbacks carry: the page (cleared when it ends) and the work.
struct SocketLink {
  // Shared ownership keeps the PageLink itself valid after the page has ended, so post() can still
  // look at it and find the page pointer cleared.
  std::shared_ptr<PageLink> page;
  uint64_t id = 0;
};

// Owned by the page's work list. The JS object refers to it by id only, so removing the job leaves
// no dangling pointer in the record.
class SocketJob final : public Pending {
public:
  static constexpr Kind kKind = Kind::Socket;
  SocketJob() : Pending(kKind) {}
  ~SocketJob() override
  {
    qb_ws_free(ws); // no callback runs after this
    // Must come after qb_ws_free, since the callbacks receive this link as their data.
    delete link;
  }
  // This edge keeps a socket alive when script has dropped every reference to it but its handlers
  // are still to be called; it goes away when the job is removed.
  void trace(JSTracer *trc) override { JS::TraceEdge(trc, &object, "WebSocket"); }
  JS::Heap<JSObject *> object;
  qb_ws *ws = nullptr;
  SocketLink *link = nullptr;
};

SocketRecord *socket_of(JS::HandleValue value)
{
  return record_of<SocketRecord>(value, &kSocketClass);
}

// One event of the connection, delivered in the page's realm.
struct SocketEvent {
  enum class Kind { Open, Text, Binary, Close, Error } kind;
  std::string data; // message bytes, close reason or error text
  // code and clean are filled in for Close only; the other kinds leave the defaults.
  int code = 0;
  bool clean = false;
};

// The origin of the socket's URL: its scheme, host and port ("ws://host:port").
std::string socket_origin(const std::string &url)
{
  size_t start = url.find("://");
  if (start == std::string::npos)
    return "null";
  size_t end = url.find_first_of("/?#", start + 3);
  std::string authority = url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
  // The last '@' is taken, so user information that itself contains one is removed whole.
  size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority.erase(0, at + 1);
  return ascii_lower(url.substr(0, start + 3)) + authority;
}

bool make_message_event(JSContext *cx, SocketRecord *record, SocketEvent &event, JS::MutableHandleObject out)
{
  out.set(new_target_event(cx, "message"));
  if (!out)
    return false;
  JS::RootedValue data(cx), origin(cx), empty(cx, JS_GetEmptyStringValue(cx));
  if (event.kind == SocketEvent::Kind::Text) {
    JSString *text = decode_utf8(cx, event.data);
    if (!text)
      return false;
    data.setString(text);
  } else {
    Bytes bytes = Bytes::copy_of(event.data);
    // choice_setter lets only "blob" and "arraybuffer" into binary_type, so anything but the
    // latter means a Blob, here with an empty type.
    JSObject *made = record->binary_type == "arraybuffer" ? new_array_buffer(cx, std::move(bytes))
                                                          : new_blob(cx, std::move(bytes), "");
    if (!made)
      return false;
    data.setObject(*made);
  }
  return set_string(cx, &origin, socket_origin(record->url)) && JS_DefineProperty(cx, out, "data", data, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, out, "origin", origin, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, out, "lastEventId", empty, JSPROP_ENUMERATE);
}

// Also advances ready_state, before the event is fired, so a handler that reads readyState sees
// the new value. Returns false when the event object could not be completed, and deliver_event
// then fires nothing.
bool make_event(JSContext *cx, SocketRecord *record, SocketEvent &event, JS::MutableHandleObject out)
{
  JS::RootedValue text(cx);
  switch (event.kind) {
  case SocketEvent::Kind::Open:
    if (record->ready_state == kConnecting) // close() may have come first
      record->ready_state = kOpen;
    out.set(new_target_event(cx, "open"));
    return out != nullptr;
  case SocketEvent::Kind::Text:
  case SocketEvent::Kind::Binary:
    return make_message_event(cx, record, event, out);
  case SocketEvent::Kind::Close:
    // Set before anything that can fail, so the socket counts as closed even if the event object
    // cannot be made.
    record->ready_state = kClosed;
    out.set(new_target_event(cx, "close"));
    return out && set_string(cx, &text, event.data) &&
           JS_DefineProperty(cx, out, "code", event.code, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, out, "reason", text, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, out, "wasClean", event.clean ? JS::TrueHandleValue : JS::FalseHandleValue,
                             JSPROP_ENUMERATE);
  case SocketEvent::Kind::Error:
    out.set(new_target_event(cx, "error"));
    return out && set_string(cx, &text, event.data) && JS_DefineProperty(cx, out, "message", text, JSPROP_ENUMERATE);
  }
  return false;
}

// Runs later than the callback that posted the event, so the job is looked up again by id. Once
// the job has been removed, events still queued for it are dropped. Messages that come after
// close() are still delivered, because the job stays until the Close event.
void deliver_event(JSContext *cx, qb_js *page, uint64_t id, SocketEvent &event)
{
  WebState &state = web_state(page);
  SocketJob *job = state.find<SocketJob>(id);
  if (!job)
    return;
  // Rooted before the job can be removed below: from then on nothing else here keeps the object
  // and its record alive. The job pointer must not be used after that removal.
  JS::RootedObject socket(cx, job->object);
  JS::RootedValue socket_value(cx, JS::ObjectValue(*socket));
  SocketRecord *record = socket_of(socket_value);
  if (event.kind == SocketEvent::Kind::Close) {
    // The connection is over: it no longer keeps the object.
    record->job = 0;
    state.remove(id);
  }
  JS::RootedObject made(cx);
  if (make_event(cx, record, event, &made))
    fire_at(cx, page, socket, made);
  note_dom_changed(page, false);
}

// Common end of all the callbacks: turns the connection's event into a task for the page. It runs
// no script itself.
void post(void *data, SocketEvent event)
{
  auto *link = static_cast<SocketLink *>(data);
  qb_js *page = link->page->page;
  if (!page)
    return;
  // The task carries the id rather than the link, because the job may be destroyed, and its link
  // with it, before the task runs.
  uint64_t id = link->id;
  // Copies of the lambda share this one event, so a large message is not duplicated with them.
  auto shared = std::make_shared<SocketEvent>(std::move(event));
  deliver_to_page(page, [id, shared](JSContext *cx, qb_js *page) { deliver_event(cx, page, id, *shared); });
}

void on_open(void *data)
{
  post(data, SocketEvent{SocketEvent::Kind::Open, {}});
}

void on_text(const char *bytes, size_t length, void *data)
{
  // Built from pointer and length, so zero bytes inside a message are kept, and copied because
  // delivery happens after this callback has returned.
  post(data, SocketEvent{SocketEvent::Kind::Text, std::string(bytes, length)});
}

void on_binary(const uint8_t *bytes, size_t length, void *data)
{
  post(data, SocketEvent{SocketEvent::Kind::Binary, std::string(reinterpret_cast<const char *>(bytes), length)});
}

void on_close(int code, const char *reason, int was_clean, void *data)
{
  post(data, SocketEvent{SocketEvent::Kind::Close, reason ? reason : "", code, was_clean != 0});
}

void on_error(const char *message, void *data)
{
  post(data, SocketEvent{SocketEvent::Kind::Error, message ? message : ""});
}

// Filled by position: the order must match the fields of qb_ws_callbacks. The table is static, so
// its address stays valid for every connection.
const qb_ws_callbacks kCallbacks = {on_open, on_text, on_binary, on_close, on_error};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The URL to connect to: resolved against the document, ws: or wss:, upgraded for a
// host known to want HTTPS, never ws: from an https: page, allowed by connect-src.
bool socket_url(JSContext *cx, qb_js *page, JS::HandleValue value, std::string *url)
{
  std::string text;
  if (!value_to_string(cx, value, &text))
    return false;
  // Without a document URL, or when resolving fails, the text is taken as written and must pass
  // the scheme check below by itself. A relative "/chat" on an https: page resolves to an https:
  // URL and is refused there.
  char *resolved = page->document_url.empty() ? nullptr : qb_url_resolve(page->document_url.c_str(), text.c_str());
  *url = resolved ? resolved : text;
  g_free(resolved);
  if (!starts_with_ignoring_case(*url, "ws://") && !starts_with_ignoring_case(*url, "wss://"))
    return throw_error(cx, JSEXN_SYNTAXERR, "SyntaxError: WebSocket URL must use ws: or wss:");
  if (starts_with_ignoring_case(*url, "ws://")) {
    char *host = qb_url_host_from(url->c_str());
    if (host && qb_net_hsts_should_upgrade(host))
      *url = "wss://" + url->substr(5);
    g_free(host);
  }
  if (starts_with_ignoring_case(*url, "ws://") && starts_with_ignoring_case(page->document_url, "https://"))
    return throw_error(cx, JSEXN_ERR, "SecurityError: WebSocket: mixed content (ws:// not allowed from https://)");
  // Checked last, so that the policy judges the URL that will really be connected to, after
  // resolving and upgrading.
  if (!qb_csp_allows(page->csp, QB_CSP_CONNECT_SRC, url->c_str(), page->document_url.c_str()))
    return throw_error(cx, JSEXN_ERR, "SecurityError: WebSocket: blocked by Content-Security-Policy connect-src");
  return true;
}

// The subprotocols: one string, or a sequence of them; each a token, none twice.
bool socket_protocols(JSContext *cx, JS::HandleValue value, std::vector<std::string> *out)
{
  // No subprotocols: the list stays empty, and the constructor then passes a null pointer instead
  // of a list.
  if (value.isUndefined())
    return true;
  bool is_array = false;
  if (!value.isObject() || !JS::IsArrayObject(cx, value, &is_array) || !is_array) {
    std::string one;
    if (!value_to_string(cx, value, &one))
      return false;
    out->push_back(std::move(one));
  } else {
    JS::RootedObject array(cx, &value.toObject());
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length))
      return false;
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; i++) {
      std::string text;
      // Reading an element and converting it can both run script and throw. A hole reads as
      // undefined and so becomes the name "undefined".
      if (!JS_GetElement(cx, array, i, &element) || !value_to_string(cx, element, &text))
        return false;
      out->push_back(std::move(text));
    }
  }
  for (size_t i = 0; i < out->size(); i++) {
    if (!is_token((*out)[i]))
      return throw_error(cx, JSEXN_SYNTAXERR, "SyntaxError: WebSocket subprotocol must be a token (RFC 6455)");
    // Each name is compared with those before it, ignoring case: for "chat", "Chat" the second is
    // refused at i = 1, j = 0.
    for (size_t j = 0; j < i; j++)
      if (equals_ignoring_case((*out)[i], (*out)[j]))
        return throw_error(cx, JSEXN_SYNTAXERR, "SyntaxError: WebSocket subprotocol given twice");
  }
  return true;
}

// Arguments are converted and checked before anything is allocated. After that the object gets its
// record, the job gets the link and the connection, and only a started connection enters the
// page's work list.
bool socket_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  if (args.length() < 1)
    return throw_error(cx, JSEXN_TYPEERR, "WebSocket requires a URL");
  if (!page)
    return throw_error(cx, JSEXN_TYPEERR, "WebSocket: no page");
  std::string url;
  std::vector<std::string> protocols;
  if (!socket_url(cx, page, args[0], &url) || !socket_protocols(cx, args.get(1), &protocols))
    return false;
  if (!qb_ws_available())
    return throw_error(cx, JSEXN_TYPEERR, "WebSocket is not available in this build");
  JS::RootedObject socket(cx, new_instance(cx, args, &kSocketClass, Proto::WebSocket));
  if (!socket)
    return false;
  auto *record = new SocketRecord;
  record->url = url;
  // From here the finalizer owns the record, also when a later step fails and the object never
  // reaches script.
  JS::SetReservedSlot(socket, 0, JS::PrivateValue(record));
  // The page's origin (held by the host), "null" for a page without one.
  std::string origin = origin_of(page->document_url);
  std::vector<const char *> protocol_list;
  for (const std::string &protocol : protocols)
    protocol_list.push_back(protocol.c_str());
  // The null pointer ends the list. The entries point into the strings of `protocols`, which must
  // not change while the list is in use.
  protocol_list.push_back(nullptr);
  // Until it is added to the work list the job belongs to this function, so the early return below
  // frees the link with it. Its object is not traced yet; the rooted `socket` keeps that alive.
  auto job = std::make_unique<SocketJob>();
  job->object = socket;
  job->link = new SocketLink{page->link, 0};
  // Kept apart because the job is moved away before the id is known.
  SocketLink *link = job->link;
  job->ws = qb_ws_new(url.c_str(), origin.empty() ? "null" : origin.c_str(),
                      protocols.empty() ? nullptr : protocol_list.data(), &kCallbacks, link);
  if (!job->ws)
    return throw_error(cx, JSEXN_TYPEERR, "WebSocket: failed to start");
  // The same id goes to the record, for send() and close(), and to the link, for the events. Until
  // this line both hold 0, which stands for no work.
  link->id = record->job = web_state(page).add(std::move(job));
  args.rval().setObject(*socket);
  return true;
}

// Gives nullptr once the Close event has set the record's id to 0. The pointer must be fetched
// anew after any call that can run script, since the job may be gone by then.
SocketJob *job_of(JSContext *cx, SocketRecord *record)
{
  qb_js *page = current_page(cx);
  return page && record->job ? web_state(page).find<SocketJob>(record->job) : nullptr;
}

// send(data): a Blob, an ArrayBuffer or a view as one binary message of its bytes,
// anything else as text.
bool socket_send(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  SocketRecord *record = socket_of(args.thisv());
  if (!record || args.length() < 1)
    return true;
  if (record->ready_state == kConnecting)
    return throw_error(cx, JSEXN_ERR, "InvalidStateError: WebSocket.send: still in CONNECTING state");
  SocketJob *job = job_of(cx, record);
  // While closing or closed the data is dropped silently, without an exception.
  if (record->ready_state != kOpen || !job)
    return true;
  Bytes bytes;
  bool thrown = false;
  if (BlobRecord *blob = blob_of(args[0])) {
    qb_ws_send_binary(job->ws, blob->bytes.data(), blob->bytes.size());
    return true;
  }
  // True means the value was a buffer or view, even when it was too large: then `thrown` is set,
  // nothing is sent and the pending RangeError is passed on. False falls through to the text case.
  if (buffer_source_bytes(cx, args[0], QB_WS_MAX_MESSAGE, &bytes, &thrown)) {
    if (!thrown)
      qb_ws_send_binary(job->ws, bytes.data(), bytes.size());
    return !thrown;
  }
  std::string text;
  if (!value_to_limited_utf8(cx, args[0], QB_WS_MAX_MESSAGE, &text))
    return false;
  job = job_of(cx, record); // the conversion ran script
  if (job)
    qb_ws_send_text(job->ws, text.data(), text.size());
  return true;
}

// close(code, reason): 1000 or a code of 3000..4999, a reason of at most 123 bytes.
bool socket_close(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  SocketRecord *record = socket_of(args.thisv());
  if (!record)
    return true;
  int32_t code = 1000;
  if (!args.get(0).isUndefined()) {
    if (!JS::ToInt32(cx, args[0], &code))
      return false;
    // Tested after the conversion to an integer: 1000, 3000 and 4999 pass, while 1001, 2999 and
    // 5000 throw.
    if (code != 1000 && (code < 3000 || code > 4999))
      return throw_error(cx, JSEXN_ERR, "InvalidAccessError: WebSocket.close: code must be 1000 or in 3000..4999");
  }
  std::string reason;
  if (!args.get(1).isUndefined()) {
    if (!value_to_string(cx, args[1], &reason))
      return false;
    // A close frame carries at most 125 bytes of payload, two of which are the code, which leaves
    // 123.
    if (reason.size() > 123)
      return throw_error(cx, JSEXN_SYNTAXERR, "SyntaxError: WebSocket.close: reason must be <= 123 UTF-8 bytes");
  }
  // Looked up after the conversions above, which can run script. The arguments are therefore
  // checked on a closed socket too, and a bad code throws there as well.
  SocketJob *job = job_of(cx, record);
  if (!job || record->ready_state == kClosing || record->ready_state == kClosed)
    return true;
  // Script sees CLOSING as soon as close() returns; CLOSED follows with the Close event. A call
  // while still connecting takes the same path, and a second call does nothing.
  record->ready_state = kClosing;
  qb_ws_close(job->ws, code, reason.empty() ? nullptr : reason.c_str());
  return true;
}

bool get_empty(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().set(JS_GetEmptyStringValue(cx));
  return true;
}

bool get_zero(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setInt32(0);
  return true;
}

// The null pointer ends the loop in choice_setter. Assigning any other string leaves binaryType
// unchanged and throws nothing.
constexpr const char *kBinaryTypes[] = {"blob", "arraybuffer", nullptr};

const JSFunctionSpec kSocketMethods[] = {
    JS_FN("send", socket_send, 1, JSPROP_ENUMERATE),
    JS_FN("close", socket_close, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

// field_getter picks the conversion from the type of the field: url and binary_type become
// strings, ready_state a number. Read on an object that is not a socket, they give "" and 0.
const JSPropertySpec kSocketAccessors[] = {
    JS_PSG("url", (field_getter<SocketRecord, &kSocketClass, &SocketRecord::url>), JSPROP_ENUMERATE),
    JS_PSG("readyState", (field_getter<SocketRecord, &kSocketClass, &SocketRecord::ready_state>), JSPROP_ENUMERATE),
    JS_PSG("bufferedAmount", get_zero, JSPROP_ENUMERATE),
    JS_PSG("protocol", get_empty, JSPROP_ENUMERATE),
    JS_PSG("extensions", get_empty, JSPROP_ENUMERATE),
    JS_PSGS("binaryType", (field_getter<SocketRecord, &kSocketClass, &SocketRecord::binary_type>),
            (choice_setter<SocketRecord, &kSocketClass, &SocketRecord::binary_type, kBinaryTypes>), JSPROP_ENUMERATE),
    JS_INT32_PS("CONNECTING", kConnecting, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("OPEN", kOpen, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("CLOSING", kClosing, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("CLOSED", kClosed, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_PS_END,
};

} // namespace

bool install_websocket(JSContext *cx, qb_js *page)
{
  // Proto::WebSocket must be the kind that socket_constructor passes to new_instance. The four
  // names repeat constants of kSocketAccessors, so a change to those has to be made here too.
  return define_target_class(cx, page, Proto::WebSocket, &kSocketClass, socket_constructor, 1, kSocketMethods,
                             kSocketAccessors, {"CONNECTING", "OPEN", "CLOSING", "CLOSED"});
}

} // namespace qb::js::web
