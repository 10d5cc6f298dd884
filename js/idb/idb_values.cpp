// IndexedDB values as the engine's structured-clone bytes, and the errors the natives
// throw.
#include "idb.h"

#include <js/StructuredClone.h>

namespace qb::js::idb {

namespace {

constexpr auto kScope = JS::StructuredCloneScope::DifferentProcess;

// A stored value is copied several times on its way to the file (the clone, these
// bytes, an ArrayBuffer, the statement's copy), so a value past this size is refused
// before the first copy.
constexpr size_t kMaxValueBytes = size_t{128} << 20;

} // namespace

bool serialize(JSContext *cx, JS::HandleValue value, std::vector<uint8_t> *bytes)
{
  JSStructuredCloneData data(kScope);
  if (!JS_WriteStructuredClone(cx, value, &data, kScope, JS::CloneDataPolicy(), nullptr, nullptr,
                               JS::UndefinedHandleValue)) {
    ExceptionText error = take_exception(cx);
    return throw_dom(cx, "DataCloneError", error.readable ? error.message : "The value cannot be stored");
  }
  if (data.Size() > kMaxValueBytes)
    return throw_dom(cx, "QuotaExceededError",
                     "The value is larger than " + std::to_string(kMaxValueBytes >> 20) + " MiB");
  bytes->clear();
  bytes->reserve(data.Size());
  return data.ForEachDataChunk([&](const char *chunk, size_t size) {
    bytes->insert(bytes->end(), chunk, chunk + size);
    return true;
  });
}

bool deserialize(JSContext *cx, const std::vector<uint8_t> &bytes, JS::MutableHandleValue out)
{
  // The reader works in 8-byte words: anything else was never written by serialize.
  JSStructuredCloneData data(kScope);
  if (bytes.empty() || bytes.size() % 8 != 0 ||
      !data.AppendBytes(reinterpret_cast<const char *>(bytes.data()), bytes.size()) ||
      !JS_ReadStructuredClone(cx, data, JS_STRUCTURED_CLONE_VERSION, kScope, out, JS::CloneDataPolicy(), nullptr,
                              nullptr)) {
    JS_ClearPendingException(cx);
    return throw_dom(cx, "DataError", "Stored value is corrupt");
  }
  return true;
}

bool throw_dom(JSContext *cx, const char *name, const std::string &message)
{
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue ctor(cx), error(cx);
  JS::RootedValueArray<2> args(cx);
  JS::RootedObject made(cx);
  if (global && JS_GetProperty(cx, global, "DOMException", &ctor) && ctor.isObject() &&
      set_string(cx, args[0], message) && set_string(cx, args[1], name) &&
      JS::Construct(cx, ctor, args, &made)) {
    error.setObject(*made);
    JS_SetPendingException(cx, error);
    return false;
  }
  JS_ClearPendingException(cx);
  throw_error(cx, JSEXN_ERR, message);
  if (!JS_GetPendingException(cx, &error) || !error.isObject())
    return false;
  JS_ClearPendingException(cx);
  JS::RootedObject object(cx, &error.toObject());
  JS::RootedValue text(cx);
  if (set_string(cx, &text, name))
    JS_DefineProperty(cx, object, "name", text, 0);
  JS_SetPendingException(cx, error);
  return false;
}

bool throw_sqlite(JSContext *cx, sqlite3 *db)
{
  return throw_dom(cx, "UnknownError", db ? sqlite3_errmsg(db) : "SQLite error");
}

bool throw_unopened(JSContext *cx)
{
  return throw_dom(cx, "UnknownError", "Could not open IndexedDB database");
}

} // namespace qb::js::idb
