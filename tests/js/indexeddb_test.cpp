// IndexedDB: opening with version changes, records through stores, indexes and cursors,
// key order and ranges, transactions that commit together or leave nothing behind, the
// SQLite files of each origin, and stored values that no longer read.
#include "script_test_env.h"

#include "host/host.h"

#include <glib/gstdio.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace qb::test {

namespace {

// Helpers every case's script may use: promises over requests, and `finish`, which
// leaves the outcome in window.out.
constexpr const char kHelpers[] = R"JS(
  window.out = undefined;
  window.log = [];
  function req(r) {
    return new Promise(function (resolve, reject) {
      r.onsuccess = function () { resolve(r.result); };
      r.onerror = function (e) { e.preventDefault(); reject(r.error); };
    });
  }
  function opened(name, version, upgrade) {
    var r = version === undefined ? indexedDB.open(name) : indexedDB.open(name, version);
    r.onupgradeneeded = function (e) {
      log.push("upgrade " + e.oldVersion + ">" + e.newVersion);
      if (upgrade) upgrade(r.result, r.transaction, e);
    };
    return req(r);
  }
  function done(t) {
    return new Promise(function (resolve, reject) {
      t.oncomplete = function () { resolve("complete"); };
      t.onabort = function () { resolve("abort " + (t.error && t.error.name)); };
    });
  }
  function finish(p) {
    Promise.resolve(p).then(function (v) { window.out = String(v); },
      function (e) { window.out = "error " + (e && e.name) + ": " + (e && e.message); });
  }
)JS";

// Adds what the cases share: a way to run a script to its settled result, and the paths of the
// SQLite files so that a case can look at or damage stored data from outside the page. Each case
// loads pages from hosts of its own, and the folder depends on the origin, so databases made by
// one case do not show up in another. A new case needs a new host too, because many expected logs
// start with "upgrade 0>1", which holds only when the database does not exist yet.
class IndexedDb : public ScriptTest {
protected:
  // Runs the script (after the helpers) and waits for its outcome.
  std::string run(const std::string &script, qb_js *host = nullptr)
  {
    // Without a host argument the script runs in the fixture's own page; cases with a second page
    // pass that one.
    host = host ? host : js;
    // The helpers go in again on every run, which sets window.out back to undefined and empties
    // log. Without that, a second run in the same page would return the first run's outcome at
    // once.
    eval(host, std::string(kHelpers) + script);
    // Requests and promises settle only while the main loop turns, so each failed check gives it
    // another turn, up to 200 times. The strict comparison tells an unset outcome from the text
    // "undefined", which finish stores when a promise resolves to nothing.
    for (int i = 0; i < 200 && eval(host, "window.out === undefined") == "true"; i++)
      run_main_loop(10);
    // After a timeout this reads as "undefined" and the caller's comparison fails. Otherwise it is
    // the text finish stored: an array [0, 0] arrives as "0,0", and a rejection as "error Name:
    // message".
    return eval(host, "window.out");
  }

  static std::string partition_folder(const std::string &origin)
  {
    char *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, origin.c_str(), origin.size());
    // The digest is copied into the string here, so the buffer GLib allocated can be freed
    // straight after.
    std::string dir = std::string(g_get_user_data_dir()) + "/quillembrook/indexeddb/" + digest;
    g_free(digest);
    return dir;
  }
  // The database name is hashed as well, so whatever characters it holds, the file name is 64 hex
  // digits and the suffix. The cases that open the file directly depend on this matching the
  // layout the engine writes.
  static std::string database_file(const std::string &origin, const std::string &name)
  {
    char *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, name.c_str(), name.size());
    std::string path = partition_folder(origin) + "/" + digest + ".sqlite";
    g_free(digest);
    return path;
  }
};

TEST_F(IndexedDb, OpensUpgradesAndRefusesOlderVersions)
{
  load("<p>x</p>", "http://versions.test/");
  // Opening without a version makes a new database at version 1 but leaves an existing one at its
  // version, here 3. Going from 1 to 3 runs a single upgrade that sees both numbers. Each
  // connection is closed before the next open asks for a higher version, as an open one would
  // block the upgrade and no outcome would come. Version 0 throws from open itself, so it is
  // caught with try, while version 2 fails later through the request.
  EXPECT_EQ(run(R"JS(
    window.IDBCursor = "the page's own"; // before any use of IndexedDB: kept
    finish(opened("versions", undefined, function (db, t) {
      log.push("v" + db.version + " tx " + t.mode + " " + (t.db === db));
      db.createObjectStore("a");
    }).then(function (db) {
      log.push("open v" + db.version + " [" + Array.from(db.objectStoreNames) + "]");
      db.close();
      return opened("versions", 3, function (db2, t, e) {
        log.push("stores " + Array.from(db2.objectStoreNames) + " " + (e instanceof IDBVersionChangeEvent));
        db2.createObjectStore("b", { autoIncrement: true });
        db2.deleteObjectStore("a");
      });
    }).then(function (db) {
      log.push("open v" + db.version + " [" + Array.from(db.objectStoreNames) + "]");
      db.close();
      return opened("versions", 2).catch(function (e) { log.push(e.name + ": " + e.message); });
    }).then(function () { return opened("versions"); }).then(function (db) {
      log.push("plain open v" + db.version);
      try { db.createObjectStore("c"); } catch (e) { log.push(e.name); }
      try { indexedDB.open("versions", 0); } catch (e) { log.push(e.name); }
      return indexedDB.databases();
    }).then(function (list) {
      return log.join("|") + "|" + JSON.stringify(list) + "|" + IDBCursor + "|" + typeof IDBKeyRange.only;
    }));
  )JS"),
            "upgrade 0>1|v1 tx versionchange true|open v1 [a]|upgrade 1>3|stores a true|open v3 [b]|"
            "VersionError: Requested version is lower than current version|plain open v3|InvalidStateError|"
            "TypeError|[{\"name\":\"versions\",\"version\":3}]|the page's own|function");
}

TEST_F(IndexedDb, VersionChangeReachesOpenConnectionsAndBlocks)
{
  load("<p>x</p>", "http://vc.test/");
  // The first connection hears of the change but stays open, so the request is blocked until its
  // onblocked handler closes that connection, and only then does the upgrade run. The second
  // connection closes inside its versionchange handler, so the deletion can go ahead, and the
  // final 0 shows the database has left the list. This open sets its own upgrade handler, which is
  // why that log entry has no version numbers.
  EXPECT_EQ(run(R"JS(
    finish(opened("vc").then(function (first) {
      first.onversionchange = function (e) { log.push("versionchange " + e.oldVersion + ">" + e.newVersion); };
      var r = indexedDB.open("vc", 2);
      r.onblocked = function (e) {
        log.push("blocked " + e.oldVersion + ">" + e.newVersion);
        first.close();
      };
      r.onupgradeneeded = function () { log.push("upgrade"); };
      return req(r);
    }).then(function (db) {
      db.onversionchange = function () { log.push("second told"); db.close(); };
      var del = indexedDB.deleteDatabase("vc");
      return req(del).then(function () { return indexedDB.databases(); });
    }).then(function (list) { return log.join("|") + "|" + list.length; }));
  )JS"),
            "upgrade 0>1|versionchange 1>2|blocked 1>2|upgrade|second told|0");
}

TEST_F(IndexedDb, VersionChangeReachesConnectionsOfOtherPages)
{
  load("<p>x</p>", "http://tabs.test/");
  qb_js *other = new_host();
  // The path differs but the origin is the same, so both pages work on the same databases from
  // separate script hosts.
  load_into(other, "<p>x</p>", "http://tabs.test/other");
  // The other page keeps its connection open until told to close it.
  ASSERT_EQ(run(R"JS(
    finish(opened("shared").then(function (db) {
      window.keep = db;
      db.onversionchange = function (e) { log.push("told " + e.oldVersion + ">" + e.newVersion); };
      return "open";
    }));
  )JS", other),
            "open");
  // This uses eval and not run, because the outcome cannot come until the other page closes its
  // connection, and run would use up all its turns waiting for it.
  eval(std::string(kHelpers) + R"JS(
    var r = indexedDB.open("shared", 2);
    r.onblocked = function (e) { log.push("blocked " + e.oldVersion + ">" + e.newVersion); };
    finish(req(r).then(function (db) { return log.join("|") + "|v" + db.version; }));
  )JS");
  // The one entry is the blocked event, as this script logs nothing else. Waiting for it proves
  // the request got as far as the other page's connection before the next check looks at
  // window.out.
  ASSERT_TRUE(wait_for("log.length === 1"));
  EXPECT_EQ(eval("window.out"), "undefined");
  // The connection was kept in window.keep so that this later call can reach it. Closing it is
  // what lets the waiting upgrade proceed.
  eval(other, "keep.close()");
  ASSERT_TRUE(wait_for("window.out !== undefined"));
  EXPECT_EQ(eval("window.out"), "blocked 1>2|v2");
  // The helpers have not run again in the other page, so its log still holds the entry from its
  // own first open before the one for the version change.
  EXPECT_EQ(eval(other, "log.join()"), "upgrade 0>1,told 1>2");
}

// Covers what a store does with values and keys: cloning, key paths, generated keys, refused
// arguments and the undoing of a failed transaction. The log order matters, since errors thrown by
// a call are logged at once, ahead of the success events of requests placed earlier.
TEST_F(IndexedDb, RecordsThroughStores)
{
  load("<p>x</p>", "http://records.test/");
  // The generated key 1 goes into the stored copy, so the caller's object still has no id; the
  // explicit id 10 moves the generator on, so the next key is 11. The refused puts add nothing,
  // leaving 3 records in plain, and the lowest key from 0 up is 2, as numbers sort before strings
  // and arrays. Later the duplicate add fails without preventDefault and aborts its transaction,
  // which also undoes the delete before it: key 2 still gives "text".
  EXPECT_EQ(run(R"JS(
    finish(opened("records", 1, function (db) {
      db.createObjectStore("plain");
      db.createObjectStore("auto", { keyPath: "id", autoIncrement: true });
      db.createObjectStore("nested", { keyPath: "a.b" });
    }).then(function (db) {
      var t = db.transaction(["plain", "auto", "nested"], "readwrite");
      var plain = t.objectStore("plain"), auto = t.objectStore("auto");
      var shared = { n: 1 }, value = { x: shared, y: shared };
      value.self = value;
      plain.put(value, "cyclic");
      plain.put("text", 2);
      plain.add(new Date(5), [1, "a"]);
      var mine = { name: "first" };
      auto.add(mine).onsuccess = function (e) { log.push("auto key " + e.target.result + " caller " + mine.id); };
      auto.put({ id: 10, name: "explicit" });
      auto.add({ name: "after" }).onsuccess = function (e) { log.push("next " + e.target.result); };
      t.objectStore("nested").put({ a: { b: "k" } });
      try { plain.put(function () {}, 1); } catch (e) { log.push("clone " + e.name); }
      try { plain.put(1); } catch (e) { log.push(e.name + ": " + e.message); }
      try { auto.put({ id: 1 }, 1); } catch (e) { log.push(e.name + ": " + e.message); }
      try { plain.put(1, NaN); } catch (e) { log.push(e.name + ": " + e.message); }
      return done(t).then(function () {
        var r = db.transaction(["plain", "auto", "nested"]);
        var p = r.objectStore("plain"), a = r.objectStore("auto");
        try { p.put(1, 1); } catch (e) { log.push(e.name + ": " + e.message); }
        return Promise.all([req(p.get("cyclic")), req(p.get(2)), req(p.get([1, "a"])), req(a.getAll()),
                            req(p.count()), req(p.getKey(IDBKeyRange.lowerBound(0))), req(p.get("none")),
                            req(r.objectStore("nested").getAllKeys())]);
      }).then(function (got) {
        var v = got[0];
        log.push("cycle " + (v.self === v) + " shared " + (v.x === v.y));
        log.push(got[1], got[2] instanceof Date ? "date " + got[2].getTime() : "no date");
        log.push(JSON.stringify(got[3]), got[4], got[5], String(got[6]), JSON.stringify(got[7]));
        var w = db.transaction("plain", "readwrite"), s = w.objectStore("plain");
        s.delete(2);
        s.add("dup", "cyclic").onerror = function (e) { log.push("add " + e.target.error.name); };
        return done(w).then(function (how) {
          log.push(how);
          var c = db.transaction("plain", "readwrite").objectStore("plain");
          return req(c.get(2)).then(function (two) { log.push("two " + two); c.clear(); return req(c.count()); });
        });
      }).then(function (n) { log.push("after clear " + n); return log.join("|"); });
    }));
  )JS"),
            "upgrade 0>1|clone DataCloneError|DataError: A key is required|"
            "DataError: Inline key stores do not accept explicit keys|DataError: Invalid IndexedDB key|"
            "auto key 1 caller undefined|next 11|ReadOnlyError: Transaction is readonly|cycle true shared true|"
            "text|date 5|[{\"name\":\"first\",\"id\":1},{\"id\":10,\"name\":\"explicit\"},{\"name\":\"after\",\"id\":11}]|"
            "3|2|undefined|[\"k\"]|add ConstraintError|abort ConstraintError|two text|after clear 0");
}

TEST_F(IndexedDb, KeyOrderAndRanges)
{
  load("<p>x</p>", "http://order.test/");
  // Keys sort by type first: numbers, dates, strings, binary, then arrays. So Date(0) comes after
  // 99, and a range open at the top from "a" takes in binary and array keys too. Within a type,
  // elements are compared in turn, which puts bytes 0,9 before 1, and [1] before [1,2]. Each value
  // is the key's position in the list, so the first three values 6 4 5 stand for -1, 10 and the
  // date. A plain 10 as the query selects just that key.
  EXPECT_EQ(run(R"JS(
    var keys = [[1], "b", new Uint8Array([1]).buffer, "1", 10, new Date(3), -1, "a", new Uint8Array([0, 9]), [0, "z"]];
    var cmp = [indexedDB.cmp(10, "1"), indexedDB.cmp("a", "a"), indexedDB.cmp([1, 2], [1]), indexedDB.cmp(new Date(0), 99)];
    try { indexedDB.cmp({}, 1); } catch (e) { cmp.push(e.name); }
    try { IDBKeyRange.bound(2, 1); } catch (e) { cmp.push(e.message); }
    cmp.push(IDBKeyRange.bound(1, 5, true).includes(1), IDBKeyRange.bound(1, 5).includes(5));
    function show(k) {
      return k instanceof ArrayBuffer ? "b" + Array.from(new Uint8Array(k)) : k instanceof Date ? "d" + k.getTime()
           : Array.isArray(k) ? "[" + k.map(show) + "]" : typeof k === "string" ? "'" + k + "'" : String(k);
    }
    finish(opened("order", 1, function (db) { db.createObjectStore("k"); }).then(function (db) {
      var t = db.transaction("k", "readwrite"), s = t.objectStore("k");
      keys.forEach(function (k, i) { s.put(i, k); });
      var ranges = [undefined, IDBKeyRange.only("a"), IDBKeyRange.lowerBound("a", true),
                    IDBKeyRange.upperBound(10), IDBKeyRange.bound(-1, "b", true, true), 10];
      return Promise.all(ranges.map(function (r) { return req(s.getAllKeys(r)); }).concat([req(s.getAll(null, 3))]));
    }).then(function (lists) {
      return cmp.join() + "\n" + lists.map(function (l) { return l.map(show).join(" "); }).join("\n");
    }));
  )JS"),
            "-1,0,1,1,DataError,Lower bound is greater than upper bound,false,true\n"
            "-1 10 d3 '1' 'a' 'b' b0,9 b1 [0,'z'] [1]\n"
            "'a'\n"
            "'b' b0,9 b1 [0,'z'] [1]\n"
            "-1 10\n"
            "10 d3 '1' 'a'\n"
            "10\n"
            "6 4 5");
}

// Walks a store and its indexes with each direction and each way of moving a cursor, then checks
// that edits made through a cursor also reach the indexes.
TEST_F(IndexedDb, CursorsOverStoresAndIndexesInBothDirections)
{
  load("<p>x</p>", "http://cursors.test/");
  // All walks share one transaction, whose requests run in the order they are placed. The walk
  // that updates and deletes must stay last in the list: placed earlier, its update of record 3
  // would run before other walks had read Oslo:3. Both unique directions give the lowest primary
  // key of a city, so Oslo:1 even backwards. The tags ["a", "a"] make one entry and an empty array
  // none. Continuing from Oslo to "P" lands on Rome and skips Oslo:3. Afterwards record 3 is found
  // under Lima and no longer under tag "a".
  EXPECT_EQ(run(R"JS(
    var people = [{ id: 1, city: "Oslo", tags: ["a", "b"] }, { id: 2, city: "Bern", tags: ["b"] },
                  { id: 3, city: "Oslo", tags: ["a", "a"] }, { id: 4, city: "Rome", tags: [] }];
    function walk(source, query, direction, step) {
      return new Promise(function (resolve) {
        var seen = [], r = source.openCursor(query, direction);
        r.onsuccess = function () {
          var c = r.result;
          if (!c) { seen.push("end"); return resolve(seen.join(" ")); }
          seen.push(c.key + ":" + c.primaryKey);
          step ? step(c, seen) : c.continue();
        };
      });
    }
    finish(opened("cursors", 1, function (db) {
      var s = db.createObjectStore("p", { keyPath: "id" });
      s.createIndex("city", "city");
      s.createIndex("tags", "tags", { multiEntry: true });
    }).then(function (db) {
      var t = db.transaction("p", "readwrite"), s = t.objectStore("p");
      people.forEach(function (p) { s.put(p); });
      var city = s.index("city"), tags = s.index("tags");
      return Promise.all([
        walk(s), walk(s, null, "prev"), walk(city), walk(city, null, "prev"), walk(city, null, "nextunique"),
        walk(city, null, "prevunique"), walk(city, IDBKeyRange.bound("Oslo", "Rome", true)), walk(tags),
        walk(city, null, "next", function (c) { c.continue(c.key === "Bern" ? "Oslo" : c.key === "Rome" ? undefined : "P"); }),
        walk(s, null, "next", function (c) { c.advance(2); }),
        walk(city, null, "next", function (c, seen) {
          if (c.key === "Bern") c.continuePrimaryKey("Oslo", 3); else c.continue();
        }),
        walk(s, null, "prev", function (c) {
          if (c.primaryKey === 3) c.update({ id: 3, city: "Lima", tags: [] });
          if (c.primaryKey === 2) c.delete();
          c.continue();
        }),
      ]).then(function (walks) {
        return Promise.all([req(city.getAllKeys()), req(city.count("Oslo")), req(tags.getAll("a")),
                            req(city.getKey("Lima"))]).then(function (after) {
          return walks.join("\n") + "\n" + after.map(JSON.stringify).join(" ");
        });
      });
    }));
  )JS"),
            "1:1 2:2 3:3 4:4 end\n"
            "4:4 3:3 2:2 1:1 end\n"
            "Bern:2 Oslo:1 Oslo:3 Rome:4 end\n"
            "Rome:4 Oslo:3 Oslo:1 Bern:2 end\n"
            "Bern:2 Oslo:1 Rome:4 end\n"
            "Rome:4 Oslo:1 Bern:2 end\n"
            "Rome:4 end\n"
            "a:1 a:3 b:1 b:2 end\n"
            "Bern:2 Oslo:1 Rome:4 end\n"
            "1:1 3:3 end\n"
            "Bern:2 Oslo:3 Rome:4 end\n"
            "4:4 3:3 2:2 1:1 end\n"
            "[3,1,4] 1 [{\"id\":1,\"city\":\"Oslo\",\"tags\":[\"a\",\"b\"]}] 3");
}

TEST_F(IndexedDb, UniqueIndexesAndIndexesMadeOverExistingRecords)
{
  load("<p>x</p>", "http://unique.test/");
  // The clash on "b@x" aborts the version change, so no database is left, and the second open of
  // version 1 starts from 0 again. There the index is made after two records with the same mail,
  // which a non-unique index accepts. Putting record 2 again with "c@x" must drop its old index
  // entry, so "a@x" finds only key 1.
  EXPECT_EQ(run(R"JS(
    finish(opened("unique", 1, function (db) {
      var s = db.createObjectStore("u", { keyPath: "id" });
      s.createIndex("mail", "mail", { unique: true });
      s.put({ id: 1, mail: "a@x" });
      s.put({ id: 2, mail: "b@x" });
      s.put({ id: 3, mail: "b@x", n: 1 }); // clashes: the whole version change is undone
    }).catch(function (e) {
      log.push(e.name);
      return indexedDB.databases();
    }).then(function (list) {
      log.push(list.length);
      return opened("unique", 1, function (db, t) {
        var s = db.createObjectStore("u", { keyPath: "id" });
        s.put({ id: 1, mail: "a@x" });
        s.put({ id: 2, mail: "a@x" });
        s.createIndex("mail", "mail");
      });
    }).then(function (db) {
      var t = db.transaction("u", "readwrite"), s = t.objectStore("u");
      s.put({ id: 2, mail: "c@x" }); // moves record 2 to another index key
      return done(t).then(function () { return req(db.transaction("u").objectStore("u").index("mail").getAllKeys("a@x")); });
    }).then(function (keys) { return log.join("|") + "|" + JSON.stringify(keys); }));
  )JS"),
            "upgrade 0>1|AbortError|0|upgrade 0>1|[1]");
}

TEST_F(IndexedDb, AbortedTransactionsLeaveNothing)
{
  load("<p>x</p>", "http://atomic.test/");
  // The abort comes from the success of the second put, while the third is still waiting, so that
  // one gets an AbortError before the transaction's own abort event. In the next transaction the
  // second add of "d" fails and takes the first, successful put with it. Both counts are then 0,
  // for the store and for its index.
  EXPECT_EQ(run(R"JS(
    finish(opened("atomic", 1, function (db) {
      db.createObjectStore("s").createIndex("v", "v");
    }).then(function (db) {
      var t = db.transaction("s", "readwrite"), s = t.objectStore("s");
      s.put({ v: 1 }, "a");
      s.put({ v: 2 }, "b").onsuccess = function () { t.abort(); };
      s.put({ v: 3 }, "c").onerror = function (e) { log.push("pending " + e.target.error.name); };
      return done(t).then(function (how) {
        log.push(how);
        try { s.put(1, "late"); } catch (e) { log.push(e.name); }
        var f = db.transaction("s", "readwrite"), fs = f.objectStore("s");
        fs.put({ v: 4 }, "d");
        fs.add({ v: 5 }, "d"); // fails and, not prevented, aborts
        return done(f);
      }).then(function (how) {
        log.push(how);
        var r = db.transaction("s").objectStore("s");
        return Promise.all([req(r.count()), req(r.index("v").count())]);
      });
    }).then(function (counts) { return log.join("|") + "|" + counts; }));
  )JS"),
            "upgrade 0>1|pending AbortError|abort AbortError|TransactionInactiveError|abort ConstraintError|0,0");
  // Nothing reached the file either.
  sqlite3 *db = nullptr;
  // Opened read-only and without the create flag, so a wrong path fails here and cannot pass as a
  // new, empty database.
  ASSERT_EQ(sqlite3_open_v2(database_file("http://atomic.test", "atomic").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt *count = nullptr;
  // Neither count can be negative, so a sum of 0 proves both tables empty with one query.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM records)+(SELECT count(*) FROM index_records)", -1,
                               &count, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 0);
  // The statement has to go first, because sqlite3_close refuses to close a connection that still
  // has one.
  sqlite3_finalize(count);
  sqlite3_close(db);
}

TEST_F(IndexedDb, DocumentThatEndsMidTransactionLeavesNothing)
{
  load("<p>x</p>", "http://ending.test/");
  // The transaction never finishes: each read asks for the next.
  EXPECT_EQ(run(R"JS(
    finish(opened("ending", 1, function (db) { db.createObjectStore("s"); }).then(function (db) {
      var s = db.transaction("s", "readwrite").objectStore("s");
      s.put(1, "a");
      return req(s.put(2, "b")).then(function () {
        (function again() { s.get("a").onsuccess = again; })();
        return "written";
      });
    }));
  )JS"),
            "written");
  // Loading the next page ends the document while its transaction is still kept alive by the
  // endless reads, after both puts have succeeded but before any commit.
  load("<p>x</p>", "http://ending.test/next");
  // The store is still there because the version change that made it had committed earlier, but
  // its two records are gone. The count also needs the old transaction to have ended: a live
  // readwrite one on the same store would hold this read back until run gave up.
  EXPECT_EQ(run(R"JS(
    finish(opened("ending").then(function (db) { return req(db.transaction("s").objectStore("s").count()); }));
  )JS"),
            "0");
}

TEST_F(IndexedDb, OriginsKeepPrivateFilesApart)
{
  load("<p>x</p>", "http://one.test/");
  EXPECT_EQ(run(R"JS(
    finish(opened("shared-name", 1, function (db) { db.createObjectStore("s").put("one's", 1); })
      .then(function () { return indexedDB.databases(); }).then(function (l) { return l.map(function (d) { return d.name; }); }));
  )JS"),
            "shared-name");
  qb_js *two = new_host();
  load_into(two, "<p>x</p>", "http://two.test/");
  // The same name in another origin is a different database: nothing is listed beforehand, the
  // open upgrades from 0, and no stores come across from the first origin.
  EXPECT_EQ(run(R"JS(
    finish(indexedDB.databases().then(function (l) {
      log.push(l.length);
      return opened("shared-name");
    }).then(function (db) { return log.join() + " " + Array.from(db.objectStoreNames).length; }));
  )JS", two),
            "0,upgrade 0>1 0");
  // An opaque origin has no storage of its own.
  load_into(two, "<p>x</p>", "about:blank");
  // The refusal has to come through the request. If open threw, finish would not be called and the
  // outcome would stay undefined.
  EXPECT_EQ(run("finish(opened('x'))", two), "error UnknownError: Could not open IndexedDB database");

  struct stat info;
  std::string file = database_file("http://one.test", "shared-name");
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: only the owner may read or write
  // the file, and only the owner may enter the folder checked below.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(partition_folder("http://one.test").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(IndexedDb, CorruptStoredValueGivesAnErrorEvent)
{
  load("<p>x</p>", "http://corrupt.test/");
  // The connection is closed before the file is changed from outside, so the page holds no open
  // database during the edit.
  ASSERT_EQ(run(R"JS(
    finish(opened("corrupt", 1, function (db) {
      var s = db.createObjectStore("s");
      s.put({ ok: true }, 1);
      s.put({ ok: false }, 2);
    }).then(function (db) { db.close(); return "stored"; }));
  )JS"),
            "stored");
  sqlite3 *db = nullptr;
  // Record 1 is left as it was, to show that damage to its neighbours does not stop it from being
  // read.
  ASSERT_EQ(sqlite3_open(database_file("http://corrupt.test", "corrupt").c_str(), &db), SQLITE_OK);
  // Bytes that are no serialised value: too short, a wrong length, and a wrong tag.
  for (const char *sql : {"UPDATE records SET value=x'01' WHERE key='{\"t\":\"n\",\"v\":2}'",
                          "INSERT INTO records(store,key,value) VALUES('s','{\"t\":\"n\",\"v\":3}',x'ffffffffffffffff0000000000000000')"})
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  // The request for each damaged record fails by itself, and getAll fails as a whole because it
  // has to read them. The keys are intact, so getAllKeys still lists all three. The helper req
  // calls preventDefault on each error, which keeps the transaction from aborting; otherwise the
  // requests still waiting would end with AbortError and not with their own results.
  EXPECT_EQ(run(R"JS(
    finish(opened("corrupt").then(function (db) {
      var s = db.transaction("s").objectStore("s");
      function outcome(r) { return req(r).then(function (v) { return JSON.stringify(v); }, function (e) { return e.name; }); }
      return Promise.all([outcome(s.get(1))]).then(function (first) {
        var t = db.transaction("s");
        var s2 = t.objectStore("s");
        return Promise.all([outcome(s2.get(2)), outcome(s2.get(3)), outcome(s2.getAll()), outcome(s2.getAllKeys())])
          .then(function (rest) { return first.concat(rest).join(" "); });
      });
    }));
  )JS"),
            "{\"ok\":true} DataError DataError DataError [1,2,3]");
}

} // namespace

} // namespace qb::test
