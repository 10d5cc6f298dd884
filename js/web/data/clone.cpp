// structuredClone over the engine's structured clone, with Blob and File added.
#include "clone.h"

#include "web/page_state.h"

#include <js/Object.h>

#include <algorithm>

namespace qb::js::web {

namespace {

// Tags from the range the engine leaves to embedders. Each starts an entry in the stream and tells
// read_host_object how to read what follows, so writer and reader must agree on them.
constexpr uint32_t kBlobTag = JS_SCTAG_USER_MIN + 1;
constexpr uint32_t kErrorTag = JS_SCTAG_USER_MIN + 2;

// The error constructors a copy keeps; any other name is copied onto an Error.
constexpr const char *kErrorNames[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                       "SyntaxError", "TypeError", "URIError",   "AggregateError"};

bool throw_data_clone_error(JSContext *cx)
{
  return throw_error(cx, JSEXN_TYPEERR, "DataCloneError: value could not be cloned.");
}

// A property as a string ("" when it is undefined).
bool string_property(JSContext *cx, JS::HandleObject object, const char *name, JS::MutableHandleString out)
{
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, object, name, &value))
    return false;
  // ToString gives null when the conversion throws, for example on a symbol; the null check below
  // turns that into false.
  out.set(value.isUndefined() ? JS_GetEmptyString(cx) : JS::ToString(cx, value));
  return out != nullptr;
}

// An error as its name, message and stack.
bool write_error(JSContext *cx, JSStructuredCloneWriter *writer, JS::HandleObject error)
{
  // All three properties are read before anything is written, so a throwing getter leaves no
  // half-written entry. read_error must read the strings in this same order: name, message, stack.
  JS::RootedString name(cx), message(cx), stack(cx);
  return string_property(cx, error, "name", &name) && string_property(cx, error, "message", &message) &&
         string_property(cx, error, "stack", &stack) && JS_WriteUint32Pair(writer, kErrorTag, 0) &&
         JS_WriteString(writer, name) && JS_WriteString(writer, message) && JS_WriteString(writer, stack);
}

JSObject *read_error(JSContext *cx, JSStructuredCloneReader *reader)
{
  JS::RootedString name(cx), message(cx), stack(cx);
  if (!JS_ReadString(reader, &name) || !JS_ReadString(reader, &message) || !JS_ReadString(reader, &stack))
    return nullptr;
  std::string type = to_utf8_or(cx, JS::RootedValue(cx, JS::StringValue(name)), "Error");
  // Only a listed name is looked up on the global; otherwise an error's script-controlled `name`
  // could select any global to construct. "TypeError" is rebuilt with TypeError, while
  // "InvalidCharacterError" becomes an Error whose `name` is set afterwards.
  bool known = std::find(std::begin(kErrorNames), std::end(kErrorNames), type) != std::end(kErrorNames);
  // The constructor comes from the realm doing the reading, so a copy read in another page is an
  // instance of that page's own error class.
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue ctor(cx), text(cx, JS::StringValue(message));
  JS::RootedObject object(cx);
  if (!JS_GetProperty(cx, global, known ? type.c_str() : "Error", &ctor) ||
      !JS::Construct(cx, ctor, JS::HandleValueArray(text), &object))
    return nullptr;
  JS::RootedValue field(cx, JS::StringValue(name));
  if (!known && !JS_SetProperty(cx, object, "name", field))
    return nullptr;
  field.setString(stack);
  // An empty stack is not copied, which leaves the one the new object got when it was constructed.
  if (JS_GetStringLength(stack) && !JS_SetProperty(cx, object, "stack", field))
    return nullptr;
  return object;
}

// Called by the engine for objects it does not clone by itself. Blobs and errors are written;
// anything else fails with the DataCloneError.
bool write_host_object(JSContext *cx, JSStructuredCloneWriter *writer, JS::HandleObject object, bool *, void *closure)
{
  auto *value = static_cast<ClonedValue *>(closure);
  JS::RootedValue v(cx, JS::ObjectValue(*object));
  if (BlobRecord *blob = blob_of(v)) {
    // The record goes into the side list and only its index into the stream: the first Blob met is
    // 0, the next 1. The list must therefore live as long as the stream.
    value->blobs.push_back(*blob);
    return JS_WriteUint32Pair(writer, kBlobTag, static_cast<uint32_t>(value->blobs.size() - 1));
  }
  ::js::ESClass kind = ::js::ESClass::Other;
  if (!JS::GetBuiltinClass(cx, object, &kind))
    return false;
  if (kind == ::js::ESClass::Error)
    return write_error(cx, writer, object);
  return throw_data_clone_error(cx);
}

JSObject *read_host_object(JSContext *cx, JSStructuredCloneReader *reader, const JS::CloneDataPolicy &, uint32_t tag,
                           uint32_t index, void *closure)
{
  auto *value = static_cast<ClonedValue *>(closure);
  if (tag == kErrorTag)
    return read_error(cx, reader);
  // Checks the index before it is used on `blobs`; an unknown tag ends in the same error.
  if (tag != kBlobTag || index >= value->blobs.size()) {
    throw_data_clone_error(cx);
    return nullptr;
  }
  const BlobRecord &blob = value->blobs[index];
  return blob.is_file ? new_file(cx, blob.bytes, blob.type, blob.name, blob.last_modified)
                      : new_blob(cx, blob.bytes, blob.type);
}

// Called when the engine itself refuses a value. An exception already pending, such as one from a
// getter, is kept because it says more than the general error.
void report_clone_error(JSContext *cx, uint32_t, void *, const char *)
{
  if (!JS_IsExceptionPending(cx))
    throw_data_clone_error(cx);
}

// The entries are positional: read, write, report error. The remaining hooks are null.
const JSStructuredCloneCallbacks kCallbacks = {
    read_host_object, write_host_object, report_clone_error, nullptr, nullptr, nullptr, nullptr, nullptr};

bool structured_clone_native(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return structured_clone(cx, args.get(0), args.rval());
}

} // namespace

// Defined here because clone.h only declares BlobRecord, and the vector needs the complete type to
// destroy its elements.
ClonedValue::ClonedValue() = default;
ClonedValue::~ClonedValue() = default;

bool ClonedValue::write(JSContext *cx, JS::HandleValue value)
{
  // Indexes in a new stream start again at 0, so records from an earlier write must go first.
  blobs.clear();
  // `this` is handed over as the closure through which both callbacks reach `blobs`. The buffer
  // keeps that address, so the object must not move, which the deleted copy operations ensure.
  buffer_ = std::make_unique<JSAutoStructuredCloneBuffer>(JS::StructuredCloneScope::SameProcess, &kCallbacks, this);
  return buffer_->write(cx, value, &kCallbacks, this);
}

bool ClonedValue::read(JSContext *cx, JS::MutableHandleValue out)
{
  // Nothing has been written yet, so there is no stream to read.
  if (!buffer_)
    return throw_data_clone_error(cx);
  return buffer_->read(cx, out, JS::CloneDataPolicy(), &kCallbacks, this);
}

bool structured_clone(JSContext *cx, JS::HandleValue value, JS::MutableHandleValue out)
{
  // Both steps use the same context, so the copy lands in the caller's realm. The stream and its
  // Blob records are released on return; the new objects have records of their own.
  ClonedValue copy;
  return copy.write(cx, value) && copy.read(cx, out);
}

bool install_structured_clone(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  return JS_DefineFunction(cx, global, "structuredClone", structured_clone_native, 1, 0) != nullptr;
}

} // namespace qb::js::web
