// The IndexedDB library, first part: the opening of the closure, errors, events and
// event targets, keys with their canonical texts and order, key paths and key ranges.
#include "idb_library.h"

namespace qb::js::idb {

// Sets up the script-side base of IndexedDB: errors, event delivery, key conversion and ordering,
// key paths and ranges. The script takes the backend object from the global into a closure
// variable, removes it from the global, and returns early when there is none. A key from the page
// passes through canon into a tagged form, which compare orders, keyText turns into text for
// storage and keyValue turns back into a script value. Ranges hold these tagged forms, so inRange
// never handles raw page values. The string leaves its closure open and has to be joined to text
// that closes it before it can be evaluated.
const std::string_view kLibraryKeys = R"JS((function (g) {
  "use strict";
  var B = g.__qb_idb;
  if (B !== undefined && !delete g.__qb_idb) {
    try { g.__qb_idb = undefined; } catch (e) {}
  }
  if (!B) return;

  function hidden(o, name, value) {
    Object.defineProperty(o, name, { value: value, writable: true, configurable: true, enumerable: false });
  }
  function getter(proto, name, get) {
    Object.defineProperty(proto, name, { get: get, configurable: true, enumerable: true });
  }
  // Replaces the accessor that brought the library in; a value the page put there
  // itself stays. (A page keeps its global across documents of one origin, and each
  // document gets objects of its own: nothing of a previous document's transactions
  // reaches it.)
  function define(name, value) {
    var own = Object.getOwnPropertyDescriptor(g, name);
    if (own && !own.get) return;
    Object.defineProperty(g, name, { value: value, writable: true, configurable: true,
                                     enumerable: name === "indexedDB" });
  }
  function illegal() { throw new TypeError("Illegal constructor"); }
  function make(proto) { return Object.create(proto); }

  // ---- errors ----
  function error(name, message) {
    try {
      if (typeof g.DOMException === "function") return new g.DOMException(message, name);
    } catch (e) {}
    var err = new Error(message);
    Object.defineProperty(err, "name", { value: name, writable: true, configurable: true });
    return err;
  }
  function wrapError(e) {
    if (e && typeof e === "object" && typeof e.name === "string" && e.name) return e;
    return error("UnknownError", e === undefined || e === null || e === "" ? "IndexedDB error" : String(e));
  }

  // ---- events and targets ----
  function setField(ev, name, value) {
    try { Object.defineProperty(ev, name, { value: value, writable: true, configurable: true, enumerable: true }); }
    catch (e) { try { ev[name] = value; } catch (e2) {} }
  }
  function newEvent(type, cancelable, fields) {
    var ev = new g.Event(type, { bubbles: false, cancelable: !!cancelable });
    if (fields) for (var k in fields) setField(ev, k, fields[k]);
    return ev;
  }
  var reportLater = function (e) { B.task(function () { throw e; }); };
  // Calls the handler property, then a copy of the listeners; whether a callback threw.
  function deliver(target, ev) {
    setField(ev, "target", ev.target || target);
    setField(ev, "srcElement", ev.target);
    setField(ev, "currentTarget", target);
    var threw = false;
    var call = function (fn, self) {
      try { fn.call(self, ev); } catch (e) { threw = true; reportLater(e); }
    };
    var handler = target["on" + ev.type];
    if (typeof handler === "function") call(handler, target);
    var list = target._idbListeners && target._idbListeners[ev.type];
    if (list) list.slice().forEach(function (entry) {
      if (list.indexOf(entry) < 0) return;
      if (entry.once) list.splice(list.indexOf(entry), 1);
      if (typeof entry.fn === "function") call(entry.fn, target);
      else if (entry.fn && typeof entry.fn.handleEvent === "function") call(entry.fn.handleEvent, entry.fn);
    });
    setField(ev, "currentTarget", null);
    return threw;
  }
  function IDBEventTarget() { illegal(); }
  var targetProto = IDBEventTarget.prototype;
  if (typeof g.EventTarget === "function" && g.EventTarget.prototype)
    Object.setPrototypeOf(targetProto, g.EventTarget.prototype);
  hidden(targetProto, "addEventListener", function addEventListener(type, fn, options) {
    if (fn === null || fn === undefined) return;
    if (!this._idbListeners) hidden(this, "_idbListeners", {});
    var list = this._idbListeners[type] || (this._idbListeners[type] = []);
    for (var i = 0; i < list.length; i++) if (list[i].fn === fn) return;
    list.push({ fn: fn, once: !!(options && typeof options === "object" && options.once) });
  });
  hidden(targetProto, "removeEventListener", function removeEventListener(type, fn) {
    var list = this._idbListeners && this._idbListeners[type];
    if (!list) return;
    for (var i = 0; i < list.length; i++) if (list[i].fn === fn) { list.splice(i, 1); return; }
  });
  hidden(targetProto, "dispatchEvent", function dispatchEvent(ev) {
    deliver(this, ev);
    return !ev.defaultPrevented;
  });

  // ---- keys: canonical forms {t, v}, their texts and their order ----
  var typeRank = { n: 0, d: 1, s: 2, b: 3, a: 4 };
  function isDate(v) { return Object.prototype.toString.call(v) === "[object Date]"; }
  function bytesOf(v) {
    var view = v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return Array.prototype.slice.call(view);
  }
  // The canonical form of a key, or undefined when the value is no valid key.
  function canon(v, seen) {
    if (typeof v === "number") return isFinite(v) ? { t: "n", v: v === 0 ? 0 : v } : undefined;
    if (typeof v === "string") return { t: "s", v: v };
    if (v === null || typeof v !== "object") return undefined;
    if (isDate(v)) {
      var time = v.getTime();
      return isFinite(time) ? { t: "d", v: time } : undefined;
    }
    if (v instanceof ArrayBuffer || ArrayBuffer.isView(v)) return { t: "b", v: bytesOf(v) };
    if (Array.isArray(v)) {
      seen = seen || [];
      if (seen.indexOf(v) >= 0) return undefined;
      seen.push(v);
      var items = [];
      for (var i = 0; i < v.length; i++) {
        if (!Object.prototype.hasOwnProperty.call(v, i)) return undefined;
        var item = canon(v[i], seen);
        if (item === undefined) return undefined;
        items.push(item);
      }
      seen.pop();
      return { t: "a", v: items };
    }
    return undefined;
  }
  function invalidKey() { return error("DataError", "Invalid IndexedDB key"); }
  function needKey(v) {
    var c = canon(v);
    if (c === undefined) throw invalidKey();
    return c;
  }
  function keyText(c) { return JSON.stringify(c); }
  function parseKey(text) { return JSON.parse(text); }
  function keyValue(c) {
    switch (c.t) {
      case "n": case "s": return c.v;
      case "d": return new Date(c.v);
      case "b": return new Uint8Array(c.v).buffer;
      default: return c.v.map(keyValue);
    }
  }
  function compare(a, b) {
    if (a.t !== b.t) return typeRank[a.t] < typeRank[b.t] ? -1 : 1;
    if (a.t === "n" || a.t === "d" || a.t === "s") return a.v < b.v ? -1 : a.v > b.v ? 1 : 0;
    var n = Math.min(a.v.length, b.v.length);
    for (var i = 0; i < n; i++) {
      var c = a.t === "b" ? (a.v[i] < b.v[i] ? -1 : a.v[i] > b.v[i] ? 1 : 0) : compare(a.v[i], b.v[i]);
      if (c) return c;
    }
    return a.v.length < b.v.length ? -1 : a.v.length > b.v.length ? 1 : 0;
  }

  // ---- key paths ----
  var blockedNames = { "__proto__": 1, "prototype": 1, "constructor": 1 };
  var identifier = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
  function validPath(path) {
    if (typeof path !== "string") return false;
    return path === "" || path.split(".").every(function (part) { return identifier.test(part); });
  }
  // A key path from script: null, a string or an array of strings; SyntaxError otherwise.
  function keyPathOf(given) {
    if (given === undefined || given === null) return null;
    if (Array.isArray(given)) {
      var list = given.map(String);
      if (!list.length || !list.every(validPath)) throw error("SyntaxError", "Invalid key path");
      return list;
    }
    var text = String(given);
    if (!validPath(text)) throw error("SyntaxError", "Invalid key path");
    return text;
  }
  function valueAt(value, path) {
    if (Array.isArray(path)) {
      var list = [];
      for (var i = 0; i < path.length; i++) {
        var item = valueAt(value, path[i]);
        if (item === undefined) return undefined;
        list.push(item);
      }
      return list;
    }
    if (path === "") return value;
    var parts = path.split(".");
    for (var j = 0; j < parts.length; j++) {
      var name = parts[j];
      if (blockedNames[name]) return undefined;
      if (typeof value === "string" && name === "length") { value = value.length; continue; }
      if (value === null || typeof value !== "object" || !(name in value)) return undefined;
      value = value[name];
    }
    return value;
  }
  // Writes a generated key into the value along the path; false when a step is no object.
  function injectKey(value, path, key) {
    var parts = path.split("."), last = parts.pop();
    for (var i = 0; i < parts.length; i++) {
      if (value === null || typeof value !== "object" || blockedNames[parts[i]]) return false;
      if (value[parts[i]] === undefined) value[parts[i]] = {};
      value = value[parts[i]];
    }
    if (value === null || typeof value !== "object" || blockedNames[last]) return false;
    value[last] = key;
    return true;
  }
  function canInject(value, path) {
    var parts = path.split(".");
    parts.pop();
    for (var i = 0; i < parts.length; i++) {
      if (value === null || typeof value !== "object") return false;
      if (value[parts[i]] === undefined) return true;
      value = value[parts[i]];
    }
    return value !== null && typeof value === "object";
  }

  // ---- key ranges ----
  function IDBKeyRange() { illegal(); }
  function newRange(lower, upper, lowerOpen, upperOpen) {
    var r = make(IDBKeyRange.prototype);
    hidden(r, "_lo", lower);
    hidden(r, "_hi", upper);
    hidden(r, "_loOpen", !!lowerOpen);
    hidden(r, "_hiOpen", !!upperOpen);
    return r;
  }
  getter(IDBKeyRange.prototype, "lower", function () { return this._lo ? keyValue(this._lo) : undefined; });
  getter(IDBKeyRange.prototype, "upper", function () { return this._hi ? keyValue(this._hi) : undefined; });
  getter(IDBKeyRange.prototype, "lowerOpen", function () { return this._loOpen; });
  getter(IDBKeyRange.prototype, "upperOpen", function () { return this._hiOpen; });
  function inRange(r, c) {
    if (r._lo) { var l = compare(c, r._lo); if (l < 0 || (l === 0 && r._loOpen)) return false; }
    if (r._hi) { var h = compare(c, r._hi); if (h > 0 || (h === 0 && r._hiOpen)) return false; }
    return true;
  }
  IDBKeyRange.prototype.includes = function includes(key) {
    if (arguments.length < 1) throw new TypeError("IDBKeyRange.includes: a key is required");
    return inRange(this, needKey(key));
  };
  IDBKeyRange.only = function only(key) { var c = needKey(key); return newRange(c, c, false, false); };
  IDBKeyRange.lowerBound = function lowerBound(lower, open) { return newRange(needKey(lower), null, open, true); };
  IDBKeyRange.upperBound = function upperBound(upper, open) { return newRange(null, needKey(upper), true, open); };
  IDBKeyRange.bound = function bound(lower, upper, lowerOpen, upperOpen) {
    var lo = needKey(lower), hi = needKey(upper), c = compare(lo, hi);
    if (c > 0 || (c === 0 && (lowerOpen || upperOpen)))
      throw error("DataError", "Lower bound is greater than upper bound");
    return newRange(lo, hi, lowerOpen, upperOpen);
  };
  // A query as a range: null for all records, a key as its exact range.
  function rangeOf(query, nullAllowed) {
    if (query instanceof IDBKeyRange) return query;
    if ((query === undefined || query === null) && nullAllowed !== false) return null;
    var c = needKey(query);
    return newRange(c, c, false, false);
  }
)JS";

} // namespace qb::js::idb
