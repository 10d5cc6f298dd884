// Scripts the global environment evaluates while it is installed: "<drag-event>"
// (DataTransfer and DragEvent for drag and drop), "<event-target>" (a listener registry
// for objects made from EventTarget, and the aliases some DOM libraries look for) and
// "<post-message>" (window.postMessage and the scheduler). Each runs as a global script
// of the page; one that throws leaves out what it would have made.
#include "events/events.h"

namespace qb::js {

namespace {

// Holds three scripts as text and runs them through run(), which drops any exception, so one
// failing does not keep the next from running. Each is a function called with globalThis, which
// keeps its helpers private. In this first one the hidden _items array is the only store: types is
// computed from it, and files is a list rebuilt when items change. setData and clearData replace
// that array, so the item list reads it through its transfer each time and must not hold on to it.
// DragEvent makes a MouseEvent, or an Event if that throws, then swaps the prototype.
constexpr std::string_view kDragEvent = R"JS((function (g) {
  "use strict";
  function hidden(o, name, value) {
    Object.defineProperty(o, name, { value: value, writable: true, configurable: true, enumerable: false });
  }
  function DataTransferItem(kind, type, data) {
    Object.defineProperty(this, "kind", { value: kind, enumerable: true });
    Object.defineProperty(this, "type", { value: type, enumerable: true });
    hidden(this, "_data", data);
  }
  DataTransferItem.prototype.getAsString = function getAsString(callback) {
    if (this.kind !== "string" || typeof callback !== "function") return;
    var data = this._data;
    g.setTimeout(function () { callback(data); }, 0);
  };
  DataTransferItem.prototype.getAsFile = function getAsFile() {
    return this.kind === "file" ? this._data : null;
  };
  function refreshFiles(transfer) {
    transfer.files = transfer._items.filter(function (i) { return i.kind === "file"; })
      .map(function (i) { return i._data; });
  }
  function DataTransferItemList(transfer) { hidden(this, "_transfer", transfer); }
  Object.defineProperty(DataTransferItemList.prototype, "length", {
    get: function () { return this._transfer._items.length; }, configurable: true });
  DataTransferItemList.prototype.item = function item(i) {
    var items = this._transfer._items;
    i = Number(i);
    return i >= 0 && i < items.length ? items[i] : null;
  };
  DataTransferItemList.prototype.add = function add(data, type) {
    var item = typeof data === "string"
      ? new DataTransferItem("string", type === undefined ? "text/plain" : String(type).toLowerCase(), data)
      : new DataTransferItem("file", data && data.type ? String(data.type) : "", data);
    this._transfer._items.push(item);
    refreshFiles(this._transfer);
    return item;
  };
  DataTransferItemList.prototype.remove = function remove(i) {
    this._transfer._items.splice(Number(i), 1);
    refreshFiles(this._transfer);
  };
  DataTransferItemList.prototype.clear = function clear() {
    this._transfer._items.length = 0;
    refreshFiles(this._transfer);
  };
  DataTransferItemList.prototype[Symbol.iterator] = function () {
    return this._transfer._items.slice()[Symbol.iterator]();
  };
  function DataTransfer() {
    this.dropEffect = "none";
    this.effectAllowed = "uninitialized";
    hidden(this, "_items", []);
    this.items = new DataTransferItemList(this);
    this.files = [];
  }
  Object.defineProperty(DataTransfer.prototype, "types", {
    get: function () {
      var types = [];
      this._items.forEach(function (i) {
        if (i.kind === "string" && types.indexOf(i.type) < 0) types.push(i.type);
      });
      return types;
    }, configurable: true });
  DataTransfer.prototype.setData = function setData(type, data) {
    type = String(type).toLowerCase();
    this._items = this._items.filter(function (i) { return i.kind !== "string" || i.type !== type; });
    this._items.push(new DataTransferItem("string", type, String(data)));
  };
  DataTransfer.prototype.getData = function getData(type) {
    type = String(type).toLowerCase();
    for (var n = 0; n < this._items.length; n++)
      if (this._items[n].kind === "string" && this._items[n].type === type) return this._items[n]._data;
    return "";
  };
  DataTransfer.prototype.clearData = function clearData(type) {
    var all = type === undefined;
    if (!all) type = String(type).toLowerCase();
    this._items = this._items.filter(function (i) { return i.kind !== "string" || (!all && i.type !== type); });
    refreshFiles(this);
  };
  DataTransfer.prototype.setDragImage = function setDragImage() {};
  var Mouse = g.MouseEvent;
  function DragEvent(type, init) {
    var event;
    try { event = new Mouse(type, init); } catch (e) { event = new g.Event(type, init); }
    Object.setPrototypeOf(event, DragEvent.prototype);
    var own = init !== null && typeof init === "object" && Object.prototype.hasOwnProperty.call(init, "dataTransfer");
    Object.defineProperty(event, "dataTransfer",
      { value: own ? init.dataTransfer : null, enumerable: true, configurable: true, writable: true });
    return event;
  }
  DragEvent.prototype = Object.create(Mouse && Mouse.prototype ? Mouse.prototype : Object.prototype);
  Object.defineProperty(DragEvent.prototype, "constructor", { value: DragEvent, writable: true, configurable: true });
  g.DataTransferItem = DataTransferItem;
  g.DataTransferItemList = DataTransferItemList;
  g.DataTransfer = DataTransfer;
  g.DragEvent = DragEvent;
})(globalThis);
)JS";

// Listeners sit in a hidden map on each target. The map has no prototype, so a type such as
// "constructor" finds no inherited entry. The same callback and capture value is added once.
// Dispatch walks a copy, so listeners added meanwhile wait for the next event, and it looks each
// one up in the live list, so removed ones are skipped. A once listener is removed before its
// call, so a nested dispatch cannot run it again. A throwing listener is logged and the rest still
// run. The _dispatching flag is reset in finally; otherwise an event could not be dispatched
// again.
constexpr std::string_view kEventTarget = R"JS((function (g) {
  "use strict";
  var ET = g.EventTarget;
  if (!ET || !ET.prototype) return;
  function define(o, name, value) {
    Object.defineProperty(o, name, { value: value, writable: true, configurable: true, enumerable: false });
  }
  function registry(target) {
    var map = target.__qb_et_listeners;
    if (!map || typeof map !== "object") {
      map = Object.create(null);
      define(target, "__qb_et_listeners", map);
    }
    return map;
  }
  function captureOf(opts) {
    return opts === true || (typeof opts === "object" && opts !== null && !!opts.capture);
  }
  function addEventListener(type, cb, opts) {
    if (typeof cb !== "function" && !(cb && typeof cb.handleEvent === "function")) return;
    var capture = captureOf(opts);
    var once = typeof opts === "object" && opts !== null && !!opts.once;
    var map = registry(this), key = String(type), list = map[key] || (map[key] = []);
    for (var i = 0; i < list.length; i++)
      if (list[i].cb === cb && list[i].capture === capture) return;
    list.push({ cb: cb, once: once, capture: capture });
  }
  function removeEventListener(type, cb, opts) {
    var capture = captureOf(opts), map = this.__qb_et_listeners, list = map && map[String(type)];
    if (!list) return;
    for (var i = 0; i < list.length; i++) {
      if (list[i].cb === cb && list[i].capture === capture) {
        list.splice(i, 1);
        return;
      }
    }
  }
  function dispatchEvent(ev) {
    if (!ev) return true;
    if (ev._dispatching) {
      var message = "The event is already being dispatched.";
      if (typeof DOMException === "function") throw new DOMException(message, "InvalidStateError");
      var error = new Error(message);
      error.name = "InvalidStateError";
      throw error;
    }
    try {
      ev._dispatching = true;
      return dispatchNow.call(this, ev);
    } finally {
      ev._dispatching = false;
    }
  }
  function dispatchNow(ev) {
    var self = this;
    ["target", "currentTarget"].forEach(function (name) {
      try {
        Object.defineProperty(ev, name, { value: self, configurable: true, writable: true, enumerable: true });
      } catch (e) {}
    });
    var map = this.__qb_et_listeners, list = map && map[String(ev.type)];
    if (list) {
      var copy = list.slice();
      for (var i = 0; i < copy.length; i++) {
        var r = copy[i], at = list.indexOf(r);
        if (at < 0) continue;
        if (r.once) list.splice(at, 1);
        try {
          if (typeof r.cb === "function") r.cb.call(this, ev);
          else r.cb.handleEvent(ev);
        } catch (e) {
          console.log("[event listener error] " + (e && e.stack ? e.stack : e));
        }
        if (ev._immediate_stopped) break;
      }
    }
    return !ev.defaultPrevented;
  }
  var methods = { addEventListener: addEventListener, removeEventListener: removeEventListener,
                  dispatchEvent: dispatchEvent };
  Object.keys(methods).forEach(function (name) { define(ET.prototype, name, methods[name]); });
  var W = g.Window;
  if (W && W.prototype) {
    Object.keys(methods).forEach(function (name) {
      if (!Object.prototype.hasOwnProperty.call(W.prototype, name)) define(W.prototype, name, methods[name]);
    });
    try {
      if (Object.getPrototypeOf(g) !== W.prototype) Object.setPrototypeOf(g, W.prototype);
    } catch (e) {}
  }
  var base = g.Node && g.Node.prototype;
  ["Node", "Element", "HTMLElement", "Document", "DocumentFragment"].forEach(function (name) {
    var proto = g[name] && g[name].prototype;
    if (!proto || typeof proto !== "object") return;
    ["appendChild", "insertBefore", "removeChild", "replaceChild", "cloneNode", "getRootNode", "contains"]
      .forEach(function (method) {
        var fn = proto[method] || (base && base[method]);
        if (typeof fn !== "function") return;
        if (!Object.prototype.hasOwnProperty.call(proto, method)) define(proto, method, fn);
        if (!("__shady_" + method in proto)) define(proto, "__shady_" + method, fn);
        if (!("__shady_native_" + method in proto)) define(proto, "__shady_native_" + method, fn);
      });
  });
})(globalThis);
)JS";

// postMessage builds the event during the call but dispatches it from a zero-delay timer, so the
// calling script finishes before a listener runs. A third argument that is an array becomes the
// event's ports; otherwise they are empty. If reading the location throws, the origin is an empty
// string. Existing scheduler functions are kept and only absent ones are filled in. postTask
// settles its promise with the callback's result, or rejects it with what the callback threw.
// yield resolves from a timer rather than at once, which lets other queued work run before the
// script continues.
constexpr std::string_view kPostMessage = R"JS((function (g) {
  "use strict";
  g.postMessage = function postMessage(message, targetOrigin) {
    var transfer = arguments[2], origin = "";
    try { origin = g.location && g.location.origin ? String(g.location.origin) : ""; } catch (e) {}
    var event = new g.MessageEvent("message",
      { data: message, origin: origin, source: g, ports: Array.isArray(transfer) ? transfer : [] });
    // The window's onmessage runs with the dispatch at the window.
    g.setTimeout(function () { g.dispatchEvent(event); }, 0);
  };
  if (!g.scheduler) g.scheduler = {};
  var s = g.scheduler;
  if (typeof s.postTask !== "function") {
    s.postTask = function postTask(callback) {
      return new Promise(function (resolve, reject) {
        g.setTimeout(function () {
          try { resolve(callback()); } catch (e) { reject(e); }
        }, 0);
      });
    };
  }
  if (typeof s.yield !== "function") {
    s.yield = function () { return new Promise(function (resolve) { g.setTimeout(resolve, 0); }); };
  }
})(globalThis);
)JS";

// Compiles and evaluates one source in the context's current realm, so the caller must have
// entered the realm of the global to be extended. There is no result to check: a script that
// throws halfway keeps what it had defined up to then, and the caller goes on as usual.
void run(JSContext *cx, const char *name, std::string_view source)
{
  JS::CompileOptions options(cx);
  options.setFileAndLine(name, 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  // The scripts are run for their side effects. Evaluate still needs a rooted place for the
  // completion value, which is then dropped.
  JS::RootedValue ignored(cx);
  // Borrowed means the source text neither copies nor frees the characters. That holds here
  // because the constants live as long as the program; a temporary string would have to outlive
  // the evaluation. If init fails, Evaluate is not reached. Either failure leaves an exception
  // pending, which has to be cleared or it would surface in a later, unrelated engine call.
  if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(cx, options, text, &ignored))
    JS_ClearPendingException(cx);
}

} // namespace

// MouseEvent is read once, while this script runs, so it has to be on the global by then for
// DragEvent to inherit from it. Without it, DragEvent inherits from Object.prototype and its
// events are built with Event. setTimeout is looked up only when getAsString is called.
void run_drag_event_script(JSContext *cx)
{
  run(cx, "<drag-event>", kDragEvent);
}

void run_event_target_scripts(JSContext *cx)
{
  // This script looks up EventTarget, Window and the node interfaces as it runs and passes over
  // those that are absent, so they must be defined first. Without EventTarget it returns at once
  // and adds nothing, neither the listener methods nor the aliases.
  run(cx, "<event-target>", kEventTarget);
  // MessageEvent, setTimeout and dispatchEvent are looked up when a message is posted or
  // delivered, not here, so a later replacement of any of them takes effect.
  run(cx, "<post-message>", kPostMessage);
}

} // namespace qb::js
