// Ranges in script, over the node wrappers' own navigation and mutation members: a
// range keeps two boundary points (container and offset, offsets in UTF-16 code units
// for character data) and reads, copies, moves or removes what lies between them. The
// points live in native boundaries objects, which every tree and text change moves.
#include "range_library.h"

namespace qb::js {

namespace {

// Defines Range, the selection and their entry points on the global and the document, as one
// script evaluated in the page. A Range object holds no points itself: a WeakMap leads from it to
// its native boundaries object, whose sc, so, ec and eo the functions read and write. Operations
// on contents first work out what is held and where the range will collapse, and only then change
// the tree. The selection is one such range plus a direction, and its changes go through select,
// which tells the native side and queues the event.
constexpr std::string_view kLibrary = R"JS((function (g) {
  "use strict";
  var doc = g.document, boundaries = g.__qb_range_boundaries;
  if (!doc || !boundaries) return;
  function domError(name, message) {
    if (typeof g.DOMException === "function") return new g.DOMException(message, name);
    var e = new Error(name + ": " + message);
    e.name = name;
    return e;
  }
  function isNode(v) { return v !== null && typeof v === "object" && typeof v.nodeType === "number"; }
  function isCharacterData(n) { var t = n.nodeType; return t === 3 || t === 4 || t === 7 || t === 8; }
  function nodeLength(n) { return n.nodeType === 10 ? 0 : isCharacterData(n) ? n.data.length : n.childNodes.length; }
  function indexOf(n) { var i = 0; for (var s = n.previousSibling; s !== null; s = s.previousSibling) i++; return i; }
  function rootOf(n) { while (n.parentNode !== null) n = n.parentNode; return n; }
  function isInclusiveAncestor(a, n) { for (; n !== null; n = n.parentNode) if (n === a) return true; return false; }
  // -1, 0 or 1: where (a, offsetA) stands to (b, offsetB), two points of one tree.
  function comparePoints(a, offsetA, b, offsetB) {
    if (a === b) return offsetA === offsetB ? 0 : offsetA < offsetB ? -1 : 1;
    if (a.compareDocumentPosition(b) & 2) return -comparePoints(b, offsetB, a, offsetA);
    if (isInclusiveAncestor(a, b)) {
      var child = b;
      while (child.parentNode !== a) child = child.parentNode;
      if (indexOf(child) < offsetA) return 1;
    }
    return -1;
  }
  function requireNode(v, what) { if (!isNode(v)) throw new TypeError(what + ": the argument is not a node"); return v; }
  function checkPoint(node, offset) {
    if (node.nodeType === 10) throw domError("InvalidNodeTypeError", "a doctype holds no boundary point");
    if (offset > nodeLength(node)) throw domError("IndexSizeError", "the offset is past the end of the node");
  }
  function parentOrThrow(node) {
    if (node.parentNode === null) throw domError("InvalidNodeTypeError", "the node has no parent");
    return node.parentNode;
  }

  var ranges = new WeakMap();
  function own(range) {
    var s = ranges.get(range);
    if (!s) throw new TypeError("Illegal invocation");
    return s;
  }
  function Range() {
    if (!new.target) throw new TypeError("Range must be called with new");
    ranges.set(this, boundaries.make(this));
  }
  function setStart(s, node, offset) {
    checkPoint(node, offset);
    if (rootOf(s.sc) !== rootOf(node) || comparePoints(node, offset, s.ec, s.eo) > 0) { s.ec = node; s.eo = offset; }
    s.sc = node; s.so = offset;
  }
  function setEnd(s, node, offset) {
    checkPoint(node, offset);
    if (rootOf(s.sc) !== rootOf(node) || comparePoints(node, offset, s.sc, s.so) < 0) { s.sc = node; s.so = offset; }
    s.ec = node; s.eo = offset;
  }
  function collapseTo(s, node, offset) { s.sc = s.ec = node; s.so = s.eo = offset; }
  function isCollapsed(s) { return s.sc === s.ec && s.so === s.eo; }
  function commonAncestor(s) {
    var node = s.sc;
    while (!isInclusiveAncestor(node, s.ec)) node = node.parentNode;
    return node;
  }
  function isContained(s, node) {
    return comparePoints(node, 0, s.sc, s.so) > 0 && comparePoints(node, nodeLength(node), s.ec, s.eo) < 0;
  }
  // The next node in tree order within `root`, past the subtree of `node` when `skip`.
  function following(node, root, skip) {
    if (!skip && node.firstChild !== null) return node.firstChild;
    for (; node !== null && node !== root; node = node.parentNode)
      if (node.nextSibling !== null) return node.nextSibling;
    return null;
  }
  // The contained nodes whose parent is not contained, in tree order.
  function containedTops(s) {
    var root = commonAncestor(s), tops = [];
    for (var node = following(root, root, false); node !== null;) {
      var contained = isContained(s, node);
      if (contained) tops.push(node);
      node = following(node, root, contained);
    }
    return tops;
  }
  function partlyContainedChild(s, ancestor, fromStart) {
    var inner = fromStart ? s.sc : s.ec, other = fromStart ? s.ec : s.sc;
    if (isInclusiveAncestor(inner, other)) return null;
    var child = inner;
    while (child.parentNode !== ancestor) child = child.parentNode;
    return child;
  }
  // After removing what the range holds, the point where it collapses.
  function collapsePoint(s) {
    if (isInclusiveAncestor(s.sc, s.ec)) return [s.sc, s.so];
    var reference = s.sc;
    while (!isInclusiveAncestor(reference.parentNode, s.ec)) reference = reference.parentNode;
    return [reference.parentNode, indexOf(reference) + 1];
  }
  function characterCopy(node, from, to, fragment, remove) {
    var copy = node.cloneNode(false);
    copy.data = node.substringData(from, to - from);
    fragment.appendChild(copy);
    if (remove) node.replaceData(from, to - from, "");
  }
  // Copies (remove false) or moves (remove true) what the range holds into a new fragment.
  function transfer(s, remove) {
    var fragment = doc.createDocumentFragment();
    if (isCollapsed(s)) return fragment;
    if (s.sc === s.ec && isCharacterData(s.sc)) {
      characterCopy(s.sc, s.so, s.eo, fragment, remove);
      if (remove) s.eo = s.so;
      return fragment;
    }
    var ancestor = commonAncestor(s);
    var first = partlyContainedChild(s, ancestor, true), last = partlyContainedChild(s, ancestor, false);
    var children = [];
    for (var child = ancestor.firstChild; child !== null; child = child.nextSibling)
      if (isContained(s, child)) {
        if (child.nodeType === 10) throw domError("HierarchyRequestError", "a doctype cannot move into a fragment");
        children.push(child);
      }
    var point = remove ? collapsePoint(s) : null;
    var start = [s.sc, s.so], end = [s.ec, s.eo];
    if (remove) collapseTo(s, point[0], point[1]);
    // A partly held child: its held text, or a shallow copy holding the held part below it.
    function partial(node, from, fromOffset, to, toOffset) {
      if (isCharacterData(node)) {
        characterCopy(node, fromOffset, toOffset, fragment, remove);
        return;
      }
      var copy = node.cloneNode(false);
      fragment.appendChild(copy);
      copy.appendChild(transfer({ sc: from, so: fromOffset, ec: to, eo: toOffset }, remove));
    }
    if (first !== null) partial(first, start[0], start[1], first, nodeLength(first));
    children.forEach(function (node) { fragment.appendChild(remove ? node : node.cloneNode(true)); });
    if (last !== null) partial(last, last, 0, end[0], end[1]);
    return fragment;
  }
  function deleteContents(s) {
    if (isCollapsed(s)) return;
    if (s.sc === s.ec && isCharacterData(s.sc)) {
      s.sc.replaceData(s.so, s.eo - s.so, "");
      s.eo = s.so;
      return;
    }
    var tops = containedTops(s), point = collapsePoint(s);
    var sc = s.sc, so = s.so, ec = s.ec, eo = s.eo;
    collapseTo(s, point[0], point[1]);
    if (isCharacterData(sc)) sc.replaceData(so, nodeLength(sc) - so, "");
    tops.forEach(function (node) { node.parentNode.removeChild(node); });
    if (isCharacterData(ec)) ec.replaceData(0, eo, "");
  }
  function insertNode(s, node) {
    var sc = s.sc, t = sc.nodeType;
    if (t === 7 || t === 8 || (t === 3 && sc.parentNode === null) || sc === node)
      throw domError("HierarchyRequestError", "the node cannot go at the start of this range");
    var reference = t === 3 ? sc : sc.childNodes[s.so] || null;
    var parent = reference === null ? sc : reference.parentNode;
    if (t === 3) {
      reference = sc.splitText(s.so);
      if (s.ec === sc && s.eo > s.so) { s.ec = reference; s.eo -= s.so; }
    }
    if (node === reference) reference = node.nextSibling;
    var collapsed = isCollapsed(s);
    if (node.parentNode !== null) node.parentNode.removeChild(node);
    var offset = (reference === null ? nodeLength(parent) : indexOf(reference)) + (node.nodeType === 11 ? node.childNodes.length : 1);
    parent.insertBefore(node, reference);
    if (collapsed) { s.ec = parent; s.eo = offset; }
  }
  function checkNoPartlyContainedElement(s) {
    for (var pass = 0; pass < 2; pass++) {
      var inner = pass ? s.ec : s.sc, other = pass ? s.sc : s.ec;
      for (var node = inner; node !== null; node = node.parentNode)
        if (!isInclusiveAncestor(node, other) && node.nodeType !== 3)
          throw domError("InvalidStateError", "the range splits a node that is not text");
    }
  }
  function textOf(s) {
    if (s.sc === s.ec && s.sc.nodeType === 3) return s.sc.data.substring(s.so, s.eo);
    var text = s.sc.nodeType === 3 ? s.sc.data.substring(s.so) : "";
    var root = commonAncestor(s);
    for (var node = following(root, root, false); node !== null; node = following(node, root, false))
      if (node.nodeType === 3 && isContained(s, node)) text += node.data;
    if (s.ec.nodeType === 3) text += s.ec.data.substring(0, s.eo);
    return text;
  }
  var how = { START_TO_START: 0, START_TO_END: 1, END_TO_END: 2, END_TO_START: 3 };
  function pointArgs(args, what) {
    if (args.length < 2) throw new TypeError(what + " needs a node and an offset");
    return [requireNode(args[0], what), args[1] >>> 0];
  }
  function pointAgainst(s, args, what) {
    var point = pointArgs(args, what);
    if (rootOf(point[0]) !== rootOf(s.sc)) return null;
    checkPoint(point[0], point[1]);
    return comparePoints(point[0], point[1], s.sc, s.so) < 0 ? -1 : comparePoints(point[0], point[1], s.ec, s.eo) > 0 ? 1 : 0;
  }
  var members = {
    setStart: function (node, offset) { var p = pointArgs(arguments, "setStart"); setStart(own(this), p[0], p[1]); },
    setEnd: function (node, offset) { var p = pointArgs(arguments, "setEnd"); setEnd(own(this), p[0], p[1]); },
    setStartBefore: function (node) { var n = requireNode(node, "setStartBefore"); setStart(own(this), parentOrThrow(n), indexOf(n)); },
    setStartAfter: function (node) { var n = requireNode(node, "setStartAfter"); setStart(own(this), parentOrThrow(n), indexOf(n) + 1); },
    setEndBefore: function (node) { var n = requireNode(node, "setEndBefore"); setEnd(own(this), parentOrThrow(n), indexOf(n)); },
    setEndAfter: function (node) { var n = requireNode(node, "setEndAfter"); setEnd(own(this), parentOrThrow(n), indexOf(n) + 1); },
    collapse: function (toStart) {
      var s = own(this);
      if (toStart) collapseTo(s, s.sc, s.so); else collapseTo(s, s.ec, s.eo);
    },
    selectNode: function (node) {
      var s = own(this), n = requireNode(node, "selectNode"), parent = parentOrThrow(n), index = indexOf(n);
      s.sc = s.ec = parent; s.so = index; s.eo = index + 1;
    },
    selectNodeContents: function (node) {
      var s = own(this), n = requireNode(node, "selectNodeContents");
      if (n.nodeType === 10) throw domError("InvalidNodeTypeError", "a doctype has no contents");
      s.sc = s.ec = n; s.so = 0; s.eo = nodeLength(n);
    },
    compareBoundaryPoints: function (type, source) {
      var s = own(this), o = own(source);
      type = type & 0xFFFF;
      if (type > 3) throw domError("NotSupportedError", "unknown comparison");
      if (rootOf(s.sc) !== rootOf(o.sc)) throw domError("WrongDocumentError", "the ranges are in different trees");
      var mine = type === 0 || type === 3 ? [s.sc, s.so] : [s.ec, s.eo];
      var theirs = type === 0 || type === 1 ? [o.sc, o.so] : [o.ec, o.eo];
      return comparePoints(mine[0], mine[1], theirs[0], theirs[1]);
    },
    comparePoint: function (node, offset) {
      var result = pointAgainst(own(this), arguments, "comparePoint");
      if (result === null) throw domError("WrongDocumentError", "the node is in another tree");
      return result;
    },
    isPointInRange: function (node, offset) { return pointAgainst(own(this), arguments, "isPointInRange") === 0; },
    intersectsNode: function (node) {
      var s = own(this), n = requireNode(node, "intersectsNode");
      if (rootOf(n) !== rootOf(s.sc)) return false;
      var parent = n.parentNode;
      if (parent === null) return true;
      var index = indexOf(n);
      return comparePoints(parent, index, s.ec, s.eo) < 0 && comparePoints(parent, index + 1, s.sc, s.so) > 0;
    },
    cloneRange: function () {
      var s = own(this), copy = new Range();
      var c = own(copy);
      c.sc = s.sc; c.so = s.so; c.ec = s.ec; c.eo = s.eo;
      return copy;
    },
    cloneContents: function () { return transfer(own(this), false); },
    extractContents: function () { return transfer(own(this), true); },
    deleteContents: function () { deleteContents(own(this)); },
    insertNode: function (node) { insertNode(own(this), requireNode(node, "insertNode")); },
    surroundContents: function (newParent) {
      var s = own(this), n = requireNode(newParent, "surroundContents");
      checkNoPartlyContainedElement(s);
      if (n.nodeType === 9 || n.nodeType === 10 || n.nodeType === 11)
        throw domError("InvalidNodeTypeError", "this node cannot hold the range's contents");
      var fragment = transfer(s, true);
      while (n.firstChild !== null) n.removeChild(n.firstChild);
      insertNode(s, n);
      n.appendChild(fragment);
      members.selectNode.call(this, n);
    },
    createContextualFragment: function (markup) {
      var s = own(this), node = s.sc;
      var context = node.nodeType === 1 ? node : node.parentNode;
      var name = context === null || context.nodeType !== 1 || context.localName === "html" ? "body" : context.localName;
      var holder = doc.createElement(name), fragment = doc.createDocumentFragment();
      holder.innerHTML = String(markup);
      while (holder.firstChild !== null) fragment.appendChild(holder.firstChild);
      return fragment;
    },
    detach: function () {},
    toString: function () { return textOf(own(this)); }
  };
  var getters = {
    startContainer: function (s) { return s.sc; },
    startOffset: function (s) { return s.so; },
    endContainer: function (s) { return s.ec; },
    endOffset: function (s) { return s.eo; },
    collapsed: isCollapsed,
    commonAncestorContainer: commonAncestor
  };
  Object.keys(members).forEach(function (name) {
    Object.defineProperty(Range.prototype, name, { value: members[name], writable: true, configurable: true, enumerable: true });
  });
  Object.keys(getters).forEach(function (name) {
    var read = getters[name];
    Object.defineProperty(Range.prototype, name, { get: function () { return read(own(this)); }, configurable: true, enumerable: true });
  });
  Object.keys(how).forEach(function (name) {
    Object.defineProperty(Range, name, { value: how[name], enumerable: true });
    Object.defineProperty(Range.prototype, name, { value: how[name], enumerable: true });
  });
  Object.defineProperty(g, "Range", { value: Range, writable: true, configurable: true });

  // The selection: at most one range, shared with the window (the natives hear of every
  // change and hand over what the user selects), and "selectionchange" once per task.
  var selectionRange = null, backward = false, changePending = false;
  var setTimer = g.setTimeout, EventClass = g.Event;
  function queueChange() {
    if (changePending || typeof setTimer !== "function") return;
    changePending = true;
    setTimer.call(g, function () {
      changePending = false;
      doc.dispatchEvent(new EventClass("selectionchange"));
    }, 0);
  }
  function select(range, isBackward, byUser) {
    selectionRange = range;
    backward = range !== null && !!isBackward;
    boundaries.select(range === null ? null : own(range), backward, !!byUser);
    queueChange();
  }
  function touched(range) { if (range === selectionRange) select(range, backward, false); }
  ["setStart", "setEnd", "setStartBefore", "setStartAfter", "setEndBefore", "setEndAfter", "collapse", "selectNode",
   "selectNodeContents", "extractContents", "deleteContents", "insertNode", "surroundContents"].forEach(function (name) {
    var plain = members[name];
    var method = function () { var result = plain.apply(this, arguments); touched(this); return result; };
    Object.defineProperty(method, "length", { value: plain.length });
    Object.defineProperty(Range.prototype, name, { value: method, writable: true, configurable: true, enumerable: true });
  });
  // A new range from (a, ao) to (f, fo), ordered, selected; no selection when the point
  // lies outside the document.
  function selectPoints(a, ao, f, fo, byUser) {
    if (rootOf(a) !== doc || rootOf(f) !== doc) return;
    var range = new Range(), s = own(range), back = comparePoints(a, ao, f, fo) > 0;
    s.sc = back ? f : a; s.so = back ? fo : ao; s.ec = back ? a : f; s.eo = back ? ao : fo;
    select(range, back, byUser);
  }
  function point(which) {
    if (selectionRange === null) return null;
    var s = own(selectionRange), start = (which === "anchor") !== backward;
    return start ? [s.sc, s.so] : [s.ec, s.eo];
  }
  function requireRange() {
    if (selectionRange === null) throw domError("InvalidStateError", "the selection is empty");
    return own(selectionRange);
  }
  function checkedPoint(node, offset, what) {
    requireNode(node, what);
    offset = offset >>> 0;
    checkPoint(node, offset);
    return offset;
  }
  var Selection = typeof g.Selection === "function" ? g.Selection : function Selection() {};
  var selection = Object.create(Selection.prototype);
  var selectionMembers = {
    getRangeAt: function (index) {
      if (selectionRange === null || Number(index) !== 0) throw domError("IndexSizeError", "no range at that index");
      return selectionRange;
    },
    addRange: function (range) {
      var s = own(range);
      if (selectionRange === null && rootOf(s.sc) === doc) select(range, false, false);
    },
    removeRange: function (range) {
      if (range !== selectionRange || range === null) throw domError("NotFoundError", "the range is not selected");
      select(null, false, false);
    },
    removeAllRanges: function () { if (selectionRange !== null) select(null, false, false); },
    collapse: function (node, offset) {
      if (node === null) { selectionMembers.removeAllRanges(); return; }
      offset = checkedPoint(node, offset, "collapse");
      selectPoints(node, offset, node, offset, false);
    },
    collapseToStart: function () { var s = requireRange(); selectPoints(s.sc, s.so, s.sc, s.so, false); },
    collapseToEnd: function () { var s = requireRange(); selectPoints(s.ec, s.eo, s.ec, s.eo, false); },
    extend: function (node, offset) {
      requireRange();
      offset = checkedPoint(node, offset, "extend");
      var anchor = point("anchor");
      if (rootOf(anchor[0]) !== rootOf(node)) selectPoints(node, offset, node, offset, false);
      else selectPoints(anchor[0], anchor[1], node, offset, false);
    },
    setBaseAndExtent: function (anchorNode, anchorOffset, focusNode, focusOffset) {
      anchorOffset = checkedPoint(anchorNode, anchorOffset, "setBaseAndExtent");
      focusOffset = checkedPoint(focusNode, focusOffset, "setBaseAndExtent");
      selectPoints(anchorNode, anchorOffset, focusNode, focusOffset, false);
    },
    selectAllChildren: function (node) {
      requireNode(node, "selectAllChildren");
      if (node.nodeType === 10) throw domError("InvalidNodeTypeError", "a doctype has no children to select");
      selectPoints(node, 0, node, node.childNodes.length, false);
    },
    deleteFromDocument: function () { if (selectionRange !== null) selectionRange.deleteContents(); },
    containsNode: function (node, allowPartial) {
      requireNode(node, "containsNode");
      if (selectionRange === null || rootOf(node) !== doc) return false;
      var s = own(selectionRange);
      if (allowPartial) return selectionRange.intersectsNode(node);
      var parent = node.parentNode;
      if (parent === null) return false;
      var index = indexOf(node);
      return comparePoints(parent, index, s.sc, s.so) >= 0 && comparePoints(parent, index + 1, s.ec, s.eo) <= 0;
    },
    toString: function () { return selectionRange === null ? "" : textOf(own(selectionRange)); }
  };
  selectionMembers.setPosition = selectionMembers.collapse;
  selectionMembers.empty = selectionMembers.removeAllRanges;
  var selectionGetters = {
    anchorNode: function () { var p = point("anchor"); return p ? p[0] : null; },
    anchorOffset: function () { var p = point("anchor"); return p ? p[1] : 0; },
    focusNode: function () { var p = point("focus"); return p ? p[0] : null; },
    focusOffset: function () { var p = point("focus"); return p ? p[1] : 0; },
    isCollapsed: function () { return selectionRange === null || isCollapsed(own(selectionRange)); },
    rangeCount: function () { return selectionRange === null ? 0 : 1; },
    type: function () { return selectionRange === null ? "None" : isCollapsed(own(selectionRange)) ? "Caret" : "Range"; }
  };
  Object.keys(selectionMembers).forEach(function (name) {
    Object.defineProperty(Selection.prototype, name, { value: selectionMembers[name], writable: true, configurable: true, enumerable: true });
  });
  Object.keys(selectionGetters).forEach(function (name) {
    Object.defineProperty(Selection.prototype, name, { get: selectionGetters[name], configurable: true, enumerable: true });
  });
  function getSelection() { return selection; }
  Object.defineProperty(g, "getSelection", { value: getSelection, writable: true, configurable: true, enumerable: true });
  Object.defineProperty(doc, "getSelection", { value: getSelection, writable: true, configurable: true, enumerable: true });
  boundaries.select(null, false, true);
  boundaries.listen(function (anchor, anchorOffset, focus, focusOffset) {
    if (anchor === null) { if (selectionRange !== null) select(null, false, true); }
    else selectPoints(anchor, anchorOffset, focus, focusOffset, true);
  });
  Object.defineProperty(doc, "createRange", {
    value: function createRange() { return new Range(); }, writable: true, configurable: true, enumerable: true
  });
})(globalThis);
)JS";

} // namespace

// The view refers to a string literal, so it stays valid for the life of the program and the
// caller frees nothing. The script has to be evaluated after install_range_boundaries has put the
// holder on the same global.
std::string_view range_library()
{
  return kLibrary;
}

} // namespace qb::js
