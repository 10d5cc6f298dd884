// The polyfill library: one function applied to the global object that fills in what
// the engine and the host lack, each global defined only when missing (non-enumerable,
// writable, configurable).
// FIXME: the library starts small; its full set comes with its own work.
#include "polyfills.h"

namespace qb::js {

namespace {

constexpr std::string_view kLibrary = R"JS((function (g) {
  "use strict";
  function define(target, name, value) {
    if (typeof target[name] === "function" || (typeof target[name] === "object" && target[name] !== null))
      return;
    Object.defineProperty(target, name, { value: value, writable: true, configurable: true, enumerable: false });
  }
  define(g, "queueMicrotask", function queueMicrotask(callback) {
    if (typeof callback !== "function")
      throw new TypeError("queueMicrotask: the argument is not a function");
    Promise.resolve().then(function () { callback(); });
  });
  // DOMException, which the engine lacks.
  if (typeof g.DOMException !== "function") {
    var codes = { IndexSizeError: 1, HierarchyRequestError: 3, WrongDocumentError: 4, InvalidCharacterError: 5,
      NoModificationAllowedError: 7, NotFoundError: 8, NotSupportedError: 9, InvalidStateError: 11, SyntaxError: 12,
      InvalidModificationError: 13, NamespaceError: 14, InvalidAccessError: 15, TypeMismatchError: 17,
      SecurityError: 18, NetworkError: 19, AbortError: 20, URLMismatchError: 21, QuotaExceededError: 22,
      TimeoutError: 23, InvalidNodeTypeError: 24, DataCloneError: 25 };
    var DOMException = class DOMException extends Error {
      constructor(message, name) {
        super(message === undefined ? "" : String(message));
        Object.defineProperty(this, "name", { value: name === undefined ? "Error" : String(name),
                                              writable: true, configurable: true });
      }
      get code() { return codes[this.name] || 0; }
    };
    define(g, "DOMException", DOMException);
  }
  // AbortController and AbortSignal: signals are event targets that fire "abort" once.
  if (typeof g.AbortController !== "function") {
    var abortError = function (message, name) {
      if (typeof g.DOMException === "function") return new g.DOMException(message, name);
      var error = new Error(message);
      error.name = name;
      return error;
    };
    var AbortSignal = function AbortSignal() { throw new TypeError("Illegal constructor"); };
    AbortSignal.prototype = Object.create(g.EventTarget ? g.EventTarget.prototype : Object.prototype);
    Object.defineProperty(AbortSignal.prototype, "constructor", { value: AbortSignal, writable: true, configurable: true });
    var makeSignal = function () {
      var signal = Object.create(AbortSignal.prototype);
      signal.aborted = false;
      signal.reason = undefined;
      signal.onabort = null;
      return signal;
    };
    var abortSignal = function (signal, reason) {
      if (signal.aborted) return;
      signal.aborted = true;
      signal.reason = reason === undefined ? abortError("signal is aborted without reason", "AbortError") : reason;
      var event = new g.Event("abort");
      if (typeof signal.onabort === "function") {
        try { signal.onabort(event); } catch (e) { console.log("[event listener error] " + (e && e.stack ? e.stack : e)); }
      }
      if (typeof signal.dispatchEvent === "function") signal.dispatchEvent(event);
    };
    AbortSignal.prototype.throwIfAborted = function throwIfAborted() {
      if (this.aborted) throw this.reason;
    };
    AbortSignal.abort = function abort(reason) {
      var signal = makeSignal();
      abortSignal(signal, reason);
      return signal;
    };
    AbortSignal.timeout = function timeout(ms) {
      var signal = makeSignal();
      g.setTimeout(function () { abortSignal(signal, abortError("signal timed out", "TimeoutError")); }, ms);
      return signal;
    };
    AbortSignal.any = function any(signals) {
      var signal = makeSignal();
      Array.from(signals).some(function (source) {
        if (source.aborted) {
          abortSignal(signal, source.reason);
          return true;
        }
        source.addEventListener("abort", function () { abortSignal(signal, source.reason); });
        return false;
      });
      return signal;
    };
    var AbortController = function AbortController() {
      Object.defineProperty(this, "signal", { value: makeSignal(), enumerable: true });
    };
    AbortController.prototype.abort = function abort(reason) { abortSignal(this.signal, reason); };
    define(g, "AbortSignal", AbortSignal);
    define(g, "AbortController", AbortController);
  }
  if (typeof Symbol.dispose !== "symbol")
    Object.defineProperty(Symbol, "dispose", { value: Symbol("Symbol.dispose") });
  if (typeof Symbol.asyncDispose !== "symbol")
    Object.defineProperty(Symbol, "asyncDispose", { value: Symbol("Symbol.asyncDispose") });
})(globalThis);
)JS";

} // namespace

std::string_view polyfill_library()
{
  return kLibrary;
}

} // namespace qb::js
