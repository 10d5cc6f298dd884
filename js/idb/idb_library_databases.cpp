// The IndexedDB library, last part: database connections, opening with version changes,
// deleting, the factory, and the closing of the closure.
#include "idb_library.h"

namespace qb::js::idb {

// Opens and deletions queue per name, and the one at work stays at the head until finishQueued; a
// path that skipped that call would stall later requests. Opening version 3 of a database at
// version 1 first tells other connections "versionchange". Until they close, the queue is marked
// blocked, and wakeQueue runs the same step again. Then a transaction stores version 3 and fires
// "upgradeneeded", and "success" follows once it has committed. If it aborts, the connection goes
// back to version 1 and closes, and the request fails with AbortError. Helpers such as make,
// hidden and schedule come from the pieces joined before this one.
const std::string_view kLibraryDatabases = R"JS(
  // ---- databases ----
  var connections = {}; // name -> open IDBDatabase objects of this page
  var openQueues = {};  // name -> open and delete requests, one at work at a time
  function IDBDatabase() { illegal(); }
  IDBDatabase.prototype = Object.create(targetProto);
  IDBDatabase.prototype.constructor = IDBDatabase;
  ["onabort", "onerror", "onclose", "onversionchange"].forEach(function (name) {
    hidden(IDBDatabase.prototype, name, null);
  });
  function parseInfo(info) {
    var stores = {};
    info.stores.forEach(function (s) {
      stores[s.name] = {
        keyPath: JSON.parse(s.keyPath), autoIncrement: !!s.autoIncrement,
        indexes: s.indexes.map(function (i) {
          return { name: i.name, keyPath: JSON.parse(i.keyPath), unique: !!i.unique, multiEntry: !!i.multiEntry };
        })
      };
    });
    return stores;
  }
  function newDatabase(name, version, info) {
    var d = make(IDBDatabase.prototype);
    hidden(d, "_name", name);
    hidden(d, "_version", version);
    hidden(d, "_stores", parseInfo(info));
    hidden(d, "_txns", []);
    hidden(d, "_upgrade", null);
    hidden(d, "_closePending", false);
    hidden(d, "_closed", false);
    (connections[name] || (connections[name] = [])).push(d);
    B.opened(name);
    return d;
  }
  getter(IDBDatabase.prototype, "name", function () { return this._name; });
  getter(IDBDatabase.prototype, "version", function () { return this._version; });
  getter(IDBDatabase.prototype, "objectStoreNames", function () { return nameList(Object.keys(this._stores)); });
  hidden(IDBDatabase.prototype, "_reload", function () { this._stores = parseInfo(B.info(this._name)); });
  // A connection whose close was asked for closes once its transactions ended.
  hidden(IDBDatabase.prototype, "_maybeClosed", function () {
    if (!this._closePending || this._closed || this._txns.length) return;
    this._closed = true;
    var list = connections[this._name] || [], at = list.indexOf(this);
    if (at >= 0) list.splice(at, 1);
    B.closed(this._name);
    wakeQueue(this._name);
  });
  IDBDatabase.prototype.close = function close() {
    if (this._closePending) return;
    this._closePending = true;
    var d = this;
    B.task(function () { deliver(d, newEvent("close", false)); });
    this._maybeClosed();
  };
  IDBDatabase.prototype.transaction = function transaction(storeNames, mode, options) {
    if (this._closePending) throw error("InvalidStateError", "Database is closed");
    if (this._upgrade) throw error("InvalidStateError", "A version change transaction is running");
    var names = typeof storeNames === "string" ? [storeNames] : Array.from(storeNames || [], String);
    names = names.filter(function (n, i) { return names.indexOf(n) === i; }).sort();
    if (!names.length) throw error("InvalidAccessError", "Transaction scope is empty");
    var d = this;
    names.forEach(function (n) { if (!d._stores[n]) throw error("NotFoundError", "Object store not found"); });
    mode = mode === undefined ? "readonly" : String(mode);
    if (mode !== "readonly" && mode !== "readwrite") throw new TypeError("Invalid transaction mode: " + mode);
    var durability = options && options.durability !== undefined ? String(options.durability) : "default";
    return newTransaction(this, names, mode, durability);
  };
  function upgradeOf(d) {
    var t = d._upgrade;
    if (!t) throw error("InvalidStateError", "Not in a versionchange transaction");
    if (!active(t)) throw error("TransactionInactiveError", "Transaction is inactive");
    return t;
  }
  IDBDatabase.prototype.createObjectStore = function createObjectStore(name, options) {
    var t = upgradeOf(this);
    name = String(name);
    var path = keyPathOf(options ? options.keyPath : null), auto = !!(options && options.autoIncrement);
    if (auto && (path === "" || Array.isArray(path)))
      throw error("InvalidAccessError", "An autoIncrement store needs a key path naming a property");
    if (this._stores[name]) throw error("ConstraintError", "Object store already exists");
    B.createStore(this._name, name, JSON.stringify(path), auto);
    this._reload();
    if (t._names.indexOf(name) < 0) t._names.push(name);
    delete t._stores[name];
    return t.objectStore(name);
  };
  IDBDatabase.prototype.deleteObjectStore = function deleteObjectStore(name) {
    var t = upgradeOf(this);
    name = String(name);
    if (!this._stores[name]) throw error("NotFoundError", "Object store not found");
    B.deleteStore(this._name, name);
    this._reload();
    t._names = t._names.filter(function (n) { return n !== name; });
    if (t._stores[name]) { t._stores[name]._deleted = true; delete t._stores[name]; }
  };

  // ---- opening and deleting ----
  function IDBVersionChangeEvent(type, init) {
    if (!(this instanceof IDBVersionChangeEvent)) throw new TypeError("IDBVersionChangeEvent needs new");
    var ev = newEvent(String(type), false, {
      oldVersion: init && init.oldVersion !== undefined ? Number(init.oldVersion) : 0,
      newVersion: init && init.newVersion !== undefined && init.newVersion !== null ? Number(init.newVersion) : null
    });
    Object.setPrototypeOf(ev, IDBVersionChangeEvent.prototype);
    return ev;
  }
  if (g.Event && g.Event.prototype) IDBVersionChangeEvent.prototype = Object.create(g.Event.prototype);
  IDBVersionChangeEvent.prototype.constructor = IDBVersionChangeEvent;
  function versionEvent(type, oldVersion, newVersion) {
    return new IDBVersionChangeEvent(type, { oldVersion: oldVersion, newVersion: newVersion });
  }
  function enqueue(name, work) {
    var queue = openQueues[name] || (openQueues[name] = []);
    queue.push(work);
    if (queue.length === 1) B.task(function () { runQueue(name); });
  }
  function finishQueued(name) {
    var queue = openQueues[name];
    queue.shift();
    if (queue.length) B.task(function () { runQueue(name); });
  }
  function runQueue(name) {
    var queue = openQueues[name];
    if (queue && queue.length) queue[0]();
  }
  // Other connections, of this page and of others, hear "versionchange"; while any stays
  // open the request hears "blocked" (once) and waits; true when none is open.
  function othersClosed(name, req, oldVersion, newVersion) {
    var local = function () { return (connections[name] || []).filter(function (d) { return !d._closePending; }); };
    if (!req._asked) {
      hidden(req, "_asked", 0);
      local().forEach(function (d) { deliver(d, versionEvent("versionchange", oldVersion, newVersion)); });
      B.tellOthers(name, oldVersion, newVersion);
    }
    // Other pages answer in tasks of their own: "blocked" waits for one look after asking.
    var blocked = local().length > 0 || (req._asked > 0 && B.othersOpen(name) > 0);
    if (blocked && !req._blocked) {
      hidden(req, "_blocked", true);
      deliver(req, versionEvent("blocked", oldVersion, newVersion));
    }
    req._asked++;
    var closed = !(connections[name] || []).some(function (d) { return !d._closed; });
    if (closed && B.othersOpen(name) === 0) return true;
    // This page's connections wake the queue when they close; other pages are looked at.
    if (closed) g.setTimeout(function () { wakeQueue(name); }, 10);
    return false;
  }
  function wakeQueue(name) {
    var queue = openQueues[name];
    if (queue && queue.blocked) {
      queue.blocked = false;
      runQueue(name);
    }
  }
  B.watch(function () {
    B.takeChanges().forEach(function (c) {
      (connections[c.name] || []).slice().forEach(function (d) {
        if (!d._closePending) deliver(d, versionEvent("versionchange", c.oldVersion, c.newVersion));
      });
    });
  });
  function openStep(req, name, version) {
    var info, oldVersion;
    try { info = B.open(name); } catch (e) { finishQueued(name); return void fail(req, wrapError(e)); }
    oldVersion = info.version;
    var wanted = version === undefined ? (oldVersion || 1) : version;
    if (wanted < oldVersion) {
      finishQueued(name);
      return void fail(req, error("VersionError", "Requested version is lower than current version"));
    }
    if (wanted === oldVersion) {
      finishQueued(name);
      return void succeed(req, newDatabase(name, oldVersion, info));
    }
    if (!othersClosed(name, req, oldVersion, wanted)) return void (openQueues[name].blocked = true);
    var d = newDatabase(name, wanted, info);
    var t = newTransaction(d, [], "versionchange");
    d._upgrade = t;
    req._txn = t;
    t._onEnd = function (committed) {
      d._upgrade = null;
      req._txn = null;
      finishQueued(name);
      if (committed) return void succeed(req, d);
      d._version = oldVersion;
      d.close();
      // A database that this open was to create is not left behind at version 0.
      if (!oldVersion) try { B.deleteDatabase(name); } catch (e) {}
      fail(req, error("AbortError", "Version change transaction was aborted"));
    };
    // The upgrade runs as the transaction's first task, once it holds the file.
    schedule(t, function () {
      t._pending--;
      if (t._state !== "running") return void checkComplete(t);
      try {
        d._stores = parseInfo(B.info(name));
        t._names = Object.keys(d._stores).sort();
        B.setVersion(name, wanted);
        req._state = "done";
        req._result = d;
        if (deliver(req, versionEvent("upgradeneeded", oldVersion, wanted)) && active(t))
          abortNow(t, error("AbortError", "Transaction aborted"));
      } catch (e) {
        if (active(t)) abortNow(t, wrapError(e));
      }
      checkComplete(t);
    });
  }
  function deleteStep(req, name) {
    var found = B.databases().filter(function (x) { return x.name === name; })[0];
    var oldVersion = found ? found.version : 0;
    if (!othersClosed(name, req, oldVersion, null)) return void (openQueues[name].blocked = true);
    if (B.inUse(name)) return void g.setTimeout(function () { runQueue(name); }, 5);
    finishQueued(name);
    try { B.deleteDatabase(name); } catch (e) { return void fail(req, wrapError(e)); }
    req._state = "done";
    req._result = undefined;
    deliver(req, versionEvent("success", oldVersion, null));
  }

  // ---- the factory ----
  function IDBFactory() { illegal(); }
  IDBFactory.prototype.open = function open(name, version) {
    if (arguments.length < 1) throw new TypeError("IDBFactory.open: a name is required");
    name = String(name);
    if (version !== undefined) {
      version = Number(version);
      if (!isFinite(version) || version < 1 || version !== Math.floor(version) || version > 9007199254740991)
        throw new TypeError("Invalid IndexedDB version");
    }
    var req = newRequest(IDBOpenDBRequest.prototype, null, null);
    enqueue(name, function () { openStep(req, name, version); });
    return req;
  };
  IDBFactory.prototype.deleteDatabase = function deleteDatabase(name) {
    if (arguments.length < 1) throw new TypeError("IDBFactory.deleteDatabase: a name is required");
    name = String(name);
    var req = newRequest(IDBOpenDBRequest.prototype, null, null);
    enqueue(name, function () { deleteStep(req, name); });
    return req;
  };
  IDBFactory.prototype.databases = function databases() {
    return new Promise(function (resolve, reject) {
      B.task(function () {
        try { resolve(B.databases()); } catch (e) { reject(wrapError(e)); }
      });
    });
  };
  IDBFactory.prototype.cmp = function cmp(a, b) {
    if (arguments.length < 2) throw new TypeError("IDBFactory.cmp: two keys are required");
    return compare(needKey(a), needKey(b));
  };

  define("IDBRequest", IDBRequest);
  define("IDBOpenDBRequest", IDBOpenDBRequest);
  define("IDBFactory", IDBFactory);
  define("IDBDatabase", IDBDatabase);
  define("IDBTransaction", IDBTransaction);
  define("IDBObjectStore", IDBObjectStore);
  define("IDBIndex", IDBIndex);
  define("IDBKeyRange", IDBKeyRange);
  define("IDBCursor", IDBCursor);
  define("IDBCursorWithValue", IDBCursorWithValue);
  define("IDBRecord", IDBRecord);
  define("IDBVersionChangeEvent", IDBVersionChangeEvent);
  define("indexedDB", make(IDBFactory.prototype));
})(globalThis);
)JS";

} // namespace qb::js::idb
