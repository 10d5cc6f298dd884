// Argument and result helpers shared by the IndexedDB natives.
#pragma once

#include "idb.h"

namespace qb::js::idb {

// The argument as text (the engine's string conversion); false with its exception pending.
bool arg_text(JSContext *cx, const JS::CallArgs &args, unsigned index, std::string *out);
// The page of the call; NULL outside a page.
qb_js *calling_page(JSContext *cx);
// A 64-bit count as an integer value when it fits 32 bits, else as a number.
JS::Value number_value(int64_t value);
// The bytes of an ArrayBuffer made by `serialize`; a DataError for anything else.
bool value_bytes(JSContext *cx, JS::HandleValue value, std::vector<uint8_t> *bytes);
bool set_property(JSContext *cx, JS::HandleObject object, const char *name, JS::HandleValue value);

// The database information object: name, version and the stores with their indexes.
bool info_object(JSContext *cx, sqlite3 *db, const std::string &name, JS::MutableHandleValue out);

// Natives, by file.
bool native_open(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_info(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_set_version(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_create_store(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_delete_store(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_create_index(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_delete_index(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_delete_database(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_databases(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_next_key(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_put(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_get(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_records(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_index_records(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_delete_record(JSContext *cx, unsigned argc, JS::Value *vp);
bool native_clear(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js::idb
