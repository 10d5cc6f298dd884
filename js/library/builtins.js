// Newer members of the language's built-in objects, for pages written against engines
// that have them. Each follows the language's own definition, where missing.
defineMethods(Object, {
  hasOwn: function hasOwn(object, key) {
    return Object.prototype.hasOwnProperty.call(Object(object), key);
  },
  fromEntries: function fromEntries(entries) {
    var result = {};
    for (var entry of entries)
      result[entry[0]] = entry[1];
    return result;
  },
  groupBy: function groupBy(items, callback) {
    var result = Object.create(null), index = 0;
    for (var item of items) {
      var key = callback(item, index++);
      key = typeof key === "symbol" ? key : String(key);
      (result[key] || (result[key] = [])).push(item);
    }
    return result;
  }
});

define(Map, "groupBy", function groupBy(items, callback) {
  var result = new Map(), index = 0;
  for (var item of items) {
    var key = callback(item, index++);
    if (!result.has(key))
      result.set(key, []);
    result.get(key).push(item);
  }
  return result;
});

defineMethods(Promise, {
  withResolvers: function withResolvers() {
    var out = {};
    out.promise = new this(function (resolve, reject) {
      out.resolve = resolve;
      out.reject = reject;
    });
    return out;
  },
  allSettled: function allSettled(promises) {
    var C = this;
    return C.all(Array.from(promises, function (p) {
      return C.resolve(p).then(function (value) { return { status: "fulfilled", value: value }; },
                               function (reason) { return { status: "rejected", reason: reason }; });
    }));
  },
  any: function any(promises) {
    var C = this, list = Array.from(promises);
    return new C(function (resolve, reject) {
      var errors = new Array(list.length), left = list.length;
      if (left === 0)
        reject(new AggregateError([], "All promises were rejected"));
      list.forEach(function (p, i) {
        C.resolve(p).then(resolve, function (reason) {
          errors[i] = reason;
          if (--left === 0)
            reject(new AggregateError(errors, "All promises were rejected"));
        });
      });
    });
  }
});

defineMethods(Array.prototype, {
  findLast: function findLast(predicate, thisArg) {
    for (var i = this.length - 1; i >= 0; i--)
      if (predicate.call(thisArg, this[i], i, this))
        return this[i];
    return undefined;
  },
  findLastIndex: function findLastIndex(predicate, thisArg) {
    for (var i = this.length - 1; i >= 0; i--)
      if (predicate.call(thisArg, this[i], i, this))
        return i;
    return -1;
  },
  toSorted: function toSorted(compare) {
    if (compare !== undefined && typeof compare !== "function")
      throw new TypeError("toSorted: the comparator is not a function");
    return Array.from(this).sort(compare);
  },
  toReversed: function toReversed() {
    return Array.from(this).reverse();
  },
  toSpliced: function toSpliced(start, deleteCount) {
    var copy = Array.from(this);
    Array.prototype.splice.apply(copy, arguments.length === 0 ? [] : Array.prototype.slice.call(arguments));
    return copy;
  },
  with: function (index, value) {
    var length = this.length, n = Math.trunc(Number(index)) || 0, at = n < 0 ? length + n : n;
    if (at < 0 || at >= length)
      throw new RangeError("with: index out of range");
    var copy = Array.from(this);
    copy[at] = value;
    return copy;
  }
});

define(String.prototype, "replaceAll", function replaceAll(pattern, replacement) {
  if (pattern instanceof RegExp) {
    if (!pattern.global)
      throw new TypeError("replaceAll: a regular expression must have the global flag");
    return this.replace(pattern, replacement);
  }
  var text = String(this), search = String(pattern), out = "", from = 0;
  var step = Math.max(search.length, 1);
  for (var at = text.indexOf(search); at !== -1 && at <= text.length; at = text.indexOf(search, at + step)) {
    out += text.slice(from, at);
    out += typeof replacement === "function" ? String(replacement(search, at, text)) : String(replacement);
    from = at + search.length;
    if (search.length === 0) {
      out += text.charAt(at);
      from = at + 1;
    }
  }
  return out + text.slice(from);
});
