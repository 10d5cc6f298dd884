// The IndexedDB natives that open, describe, change and remove databases.
#include "idb_args.h"

#include <glib/gstdio.h>

namespace qb::js::idb {

namespace {

// Keeps the schema of each database in its own SQLite file, where meta holds the name and version
// and two more tables hold the stores and indexes. Opening and info share open_common, which
// records the name and then builds a nested description: info_object calls store_list, which calls
// index_list for each store. Creating and deleting stores or indexes all go through schema_change,
// which runs one bound statement. Removing a database and listing databases work on the files
// themselves, found through the calling page's partition.
constexpr const char kMetaUpsert[] =
    "INSERT INTO meta(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value";

// Records the name inside the file, which is where list_database reads it. Looking first means
// that reopening a database does not need a write.
bool store_name_once(sqlite3 *db, const std::string &name)
{
  Statement has(db, "SELECT 1 FROM meta WHERE key='name'");
  if (has.step() == SQLITE_ROW)
    return true;
  return Statement(db, kMetaUpsert).text("name").text(name).run();
}

// A database whose version was never set reads as 0. The value is kept as text and parsed in base
// 10 whatever the locale, so "12" gives 12.
int64_t stored_version(sqlite3 *db)
{
  Statement read(db, "SELECT value FROM meta WHERE key=?");
  read.text("version");
  if (read.step() != SQLITE_ROW)
    return 0;
  return g_ascii_strtoll(read.column_text(0).c_str(), nullptr, 10);
}

// Builds the array of index descriptions for one store, sorted by name so that the order is stable
// between calls.
bool index_list(JSContext *cx, sqlite3 *db, const std::string &store, JS::MutableHandleValue out)
{
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  Statement rows(db, "SELECT name,key_path,unique_index,multi_entry FROM indexes WHERE store=? ORDER BY name");
  rows.text(store);
  uint32_t count = 0;
  JS::RootedValue field(cx), entry(cx);
  // Testing list here skips the rows when the array could not be allocated; the check after the
  // loop then reports it.
  while (list && rows.step() == SQLITE_ROW) {
    JS::RootedObject index(cx, JS_NewPlainObject(cx));
    if (!index || !set_string(cx, &field, rows.column_text(0)) || !set_property(cx, index, "name", field) ||
        !set_string(cx, &field, rows.column_text(1)) || !set_property(cx, index, "keyPath", field))
      return false;
    // schema_change binds the flags as the text "1" or "0", and SQLite converts that to an integer
    // when the column is read.
    field.setBoolean(rows.column_int(2) != 0);
    if (!set_property(cx, index, "unique", field))
      return false;
    field.setBoolean(rows.column_int(3) != 0);
    entry.setObject(*index);
    if (!set_property(cx, index, "multiEntry", field) || !JS_SetElement(cx, list, count++, entry))
      return false;
  }
  if (!list)
    return false;
  out.setObject(*list);
  return true;
}

bool store_list(JSContext *cx, sqlite3 *db, JS::MutableHandleValue out)
{
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  Statement rows(db, "SELECT name,key_path,auto_increment,key_gen FROM stores ORDER BY name");
  uint32_t count = 0;
  JS::RootedValue field(cx), entry(cx);
  while (list && rows.step() == SQLITE_ROW) {
    JS::RootedObject store(cx, JS_NewPlainObject(cx));
    // Copied because the name is needed again below, to look up this store's indexes.
    std::string name = rows.column_text(0);
    if (!store || !set_string(cx, &field, name) || !set_property(cx, store, "name", field) ||
        !set_string(cx, &field, rows.column_text(1)) || !set_property(cx, store, "keyPath", field))
      return false;
    field.setBoolean(rows.column_int(2) != 0);
    if (!set_property(cx, store, "autoIncrement", field))
      return false;
    field.set(number_value(rows.column_int(3)));
    // index_list runs its own query while this one is still on a row; SQLite allows several open
    // statements on one connection. Its array comes back in field, ready to be set as "indexes".
    if (!set_property(cx, store, "keyGenerator", field) || !index_list(cx, db, name, &field) ||
        !set_property(cx, store, "indexes", field))
      return false;
    entry.setObject(*store);
    if (!JS_SetElement(cx, list, count++, entry))
      return false;
  }
  if (!list)
    return false;
  out.setObject(*list);
  return true;
}

// Shared by native_open and native_info, which differ only in how they answer a missing name. Both
// therefore write the name into a file that has none yet.
bool open_common(JSContext *cx, const JS::CallArgs &args)
{
  std::string name;
  if (!arg_text(cx, args, 0, &name))
    return false;
  Connection db(calling_page(cx), name);
  if (!db)
    return throw_unopened(cx);
  if (!store_name_once(db.get(), name))
    return throw_sqlite(cx, db.get());
  return info_object(cx, db.get(), name, args.rval());
}

// Runs one schema statement; a constraint failure throws "ConstraintError" with `taken`.
bool schema_change(JSContext *cx, const JS::CallArgs &args, unsigned needed, const char *sql, const char *taken)
{
  // Stands when too few arguments are given; the database is not opened then.
  args.rval().setBoolean(false);
  if (args.length() < needed)
    return true;
  std::vector<std::string> texts(needed);
  for (unsigned i = 0; i < needed; i++) {
    // Flags travel as numbers, names and key paths as text.
    if (args[i].isBoolean())
      texts[i].assign(1, args[i].toBoolean() ? '1' : '0');
    else if (!arg_text(cx, args, i, &texts[i]))
      return false;
  }
  // texts[0] picks the database and is not bound; the other texts fill the placeholders in order.
  Connection db(calling_page(cx), texts[0]);
  if (!db)
    return throw_unopened(cx);
  Statement change(db.get(), sql);
  // The statement must have needed - 1 placeholders: native_create_store passes 4 and has three.
  for (unsigned i = 1; i < needed; i++)
    change.text(texts[i]);
  int result = change.step();
  // The low byte is the primary code, so extended codes match too: 1555 and 2067 both reduce to
  // 19, SQLITE_CONSTRAINT. With a null taken the failure goes to throw_sqlite instead.
  if ((result & 0xff) == SQLITE_CONSTRAINT && taken)
    return throw_dom(cx, "ConstraintError", taken);
  if (result != SQLITE_DONE)
    return throw_sqlite(cx, db.get());
  args.rval().setBoolean(true);
  return true;
}

// Appends {name, version} of one database file; a file that does not open or has no
// stored name is left out.
bool list_database(JSContext *cx, const std::string &path, JS::HandleObject list, uint32_t *count)
{
  // Read-only, so that listing neither creates nor changes a file.
  sqlite3 *db = open_file(path, SQLITE_OPEN_READONLY);
  // Returning true lets the listing go on with the next file.
  if (!db)
    return true;
  bool ok = true;
  {
    // The inner block finalises this statement before sqlite3_close, which refuses to close a
    // connection that still has one.
    Statement name(db, "SELECT value FROM meta WHERE key='name'");
    if (name.step() == SQLITE_ROW) {
      JS::RootedObject item(cx, JS_NewPlainObject(cx));
      JS::RootedValue field(cx), entry(cx);
      ok = item && set_string(cx, &field, name.column_text(0)) && set_property(cx, item, "name", field);
      field.set(number_value(stored_version(db)));
      // item may be null when ok is false, so it is only dereferenced inside this check.
      if (ok) {
        entry.setObject(*item);
        ok = set_property(cx, item, "version", field) && JS_SetElement(cx, list, (*count)++, entry);
      }
    }
  }
  // open_file hands over a raw handle, so it is closed here on success and failure alike.
  sqlite3_close(db);
  return ok;
}

} // namespace

// Describes a database as {name, version, stores}, taking the name from the caller and the rest
// from the file. out is set last, so a failure leaves it unchanged.
bool info_object(JSContext *cx, sqlite3 *db, const std::string &name, JS::MutableHandleValue out)
{
  JS::RootedObject info(cx, JS_NewPlainObject(cx));
  JS::RootedValue field(cx);
  if (!info || !set_string(cx, &field, name) || !set_property(cx, info, "name", field))
    return false;
  field.set(number_value(stored_version(db)));
  if (!set_property(cx, info, "version", field) || !store_list(cx, db, &field) ||
      !set_property(cx, info, "stores", field))
    return false;
  out.setObject(*info);
  return true;
}

bool native_open(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() < 1)
    return throw_dom(cx, "TypeError", "Database name is required");
  return open_common(cx, args);
}

// Without a name this answers null, where native_open throws a "TypeError".
bool native_info(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() < 1) {
    args.rval().setNull();
    return true;
  }
  return open_common(cx, args);
}

bool native_set_version(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  std::string name;
  int64_t version = 0;
  if (args.length() < 2)
    return true;
  // Both conversions can run script and throw, so they finish before the database is opened. The
  // version is truncated to an integer: 3.7 is stored as 3.
  if (!arg_text(cx, args, 0, &name) || !JS::ToInt64(cx, args[1], &version))
    return false;
  Connection db(calling_page(cx), name);
  if (!db)
    return throw_unopened(cx);
  // The longest int64 text, the minimum value, takes 20 characters and the terminator, so it fits.
  char text[32];
  g_snprintf(text, sizeof text, "%" G_GINT64_FORMAT, static_cast<gint64>(version));
  // A failed write answers false here and throws nothing, unlike in schema_change.
  args.rval().setBoolean(Statement(db.get(), kMetaUpsert).text("version").text(text).run());
  return true;
}

// Arguments are database, store name, key path and auto-increment flag. key_gen starts at 1, which
// makes 1 the first key that native_next_key hands out.
bool native_create_store(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return schema_change(cx, args, 4, "INSERT INTO stores(name,key_path,auto_increment,key_gen) VALUES(?,?,?,1)",
                       "Object store already exists");
}

// A name that matches no store still answers true, because the DELETE ends normally.
bool native_delete_store(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return schema_change(cx, args, 2, "DELETE FROM stores WHERE name=?", nullptr);
}

// Arguments are database, store, index name, key path, unique and multi-entry flags. The statement
// adds only the definition; rows for the index are written along with records, by native_put.
bool native_create_index(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return schema_change(cx, args, 6,
                       "INSERT INTO indexes(store,name,key_path,unique_index,multi_entry) VALUES(?,?,?,?,?)",
                       "Index already exists");
}

bool native_delete_index(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return schema_change(cx, args, 3, "DELETE FROM indexes WHERE store=? AND name=?", nullptr);
}

bool native_delete_database(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  std::string name;
  if (args.length() < 1)
    return true;
  if (!arg_text(cx, args, 0, &name))
    return false;
  std::string path = database_path(calling_page(cx), name);
  if (path.empty())
    return throw_dom(cx, "SecurityError", "Storage is unavailable");
  // Removing a file under an open connection would leave that connection working on a file no
  // longer reachable by name.
  if (file_in_use(path))
    return throw_dom(cx, "InvalidStateError", "Database is in use");
  // SQLite's -wal and -shm companions must go as well, since a leftover log could be taken for
  // part of a new database at the same path. A missing file is no error, so deleting an unknown
  // database answers true.
  for (const char *suffix : {"", "-wal", "-shm"})
    g_unlink((path + suffix).c_str());
  args.rval().setBoolean(true);
  return true;
}

bool native_databases(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  if (!list)
    return false;
  // Set early, so that a page with no storage directory, or one that cannot be opened, gets an
  // empty list.
  args.rval().setObject(*list);
  std::string dir = partition_dir(calling_page(cx));
  GDir *folder = dir.empty() ? nullptr : g_dir_open(dir.c_str(), 0, nullptr);
  uint32_t count = 0;
  bool ok = true;
  // ok is tested before the next name is read, so the loop stops at the first engine failure and
  // the folder is still closed below.
  for (const char *file; ok && folder && (file = g_dir_read_name(folder));)
    if (g_str_has_suffix(file, ".sqlite"))
      ok = list_database(cx, dir + "/" + file, list, &count);
  if (folder)
    g_dir_close(folder);
  return ok;
}

} // namespace qb::js::idb
