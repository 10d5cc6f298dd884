// Platform members that pages probe on navigator and the document, for which this
// browser has nothing to offer: each answers as a browser without the feature does.
var nav = g.navigator;
if (nav) {
  // One tab, no workers: a lock is always free, so the callback runs at once.
  define(nav, "locks", {
    request: function request(name, options, callback) {
      var run = typeof options === "function" ? options : callback;
      if (typeof run !== "function")
        return Promise.reject(new TypeError("locks.request: no callback"));
      return Promise.resolve().then(function () { return run({ name: String(name), mode: "exclusive" }); });
    },
    query: function query() { return resolved({ held: [], pending: [] }); }
  });
  define(nav, "share", function share() {
    return Promise.reject(new g.DOMException("Sharing is not available", "NotAllowedError"));
  });
  // These replace the bindings' placeholders, which answer nothing.
  hide(nav, "canShare", function canShare() { return false; });
  hide(nav, "vibrate", function vibrate() { return false; });
  hide(nav, "getAutoplayPolicy", function getAutoplayPolicy() { return "allowed"; });
  define(nav, "mediaDevices", {});
  hide(nav.mediaDevices, "getSupportedConstraints", function getSupportedConstraints() {
    var flags = {};
    ["width", "height", "aspectRatio", "frameRate", "facingMode", "deviceId", "groupId", "sampleRate",
     "sampleSize", "echoCancellation", "autoGainControl", "noiseSuppression", "channelCount"]
      .forEach(function (name) { flags[name] = true; });
    return flags;
  });
  define(nav, "permissions", {});
  hide(nav.permissions, "query", function query(descriptor) {
    if (!descriptor || typeof descriptor.name !== "string")
      return Promise.reject(new TypeError("permissions.query: a descriptor with a name is required"));
    var state = descriptor.name === "notifications" ? "denied" : "prompt";
    return resolved({ name: descriptor.name, state: state, onchange: null,
                      addEventListener: function () {}, removeEventListener: function () {} });
  });
  hide(nav.permissions, "request", function request() { return resolved("prompt"); });
  if (nav.userAgentData)
    hide(nav.userAgentData, "toJSON", function toJSON() {
      return { brands: this.brands, mobile: this.mobile, platform: this.platform };
    });
  // No stored credentials are ever offered to pages.
  define(nav, "credentials", {
    get: function () { return resolved(null); },
    store: function () { return resolved(undefined); },
    create: function () { return resolved(null); },
    preventSilentAccess: function () { return resolved(undefined); }
  });
}

var doc = g.document;
if (doc) {
  define(doc, "hasStorageAccess", function hasStorageAccess() { return resolved(true); });
  define(doc, "requestStorageAccess", function requestStorageAccess() { return resolved(undefined); });
  define(doc, "requestStorageAccessFor", function requestStorageAccessFor() {
    return Promise.reject(new g.DOMException("Storage access is not granted for other sites", "NotAllowedError"));
  });
}

// cookieStore over document.cookie: the same jar, with its rules (HttpOnly cookies stay
// out of sight, as they do for document.cookie).
if (doc && missing(g, "cookieStore")) {
  var readAll = function () {
    return String(doc.cookie).split("; ").filter(Boolean).map(function (pair) {
      var eq = pair.indexOf("=");
      return eq < 0 ? { name: "", value: pair } : { name: pair.slice(0, eq), value: pair.slice(eq + 1) };
    });
  };
  var options = function (name, value) {
    return typeof name === "object" && name !== null ? name : { name: name, value: value };
  };
  var write = function (o, expires) {
    var text = String(o.name) + "=" + String(o.value === undefined ? "" : o.value);
    if (o.domain)
      text += "; domain=" + o.domain;
    text += "; path=" + (o.path || "/");
    if (expires !== undefined)
      text += "; expires=" + new Date(expires).toUTCString();
    if (o.sameSite)
      text += "; samesite=" + o.sameSite;
    doc.cookie = text;
  };
  hide(g, "cookieStore", {
    get: function get(name) {
      var key = typeof name === "object" && name !== null ? name.name : name;
      return resolved(readAll().find(function (c) { return c.name === String(key); }) || null);
    },
    getAll: function getAll(name) {
      var key = typeof name === "object" && name !== null ? name.name : name;
      return resolved(readAll().filter(function (c) { return key === undefined || c.name === String(key); }));
    },
    set: function set(name, value) {
      var o = options(name, value);
      write(o, o.expires === undefined || o.expires === null ? undefined : o.expires);
      return resolved(undefined);
    },
    delete: function remove(name) {
      write(options(name, ""), 0);
      return resolved(undefined);
    },
    addEventListener: function () {},
    removeEventListener: function () {}
  });
}
