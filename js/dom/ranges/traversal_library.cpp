// Tree walkers and node iterators in script, over the node wrappers' own navigation:
// the walker keeps its root, its current node, the shown kinds and the filter; the
// filter's answer is 1 (accept), 2 (reject: skip the subtree too) or 3 (skip the node).
// A filter that throws ends the walk step with its exception, and a filter that walks
// the same walker again meets an InvalidStateError.
// FIXME: a node iterator does not yet follow removals of its reference node.
#include "traversal_library.h"

namespace qb::js {

namespace {

// Script source, kept as a string, that gives a document its tree walkers and node iterators. It
// leaves at once when the global has no document, so the document must exist before it runs. The
// two create functions put a fresh object on the matching prototype and file its record in a
// WeakMap; every method and getter reaches that record through own(), which throws a TypeError for
// a foreign object or the wrong kind. Walking methods ask filterNode about each candidate and
// store a new position only on acceptance, so a step that returns null or throws stores none.
constexpr std::string_view kLibrary = R"JS((function (g) {
  "use strict";
  var doc = g.document;
  if (!doc) return;
  var ACCEPT = 1, REJECT = 2, SKIP = 3;
  var filterConstants = {
    FILTER_ACCEPT: 1, FILTER_REJECT: 2, FILTER_SKIP: 3, SHOW_ALL: 0xFFFFFFFF, SHOW_ELEMENT: 0x1,
    SHOW_ATTRIBUTE: 0x2, SHOW_TEXT: 0x4, SHOW_CDATA_SECTION: 0x8, SHOW_ENTITY_REFERENCE: 0x10,
    SHOW_ENTITY: 0x20, SHOW_PROCESSING_INSTRUCTION: 0x40, SHOW_COMMENT: 0x80, SHOW_DOCUMENT: 0x100,
    SHOW_DOCUMENT_TYPE: 0x200, SHOW_DOCUMENT_FRAGMENT: 0x400, SHOW_NOTATION: 0x800
  };
  var NodeFilter = g.NodeFilter;
  if (typeof NodeFilter !== "function" && (typeof NodeFilter !== "object" || NodeFilter === null)) {
    NodeFilter = {};
    Object.defineProperty(g, "NodeFilter", { value: NodeFilter, writable: true, configurable: true });
  }
  Object.keys(filterConstants).forEach(function (name) {
    Object.defineProperty(NodeFilter, name, { value: filterConstants[name], enumerable: true });
  });

  function interfaceProto(name) {
    var ctor = g[name];
    if (typeof ctor === "function" && ctor.prototype) return ctor.prototype;
    ctor = function () { throw new TypeError("Illegal constructor"); };
    Object.defineProperty(g, name, { value: ctor, writable: true, configurable: true });
    return ctor.prototype;
  }
  var walkerProto = interfaceProto("TreeWalker");
  var iteratorProto = interfaceProto("NodeIterator");
  var state = new WeakMap();

  function own(object, what) {
    var s = state.get(object);
    if (!s || s.kind !== what) throw new TypeError("Illegal invocation");
    return s;
  }
  function invalidState(message) {
    if (typeof g.DOMException === "function") return new g.DOMException(message, "InvalidStateError");
    var e = new Error(message);
    e.name = "InvalidStateError";
    e.code = 11;
    return e;
  }
  function filterNode(s, node) {
    if (s.active) throw invalidState("the filter is already running");
    if (!((s.whatToShow >>> 0) & (1 << (node.nodeType - 1)))) return SKIP;
    var filter = s.filter;
    if (filter === null) return ACCEPT;
    s.active = true;
    var result;
    try {
      result = typeof filter === "function" ? filter.call(undefined, node) : filter.acceptNode(node);
    } finally {
      s.active = false;
    }
    return Number(result) | 0;
  }
  function checkRoot(root, what) {
    if (root === null || typeof root !== "object" || typeof root.nodeType !== "number")
      throw new TypeError(what + ": the root is not a node");
  }
  function newState(kind, root, whatToShow, filter) {
    return {
      kind: kind, root: root, current: root, whatToShow: whatToShow === undefined ? 0xFFFFFFFF : whatToShow >>> 0,
      filter: filter === undefined || filter === null ? null : filter, active: false,
      reference: root, beforeReference: true
    };
  }

  function traverseChildren(walker, first) {
    var s = own(walker, "walker");
    var node = first ? s.current.firstChild : s.current.lastChild;
    while (node !== null) {
      var result = filterNode(s, node);
      if (result === ACCEPT) { s.current = node; return node; }
      if (result === SKIP) {
        var child = first ? node.firstChild : node.lastChild;
        if (child !== null) { node = child; continue; }
      }
      while (node !== null) {
        var sibling = first ? node.nextSibling : node.previousSibling;
        if (sibling !== null) { node = sibling; break; }
        var parent = node.parentNode;
        if (parent === null || parent === s.root || parent === s.current) return null;
        node = parent;
      }
    }
    return null;
  }
  function traverseSiblings(walker, next) {
    var s = own(walker, "walker");
    var node = s.current;
    if (node === s.root) return null;
    for (;;) {
      var sibling = next ? node.nextSibling : node.previousSibling;
      while (sibling !== null) {
        node = sibling;
        var result = filterNode(s, node);
        if (result === ACCEPT) { s.current = node; return node; }
        sibling = next ? node.firstChild : node.lastChild;
        if (result === REJECT || sibling === null) sibling = next ? node.nextSibling : node.previousSibling;
      }
      node = node.parentNode;
      if (node === null || node === s.root) return null;
      if (filterNode(s, node) === ACCEPT) return null;
    }
  }

  var walkerMembers = {
    parentNode: function () {
      var s = own(this, "walker");
      var node = s.current;
      while (node !== null && node !== s.root) {
        node = node.parentNode;
        if (node !== null && filterNode(s, node) === ACCEPT) { s.current = node; return node; }
      }
      return null;
    },
    firstChild: function () { return traverseChildren(this, true); },
    lastChild: function () { return traverseChildren(this, false); },
    nextSibling: function () { return traverseSiblings(this, true); },
    previousSibling: function () { return traverseSiblings(this, false); },
    previousNode: function () {
      var s = own(this, "walker");
      var node = s.current;
      while (node !== s.root) {
        var sibling = node.previousSibling;
        while (sibling !== null) {
          node = sibling;
          var result = filterNode(s, node);
          while (result !== REJECT && node.lastChild !== null) {
            node = node.lastChild;
            result = filterNode(s, node);
          }
          if (result === ACCEPT) { s.current = node; return node; }
          sibling = node.previousSibling;
        }
        if (node === s.root || node.parentNode === null) return null;
        node = node.parentNode;
        if (filterNode(s, node) === ACCEPT) { s.current = node; return node; }
      }
      return null;
    },
    nextNode: function () {
      var s = own(this, "walker");
      var node = s.current, result = ACCEPT;
      for (;;) {
        while (result !== REJECT && node.firstChild !== null) {
          node = node.firstChild;
          result = filterNode(s, node);
          if (result === ACCEPT) { s.current = node; return node; }
        }
        var sibling = null, temporary = node;
        while (temporary !== null) {
          if (temporary === s.root) return null;
          sibling = temporary.nextSibling;
          if (sibling !== null) { node = sibling; break; }
          temporary = temporary.parentNode;
        }
        if (temporary === null) return null;
        result = filterNode(s, node);
        if (result === ACCEPT) { s.current = node; return node; }
      }
    }
  };

  // The node after `node` in tree order within `root`, or before it; null past the ends.
  function following(node, root) {
    if (node.firstChild !== null) return node.firstChild;
    for (; node !== null && node !== root; node = node.parentNode)
      if (node.nextSibling !== null) return node.nextSibling;
    return null;
  }
  function preceding(node, root) {
    if (node === root) return null;
    var sibling = node.previousSibling;
    if (sibling === null) return node.parentNode;
    while (sibling.lastChild !== null) sibling = sibling.lastChild;
    return sibling;
  }
  function iterate(iterator, forward) {
    var s = own(iterator, "iterator");
    var node = s.reference, before = s.beforeReference;
    for (;;) {
      if (forward) {
        if (!before) { node = following(node, s.root); if (node === null) return null; }
        before = false;
      } else {
        if (before) { node = preceding(node, s.root); if (node === null) return null; }
        before = true;
      }
      if (filterNode(s, node) === ACCEPT) break;
    }
    s.reference = node;
    s.beforeReference = before;
    return node;
  }
  var iteratorMembers = {
    nextNode: function () { return iterate(this, true); },
    previousNode: function () { return iterate(this, false); },
    detach: function () {}
  };

  function defineMembers(proto, members, getters) {
    Object.keys(members).forEach(function (name) {
      Object.defineProperty(proto, name, { value: members[name], writable: true, configurable: true, enumerable: true });
    });
    Object.keys(getters).forEach(function (name) {
      Object.defineProperty(proto, name, { get: getters[name][0], set: getters[name][1], configurable: true, enumerable: true });
    });
  }
  function getter(kind, read) { return function () { return read(own(this, kind)); }; }
  defineMembers(walkerProto, walkerMembers, {
    root: [getter("walker", function (s) { return s.root; })],
    whatToShow: [getter("walker", function (s) { return s.whatToShow; })],
    filter: [getter("walker", function (s) { return s.filter; })],
    currentNode: [getter("walker", function (s) { return s.current; }), function (node) {
      checkRoot(node, "currentNode");
      own(this, "walker").current = node;
    }]
  });
  defineMembers(iteratorProto, iteratorMembers, {
    root: [getter("iterator", function (s) { return s.root; })],
    whatToShow: [getter("iterator", function (s) { return s.whatToShow; })],
    filter: [getter("iterator", function (s) { return s.filter; })],
    referenceNode: [getter("iterator", function (s) { return s.reference; })],
    pointerBeforeReferenceNode: [getter("iterator", function (s) { return s.beforeReference; })]
  });

  function factory(kind, proto, name) {
    var create = function (root, whatToShow, filter) {
      checkRoot(root, name);
      var object = Object.create(proto);
      state.set(object, newState(kind, root, whatToShow, filter));
      return object;
    };
    Object.defineProperty(create, "name", { value: name });
    Object.defineProperty(doc, name, { value: create, writable: true, configurable: true, enumerable: true });
  }
  factory("walker", walkerProto, "createTreeWalker");
  factory("iterator", iteratorProto, "createNodeIterator");
})(globalThis);
)JS";

} // namespace

// Hands out the source text only; nothing is compiled or run here, so script errors appear when
// the caller evaluates it. The text is one function called with globalThis, which keeps its
// helpers and its strict mode out of the global scope. It has to run before the range library,
// which is evaluated after it.
std::string_view traversal_library()
{
  // The view refers to a string literal with static storage, so it stays valid for the whole run
  // and the caller has nothing to free. The raw literal ends at the first parenthesis followed by
  // JS and a quote, so that sequence must not appear inside the script.
  return kLibrary;
}

} // namespace qb::js
