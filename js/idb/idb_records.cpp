// The IndexedDB natives that store, read and remove records and hand out generated keys.
// A write runs inside a savepoint: a failed one leaves nothing behind, and within a
// running transaction it stays part of that transaction.
#include "idb_args.h"

#include <js/ArrayBuffer.h>

#include <cmath>

namespace qb::js::idb {

namespace {

// Savepoint of one write; rolled back unless released.
class WriteScope {
public:
  // Outside a transaction SQLite treats the outermost savepoint as the start of one; inside a
  // transaction it nests. If the statement fails, open_ stays false and the destructor has nothing
  // to undo.
  explicit WriteScope(sqlite3 *db) : db_(db), open_(exec(db, "SAVEPOINT idb_write")) {}
  ~WriteScope()
  {
    if (open_) {
      // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so the RELEASE
      // after it is needed to take it off.
      exec(db_, "ROLLBACK TO idb_write");
      exec(db_, "RELEASE idb_write");
    }
  }
  // A copy would roll back and release the same savepoint a second time.
  WriteScope(const WriteScope &) = delete;
  WriteScope &operator=(const WriteScope &) = delete;
  bool started() const { return open_; }
  // Keeps the writes: they join the surrounding transaction, or are committed when the savepoint
  // is the outermost one. The result must be checked before reporting success, because the commit
  // itself can fail.
  bool release()
  {
    open_ = false;
    return exec(db_, "RELEASE idb_write");
  }

private:
  sqlite3 *db_;
  bool open_;
};

// The leading text arguments; false when fewer were given (the caller answers with its
// default) or a conversion threw (`*threw` set).
bool leading_texts(JSContext *cx, const JS::CallArgs &args, std::vector<std::string> *texts, bool *threw)
{
  *threw = false;
  // The size of the vector is the number of arguments wanted. Returning here leaves *threw false,
  // which is how the caller tells a short call from a failed conversion.
  if (args.length() < texts->size())
    return false;
  for (size_t i = 0; i < texts->size(); i++)
    if (!arg_text(cx, args, static_cast<unsigned>(i), &(*texts)[i])) {
      *threw = true;
      return false;
    }
  return true;
}

// Runs `work` with the call's leading texts and a connection to the database they name
// first. Fewer arguments end the call with the result already set.
template <typename Work>
bool with_database(JSContext *cx, const JS::CallArgs &args, size_t texts_needed, Work &&work)
{
  // texts_needed must be at least 1, since texts[0] names the database.
  std::vector<std::string> texts(texts_needed);
  bool threw = false;
  // A short call returns true, so script sees the result the native set beforehand; a failed
  // conversion returns false and lets the exception through.
  if (!leading_texts(cx, args, &texts, &threw))
    return !threw;
  // The connection outlives the call to work, so statements created inside it are finalised before
  // the connection goes away.
  Connection db(calling_page(cx), texts[0]);
  if (!db)
    return throw_unopened(cx);
  return work(db.get(), texts);
}

// Sets the default answer of the listing natives, so a call with too few arguments yields []
// instead of undefined.
bool set_empty_array(JSContext *cx, const JS::CallArgs &args)
{
  JSObject *empty = JS::NewArrayObject(cx, 0);
  args.rval().setObjectOrNull(empty);
  return empty != nullptr;
}

} // namespace

// Accepts an ArrayBuffer, also one behind a cross-compartment wrapper, and throws "DataError" for
// any other value. An empty buffer gives an empty vector.
bool value_bytes(JSContext *cx, JS::HandleValue value, std::vector<uint8_t> *bytes)
{
  JSObject *buffer = value.isObject() ? JS::UnwrapArrayBuffer(&value.toObject()) : nullptr;
  if (!buffer)
    return throw_dom(cx, "DataError", "Value is not serialised");
  size_t length = 0;
  bool shared = false;
  uint8_t *data = nullptr;
  JS::GetArrayBufferLengthAndData(buffer, &length, &shared, &data);
  // Copied at once, because the engine may move or free the buffer's memory when it next runs
  // script or collects garbage.
  bytes->assign(data, data + length);
  return true;
}

namespace {

// Inserts one row for each usable {name, key, unique} entry. store_record has already removed the
// old rows of this key, and a false return makes the savepoint in native_put undo the record as
// well.
bool write_index_entries(JSContext *cx, sqlite3 *db, const std::string &store, const std::string &key,
                         JS::HandleValue entries)
{
  bool is_array = false;
  // Anything but an array means the record has no index rows, which counts as success.
  if (!entries.isObject() || !JS::IsArrayObject(cx, entries, &is_array) || !is_array)
    return true;
  JS::RootedObject list(cx, &entries.toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, list, &length))
    return false;
  JS::RootedValue entry(cx), field(cx);
  for (uint32_t i = 0; i < length; i++) {
    std::string name, index_key;
    if (!JS_GetElement(cx, list, i, &entry) || !entry.isObject())
      continue;
    JS::RootedObject object(cx, &entry.toObject());
    if (!JS_GetProperty(cx, object, "name", &field) || !to_utf8(cx, field, &name) ||
        !JS_GetProperty(cx, object, "key", &field) || !to_utf8(cx, field, &index_key)) {
      // The entry is skipped, so its exception must not stay pending while the loop goes on
      // calling the engine.
      JS_ClearPendingException(cx);
      continue;
    }
    if (!JS_GetProperty(cx, object, "unique", &field))
      return false;
    if (field.isTrue()) {
      // primary_key<>? leaves the record's own rows out. If record "k1" lists index key "a" twice,
      // the second entry is no clash, but "a" from record "k2" is refused.
      Statement clash(db, "SELECT 1 FROM index_records WHERE store=? AND name=? AND index_key=? AND primary_key<>? "
                          "LIMIT 1");
      if (clash.text(store).text(name).text(index_key).text(key).step() == SQLITE_ROW)
        return throw_dom(cx, "ConstraintError", "Unique index constraint failed");
    }
    // OR IGNORE drops a row that would break a uniqueness constraint of the table instead of
    // failing the whole put.
    Statement insert(db, "INSERT OR IGNORE INTO index_records(store,name,index_key,primary_key) VALUES(?,?,?,?)");
    if (!insert.text(store).text(name).text(index_key).text(key).run())
      return throw_sqlite(cx, db);
  }
  return true;
}

// Stores one record with its index rows; the caller holds the savepoint.
bool store_record(JSContext *cx, sqlite3 *db, const std::vector<std::string> &texts, const JS::CallArgs &args,
                  const std::vector<uint8_t> &bytes)
{
  const std::string &store = texts[1], &key = texts[2];
  // True in argument 4 means add without overwriting. Otherwise an existing key is simply given
  // the new value by the upsert below.
  if (args.get(4).isTrue()) {
    Statement exists(db, "SELECT 1 FROM records WHERE store=? AND key=?");
    if (exists.text(store).text(key).step() == SQLITE_ROW)
      return throw_dom(cx, "ConstraintError", "Key already exists");
  }
  Statement upsert(db, "INSERT INTO records(store,key,value) VALUES(?,?,?) ON CONFLICT(store,key) DO UPDATE SET "
                       "value=excluded.value");
  // The new value may have other index keys, so the rows of the old one must go first or the
  // indexes would still find the record under them.
  Statement old_rows(db, "DELETE FROM index_records WHERE store=? AND primary_key=?");
  if (!upsert.text(store).text(key).blob(bytes).run() || !old_rows.text(store).text(key).run())
    return throw_sqlite(cx, db);
  return write_index_entries(cx, db, store, key, args.get(5));
}

// The numeric key that raises the key generator, when there is one of at least 1.
bool generator_floor(JSContext *cx, JS::HandleValue given, double *floor)
{
  *floor = 0;
  // A floor of 0 tells native_put to leave the generator alone.
  if (given.isUndefined())
    return true;
  double number = 0;
  if (!JS::ToNumber(cx, given, &number)) {
    // A value that cannot become a number, such as a symbol, counts as no numeric key and does not
    // fail the put.
    JS_ClearPendingException(cx);
    return true;
  }
  // The result is the next free key: 7.9 gives 8, while 0.5 and NaN leave 0. The cap at 2^53 - 1
  // keeps the sum exact in a double and within range of the int64_t cast in native_put.
  if (std::isfinite(number) && number >= 1)
    *floor = std::min(std::trunc(number), 9007199254740991.0) + 1;
  return true;
}

// Steps a statement that is already bound and turns its rows into an array of objects. The columns
// must be key, value for records, or index key, primary key, value when index_rows is set.
bool return_records(JSContext *cx, const JS::CallArgs &args, Statement &rows, bool index_rows, bool keys_only)
{
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  if (!list)
    return false;
  uint32_t count = 0;
  JS::RootedValue field(cx), entry(cx);
  int value_column = index_rows ? 2 : 1;
  int result;
  while ((result = rows.step()) == SQLITE_ROW) {
    JS::RootedObject record(cx, JS_NewPlainObject(cx));
    if (!record || !set_string(cx, &field, rows.column_text(0)) || !set_property(cx, record, "key", field))
      return false;
    if (index_rows && (!set_string(cx, &field, rows.column_text(1)) || !set_property(cx, record, "primaryKey", field)))
      return false;
    // With keys_only the value column is never deserialised, which spares that work for each row.
    if (!keys_only && (!deserialize(cx, rows.column_blob(value_column), &field) ||
                       !set_property(cx, record, "value", field)))
      return false;
    entry.setObject(*record);
    if (!JS_SetElement(cx, list, count++, entry))
      return false;
  }
  // The loop also ends on an SQLite error; throwing then keeps a partial list from passing as the
  // full one.
  if (result != SQLITE_DONE)
    return throw_dom(cx, "UnknownError", "SQLite error");
  args.rval().setObject(*list);
  return true;
}

} // namespace

// Arguments are database, store, key, value buffer, no-overwrite flag, index entries and the key
// for the generator. Fewer than seven give false without touching the database.
bool native_put(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  if (args.length() < 7)
    return true;
  std::vector<uint8_t> bytes;
  double floor = 0;
  // Both conversions come before the database is opened, so a bad value fails without a savepoint
  // to undo.
  if (!value_bytes(cx, args[3], &bytes) || !generator_floor(cx, args[6], &floor))
    return false;
  return with_database(cx, args, 3, [&](sqlite3 *db, const std::vector<std::string> &texts) {
    WriteScope write(db);
    if (!write.started())
      return throw_sqlite(cx, db);
    if (!store_record(cx, db, texts, args, bytes))
      return false;
    if (floor >= 1) {
      // max() means the generator only rises: after key 7 a key_gen of 3 becomes 8, but one of 20
      // stays.
      Statement raise(db, "UPDATE stores SET key_gen=max(key_gen, ?) WHERE name=?");
      if (!raise.integer(static_cast<int64_t>(floor)).text(texts[1]).run())
        return throw_sqlite(cx, db);
    }
    // Released only after the generator is raised, so the record, its index rows and key_gen
    // change together or not at all.
    if (!write.release())
      return throw_sqlite(cx, db);
    args.rval().setBoolean(true);
    return true;
  });
}

// Returns the current key_gen and stores the following one. A store at 1 hands out 1 and is left
// at 2; the savepoint covers both the read and the update.
bool native_next_key(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  return with_database(cx, args, 2, [&](sqlite3 *db, const std::vector<std::string> &texts) {
    // Declared before the statements so that they are finalised first, and a rollback then runs
    // with none of them open.
    WriteScope write(db);
    Statement read(db, "SELECT key_gen FROM stores WHERE name=?");
    if (!write.started() || read.text(texts[1]).step() != SQLITE_ROW)
      return throw_dom(cx, "UnknownError", "Object store not found");
    int64_t key = read.column_int(0);
    Statement bump(db, "UPDATE stores SET key_gen=? WHERE name=?");
    if (!bump.integer(key + 1).text(texts[1]).run() || !write.release())
      return throw_sqlite(cx, db);
    args.rval().set(number_value(key));
    return true;
  });
}

bool native_get(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  return with_database(cx, args, 3, [&](sqlite3 *db, const std::vector<std::string> &texts) {
    Statement read(db, "SELECT value FROM records WHERE store=? AND key=?");
    int result = read.text(texts[1]).text(texts[2]).step();
    // No such record is not an error: the result stays undefined as set above.
    if (result == SQLITE_DONE)
      return true;
    if (result != SQLITE_ROW)
      return throw_sqlite(cx, db);
    // The blob belongs to the current row, so it is read while the statement still stands on it.
    return deserialize(cx, read.column_blob(0), args.rval());
  });
}

// records(name, store, keysOnly): every record of the store, unsorted.
bool native_records(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The default comes first, and && ends the call if even the empty array could not be allocated.
  return set_empty_array(cx, args) &&
         with_database(cx, args, 2, [&](sqlite3 *db, const std::vector<std::string> &texts) {
           Statement rows(db, "SELECT key,value FROM records WHERE store=?");
           rows.text(texts[1]);
           return return_records(cx, args, rows, false, args.get(2).isTrue());
         });
}

// indexRecords(name, store, index, keysOnly): every row of the index with its record.
bool native_index_records(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return set_empty_array(cx, args) &&
         with_database(cx, args, 3, [&](sqlite3 *db, const std::vector<std::string> &texts) {
           // The inner join leaves out index rows that have no matching record. The column order
           // is the one return_records expects for index rows.
           Statement rows(db, "SELECT ir.index_key,ir.primary_key,r.value FROM index_records ir JOIN records r ON "
                              "r.store=ir.store AND r.key=ir.primary_key WHERE ir.store=? AND ir.name=?");
           rows.text(texts[1]).text(texts[2]);
           return return_records(cx, args, rows, true, args.get(3).isTrue());
         });
}

// One DELETE is atomic by itself, so no savepoint is needed. A key that matches nothing is no
// error in SQLite and also answers true.
bool native_delete_record(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  return with_database(cx, args, 3, [&](sqlite3 *db, const std::vector<std::string> &texts) {
    if (!Statement(db, "DELETE FROM records WHERE store=? AND key=?").text(texts[1]).text(texts[2]).run())
      return throw_sqlite(cx, db);
    args.rval().setBoolean(true);
    return true;
  });
}

// The stores table is not touched here, so key numbering goes on: if the next key was 6 before the
// clear, it is still 6.
bool native_clear(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  return with_database(cx, args, 2, [&](sqlite3 *db, const std::vector<std::string> &texts) {
    if (!Statement(db, "DELETE FROM records WHERE store=?").text(texts[1]).run())
      return throw_sqlite(cx, db);
    args.rval().setBoolean(true);
    return true;
  });
}

} // namespace qb::js::idb
