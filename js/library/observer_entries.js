// Default members on the prototypes of the observer entry interfaces, for pages that
// feature-test them ("isIntersecting" in IntersectionObserverEntry.prototype) before any
// entry exists. Entries the observers deliver carry their own values.
var defaults = {
  IntersectionObserverEntry: { time: 0, rootBounds: null, boundingClientRect: null, intersectionRect: null,
                               isIntersecting: false, isVisible: false, intersectionRatio: 0, target: null },
  ResizeObserverEntry: { target: null, contentRect: null, borderBoxSize: [], contentBoxSize: [],
                         devicePixelContentBoxSize: [] }
};
Object.keys(defaults).forEach(function (name) {
  var type = g[name];
  if (typeof type !== "function" || !type.prototype)
    return;
  Object.keys(defaults[name]).forEach(function (member) {
    if (!(member in type.prototype)) {
      var value = defaults[name][member];
      getter(type.prototype, member, function () { return Array.isArray(value) ? [] : value; });
    }
  });
});
