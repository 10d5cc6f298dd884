// The entry types the performance timeline records, for pages that ask before observing.
if (typeof g.PerformanceObserver === "function" && !Array.isArray(g.PerformanceObserver.supportedEntryTypes))
  Object.defineProperty(g.PerformanceObserver, "supportedEntryTypes", {
    value: Object.freeze(["mark", "measure", "navigation", "resource", "paint"]), configurable: true
  });
