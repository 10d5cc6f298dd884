// The IndexedDB library, second part: requests and transactions. A transaction holds
// its database file from its start to its end; its writes become visible together at
// "complete" or vanish at "abort". Requests run as tasks in the order they were made.
#include "idb_library.h"

namespace qb::js::idb {

// Drives each transaction through a small state machine on which its requests ride. newTransaction
// puts it in the shared waiting list, and startWaiting moves it to holding once B.begin grants the
// database. request wraps an operation as a task that schedule counts in _pending; the task
// settles the request through succeed or fail and then calls checkComplete. When nothing is
// pending, a further task commits through release, fires "complete" and tells _onEnd; abortNow is
// the other way out. Both ways pass through release, which starts the next waiting transaction.
const std::string_view kLibraryTransactions = R"JS(
  // ---- requests ----
  function IDBRequest() { illegal(); }
  IDBRequest.prototype = Object.create(targetProto);
  IDBRequest.prototype.constructor = IDBRequest;
  function IDBOpenDBRequest() { illegal(); }
  IDBOpenDBRequest.prototype = Object.create(IDBRequest.prototype);
  IDBOpenDBRequest.prototype.constructor = IDBOpenDBRequest;
  function newRequest(proto, source, txn) {
    var r = make(proto);
    hidden(r, "_source", source);
    hidden(r, "_txn", txn);
    hidden(r, "_state", "pending");
    hidden(r, "_result", undefined);
    hidden(r, "_error", null);
    return r;
  }
  getter(IDBRequest.prototype, "result", function () {
    if (this._state !== "done") throw error("InvalidStateError", "Request is not done");
    return this._result;
  });
  getter(IDBRequest.prototype, "error", function () {
    if (this._state !== "done") throw error("InvalidStateError", "Request is not done");
    return this._error;
  });
  getter(IDBRequest.prototype, "source", function () { return this._source; });
  getter(IDBRequest.prototype, "transaction", function () { return this._txn; });
  getter(IDBRequest.prototype, "readyState", function () { return this._state; });
  ["onsuccess", "onerror", "onblocked", "onupgradeneeded"].forEach(function (name) {
    hidden(IDBRequest.prototype, name, null);
  });
  function succeed(req, result) {
    req._state = "done";
    req._result = result;
    req._error = null;
    return deliver(req, newEvent("success", false));
  }
  // Fires "error" at the request, then its transaction and database unless a handler
  // stopped it; the event (its defaultPrevented says whether the failure was handled).
  function fail(req, err) {
    req._state = "done";
    req._result = undefined;
    req._error = err;
    var ev = newEvent("error", true);
    var stopped = false;
    var stop = ev.stopPropagation;
    setField(ev, "stopPropagation", function () { stopped = true; if (stop) stop.call(ev); });
    var threw = deliver(req, ev);
    var txn = req._txn;
    if (txn && !stopped) {
      threw = deliver(txn, ev) || threw;
      if (!stopped) threw = deliver(txn._db, ev) || threw;
    }
    return { prevented: ev.defaultPrevented, threw: threw };
  }

  // ---- transactions ----
  function IDBTransaction() { illegal(); }
  IDBTransaction.prototype = Object.create(targetProto);
  IDBTransaction.prototype.constructor = IDBTransaction;
  ["onabort", "oncomplete", "onerror"].forEach(function (name) { hidden(IDBTransaction.prototype, name, null); });
  var waiting = [];     // transactions of this page not yet holding their file, in order
  var holding = {};     // database name -> the transaction of this page that holds it
  var retryArmed = false;
  function newTransaction(db, names, mode, durability) {
    var t = make(IDBTransaction.prototype);
    hidden(t, "_db", db);
    hidden(t, "_names", names);
    hidden(t, "_mode", mode);
    hidden(t, "_durability", durability || "default");
    hidden(t, "_state", "waiting"); // waiting, running, finishing, done, aborted
    hidden(t, "_pending", 0);
    hidden(t, "_queued", []);
    hidden(t, "_stores", {});
    hidden(t, "_error", null);
    hidden(t, "_checkQueued", false);
    hidden(t, "_onEnd", null);
    db._txns.push(t);
    waiting.push(t);
    startWaiting();
    return t;
  }
  getter(IDBTransaction.prototype, "db", function () { return this._db; });
  getter(IDBTransaction.prototype, "mode", function () { return this._mode; });
  getter(IDBTransaction.prototype, "durability", function () { return this._durability; });
  getter(IDBTransaction.prototype, "error", function () { return this._error; });
  getter(IDBTransaction.prototype, "objectStoreNames", function () { return nameList(this._names); });
  function active(t) { return t._state === "waiting" || t._state === "running"; }
  // Starts the waiting transactions whose files are free, in the order they were made.
  function startWaiting() {
    var passed = {};
    for (var i = 0; i < waiting.length; i++) {
      var t = waiting[i], name = t._db._name;
      if (passed[name] || holding[name]) { passed[name] = true; continue; }
      var started;
      try { started = B.begin(name, t._mode !== "readonly"); }
      catch (e) { waiting.splice(i--, 1); abortNow(t, wrapError(e)); continue; }
      if (!started) { passed[name] = true; armRetry(); continue; }
      waiting.splice(i--, 1);
      holding[name] = t;
      t._state = "running";
      t._queued.splice(0).forEach(function (work) { B.task(work); });
      checkComplete(t);
    }
  }
  // Another page (or program) holds a file: try again shortly.
  function armRetry() {
    if (retryArmed) return;
    retryArmed = true;
    g.setTimeout(function () { retryArmed = false; startWaiting(); }, 5);
  }
  function release(t, commit) {
    var name = t._db._name;
    if (holding[name] !== t) return;
    delete holding[name];
    try { B.end(name, commit); } finally { startWaiting(); }
  }
  function schedule(t, work) {
    t._pending++;
    if (t._state === "waiting") t._queued.push(work);
    else B.task(work);
  }
  function checkComplete(t) {
    if (t._pending || t._state !== "running" || t._checkQueued) return;
    t._checkQueued = true;
    B.task(function () {
      t._checkQueued = false;
      if (t._pending || t._state !== "running") return;
      t._state = "finishing";
      try { release(t, true); }
      catch (e) { t._state = "running"; abortNow(t, wrapError(e)); return; }
      t._state = "done";
      endTransaction(t);
      deliver(t, newEvent("complete", false));
      if (t._onEnd) t._onEnd(true);
    });
  }
  function endTransaction(t) {
    var list = t._db._txns, at = list.indexOf(t);
    if (at >= 0) list.splice(at, 1);
    var w = waiting.indexOf(t);
    if (w >= 0) waiting.splice(w, 1);
    t._db._maybeClosed();
  }
  // Marks the transaction aborted and rolls its work back; the requests still pending
  // fail first, then "abort" fires at the transaction and its database.
  function abortNow(t, err) {
    t._state = "aborted";
    t._error = err;
    try { release(t, false); } catch (e) {}
    t._queued.splice(0).forEach(function (work) { B.task(work); });
    B.task(function () {
      endTransaction(t);
      var ev = newEvent("abort", false);
      deliver(t, ev);
      deliver(t._db, ev);
      if (t._onEnd) t._onEnd(false);
    });
  }
  IDBTransaction.prototype.abort = function abort() {
    if (!active(this)) throw error("InvalidStateError", "Transaction already finished");
    abortNow(this, error("AbortError", "Transaction aborted"));
  };
  IDBTransaction.prototype.commit = function commit() {
    if (!active(this)) throw error("InvalidStateError", "Transaction already finished");
    checkComplete(this);
  };
  IDBTransaction.prototype.objectStore = function objectStore(name) {
    if (!active(this)) throw error("InvalidStateError", "Transaction already finished");
    name = String(name);
    if (this._names.indexOf(name) < 0 || !this._db._stores[name])
      throw error("NotFoundError", "Object store not in transaction scope");
    return this._stores[name] || (this._stores[name] = newStore(this, name));
  };
  function checkUsable(t, writes) {
    if (!active(t)) throw error("TransactionInactiveError", "Transaction is inactive");
    if (writes && t._mode === "readonly") throw error("ReadOnlyError", "Transaction is readonly");
  }
  // A request of the transaction: `op` runs in its task and gives the result; a throw
  // fails the request and, unless its error event was cancelled, aborts the transaction.
  // A failure of the store itself ("UnknownError": a write may be half done) aborts it
  // even when the page cancelled the event.
  function request(t, source, op, req) {
    req = req || newRequest(IDBRequest.prototype, source, t);
    req._state = "pending";
    schedule(t, function () {
      var result, err = null;
      if (t._state === "aborted") err = t._error || error("AbortError", "Transaction aborted");
      else {
        try { result = op(); } catch (e) { err = wrapError(e); }
      }
      t._pending--;
      if (err) {
        var outcome = fail(req, err);
        if (active(t) && (!outcome.prevented || outcome.threw || err.name === "UnknownError"))
          abortNow(t, outcome.threw ? error("AbortError", "Transaction aborted") : err);
      } else if (succeed(req, result) && active(t)) {
        abortNow(t, error("AbortError", "Transaction aborted"));
      }
      checkComplete(t);
    });
    return req;
  }
)JS";

} // namespace qb::js::idb
