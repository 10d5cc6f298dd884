// The database files of IndexedDB: one folder per storage partition, one SQLite file per
// database, and the connections that running transactions hold on them.
#include "idb.h"

#include <glib/gstdio.h>

#include <fcntl.h>
#include <unistd.h>

#include <unordered_map>

namespace qb::js::idb {

namespace {

// How long SQLite keeps retrying a locked file before a statement fails with SQLITE_BUSY. It
// covers the schema statements of open_file and the statements of a running transaction.
// begin_transaction sets it to 0 just around its BEGIN.
constexpr int kBusyTimeoutMs = 2500;

constexpr const char *kSchema[] = {
    "PRAGMA foreign_keys=ON",
    "PRAGMA journal_mode=WAL",
    // Sorting and large transactions spill to temporary files, which the sandbox refuses
    // outside the folders it keeps: they stay in memory instead.
    "PRAGMA temp_store=MEMORY",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY,value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS stores(name TEXT PRIMARY KEY,key_path TEXT NOT NULL,auto_increment INTEGER NOT "
    "NULL,key_gen INTEGER NOT NULL DEFAULT 1)",
    "CREATE TABLE IF NOT EXISTS records(store TEXT NOT NULL,key TEXT NOT NULL,value BLOB NOT NULL,PRIMARY "
    "KEY(store,key),FOREIGN KEY(store) REFERENCES stores(name) ON DELETE CASCADE ON UPDATE CASCADE)",
    "CREATE TABLE IF NOT EXISTS indexes(store TEXT NOT NULL,name TEXT NOT NULL,key_path TEXT NOT NULL,unique_index "
    "INTEGER NOT NULL,multi_entry INTEGER NOT NULL,PRIMARY KEY(store,name),FOREIGN KEY(store) REFERENCES "
    "stores(name) ON DELETE CASCADE ON UPDATE CASCADE)",
    "CREATE TABLE IF NOT EXISTS index_records(store TEXT NOT NULL,name TEXT NOT NULL,index_key TEXT NOT "
    "NULL,primary_key TEXT NOT NULL,PRIMARY KEY(store,name,index_key,primary_key),FOREIGN KEY(store,name) "
    "REFERENCES indexes(store,name) ON DELETE CASCADE ON UPDATE CASCADE,FOREIGN KEY(store,primary_key) REFERENCES "
    "records(store,key) ON DELETE CASCADE ON UPDATE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_records_store ON records(store)",
    "CREATE INDEX IF NOT EXISTS idx_index_records_lookup ON index_records(store,name,index_key)",
    // Rewriting or deleting a record finds its index rows through this one, not a scan.
    "CREATE INDEX IF NOT EXISTS idx_index_records_primary ON index_records(store,primary_key)",
};

// Gives 64 hexadecimal digits whatever the text holds, so a database named "a/b" or one with a
// very long name still becomes a single valid path component. The name cannot be read back from
// the file name.
std::string sha256_hex(const std::string &text)
{
  // The size is passed along, so a name with a NUL inside is hashed whole and does not share a
  // file with its shorter prefix.
  char *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.c_str(), text.size());
  std::string hex = digest;
  g_free(digest);
  return hex;
}

// A file held by a running transaction: its connection and the page whose it is.
struct HeldFile {
  // Owned by the map entry: end_transaction or release_page closes it, and a Connection that
  // borrows it must not.
  sqlite3 *db = nullptr;
  // Not owned, and compared by address alone, so release_page has to run before the page is gone.
  qb_js *page = nullptr;
};

// Keyed by the database path, with at most one entry per path. That is what lets one transaction
// at a time run on a file within the process, read-only ones included.
std::unordered_map<std::string, HeldFile> &held_files()
{
  static std::unordered_map<std::string, HeldFile> files;
  return files;
}

// Null both when the file is free and when another page's transaction holds it. A page therefore
// never gets at the uncommitted work of another page through here.
sqlite3 *held_by(qb_js *page, const std::string &path)
{
  auto found = held_files().find(path);
  return found != held_files().end() && found->second.page == page ? found->second.db : nullptr;
}

// The file exists with mode 0600 before SQLite opens it: its journal files take the
// same mode.
void prepare_private_file(const std::string &path)
{
  // Without O_TRUNC an existing database keeps its content. A new file is left at zero length,
  // which SQLite takes as an empty database.
  int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0)
    close(fd);
  // The mode given to open() counts only for a file it creates, so a file that was already there
  // is brought to 0600 here.
  g_chmod(path.c_str(), 0600);
}

} // namespace

// An empty result means that the page has no place for databases: no page, no partition, an opaque
// origin, or a folder that could not be made. database_path passes the empty string on, and
// begin_transaction turns it into Failed.
std::string partition_dir(qb_js *page)
{
  const char *partition = page ? qb_js_storage_partition(page) : nullptr;
  // An opaque origin's partition is a per-run counter: it must never reach a file that a
  // later page with the same counter could open.
  if (!partition || !*partition || g_str_has_prefix(partition, "opaque://"))
    return "";
  std::string dir = std::string(g_get_user_data_dir()) + "/quillembrook/indexeddb/" + sha256_hex(partition);
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return "";
  // A folder that already existed keeps its old mode through g_mkdir_with_parents, so the mode is
  // set again.
  g_chmod(dir.c_str(), 0700);
  return dir;
}

// The partition picks the folder and the name picks the file, so two origins that both use the
// name "app" get separate files. The path is also the key of held_files(), so the same page and
// name must give the same string each time.
std::string database_path(qb_js *page, const std::string &name)
{
  if (name.empty())
    return "";
  std::string dir = partition_dir(page);
  return dir.empty() ? "" : dir + "/" + sha256_hex(name) + ".sqlite";
}

sqlite3 *open_file(const std::string &path, int flags)
{
  if (flags & SQLITE_OPEN_CREATE)
    prepare_private_file(path);
  sqlite3 *db = nullptr;
  // SQLite usually hands back a handle even when opening fails. It carries the error message and
  // still has to be closed; closing null does nothing.
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    g_warning("idb: could not open %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  // Set before the schema runs, so that a lock held by another connection is waited for instead of
  // failing the opening at once.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  bool writable = flags & SQLITE_OPEN_READWRITE;
  for (const char *sql : kSchema) {
    if (!writable && g_str_has_prefix(sql, "CREATE"))
      break;
    if (!exec(db, sql)) {
      g_warning("idb: sqlite exec failed: %s", sqlite3_errmsg(db));
      sqlite3_close(db);
      return nullptr;
    }
  }
  return db;
}

// While this page runs a transaction on the file, its connection is borrowed. A second connection
// would not see the uncommitted changes, and its writes would wait for the lock of the page's own
// write transaction until the timeout ran out. Otherwise a connection is opened just for this
// object, and its statements commit one by one unless a transaction is begun on it.
Connection::Connection(qb_js *page, const std::string &name)
{
  std::string path = database_path(page, name);
  if (path.empty())
    return;
  db_ = held_by(page, path);
  if (!db_) {
    db_ = open_file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Stays untouched for a borrowed connection, so the destructor leaves that one to
    // end_transaction.
    owned_ = db_ != nullptr;
  }
}

// A borrowed connection must not be used after its transaction ended, since end_transaction closes
// it.
Connection::~Connection()
{
  if (owned_)
    sqlite3_close(db_);
}

// Busy means try again: a transaction of this process holds the file, even one of the same page,
// or SQLite reports a lock. Failed means that retrying is no answer: there is no path, the file
// did not open, or BEGIN failed for another reason. On Started the connection stays in
// held_files() until end_transaction or release_page.
BeginResult begin_transaction(qb_js *page, const std::string &name, bool writes)
{
  std::string path = database_path(page, name);
  if (path.empty())
    return BeginResult::Failed;
  // Looked up before the file is opened, so repeated tries against a running transaction of this
  // process stay cheap.
  if (held_files().count(path))
    return BeginResult::Busy;
  sqlite3 *db = open_file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db)
    return BeginResult::Failed;
  // Another process's writer: the caller tries again later rather than waiting here.
  sqlite3_busy_timeout(db, 0);
  // BEGIN IMMEDIATE takes the write lock now, so a rival writer shows up here and not halfway
  // through the transaction. A plain BEGIN takes no lock until the first statement reads.
  bool started = exec(db, writes ? "BEGIN IMMEDIATE" : "BEGIN");
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5,
  // SQLITE_BUSY. It must be read before the connection is closed.
  bool busy = !started && (sqlite3_errcode(db) & 0xff) == SQLITE_BUSY;
  if (!started) {
    sqlite3_close(db);
    return busy ? BeginResult::Busy : BeginResult::Failed;
  }
  // Later statements of the transaction, COMMIT among them, may wait for a lock again.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  held_files()[path] = HeldFile{db, page};
  // Makes sure that the page has its PageIdb, whose destructor calls release_page. Without it a
  // transaction still running when the page goes would keep the file held.
  page_service(page);
  return BeginResult::Started;
}

// With nothing held by this page, a rollback counts as done and a commit returns false with *error
// unchanged. Otherwise the connection is closed and the file freed whatever the outcome, so the
// next begin_transaction can have it. A commit needs a non-null error.
bool end_transaction(qb_js *page, const std::string &name, bool commit, std::string *error)
{
  std::string path = database_path(page, name);
  sqlite3 *db = held_by(page, path);
  if (!db)
    return !commit;
  bool ok = true;
  if (commit && !exec(db, "COMMIT")) {
    // The message is taken before the ROLLBACK below, which would replace it on the connection.
    ok = false;
    *error = sqlite3_errmsg(db);
  }
  // A COMMIT that failed, for instance on a lock, can leave the transaction open, so it is rolled
  // back explicitly.
  if (!commit || !ok)
    exec(db, "ROLLBACK");
  sqlite3_close(db);
  held_files().erase(path);
  return ok;
}

// Sees transactions of all pages in this process, but neither those of other processes nor a
// Connection opened outside a transaction.
bool file_in_use(const std::string &path)
{
  return held_files().count(path) != 0;
}

// Rolls back and closes whatever the page still holds; nothing is committed. Both document_ending
// and the destructor of PageIdb call it, and a second call simply finds no entries.
void release_page(qb_js *page)
{
  auto &files = held_files();
  for (auto it = files.begin(); it != files.end();) {
    if (it->second.page != page) {
      ++it;
      continue;
    }
    exec(it->second.db, "ROLLBACK");
    sqlite3_close(it->second.db);
    // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
    it = files.erase(it);
  }
}

// SQL that does not compile leaves stmt_ null and raises nothing here: the failure shows when
// step() returns SQLITE_ERROR.
Statement::Statement(sqlite3 *db, const char *sql)
{
  if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
    stmt_ = nullptr;
}

// Must run before the connection closes, because sqlite3_close refuses while statements are
// unfinalized. Declaring the Connection before its Statements gives that order.
Statement::~Statement()
{
  sqlite3_finalize(stmt_);
}

// Binds the next placeholder and moves on, so chained calls must follow the order of the
// placeholders in the SQL. SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may
// be passed.
Statement &Statement::text(const std::string &value)
{
  sqlite3_bind_text(stmt_, next_++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement &Statement::integer(int64_t value)
{
  sqlite3_bind_int64(stmt_, next_++, value);
  return *this;
}

// The value column of records is NOT NULL, and the data() of an empty vector may be a null
// pointer, which SQLite would bind as NULL.
Statement &Statement::blob(const std::vector<uint8_t> &bytes)
{
  // An empty blob is still a value, never NULL.
  sqlite3_bind_blob(stmt_, next_++, bytes.empty() ? "" : static_cast<const void *>(bytes.data()),
                    static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}

// SQLITE_ROW means that the columns can be read, SQLITE_DONE that no rows are left; other results
// are errors.
int Statement::step()
{
  return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR;
}

// The text is fetched before its size, because the conversion to UTF-8 can change the byte count.
// NULL and empty text both come back as "".
std::string Statement::column_text(int column) const
{
  const unsigned char *text = sqlite3_column_text(stmt_, column);
  return text ? std::string(reinterpret_cast<const char *>(text), sqlite3_column_bytes(stmt_, column)) : "";
}

// SQLite reads NULL as 0 here, so the two cannot be told apart.
int64_t Statement::column_int(int column) const
{
  return sqlite3_column_int64(stmt_, column);
}

// Copies the bytes, since SQLite's pointer holds only until the next step or finalize. NULL and a
// zero-length blob both give an empty vector.
std::vector<uint8_t> Statement::column_blob(int column) const
{
  auto *data = static_cast<const uint8_t *>(sqlite3_column_blob(stmt_, column));
  return data ? std::vector<uint8_t>(data, data + sqlite3_column_bytes(stmt_, column)) : std::vector<uint8_t>();
}

bool exec(sqlite3 *db, const char *sql)
{
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace qb::js::idb
