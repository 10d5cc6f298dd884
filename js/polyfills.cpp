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
