// Request and Response objects, the body they share (text, json, arrayBuffer, blob,
// bytes, formData, clone), and the bodies script values make (Fetch § extract a body).
#pragma once

#include "headers.h"
#include "http.h"

namespace qb::js::web {

// A body script values make, with the type it implies ("" for none).
struct ExtractedBody {
  Bytes bytes;
  std::string type;
};
// Fetch § extract a body: a Blob, a buffer or view, FormData, URLSearchParams, or the
// string form of anything else. A body over `limit` bytes is a RangeError, thrown before
// it is copied or built.
bool extract_body(JSContext *cx, JS::HandleValue value, size_t limit, ExtractedBody *out);

// The string form of a script value as a URL resolved against the page's document; a
// TypeError when it is no valid absolute URL (or the conversion's own error).
bool resolve_script_url(JSContext *cx, JS::HandleValue value, std::string *url);

// What a body is read as, and the reading (the JSON parse and form data may throw).
enum class Reader { Text, Json, ArrayBuffer, Blob, Bytes, FormData };
bool read_as(JSContext *cx, Reader how, Bytes bytes, const std::string &type, JS::MutableHandleValue out);

// Reserved slots of Request and Response objects.
constexpr uint32_t kRecordSlot = 0;
constexpr uint32_t kHeadersSlot = 1;
constexpr uint32_t kSignalSlot = 2;

struct BodyRecord {
  std::optional<Bytes> body; // none: a null body
  bool used = false;
  virtual ~BodyRecord() = default;
};

struct RequestRecord : BodyRecord {
  std::string url;
  std::string method = "GET";
  Mode mode = Mode::Cors;
  Credentials credentials = Credentials::SameOrigin;
  RedirectMode redirect = RedirectMode::Follow;
  std::string cache = "default";
  std::string referrer = "about:client";
  std::string referrer_policy;
  std::string integrity;
  bool keepalive = false;
};

struct ResponseRecord : BodyRecord {
  ResponseType type = ResponseType::Default;
  int status = 200;
  std::string status_text;
  std::string url;
  bool redirected = false;
  int redirect_count = 0;
};

extern const JSClass kRequestClass;
extern const JSClass kResponseClass;

RequestRecord *request_of(JS::HandleValue value);
// A request built as `new Request(input, init)` builds it, into a new Request object.
JSObject *build_request(JSContext *cx, JS::HandleValue input, JS::HandleValue init);
// A new Response object for an outcome of the network.
JSObject *new_response(JSContext *cx, HttpOutcome outcome);

// The body and the headers object of a Request or Response; nullptr for other values.
BodyRecord *body_of(JSObject *object);
// The readers every Request and Response prototype carries.
extern const JSFunctionSpec kBodyMethods[];
bool body_used_getter(JSContext *cx, unsigned argc, JS::Value *vp);

bool install_request(JSContext *cx, qb_js *page);
bool install_response(JSContext *cx, qb_js *page);

} // namespace qb::js::web
