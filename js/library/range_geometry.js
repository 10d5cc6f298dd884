// Rectangles of ranges, over the elements' own: an element the range holds whole gives
// its rectangles, and text the range holds gives the rectangles of the element the text
// is in (the whole element's, also when the range holds part of its text).
if (typeof g.Range === "function" && g.Range.prototype && typeof g.document.createRange === "function") {
  var rangeRects = function (range) {
    if (range.collapsed)
      return [];
    var seen = new Set(), rects = [];
    var add = function (element) {
      for (var up = element; up; up = up.parentElement)
        if (seen.has(up))
          return;
      seen.add(element);
      Array.prototype.forEach.call(element.getClientRects(), function (r) { rects.push(r); });
    };
    var root = range.commonAncestorContainer;
    var walker = g.document.createTreeWalker(root, 0x1 | 0x4);
    for (var node = root; node; node = walker.nextNode()) {
      if (!range.intersectsNode(node))
        continue;
      if (node.nodeType === 3) {
        if (node.data.trim() && node.parentElement)
          add(node.parentElement);
      } else if (node.nodeType === 1 && node !== root) {
        var whole = g.document.createRange();
        whole.selectNode(node);
        if (range.compareBoundaryPoints(g.Range.START_TO_START, whole) <= 0 &&
            range.compareBoundaryPoints(g.Range.END_TO_END, whole) >= 0)
          add(node);
      }
    }
    return rects;
  };
  define(g.Range.prototype, "getClientRects", function getClientRects() {
    return rangeRects(this);
  });
  define(g.Range.prototype, "getBoundingClientRect", function getBoundingClientRect() {
    var rects = rangeRects(this).filter(function (r) { return r.width || r.height; });
    if (!rects.length)
      return new g.DOMRect(0, 0, 0, 0);
    var left = Math.min.apply(null, rects.map(function (r) { return r.left; }));
    var top = Math.min.apply(null, rects.map(function (r) { return r.top; }));
    var right = Math.max.apply(null, rects.map(function (r) { return r.right; }));
    var bottom = Math.max.apply(null, rects.map(function (r) { return r.bottom; }));
    return new g.DOMRect(left, top, right - left, bottom - top);
  });
}
