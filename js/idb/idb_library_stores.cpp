// The IndexedDB library, third part: object stores, indexes and cursors. Reads take the
// store's (or index's) rows from the backend, keep those in range, and sort them.
#include "idb_library.h"

namespace qb::js::idb {

// Implements reads, writes, index upkeep and cursor movement on top of a backend that stores keys
// as text. Methods check state and convert their arguments at the call, so a bad key or direction
// throws there, then hand a function with the backend work to request and return what it gives.
// Stores and indexes share the same helpers: a source with a _store field is an index, and rows
// turns either kind into one sorted list. Cursors keep such a list and step through it. Store and
// index details are looked up again in the connection's _stores on each use, so schema changes
// show after a reload.
const std::string_view kLibraryStores = R"JS(
  function nameList(names) {
    var list = names.slice().sort();
    hidden(list, "contains", function contains(name) { return list.indexOf(String(name)) >= 0; });
    hidden(list, "item", function item(i) { i = Number(i); return i >= 0 && i < list.length ? list[i] : null; });
    return list;
  }
  function directionOf(given) {
    var d = given === undefined ? "next" : String(given);
    if (["next", "nextunique", "prev", "prevunique"].indexOf(d) < 0)
      throw new TypeError("Invalid cursor direction: " + d);
    return d;
  }
  function countOf(given) {
    if (given === undefined) return Infinity;
    var n = Number(given) >>> 0;
    return n === 0 ? Infinity : n;
  }
  // Sorted rows {k, pk, value} of a store or an index within a range, in a direction.
  function rows(source, range, direction, keysOnly) {
    var store = source._store || source, db = store._txn._db._name, list;
    if (source._store) {
      list = B.indexRecords(db, store._name, source._name, keysOnly).map(function (r) {
        return { k: parseKey(r.key), pk: parseKey(r.primaryKey), value: r.value };
      });
    } else {
      list = B.records(db, store._name, keysOnly).map(function (r) {
        var k = parseKey(r.key);
        return { k: k, pk: k, value: r.value };
      });
    }
    if (range) list = list.filter(function (r) { return inRange(range, r.k); });
    list.sort(function (a, b) { return compare(a.k, b.k) || compare(a.pk, b.pk); });
    if (direction === "prev" || direction === "prevunique") list.reverse();
    if (direction === "nextunique" || direction === "prevunique") {
      // The first of equal keys in key order, which for "prevunique" is the last seen.
      var kept = [];
      list.forEach(function (r) {
        var last = kept[kept.length - 1];
        if (!last || compare(last.k, r.k)) kept.push(r);
        else if (direction === "prevunique") kept[kept.length - 1] = r;
      });
      list = kept;
    }
    return list;
  }
  function storeInfo(store) {
    var info = store._txn._db._stores[store._name];
    if (!info || store._deleted) throw error("InvalidStateError", "Object store was deleted");
    return info;
  }
  // Index entries {name, key, unique} of a value for every index of the store.
  function indexEntries(info, value) {
    var entries = [];
    info.indexes.forEach(function (index) {
      var at = valueAt(value, index.keyPath), seen = {};
      var keys = index.multiEntry && Array.isArray(at) ? at : [at];
      keys.forEach(function (k) {
        var c = k === undefined ? undefined : canon(k);
        if (c === undefined) return;
        var text = keyText(c);
        if (seen[text]) return;
        seen[text] = true;
        entries.push({ name: index.name, key: text, unique: index.unique });
      });
    });
    return entries;
  }

  // ---- object stores ----
  function IDBObjectStore() { illegal(); }
  function newStore(txn, name) {
    var s = make(IDBObjectStore.prototype);
    hidden(s, "_txn", txn);
    hidden(s, "_name", name);
    hidden(s, "_indexes", {});
    hidden(s, "_deleted", false);
    return s;
  }
  getter(IDBObjectStore.prototype, "name", function () { return this._name; });
  getter(IDBObjectStore.prototype, "transaction", function () { return this._txn; });
  getter(IDBObjectStore.prototype, "keyPath", function () {
    var p = storeInfo(this).keyPath;
    return Array.isArray(p) ? p.slice() : p;
  });
  getter(IDBObjectStore.prototype, "autoIncrement", function () { return storeInfo(this).autoIncrement; });
  getter(IDBObjectStore.prototype, "indexNames", function () {
    return nameList(storeInfo(this).indexes.map(function (i) { return i.name; }));
  });
  // put and add: the key and index entries are taken now, from the value as it is now.
  function store(s, value, key, noOverwrite, explicitAllowed) {
    var info = storeInfo(s);
    checkUsable(s._txn, true);
    var c, bytes, clone = null, path = info.keyPath;
    // A value too large to store fails its request (and so the transaction), as a
    // write the disk refused would; one that cannot be cloned throws here.
    try { bytes = B.serialize(value); } catch (e) {
      if (e.name !== "QuotaExceededError") throw e;
      return request(s._txn, s, function () { throw e; });
    }
    if (path !== null) {
      if (key !== undefined && !explicitAllowed)
        throw error("DataError", "Inline key stores do not accept explicit keys");
      var inline = valueAt(value, path);
      if (inline !== undefined) c = needKey(inline);
      else if (!info.autoIncrement) throw invalidKey();
      // The generated key goes into the stored copy, never into the caller's object.
      else if (!canInject(clone = B.deserialize(bytes), path))
        throw error("DataError", "The key cannot be written into the value");
    } else if (key !== undefined) {
      c = needKey(key);
    } else if (!info.autoIncrement) {
      throw error("DataError", "A key is required");
    }
    var entries = c ? indexEntries(info, clone === null ? value : clone) : null;
    var db = s._txn._db._name;
    return request(s._txn, s, function () {
      if (!c) {
        var generated = B.nextKey(db, s._name);
        c = { t: "n", v: generated };
        if (path !== null) {
          injectKey(clone, path, generated);
          bytes = B.serialize(clone);
        }
        entries = indexEntries(info, clone === null ? value : clone);
      }
      var numeric = c.t === "n" && c.v >= 1 ? c.v : undefined;
      B.put(db, s._name, keyText(c), bytes, noOverwrite, entries, numeric);
      return keyValue(c);
    });
  }
  IDBObjectStore.prototype.put = function put(value, key) { return store(this, value, key, false, false); };
  IDBObjectStore.prototype.add = function add(value, key) { return store(this, value, key, true, false); };
  function read(source, writes, op) {
    var s = source._store || source;
    storeInfo(s);
    checkUsable(s._txn, writes);
    return request(s._txn, source, op);
  }
  function firstRow(source, query, keysOnly) {
    var list = rows(source, rangeOf(query, false), "next", keysOnly);
    return list.length ? list[0] : undefined;
  }
  IDBObjectStore.prototype.get = function get(query) {
    var s = this, range = rangeOf(query, false);
    return read(s, false, function () {
      if (range._lo && range._hi && !range._loOpen && !range._hiOpen && !compare(range._lo, range._hi))
        return B.get(s._txn._db._name, s._name, keyText(range._lo));
      var row = firstRow(s, range, false);
      return row ? row.value : undefined;
    });
  };
  function getKey(source, query, primary) {
    var range = rangeOf(query, false);
    return read(source, false, function () {
      var row = firstRow(source, range, true);
      return row ? keyValue(primary ? row.pk : row.k) : undefined;
    });
  }
  IDBObjectStore.prototype.getKey = function (query) { return getKey(this, query, true); };
  function getAll(source, query, count, shape) {
    var options = query;
    var isOptions = shape === "record" && query && typeof query === "object" && !(query instanceof IDBKeyRange) &&
      canon(query) === undefined;
    var range = rangeOf(isOptions ? options.query : query);
    var direction = directionOf(isOptions ? options.direction : undefined);
    var limit = countOf(isOptions ? options.count : count);
    return read(source, false, function () {
      return rows(source, range, direction, shape === "key").slice(0, limit).map(function (r) {
        if (shape === "value") return r.value;
        if (shape === "key") return keyValue(source._store ? r.pk : r.k);
        var record = make(IDBRecord.prototype);
        hidden(record, "_r", r);
        return record;
      });
    });
  }
  function IDBRecord() { illegal(); }
  getter(IDBRecord.prototype, "key", function () { return keyValue(this._r.k); });
  getter(IDBRecord.prototype, "primaryKey", function () { return keyValue(this._r.pk); });
  getter(IDBRecord.prototype, "value", function () { return this._r.value; });
  IDBObjectStore.prototype.getAll = function (query, count) { return getAll(this, query, count, "value"); };
  IDBObjectStore.prototype.getAllKeys = function (query, count) { return getAll(this, query, count, "key"); };
  IDBObjectStore.prototype.getAllRecords = function (options) { return getAll(this, options, undefined, "record"); };
  function count(source, query) {
    var range = rangeOf(query);
    return read(source, false, function () { return rows(source, range, "next", true).length; });
  }
  IDBObjectStore.prototype.count = function (query) { return count(this, query); };
  IDBObjectStore.prototype["delete"] = function (query) {
    if (arguments.length < 1) throw new TypeError("IDBObjectStore.delete: a key or range is required");
    var s = this, range = rangeOf(query, false), db = s._txn._db._name;
    return read(s, true, function () {
      rows(s, range, "next", true).forEach(function (r) { B.deleteRecord(db, s._name, keyText(r.k)); });
      return undefined;
    });
  };
  IDBObjectStore.prototype.clear = function clear() {
    var s = this;
    return read(s, true, function () { B.clear(s._txn._db._name, s._name); return undefined; });
  };
  IDBObjectStore.prototype.index = function index(name) {
    var info = storeInfo(this);
    if (!active(this._txn)) throw error("InvalidStateError", "Transaction already finished");
    name = String(name);
    var found = info.indexes.filter(function (i) { return i.name === name; })[0];
    if (!found) throw error("NotFoundError", "Index not found");
    return this._indexes[name] || (this._indexes[name] = newIndex(this, name));
  };
  function upgrade(s) {
    var t = s._txn;
    if (t._mode !== "versionchange") throw error("InvalidStateError", "Not in a versionchange transaction");
    if (!active(t)) throw error("TransactionInactiveError", "Transaction is inactive");
    return t;
  }
  IDBObjectStore.prototype.createIndex = function createIndex(name, keyPath, options) {
    var t = upgrade(this), s = this, info = storeInfo(this);
    name = String(name);
    var path = keyPathOf(keyPath);
    if (path === null) throw error("SyntaxError", "Invalid key path");
    var unique = !!(options && options.unique), multi = !!(options && options.multiEntry);
    if (multi && Array.isArray(path)) throw error("InvalidAccessError", "A multiEntry index cannot have an array key path");
    if (info.indexes.some(function (i) { return i.name === name; })) throw error("ConstraintError", "Index already exists");
    var db = t._db._name;
    B.createIndex(db, s._name, name, JSON.stringify(path), unique, multi);
    t._db._reload();
    var fresh = t._db._stores[s._name];
    // Existing records get their entries in a task of the transaction; a unique clash
    // there aborts the version change.
    request(t, s, function () {
      B.records(db, s._name).forEach(function (r) {
        B.put(db, s._name, r.key, B.serialize(r.value), false, indexEntries(fresh, r.value), undefined);
      });
    });
    return s.index(name);
  };
  IDBObjectStore.prototype.deleteIndex = function deleteIndex(name) {
    var t = upgrade(this), info = storeInfo(this);
    name = String(name);
    if (!info.indexes.some(function (i) { return i.name === name; })) throw error("NotFoundError", "Index not found");
    B.deleteIndex(t._db._name, this._name, name);
    t._db._reload();
    if (this._indexes[name]) { this._indexes[name]._deleted = true; delete this._indexes[name]; }
  };
  IDBObjectStore.prototype.openCursor = function (query, direction) { return openCursor(this, query, direction, false); };
  IDBObjectStore.prototype.openKeyCursor = function (query, direction) { return openCursor(this, query, direction, true); };

  // ---- indexes ----
  function IDBIndex() { illegal(); }
  function newIndex(s, name) {
    var i = make(IDBIndex.prototype);
    hidden(i, "_store", s);
    hidden(i, "_name", name);
    hidden(i, "_deleted", false);
    return i;
  }
  function indexInfo(i) {
    var info = storeInfo(i._store);
    var found = info.indexes.filter(function (x) { return x.name === i._name; })[0];
    if (!found || i._deleted) throw error("InvalidStateError", "Index was deleted");
    return found;
  }
  getter(IDBIndex.prototype, "name", function () { return this._name; });
  getter(IDBIndex.prototype, "objectStore", function () { return this._store; });
  getter(IDBIndex.prototype, "keyPath", function () { var p = indexInfo(this).keyPath; return Array.isArray(p) ? p.slice() : p; });
  getter(IDBIndex.prototype, "unique", function () { return indexInfo(this).unique; });
  getter(IDBIndex.prototype, "multiEntry", function () { return indexInfo(this).multiEntry; });
  IDBIndex.prototype.get = function get(query) {
    indexInfo(this);
    var i = this, range = rangeOf(query, false);
    return read(i, false, function () { var row = firstRow(i, range, false); return row ? row.value : undefined; });
  };
  IDBIndex.prototype.getKey = function (query) { indexInfo(this); return getKey(this, query, true); };
  IDBIndex.prototype.getAll = function (query, n) { indexInfo(this); return getAll(this, query, n, "value"); };
  IDBIndex.prototype.getAllKeys = function (query, n) { indexInfo(this); return getAll(this, query, n, "key"); };
  IDBIndex.prototype.getAllRecords = function (options) { indexInfo(this); return getAll(this, options, undefined, "record"); };
  IDBIndex.prototype.count = function (query) { indexInfo(this); return count(this, query); };
  IDBIndex.prototype.openCursor = function (query, direction) { indexInfo(this); return openCursor(this, query, direction, false); };
  IDBIndex.prototype.openKeyCursor = function (query, direction) { indexInfo(this); return openCursor(this, query, direction, true); };

  // ---- cursors ----
  function IDBCursor() { illegal(); }
  function IDBCursorWithValue() { illegal(); }
  IDBCursorWithValue.prototype = Object.create(IDBCursor.prototype);
  IDBCursorWithValue.prototype.constructor = IDBCursorWithValue;
  function openCursor(source, query, direction, keysOnly) {
    var range = rangeOf(query), dir = directionOf(direction);
    var c = make(keysOnly ? IDBCursor.prototype : IDBCursorWithValue.prototype);
    hidden(c, "_source", source);
    hidden(c, "_dir", dir);
    hidden(c, "_list", null);
    hidden(c, "_pos", 0);
    hidden(c, "_waiting", false);
    var req = read(source, false, function () {
      c._list = rows(source, range, dir, keysOnly);
      return c._list.length ? c : null;
    });
    hidden(c, "_req", req);
    return req;
  }
  function current(c) { return c._list && c._pos < c._list.length ? c._list[c._pos] : null; }
  getter(IDBCursor.prototype, "source", function () { return this._source; });
  getter(IDBCursor.prototype, "direction", function () { return this._dir; });
  getter(IDBCursor.prototype, "request", function () { return this._req; });
  getter(IDBCursor.prototype, "key", function () { var r = current(this); return r ? keyValue(r.k) : undefined; });
  getter(IDBCursor.prototype, "primaryKey", function () { var r = current(this); return r ? keyValue(r.pk) : undefined; });
  getter(IDBCursorWithValue.prototype, "value", function () { var r = current(this); return r ? r.value : undefined; });
  function cursorStore(c) { return c._source._store || c._source; }
  function ready(c) {
    checkUsable(cursorStore(c)._txn, false);
    if (c._waiting || !current(c)) throw error("InvalidStateError", "The cursor is not on a record");
  }
  // Moves to the first record after the current one that `accept` takes.
  function move(c, accept) {
    c._waiting = true;
    return request(cursorStore(c)._txn, c._source, function () {
      c._waiting = false;
      for (c._pos++; c._pos < c._list.length; c._pos++)
        if (accept(c._list[c._pos])) return c;
      return null;
    }, c._req);
  }
  // The sign of a - b in the cursor's direction.
  function ahead(c, a, b) { var d = compare(a, b); return c._dir.charAt(0) === "p" ? -d : d; }
  IDBCursor.prototype["continue"] = function (key) {
    ready(this);
    var c = this;
    if (key === undefined) return void move(c, function () { return true; });
    var target = needKey(key);
    if (ahead(c, target, current(c).k) <= 0) throw error("DataError", "The key is not beyond the cursor");
    move(c, function (r) { return ahead(c, r.k, target) >= 0; });
  };
  IDBCursor.prototype.continuePrimaryKey = function (key, primaryKey) {
    ready(this);
    var c = this;
    if (!c._source._store || /unique$/.test(c._dir))
      throw error("InvalidAccessError", "continuePrimaryKey needs an index cursor without unique direction");
    var k = needKey(key), pk = needKey(primaryKey), here = current(c);
    var d = ahead(c, k, here.k);
    if (d < 0 || (d === 0 && ahead(c, pk, here.pk) <= 0)) throw error("DataError", "The key is not beyond the cursor");
    move(c, function (r) {
      var e = ahead(c, r.k, k);
      return e > 0 || (e === 0 && ahead(c, r.pk, pk) >= 0);
    });
  };
  IDBCursor.prototype.advance = function advance(n) {
    n = Number(n);
    if (!(n >= 1) || n !== Math.floor(n) || n > 4294967295) throw new TypeError("advance count must be positive");
    ready(this);
    var left = n;
    move(this, function () { return --left === 0; });
  };
  IDBCursor.prototype.update = function update(value) {
    ready(this);
    var s = cursorStore(this), r = current(this), info = storeInfo(s);
    checkUsable(s._txn, true);
    if (!(this instanceof IDBCursorWithValue)) throw error("InvalidStateError", "A key cursor has no value");
    if (info.keyPath !== null) {
      var inline = canon(valueAt(value, info.keyPath));
      if (!inline || compare(inline, r.pk)) throw error("DataError", "The value's key differs from the cursor's");
      return store(s, value, undefined, false, false);
    }
    return store(s, value, keyValue(r.pk), false, true);
  };
  IDBCursor.prototype["delete"] = function () {
    ready(this);
    if (!(this instanceof IDBCursorWithValue)) throw error("InvalidStateError", "A key cursor has no value");
    var s = cursorStore(this), pk = keyText(current(this).pk);
    return read(s, true, function () { B.deleteRecord(s._txn._db._name, s._name, pk); return undefined; });
  };
)JS";

} // namespace qb::js::idb
