// Blob and File: immutable bytes with a type (and for a File a name and a time). The
// bytes live natively and are shared, never copied, between a blob, its slices, the
// bodies made from it and the page's blob: URLs. A blob's size is checked before any
// byte is copied into it.
#include "web/page_state.h"

#include <js/ForOfIterator.h>
#include <js/Date.h>

#include <cstring>

namespace qb::js::web {

namespace {

// File API § the type of a blob: ASCII printable characters only, lower-cased; any other
// character makes it the empty string.
std::string normalized_type(std::string_view type)
{
  std::string out;
  for (char c : type) {
    // Bytes of a multi-byte UTF-8 character fail this test whether char is signed (negative, below
    // 0x20) or unsigned (above 0x7E). "Text/HTML" gives "text/html", while a single accented
    // letter empties the whole type.
    if (c < 0x20 || c > 0x7E)
      return {};
    out.push_back(g_ascii_tolower(c));
  }
  return out;
}

// One part of a blob being built, with its size known before anything is copied.
struct Part {
  // `kind` has no default, so whoever makes a Part must set it. A Buffer part carries only its
  // size; its bytes are read later from the value at the same index.
  enum class Kind { Text, Buffer, Blob } kind;
  size_t size = 0;
  std::string text; // Text, already with its line endings
  Bytes bytes;      // Blob
};

// Line endings "native": every CR LF and lone CR becomes LF (the platform's ending).
std::string native_endings(std::string text)
{
  // "a\r\nb\rc" becomes "a\nb\nc". The result is never longer than the input, so one reservation
  // is enough.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Steps over the LF of a CR LF pair, which would otherwise come out as two line breaks.
      if (i + 1 < text.size() && text[i + 1] == '\n')
        i++;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Doubles as the test for "is this a buffer": false leaves `*size` untouched. For a view the size
// is that of the view, not of the buffer behind it.
bool buffer_size(JSObject *object, size_t *size)
{
  if (JS::IsArrayBufferObject(object)) {
    *size = JS::GetArrayBufferByteLength(object);
    return true;
  }
  if (JS_IsArrayBufferViewObject(object)) {
    *size = JS_GetArrayBufferViewByteLength(object);
    return true;
  }
  return false;
}

// Reads the parts' sizes (and the text of string parts); buffer parts stay in `values`.
bool too_large(JSContext *cx)
{
  return throw_error(cx, JSEXN_RANGEERR, "Blob larger than " + std::to_string(kMaxBlobBytes >> 20) + " MiB");
}

// Walks the iterable once, filling `out` and `values` in step and adding each size to `*total`.
// Bytes of buffers are not touched here, because the iterator and string conversions can run
// script that changes them before join_parts copies.
bool collect_parts(JSContext *cx, JS::HandleValue parts, bool native, std::vector<Part> *out,
                   JS::MutableHandleValueVector values, size_t *total)
{
  // No parts is valid and leaves everything empty, which join_parts turns into a Blob of zero
  // bytes.
  if (parts.isNullOrUndefined())
    return true;
  JS::ForOfIterator iterator(cx);
  // A primitive is refused even when it could be iterated, such as a string. When init fails on an
  // object its exception is already pending, so no second one is thrown.
  if (!parts.isObject() || !iterator.init(parts, JS::ForOfIterator::ThrowOnNonIterable))
    return parts.isObject() ? false : throw_error(cx, JSEXN_TYPEERR, "Blob parts must be a sequence");
  JS::RootedValue item(cx);
  for (;;) {
    bool done = false;
    if (!iterator.next(&item, &done))
      return false;
    if (done)
      return true;
    Part part;
    size_t size = 0;
    // The order of the tests decides the kind: Blob or File first, then buffers and views, and
    // whatever is left is converted to text, plain objects and numbers included.
    if (BlobRecord *blob = blob_of(item)) {
      part.kind = Part::Kind::Blob;
      part.bytes = blob->bytes;
      part.size = blob->bytes.size();
    } else if (item.isObject() && buffer_size(&item.toObject(), &size)) {
      part.kind = Part::Kind::Buffer;
      part.size = size;
    } else {
      part.kind = Part::Kind::Text;
      // The limit is what the earlier parts left over: after 10 bytes, kMaxBlobBytes - 10. The
      // std::min keeps the unsigned subtraction from wrapping.
      if (!value_to_limited_utf8(cx, item, kMaxBlobBytes - std::min(kMaxBlobBytes, *total), &part.text))
        return false;
      if (native)
        part.text = native_endings(std::move(part.text));
      // Measured after the line endings are converted, since that can shorten the text: "a\r\n"
      // counts 2 bytes, not 3.
      part.size = part.text.size();
    }
    // Checked part by part, so that no text is copied past the limit.
    if (__builtin_add_overflow(*total, part.size, total) || *total > kMaxBlobBytes)
      return too_large(cx);
    // Added for every kind, not just buffers, so that values[i] belongs to parts[i] in join_parts.
    // The vector also keeps buffer objects alive and traced until they are copied.
    if (!values.append(item))
      return false;
    out->push_back(std::move(part));
  }
}

void copy_buffer(JSObject *object, uint8_t *to, size_t size)
{
  // The data pointer may point into memory the collector can move, so nothing that can collect may
  // run between fetching it and the memcpy.
  JS::AutoCheckCannotGC nogc;
  bool shared = false;
  const void *data = JS::IsArrayBufferObject(object) ? JS::GetArrayBufferData(object, &shared, nogc)
                                                     : JS_GetArrayBufferViewData(object, &shared, nogc);
  // memcpy must not be given a null pointer, even for a size of 0.
  if (data && size)
    memcpy(to, data, size);
}

// The bytes of the parts, or a RangeError when together they are too large.
bool join_parts(JSContext *cx, const std::vector<Part> &parts, JS::HandleValueVector values, size_t total, Bytes *out)
{
  if (total > kMaxBlobBytes)
    return too_large(cx);
  // A single Blob part needs no new buffer: the new record refers to the same bytes, and only its
  // type or name can differ.
  if (parts.size() == 1 && parts[0].kind == Part::Kind::Blob) {
    *out = parts[0].bytes;
    return true;
  }
  // g_try_malloc reports failure with null instead of ending the process. It also gives null for a
  // size of 0, so an empty Blob asks for one byte to keep the two cases apart.
  auto *data = static_cast<uint8_t *>(g_try_malloc(total ? total : 1));
  if (!data)
    return throw_error(cx, JSEXN_RANGEERR, "out of memory for the Blob");
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    const Part &part = parts[i];
    size_t size = part.size;
    if (part.kind == Part::Kind::Buffer) {
      // A buffer detached or shrunk meanwhile gives what it still holds.
      JSObject *object = &values[i].toObject();
      size_t now = 0;
      buffer_size(object, &now);
      // Bounded both ways. A buffer counted at 10 bytes that now holds 4 gives 4; one that grew to
      // 20 still gives 10, because only 10 were reserved for it in `total`.
      size = std::min(size, now);
      copy_buffer(object, data + at, size);
    } else if (size) {
      memcpy(data + at,
             part.kind == Part::Kind::Text ? part.text.data() : reinterpret_cast<const char *>(part.bytes.data()),
             size);
    }
    // Advances by what was really copied, so a shrunken buffer leaves no gap before the next part.
    // The final `at` can therefore be below `total`, and it is `at` that becomes the Blob's
    // length. The GBytes made from `data` then owns the allocation.
    at += size;
  }
  *out = Bytes(g_bytes_new_take(data, at));
  return true;
}

// The options object's `type` (normalised) and whether `endings` is "native".
bool read_options(JSContext *cx, JS::HandleValue options, std::string *type, bool *native)
{
  *native = false;
  // Missing options leave `*type` as the caller had it, with `*native` already set to false.
  if (options.isNullOrUndefined())
    return true;
  if (!options.isObject())
    return throw_error(cx, JSEXN_TYPEERR, "Blob options must be an object");
  JS::RootedObject object(cx, &options.toObject());
  JS::RootedValue value(cx);
  std::string text;
  // `endings` is read before `type`. Both reads can call script getters, so the order is visible
  // to a page, and an exception from the first stops the second.
  if (!JS_GetProperty(cx, object, "endings", &value))
    return false;
  if (!value.isUndefined()) {
    if (!value_to_string(cx, value, &text))
      return false;
    if (text != "transparent" && text != "native")
      return throw_error(cx, JSEXN_TYPEERR, "Blob endings must be \"transparent\" or \"native\"");
    *native = text == "native";
  }
  if (!JS_GetProperty(cx, object, "type", &value))
    return false;
  if (!value.isUndefined()) {
    if (!value_to_string(cx, value, &text))
      return false;
    *type = normalized_type(text);
  }
  return true;
}

// Options come first because collect_parts needs `native` while it converts text. On failure the
// record may be partly filled; both constructors then drop it.
bool read_blob_parts(JSContext *cx, JS::HandleValue parts, JS::HandleValue options, BlobRecord *record)
{
  bool native = false;
  if (!read_options(cx, options, &record->type, &native))
    return false;
  std::vector<Part> collected;
  // A rooted vector, since `collected` holds no reference to the buffer objects and iterating can
  // trigger a collection.
  JS::RootedValueVector values(cx);
  size_t total = 0;
  return collect_parts(cx, parts, native, &collected, &values, &total) &&
         join_parts(cx, collected, values, total, &record->bytes);
}

// Hands the record to the object's slot 0. With a null object the record is freed when the
// unique_ptr goes out of scope, so callers need not clean up after a failed allocation.
JSObject *wrap_record(JS::HandleObject object, std::unique_ptr<BlobRecord> record)
{
  if (!object)
    return nullptr;
  JS::SetReservedSlot(object, 0, JS::PrivateValue(record.release()));
  return object;
}

bool blob_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The record is completed before the object is created, so no object without its record is left
  // behind when reading the parts fails.
  auto record = std::make_unique<BlobRecord>();
  if (!read_blob_parts(cx, args.get(0), args.get(1), record.get()))
    return false;
  JS::RootedObject object(cx, new_instance(cx, args, &kBlobClass, Proto::Blob));
  if (!wrap_record(object, std::move(record)))
    return false;
  args.rval().setObject(*object);
  return true;
}

bool file_ctor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() < 2)
    return throw_error(cx, JSEXN_TYPEERR, "File requires its bits and a name");
  auto record = std::make_unique<BlobRecord>();
  record->is_file = true;
  // g_get_real_time counts microseconds, and the division gives whole milliseconds: 5,000,999
  // becomes 5,000. This stays the value unless the options give `lastModified`.
  record->last_modified = static_cast<double>(g_get_real_time() / 1000);
  if (!read_blob_parts(cx, args[0], args.get(2), record.get()) || !value_to_string(cx, args[1], &record->name))
    return false;
  // read_options has already refused anything but an object, null or undefined, so a non-object
  // here means there were no options.
  if (args.get(2).isObject()) {
    JS::RootedObject options(cx, &args[2].toObject());
    JS::RootedValue modified(cx);
    double time = 0;
    if (!JS_GetProperty(cx, options, "lastModified", &modified))
      return false;
    if (!modified.isUndefined()) {
      if (!JS::ToNumber(cx, modified, &time))
        return false;
      // NaN and the infinities become 0 and fractions are cut towards zero: 12.9 gives 12, -1.5
      // gives -1.
      record->last_modified = std::isfinite(time) ? std::trunc(time) : 0;
    }
  }
  // A File has the same JSClass as a Blob and differs in its prototype and `is_file`, so the Blob
  // methods accept it as their receiver.
  JS::RootedObject object(cx, new_instance(cx, args, &kBlobClass, Proto::File));
  if (!wrap_record(object, std::move(record)))
    return false;
  args.rval().setObject(*object);
  return true;
}

// Null when `this` is not a Blob or File. Each caller must handle that: the getters fall back to a
// neutral value, slice returns undefined and the readers reject their promise.
BlobRecord *this_blob(const JS::CallArgs &args)
{
  return record_of<BlobRecord>(args.thisv(), &kBlobClass);
}

bool blob_size(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BlobRecord *blob = this_blob(args);
  args.rval().setNumber(blob ? static_cast<double>(blob->bytes.size()) : 0.0);
  return true;
}

// `_b`: a copy of the bytes as a Uint8Array, for code that reads a blob's bytes the way
// script-made blobs keep them.
bool blob_byte_array(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BlobRecord *blob = this_blob(args);
  if (!blob) {
    args.rval().setUndefined();
    return true;
  }
  Bytes copy = Bytes::copy_of(blob->bytes.view());
  JSObject *array = new_uint8_array(cx, std::move(copy));
  if (!array)
    return false;
  args.rval().setObject(*array);
  return true;
}

bool blob_type(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BlobRecord *blob = this_blob(args);
  return set_string(cx, args.rval(), blob ? blob->type : "");
}

bool file_name(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BlobRecord *blob = this_blob(args);
  return set_string(cx, args.rval(), blob ? blob->name : "");
}

bool file_last_modified(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BlobRecord *blob = this_blob(args);
  args.rval().setNumber(blob ? blob->last_modified : 0.0);
  return true;
}

// File API § slice: negative positions count from the end; both are clamped.
bool relative_index(JSContext *cx, JS::HandleValue value, size_t size, size_t fallback, size_t *out)
{
  if (value.isUndefined()) {
    *out = fallback;
    return true;
  }
  double position = 0;
  if (!JS::ToNumber(cx, value, &position))
    return false;
  // ToInteger turns NaN into 0 and drops the fraction, so the comparisons below see no NaN.
  position = JS::ToInteger(position);
  double total = static_cast<double>(size);
  // With a size of 10, -3 gives 7, -20 gives 0 and 25 gives 10. Clamping must precede the cast, as
  // converting a negative or too large double to size_t is undefined.
  position = position < 0 ? std::max(total + position, 0.0) : std::min(position, total);
  *out = static_cast<size_t>(position);
  return true;
}

bool blob_slice(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BlobRecord *blob = this_blob(args);
  if (!blob) {
    args.rval().setUndefined();
    return true;
  }
  size_t size = blob->bytes.size(), start = 0, end = 0;
  std::string type;
  // A missing start means 0 and a missing end means the full size, so slice() with no arguments
  // covers the whole Blob.
  if (!relative_index(cx, args.get(0), size, 0, &start) || !relative_index(cx, args.get(1), size, size, &end))
    return false;
  if (!args.get(2).isUndefined()) {
    if (!value_to_string(cx, args[2], &type))
      return false;
    type = normalized_type(type);
  }
  // For 10 bytes, slice(-4, -1) gives start 6, end 9 and length 3. An end at or before the start
  // gives length 0 instead of a wrapped difference.
  Bytes bytes = blob->bytes.slice(start, end > start ? end - start : 0);
  // Goes through new_blob, so slicing a File yields a plain Blob with no name. The source's type
  // is not inherited: without a third argument it is empty.
  JSObject *slice = new_blob(cx, std::move(bytes), std::move(type));
  if (!slice)
    return false;
  args.rval().setObject(*slice);
  return true;
}

enum class Read { Text, ArrayBuffer, Bytes };

// Shared body of text(), arrayBuffer() and bytes(). The bytes are already in memory, so the
// promise is settled before it is returned. A wrong receiver gives a rejected promise; false is
// returned only when a result or promise cannot be made.
bool read_blob(JSContext *cx, unsigned argc, JS::Value *vp, Read how)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  BlobRecord *blob = this_blob(args);
  JS::RootedValue result(cx);
  if (!blob) {
    if (!make_error(cx, JSEXN_TYPEERR, "not a Blob", &result))
      return false;
    JSObject *promise = rejected_promise(cx, result);
    if (!promise)
      return false;
    args.rval().setObject(*promise);
    return true;
  }
  JSObject *made = nullptr;
  switch (how) {
  case Read::Text:
    if (JSString *text = decode_utf8(cx, blob->bytes.view()))
      result.setString(text);
    else
      return false;
    break;
  case Read::ArrayBuffer:
    made = new_array_buffer(cx, blob->bytes);
    break;
  case Read::Bytes:
    made = new_uint8_array(cx, blob->bytes);
    break;
  }
  if (how != Read::Text) {
    if (!made)
      return false;
    // `made` is a bare pointer. Storing it in the rooted `result` keeps the object alive while
    // resolved_promise allocates.
    result.setObject(*made);
  }
  JSObject *promise = resolved_promise(cx, result);
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  return true;
}

bool blob_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return read_blob(cx, argc, vp, Read::Text);
}

bool blob_array_buffer(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return read_blob(cx, argc, vp, Read::ArrayBuffer);
}

bool blob_bytes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return read_blob(cx, argc, vp, Read::Bytes);
}

const JSFunctionSpec kBlobMethods[] = {
    JS_FN("slice", blob_slice, 0, JSPROP_ENUMERATE),
    JS_FN("text", blob_text, 0, JSPROP_ENUMERATE),
    JS_FN("arrayBuffer", blob_array_buffer, 0, JSPROP_ENUMERATE),
    JS_FN("bytes", blob_bytes, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

// `_b` has no JSPROP_ENUMERATE, so unlike `size` and `type` it does not show up when a script
// enumerates properties.
const JSPropertySpec kBlobAccessors[] = {
    JS_PSG("size", blob_size, JSPROP_ENUMERATE),
    JS_PSG("type", blob_type, JSPROP_ENUMERATE),
    JS_PSG("_b", blob_byte_array, 0),
    JS_PS_END,
};

// Only what File adds; `size`, `type` and the methods are reached through Blob.prototype, linked
// in install_blob.
const JSPropertySpec kFileAccessors[] = {
    JS_PSG("name", file_name, JSPROP_ENUMERATE),
    JS_PSG("lastModified", file_last_modified, JSPROP_ENUMERATE),
    JS_STRING_PS("webkitRelativePath", "", JSPROP_ENUMERATE | JSPROP_READONLY),
    JS_PS_END,
};

// For objects made by native code: the prototype follows `is_file`, with no new.target involved,
// unlike in the constructors.
JSObject *new_blob_object(JSContext *cx, std::unique_ptr<BlobRecord> record)
{
  Proto which = record->is_file ? Proto::File : Proto::Blob;
  JS::RootedObject object(cx, new_object(cx, &kBlobClass, which));
  return wrap_record(object, std::move(record));
}

} // namespace

// The one reserved slot holds the BlobRecord pointer set by wrap_record. Foreground finalizing
// keeps the release of the record off the background sweeping threads.
const JSClass kBlobClass = {
    "Blob", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kRecordOps<BlobRecord>, nullptr, nullptr,
    nullptr};

BlobRecord *blob_of(JS::HandleValue value)
{
  return record_of<BlobRecord>(value, &kBlobClass);
}

JSObject *new_blob(JSContext *cx, Bytes bytes, std::string type)
{
  auto record = std::make_unique<BlobRecord>();
  record->bytes = std::move(bytes);
  // Normalising twice changes nothing, so a type that slice has already normalised passes through
  // intact.
  record->type = normalized_type(type);
  return new_blob_object(cx, std::move(record));
}

JSObject *new_file(JSContext *cx, Bytes bytes, std::string type, std::string name, double last_modified)
{
  auto record = std::make_unique<BlobRecord>();
  record->bytes = std::move(bytes);
  record->type = normalized_type(type);
  record->is_file = true;
  record->name = std::move(name);
  // Stored as given; the truncation and the NaN check are done only in file_ctor.
  record->last_modified = last_modified;
  return new_blob_object(cx, std::move(record));
}

bool install_blob(JSContext *cx, qb_js *page)
{
  // Both classes must be defined before their prototypes are fetched and linked below. The lengths
  // 0 and 2 are what script sees as Blob.length and File.length.
  if (!define_class(cx, page, Proto::Blob, "Blob", blob_ctor, 0, kBlobMethods, kBlobAccessors) ||
      !define_class(cx, page, Proto::File, "File", file_ctor, 2, nullptr, kFileAccessors))
    return false;
  // File.prototype inherits Blob.prototype (a File is a Blob).
  JS::RootedObject file_proto(cx, prototype(page, Proto::File));
  JS::RootedObject blob_proto(cx, prototype(page, Proto::Blob));
  return JS_SetPrototype(cx, file_proto, blob_proto);
}

} // namespace qb::js::web
