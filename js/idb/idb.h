// IndexedDB: the native object `__qb_idb` that keeps a page's databases in SQLite files
// of its storage partition, and the script library that builds the IndexedDB objects on
// top of it. Internal to the script host.
#pragma once

#include "host/host.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace qb::js::idb {

// The partition's folder (created, mode 0700), "" when the page has no storage of its
// own (no partition, or an opaque origin's).
std::string partition_dir(qb_js *page);
// The database file of `name` in the page's partition, "" when there is none.
std::string database_path(qb_js *page, const std::string &name);

// A connection to one database file. A transaction of the page that holds the file lends
// its connection; otherwise the connection is opened for the call and closed with it.
class Connection {
public:
  Connection(qb_js *page, const std::string &name);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  sqlite3 *get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

private:
  sqlite3 *db_ = nullptr;
  bool owned_ = false;
};

// Opens (creating file and tables) a database file; NULL after a logged failure.
sqlite3 *open_file(const std::string &path, int flags);

// The files held by running transactions, one transaction per file in the process.
enum class BeginResult { Started, Busy, Failed };
BeginResult begin_transaction(qb_js *page, const std::string &name, bool writes);
// Commits (`commit`) or rolls back the page's transaction on the file; false with the
// SQLite message when the commit failed (the work is then rolled back).
bool end_transaction(qb_js *page, const std::string &name, bool commit, std::string *error);
// Whether a transaction holds the file.
bool file_in_use(const std::string &path);
// Everything the page still holds is rolled back (its document or the page ends).
void release_page(qb_js *page);

// What the page keeps of IndexedDB: the connections it has open, the version changes
// other pages asked of them, and the function of its library that hears about those.
// When its document or the page ends, its transactions roll back and its connections go.
class PageIdb final : public PageService {
public:
  explicit PageIdb(qb_js *page) : page_(page) {}
  ~PageIdb() override;
  void trace(JSTracer *trc) override;
  void document_ending() override;

  struct VersionChange {
    std::string name;
    double old_version = 0;
    double new_version = 0; // NaN for a deletion
  };
  JS::Heap<JSObject *> listener;
  std::vector<VersionChange> changes;
  bool delivery_queued = false;

private:
  qb_js *page_;
};
PageIdb &page_service(qb_js *page);

// Connections open per database file and page, so that a version change in one page
// reaches the connections of the others.
void connection_opened(qb_js *page, const std::string &path);
void connection_closed(qb_js *page, const std::string &path);
int connections_elsewhere(qb_js *page, const std::string &path);
void tell_others(qb_js *page, const std::string &path, const PageIdb::VersionChange &change);

// Statements with parameters bound in order; texts are bound as UTF-8 copies.
class Statement {
public:
  Statement(sqlite3 *db, const char *sql);
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  Statement &text(const std::string &value);
  Statement &integer(int64_t value);
  Statement &blob(const std::vector<uint8_t> &bytes);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  bool run() { return step() == SQLITE_DONE; }
  std::string column_text(int column) const;
  int64_t column_int(int column) const;
  std::vector<uint8_t> column_blob(int column) const;

private:
  sqlite3_stmt *stmt_ = nullptr;
  int next_ = 1;
};
bool exec(sqlite3 *db, const char *sql);

// Values as structured-clone bytes, and back; false with an exception pending
// (a "DataCloneError" for a value that cannot be stored, a corrupt record on reading).
bool serialize(JSContext *cx, JS::HandleValue value, std::vector<uint8_t> *bytes);
bool deserialize(JSContext *cx, const std::vector<uint8_t> &bytes, JS::MutableHandleValue out);

// Throws a DOMException (an Error with that name where the page has none); returns false.
bool throw_dom(JSContext *cx, const char *name, const std::string &message);
bool throw_sqlite(JSContext *cx, sqlite3 *db);
bool throw_unopened(JSContext *cx);

// The natives object on the global, and the script library that takes it.
bool install_backend(JSContext *cx, JS::HandleObject global);
std::string_view library();

} // namespace qb::js::idb

namespace qb::js {

// Makes `indexedDB` and the IndexedDB interfaces of a new document: the first use of any
// of them puts `__qb_idb` on the global and runs the library that builds them on it.
void install_indexeddb(qb_js *page);

} // namespace qb::js
