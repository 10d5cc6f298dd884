// The navigation API over the one current entry of the page, Trusted Types as a policy
// factory that passes strings through its rules, task priorities, the visual viewport
// and the reporting observer, where the bindings leave them missing.
class NavigationHistoryEntry {
  #url;
  #key;
  constructor(url, key) {
    this.#url = url;
    this.#key = key;
  }
  get url() { return this.#url; }
  get key() { return this.#key; }
  get id() { return this.#key; }
  get index() { return 0; }
  get sameDocument() { return true; }
  getState() { return undefined; }
}
define(g, "NavigationHistoryEntry", NavigationHistoryEntry);

class Navigation {
  #entry;
  constructor() {
    this.#entry = new NavigationHistoryEntry(g.location ? String(g.location.href) : "about:blank", "0");
  }
  get currentEntry() { return this.#entry; }
  get transition() { return null; }
  get canGoBack() { return g.history ? g.history.length > 1 : false; }
  get canGoForward() { return false; }
  entries() { return [this.#entry]; }
  navigate(url) {
    g.location.assign(url);
    var done = resolved(this.#entry);
    return { committed: done, finished: done };
  }
  reload() {
    g.location.reload();
    var done = resolved(this.#entry);
    return { committed: done, finished: done };
  }
  back() { g.history.back(); return { committed: resolved(this.#entry), finished: resolved(this.#entry) }; }
  forward() { g.history.forward(); return { committed: resolved(this.#entry), finished: resolved(this.#entry) }; }
  addEventListener() {}
  removeEventListener() {}
}
define(g, "Navigation", Navigation);
if (missing(g, "navigation"))
  hide(g, "navigation", new Navigation());

// Trusted Types: policies run their rules; the typed values stringify to their text.
if (missing(g, "trustedTypes")) {
  var typed = function (name) {
    var Type = class {
      #text;
      constructor(text, token) {
        if (token !== typedToken)
          throw new TypeError("Illegal constructor");
        this.#text = text;
      }
      toString() { return this.#text; }
      toJSON() { return this.#text; }
    };
    Object.defineProperty(Type, "name", { value: name });
    return Type;
  };
  var typedToken = Symbol("trusted type");
  var TrustedHTML = typed("TrustedHTML"), TrustedScript = typed("TrustedScript");
  var TrustedScriptURL = typed("TrustedScriptURL");
  var policies = new Map();
  var makePolicy = function (name, rules) {
    var apply = function (rule, Type, text, args) {
      if (typeof rules[rule] !== "function")
        throw new TypeError("Policy " + name + " has no " + rule);
      var value = rules[rule].apply(undefined, [String(text)].concat(args));
      return new Type(value === null || value === undefined ? "" : String(value), typedToken);
    };
    return {
      name: name,
      createHTML: function (text) { return apply("createHTML", TrustedHTML, text, [].slice.call(arguments, 1)); },
      createScript: function (text) { return apply("createScript", TrustedScript, text, [].slice.call(arguments, 1)); },
      createScriptURL: function (text) {
        return apply("createScriptURL", TrustedScriptURL, text, [].slice.call(arguments, 1));
      }
    };
  };
  hide(g, "TrustedHTML", TrustedHTML);
  hide(g, "TrustedScript", TrustedScript);
  hide(g, "TrustedScriptURL", TrustedScriptURL);
  hide(g, "trustedTypes", {
    createPolicy: function createPolicy(name, rules) {
      var policy = makePolicy(String(name), rules || {});
      if (!policies.has(policy.name))
        policies.set(policy.name, policy);
      return policy;
    },
    isHTML: function (value) { return value instanceof TrustedHTML; },
    isScript: function (value) { return value instanceof TrustedScript; },
    isScriptURL: function (value) { return value instanceof TrustedScriptURL; },
    getAttributeType: function () { return null; },
    getPropertyType: function () { return null; },
    get defaultPolicy() { return policies.get("default") || null; },
    emptyHTML: new TrustedHTML("", typedToken),
    emptyScript: new TrustedScript("", typedToken)
  });
}

// Task signals: an abort signal with a priority.
if (typeof g.AbortController === "function") {
  var priorities = ["user-blocking", "user-visible", "background"];
  var checkPriority = function (priority) {
    if (priorities.indexOf(priority) < 0)
      throw new TypeError("Unknown task priority " + priority);
    return priority;
  };
  var signalPriority = new WeakMap();
  // Made over an abort controller (the native one is not subclassed).
  define(g, "TaskController", class TaskController {
    #controller;
    constructor(init) {
      this.#controller = new g.AbortController();
      signalPriority.set(this.#controller.signal,
                         checkPriority(init && init.priority ? String(init.priority) : "user-visible"));
    }
    get signal() { return this.#controller.signal; }
    abort(reason) { this.#controller.abort(reason); }
    setPriority(priority) {
      signalPriority.set(this.#controller.signal, checkPriority(String(priority)));
    }
  });
  if (g.AbortSignal && g.AbortSignal.prototype && !("priority" in g.AbortSignal.prototype))
    getter(g.AbortSignal.prototype, "priority", function () { return signalPriority.get(this) || "user-visible"; });
  define(g, "TaskSignal", g.AbortSignal);
}
define(g, "scheduler", {
  postTask: function postTask(callback, options) {
    var signal = options && options.signal, delay = options && options.delay > 0 ? Number(options.delay) : 0;
    return new Promise(function (resolve, reject) {
      if (signal && signal.aborted)
        return reject(signal.reason);
      var id = g.setTimeout(function () {
        try {
          resolve(callback());
        } catch (e) {
          reject(e);
        }
      }, delay);
      if (signal && typeof signal.addEventListener === "function")
        signal.addEventListener("abort", function () {
          g.clearTimeout(id);
          reject(signal.reason);
        });
    });
  },
  yield: function () { return new Promise(function (resolve) { g.setTimeout(resolve, 0); }); }
});
if (g.navigator)
  define(g.navigator, "scheduling", { isInputPending: function isInputPending() { return false; } });

// The visual viewport is the layout viewport: no pinch zoom.
if (missing(g, "visualViewport"))
  hide(g, "visualViewport", {
    get width() { return g.innerWidth; },
    get height() { return g.innerHeight; },
    get offsetLeft() { return 0; },
    get offsetTop() { return 0; },
    get pageLeft() { return g.scrollX || 0; },
    get pageTop() { return g.scrollY || 0; },
    get scale() { return 1; },
    onresize: null,
    onscroll: null,
    addEventListener: function () {},
    removeEventListener: function () {}
  });

// Nothing is reported to pages: the observer records no reports.
define(g, "ReportingObserver", class ReportingObserver {
  constructor(callback) {
    if (typeof callback !== "function")
      throw new TypeError("ReportingObserver: the callback is not a function");
  }
  observe() {}
  disconnect() {}
  takeRecords() { return []; }
});
