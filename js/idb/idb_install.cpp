// The `__qb_idb` object on a page's global: the storage natives, the transaction
// natives that hold a database file for one transaction at a time, and the task queue
// the script library delivers its events through.
#include "idb_args.h"

#include "idb_library.h"

#include <js/ArrayBuffer.h>
#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qb::js::idb {

namespace {

// The serialised bytes of a value in a new ArrayBuffer.
bool native_serialize(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::vector<uint8_t> bytes;
  if (!serialize(cx, args.get(0), &bytes))
    return false;
  JSObject *buffer = JS::NewArrayBuffer(cx, bytes.size());
  if (!buffer)
    return false;
  size_t length = 0;
  bool shared = false;
  uint8_t *data = nullptr;
  JS::GetArrayBufferLengthAndData(buffer, &length, &shared, &data);
  if (length)
    memcpy(data, bytes.data(), length);
  args.rval().setObject(*buffer);
  return true;
}

bool native_deserialize(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::vector<uint8_t> bytes;
  return value_bytes(cx, args.get(0), &bytes) && deserialize(cx, bytes, args.rval());
}

// begin(name, writes): true once the transaction holds the file, false while another
// transaction does.
bool native_begin(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string name;
  if (!arg_text(cx, args, 0, &name))
    return false;
  BeginResult result = begin_transaction(calling_page(cx), name, args.get(1).isTrue());
  if (result == BeginResult::Failed)
    return throw_unopened(cx);
  args.rval().setBoolean(result == BeginResult::Started);
  return true;
}

// end(name, commit): commits or rolls back; a failed commit throws "UnknownError".
bool native_end(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string name, error;
  if (!arg_text(cx, args, 0, &name))
    return false;
  if (!end_transaction(calling_page(cx), name, args.get(1).isTrue(), &error) && !error.empty())
    return throw_dom(cx, "UnknownError", error);
  args.rval().setBoolean(true);
  return true;
}

bool native_in_use(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string name;
  if (!arg_text(cx, args, 0, &name))
    return false;
  std::string path = database_path(calling_page(cx), name);
  args.rval().setBoolean(!path.empty() && file_in_use(path));
  return true;
}

// The calling page and its file of the database named by the first argument; false
// with an exception pending when the name does not convert.
bool page_and_path(JSContext *cx, const JS::CallArgs &args, qb_js **page, std::string *path)
{
  std::string name;
  if (!arg_text(cx, args, 0, &name))
    return false;
  *page = calling_page(cx);
  *path = *page ? database_path(*page, name) : "";
  return true;
}

// opened(name) and closed(name): a connection of this page to the database.
template <void (*Note)(qb_js *, const std::string &)> bool native_connection(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  std::string path;
  if (!page_and_path(cx, args, &page, &path))
    return false;
  if (!path.empty())
    Note(page, path);
  args.rval().setUndefined();
  return true;
}

// othersOpen(name): how many connections other pages have to the database.
bool native_others_open(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  std::string path;
  if (!page_and_path(cx, args, &page, &path))
    return false;
  args.rval().setInt32(path.empty() ? 0 : connections_elsewhere(page, path));
  return true;
}

// tellOthers(name, oldVersion, newVersion): the other pages' connections hear
// "versionchange" (newVersion null for a deletion).
bool native_tell_others(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  std::string path;
  PageIdb::VersionChange change;
  if (!page_and_path(cx, args, &page, &path) || !arg_text(cx, args, 0, &change.name) ||
      !JS::ToNumber(cx, args.get(1), &change.old_version))
    return false;
  if (args.get(2).isNull())
    change.new_version = std::numeric_limits<double>::quiet_NaN();
  else if (!JS::ToNumber(cx, args.get(2), &change.new_version))
    return false;
  if (!path.empty())
    tell_others(page, path, change);
  args.rval().setUndefined();
  return true;
}

// watch(fn): fn runs as a task whenever version changes of other pages wait for this one.
bool native_watch(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = calling_page(cx);
  args.rval().setUndefined();
  if (page && args.get(0).isObject() && JS::IsCallable(&args[0].toObject()))
    page_service(page).listener = &args[0].toObject();
  return true;
}

// takeChanges(): the waiting version changes as {name, oldVersion, newVersion}.
bool native_take_changes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = calling_page(cx);
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  if (!list || !page)
    return list != nullptr;
  args.rval().setObject(*list);
  PageIdb &service = page_service(page);
  std::vector<PageIdb::VersionChange> changes;
  changes.swap(service.changes);
  service.delivery_queued = false;
  JS::RootedValue field(cx), entry(cx);
  for (uint32_t i = 0; i < changes.size(); i++) {
    JS::RootedObject item(cx, JS_NewPlainObject(cx));
    if (!item || !set_string(cx, &field, changes[i].name) || !set_property(cx, item, "name", field))
      return false;
    field.setNumber(changes[i].old_version);
    if (!set_property(cx, item, "oldVersion", field))
      return false;
    if (std::isnan(changes[i].new_version))
      field.setNull();
    else
      field.setNumber(changes[i].new_version);
    entry.setObject(*item);
    if (!set_property(cx, item, "newVersion", field) || !JS_SetElement(cx, list, i, entry))
      return false;
  }
  return true;
}

// task(fn): runs fn as a task of its own soon, never slowed down by timer nesting, with
// the promise jobs it queues run before the next task.
bool native_task(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = calling_page(cx);
  args.rval().setUndefined();
  if (!page || !page->timers || !args.get(0).isObject() || !JS::IsCallable(&args[0].toObject()))
    return true;
  page->timers->add(&args[0].toObject(), 0, 1, false, false, JS::HandleValueArray::empty());
  return true;
}

constexpr JSFunctionSpec kFunctions[] = {
    JS_FN("open", native_open, 1, 0),
    JS_FN("info", native_info, 1, 0),
    JS_FN("setVersion", native_set_version, 2, 0),
    JS_FN("createStore", native_create_store, 4, 0),
    JS_FN("deleteStore", native_delete_store, 2, 0),
    JS_FN("createIndex", native_create_index, 6, 0),
    JS_FN("deleteIndex", native_delete_index, 3, 0),
    JS_FN("nextKey", native_next_key, 2, 0),
    JS_FN("put", native_put, 7, 0),
    JS_FN("get", native_get, 3, 0),
    JS_FN("records", native_records, 2, 0),
    JS_FN("indexRecords", native_index_records, 3, 0),
    JS_FN("deleteRecord", native_delete_record, 3, 0),
    JS_FN("clear", native_clear, 2, 0),
    JS_FN("deleteDatabase", native_delete_database, 1, 0),
    JS_FN("databases", native_databases, 0, 0),
    JS_FN("serialize", native_serialize, 1, 0),
    JS_FN("deserialize", native_deserialize, 1, 0),
    JS_FN("begin", native_begin, 2, 0),
    JS_FN("end", native_end, 2, 0),
    JS_FN("inUse", native_in_use, 1, 0),
    JS_FN("task", native_task, 1, 0),
    JS_FN("opened", native_connection<connection_opened>, 1, 0),
    JS_FN("closed", native_connection<connection_closed>, 1, 0),
    JS_FN("othersOpen", native_others_open, 1, 0),
    JS_FN("tellOthers", native_tell_others, 3, 0),
    JS_FN("watch", native_watch, 1, 0),
    JS_FN("takeChanges", native_take_changes, 0, 0),
    JS_FS_END,
};

} // namespace

bool arg_text(JSContext *cx, const JS::CallArgs &args, unsigned index, std::string *out)
{
  return to_utf8(cx, args.get(index), out);
}

qb_js *calling_page(JSContext *cx)
{
  return current_page(cx);
}

JS::Value number_value(int64_t value)
{
  if (value >= INT32_MIN && value <= INT32_MAX)
    return JS::Int32Value(static_cast<int32_t>(value));
  return JS::DoubleValue(static_cast<double>(value));
}

bool set_property(JSContext *cx, JS::HandleObject object, const char *name, JS::HandleValue value)
{
  return JS_DefineProperty(cx, object, name, value, JSPROP_ENUMERATE);
}

bool install_backend(JSContext *cx, JS::HandleObject global)
{
  JS::RootedObject backend(cx, JS_NewPlainObject(cx));
  if (!backend || !JS_DefineFunctions(cx, backend, kFunctions))
    return false;
  JS::RootedValue value(cx, JS::ObjectValue(*backend));
  // Configurable so that the library can take it off the global.
  return JS_DefineProperty(cx, global, "__qb_idb", value, JSPROP_READONLY);
}

} // namespace qb::js::idb

namespace qb::js {

namespace {

// The globals the library defines. Until a page first touches one of them they are
// accessors that build the whole set, so pages that never use IndexedDB never pay for
// compiling the library.
constexpr const char *kLibraryGlobals[] = {
    "indexedDB",     "IDBRequest", "IDBOpenDBRequest", "IDBFactory",         "IDBDatabase",
    "IDBTransaction", "IDBObjectStore", "IDBIndex",     "IDBKeyRange",        "IDBCursor",
    "IDBCursorWithValue", "IDBRecord", "IDBVersionChangeEvent",
};

bool run_library(JSContext *cx, JS::HandleObject global)
{
  if (!idb::install_backend(cx, global))
    return false;
  std::string_view source = idb::library();
  JS::CompileOptions options(cx);
  options.setFileAndLine("<indexeddb>", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue ignored(cx);
  return text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, options, text, &ignored);
}

// The name an accessor was made for: its function's name.
JSString *accessor_name(const JS::CallArgs &args)
{
  JSFunction *callee = JS_GetObjectFunction(&args.callee());
  return callee ? JS_GetFunctionId(callee) : nullptr;
}

bool lazy_get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  JS::RootedString name(cx, accessor_name(args));
  JS::RootedId id(cx);
  if (!page || !name || !JS_StringToId(cx, name, &id))
    return throw_error(cx, JSEXN_TYPEERR, "IndexedDB is not available");
  JS::RootedObject global(cx, page->global.get());
  return run_library(cx, global) && JS_GetPropertyById(cx, global, id, args.rval());
}

// Assigning before any use just replaces the global.
bool lazy_set(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  JS::RootedString name(cx, accessor_name(args));
  JS::RootedId id(cx);
  args.rval().setUndefined();
  if (!page || !name || !JS_StringToId(cx, name, &id))
    return true;
  JS::RootedObject global(cx, page->global.get());
  return JS_DefinePropertyById(cx, global, id, args.get(0), 0);
}

bool define_lazy_global(JSContext *cx, JS::HandleObject global, const char *name)
{
  JSFunction *get = JS_NewFunction(cx, lazy_get, 0, 0, name);
  JS::RootedObject getter(cx, get ? JS_GetFunctionObject(get) : nullptr);
  JSFunction *set = getter ? JS_NewFunction(cx, lazy_set, 1, 0, name) : nullptr;
  JS::RootedObject setter(cx, set ? JS_GetFunctionObject(set) : nullptr);
  unsigned attrs = std::string_view(name) == "indexedDB" ? JSPROP_ENUMERATE : 0;
  return setter && JS_DefineProperty(cx, global, name, getter, setter, attrs);
}

} // namespace

void install_indexeddb(qb_js *page)
{
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObject global(cx, page->global.get());
  for (const char *name : kLibraryGlobals)
    if (!define_lazy_global(cx, global, name)) {
      JS_ClearPendingException(cx);
      return;
    }
}

} // namespace qb::js

namespace qb::js::idb {

std::string_view library()
{
  static const std::string joined = std::string(kLibraryKeys) + std::string(kLibraryTransactions) +
                                    std::string(kLibraryStores) + std::string(kLibraryDatabases);
  return joined;
}

} // namespace qb::js::idb
