// The script library's shared helpers. The library is one function applied to the
// global object `g`; every later file of this folder is one group of it, run by
// `group` so that a group that throws leaves the others installed.
//
// Globals are defined only where the engine and the bindings leave them missing: a
// name that already holds a function or an object stays as it is. What the library
// defines is non-enumerable, writable and configurable, like the platform's own.

function missing(target, name) {
  var value = target[name];
  return !(typeof value === "function" || (typeof value === "object" && value !== null));
}

function hide(target, name, value) {
  Object.defineProperty(target, name, { value: value, writable: true, configurable: true, enumerable: false });
}

// Defines `name` on `target` unless it is already there.
function define(target, name, value) {
  if (missing(target, name))
    hide(target, name, value);
}

// Defines the methods of `methods` on `target` where missing (prototype extensions).
function defineMethods(target, methods) {
  Object.keys(methods).forEach(function (name) { define(target, name, methods[name]); });
}

function getter(target, name, get) {
  Object.defineProperty(target, name, { get: get, configurable: true, enumerable: false });
}

// The bytes of a buffer source (a typed array, a view or an ArrayBuffer), without a copy.
function bufferBytes(chunk, what) {
  if (chunk instanceof Uint8Array)
    return chunk;
  if (ArrayBuffer.isView(chunk))
    return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  if (chunk instanceof ArrayBuffer)
    return new Uint8Array(chunk);
  throw new TypeError(what + ": the chunk is not a buffer source");
}

function resolved(value) {
  return Promise.resolve(value);
}

function group(name, body) {
  try {
    body();
  } catch (e) {
    if (g.console && typeof g.console.error === "function")
      g.console.error("script library: group " + name + " failed: " + e);
  }
}
