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
