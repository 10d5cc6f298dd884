// setImmediate over a zero timer, and Event.prototype.composedPath where missing.
define(g, "setImmediate", function setImmediate(callback) {
  var args = Array.prototype.slice.call(arguments, 1);
  if (typeof callback !== "function")
    throw new TypeError("setImmediate: the argument is not a function");
  return g.setTimeout(function () { callback.apply(g, args); }, 0);
});
define(g, "clearImmediate", function clearImmediate(id) {
  g.clearTimeout(id);
});
if (typeof g.Event === "function" && g.Event.prototype)
  define(g.Event.prototype, "composedPath", function composedPath() {
    var path = [], node = this.target;
    if (!node || this.eventPhase === 0)
      return path;
    for (; node; node = node.parentNode)
      path.push(node);
    if (path.length && path[path.length - 1].nodeType === 9)
      path.push(g);
    return path;
  });
