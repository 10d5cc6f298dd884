// FileReader: reads a Blob (or the text of any other value) as text, a data: URL, an
// ArrayBuffer or a binary string. The result is there as soon as the read is called;
// "load" and "loadend" follow once no script of the page runs, and abort() before that
// drops them in favour of "abort" and "loadend".
#include "web/abort.h"
#include "web/event_target.h"
#include "web/page_state.h"

#include <cstring>

namespace qb::js::web {

namespace {

constexpr uint32_t kResultSlot = 2;
constexpr uint32_t kErrorSlot = 3;

enum class ReadAs { Text, DataUrl, ArrayBuffer, BinaryString };
enum ReadyState { kEmpty = 0, kLoading = 1, kDone = 2 };

struct ReaderRecord {
  int ready_state = kEmpty;
  std::vector<uint64_t> jobs; // reads whose events are still to come
};

const JSClass kReaderClass = {"FileReader",
                              JSCLASS_HAS_RESERVED_SLOTS(4) | JSCLASS_FOREGROUND_FINALIZE,
                              &kRecordOps<ReaderRecord>,
                              nullptr,
                              nullptr,
                              nullptr};

class ReadJob final : public Pending {
public:
  static constexpr Kind kKind = Kind::Reader;
  ReadJob() : Pending(kKind) {}
  void trace(JSTracer *trc) override { JS::TraceEdge(trc, &reader, "file reader"); }
  JS::Heap<JSObject *> reader;
  size_t size = 0;
  bool failed = false; // the result could not be made: "error" instead of "load"
};

ReaderRecord *reader_of(JS::HandleValue value)
{
  return record_of<ReaderRecord>(value, &kReaderClass);
}

// A ProgressEvent-shaped event of a whole read.
bool fire_progress(JSContext *cx, qb_js *page, JS::HandleObject reader, const char *type, size_t size)
{
  JS::RootedObject event(cx, new_target_event(cx, type));
  double amount = static_cast<double>(size);
  return event && JS_DefineProperty(cx, event, "lengthComputable", JS::TrueHandleValue, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, event, "loaded", amount, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, event, "total", amount, JSPROP_ENUMERATE) && fire_at(cx, page, reader, event);
}

void read_done(JSContext *cx, qb_js *page, uint64_t id)
{
  WebState &state = web_state(page);
  ReadJob *job = state.find<ReadJob>(id);
  if (!job)
    return;
  JS::RootedObject reader(cx, job->reader);
  size_t size = job->size;
  const char *outcome = job->failed ? "error" : "load";
  state.remove(id);
  JS::RootedValue reader_value(cx, JS::ObjectValue(*reader));
  ReaderRecord *record = reader_of(reader_value);
  std::erase(record->jobs, id);
  record->ready_state = kDone;
  if (fire_progress(cx, page, reader, outcome, size))
    fire_progress(cx, page, reader, "loadend", size);
}

// A data: URL of the bytes, written straight into one buffer: the base64 form of a blob
// of hundreds of megabytes is larger still, and a buffer that cannot be had must leave
// an exception, not end the program.
JSString *data_url(JSContext *cx, const Bytes &bytes, const std::string &type)
{
  std::string head = "data:" + (type.empty() ? std::string("application/octet-stream") : type) + ";base64,";
  // What GLib's encoder asks to have room for: a little more than the encoded text.
  size_t size = head.size() + (bytes.size() / 3 + 1) * 4 + 4;
  if (size > JS::MaxStringLength) {
    throw_error(cx, JSEXN_RANGEERR, "the data: URL would be too long");
    return nullptr;
  }
  auto *url = static_cast<char *>(g_try_malloc(size));
  if (!url) {
    throw_error(cx, JSEXN_RANGEERR, "no memory for a data: URL of " + std::to_string(size) + " bytes");
    return nullptr;
  }
  memcpy(url, head.data(), head.size());
  int state = 0, save = 0;
  size_t written = head.size() + g_base64_encode_step(bytes.data(), bytes.size(), FALSE, url + head.size(), &state, &save);
  written += g_base64_encode_close(FALSE, url + written, &state, &save);
  JSString *text = JS_NewStringCopyN(cx, url, written);
  g_free(url);
  return text;
}

bool read_result(JSContext *cx, const Bytes &bytes, const std::string &type, ReadAs how, JS::MutableHandleValue out)
{
  JSString *text = nullptr;
  switch (how) {
  case ReadAs::ArrayBuffer: {
    Bytes copy;
    JSObject *buffer = try_copy_bytes(cx, bytes.view(), &copy) ? new_array_buffer(cx, std::move(copy)) : nullptr;
    if (!buffer)
      return false;
    out.setObject(*buffer);
    return true;
  }
  case ReadAs::Text:
    text = decode_utf8(cx, bytes.view());
    break;
  case ReadAs::BinaryString: // each byte as the character of the same number
    text = JS_NewStringCopyN(cx, reinterpret_cast<const char *>(bytes.data()), bytes.size());
    break;
  case ReadAs::DataUrl:
    text = data_url(cx, bytes, type);
    break;
  }
  if (!text)
    return false;
  out.setString(text);
  return true;
}

// A result that could not be made (no memory for it) is the reader's error, a
// NotReadableError, announced by "error" in place of "load".
bool read_failed(JSContext *cx, JS::HandleObject reader)
{
  JS_ClearPendingException(cx);
  JS::RootedValue error(cx);
  if (!dom_exception(cx, "NotReadableError", "the result does not fit in memory", &error))
    return false;
  JS::SetReservedSlot(reader, kResultSlot, JS::NullValue());
  JS::SetReservedSlot(reader, kErrorSlot, error);
  return true;
}

bool read(JSContext *cx, unsigned argc, JS::Value *vp, ReadAs how)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  ReaderRecord *record = reader_of(args.thisv());
  if (!record || args.length() < 1)
    return true;
  Bytes bytes;
  std::string type;
  if (BlobRecord *blob = blob_of(args[0])) {
    bytes = blob->bytes;
    type = blob->type;
  } else if (!value_to_utf8_bytes(cx, args[0], kMaxBlobBytes, &bytes)) {
    return false;
  }
  JS::RootedObject reader(cx, &args.thisv().toObject());
  JS::RootedValue result(cx);
  bool failed = !read_result(cx, bytes, type, how, &result);
  if (failed && (!JS_IsExceptionPending(cx) || !read_failed(cx, reader)))
    return false;
  if (!failed) {
    JS::SetReservedSlot(reader, kResultSlot, result);
    JS::SetReservedSlot(reader, kErrorSlot, JS::NullValue());
  }
  record->ready_state = kLoading;
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  auto job = std::make_unique<ReadJob>();
  job->reader = reader;
  job->size = failed ? 0 : bytes.size();
  job->failed = failed;
  uint64_t id = web_state(page).add(std::move(job));
  record->jobs.push_back(id);
  deliver_to_page(page, [id](JSContext *cx, qb_js *page) { read_done(cx, page, id); });
  return true;
}

bool reader_abort(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  ReaderRecord *record = reader_of(args.thisv());
  qb_js *page = current_page(cx);
  if (!record || !page || record->ready_state != kLoading)
    return true;
  JS::RootedObject reader(cx, &args.thisv().toObject());
  for (uint64_t id : std::exchange(record->jobs, {}))
    web_state(page).remove(id);
  record->ready_state = kDone;
  JS::SetReservedSlot(reader, kResultSlot, JS::NullValue());
  return fire_progress(cx, page, reader, "abort", 0) && fire_progress(cx, page, reader, "loadend", 0);
}

bool reader_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject reader(cx, new_instance(cx, args, &kReaderClass, Proto::FileReader));
  if (!reader)
    return false;
  JS::SetReservedSlot(reader, 0, JS::PrivateValue(new ReaderRecord));
  JS::SetReservedSlot(reader, kResultSlot, JS::NullValue());
  JS::SetReservedSlot(reader, kErrorSlot, JS::NullValue());
  args.rval().setObject(*reader);
  return true;
}

template <uint32_t Slot> bool get_slot(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (reader_of(args.thisv()))
    args.rval().set(JS::GetReservedSlot(&args.thisv().toObject(), Slot));
  else
    args.rval().setNull();
  return true;
}

const JSFunctionSpec kReaderMethods[] = {
    JS_FN("readAsText", (bound_native<ReadAs, read, ReadAs::Text>), 1, JSPROP_ENUMERATE),
    JS_FN("readAsDataURL", (bound_native<ReadAs, read, ReadAs::DataUrl>), 1, JSPROP_ENUMERATE),
    JS_FN("readAsArrayBuffer", (bound_native<ReadAs, read, ReadAs::ArrayBuffer>), 1, JSPROP_ENUMERATE),
    JS_FN("readAsBinaryString", (bound_native<ReadAs, read, ReadAs::BinaryString>), 1, JSPROP_ENUMERATE),
    JS_FN("abort", reader_abort, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSPropertySpec kReaderAccessors[] = {
    JS_PSG("readyState", (field_getter<ReaderRecord, &kReaderClass, &ReaderRecord::ready_state>), JSPROP_ENUMERATE),
    JS_PSG("result", get_slot<kResultSlot>, JSPROP_ENUMERATE),
    JS_PSG("error", get_slot<kErrorSlot>, JSPROP_ENUMERATE),
    JS_INT32_PS("EMPTY", kEmpty, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("LOADING", kLoading, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_INT32_PS("DONE", kDone, JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_PS_END,
};

} // namespace

bool install_file_reader(JSContext *cx, qb_js *page)
{
  return define_target_class(cx, page, Proto::FileReader, &kReaderClass, reader_constructor, 0, kReaderMethods,
                             kReaderAccessors, {"EMPTY", "LOADING", "DONE"});
}

} // namespace qb::js::web
