// Small members of the fetch and URL family that older engines lack: queueMicrotask,
// URL.canParse and URL.parse, and an XMLSerializer over the bindings' markup.
define(g, "queueMicrotask", function queueMicrotask(callback) {
  if (typeof callback !== "function")
    throw new TypeError("queueMicrotask: the argument is not a function");
  Promise.resolve().then(function () { callback(); });
});

if (typeof g.URL === "function") {
  define(g.URL, "canParse", function canParse(url, base) {
    try {
      new g.URL(url, base);
      return true;
    } catch (e) {
      return false;
    }
  });
  define(g.URL, "parse", function parse(url, base) {
    try {
      return new g.URL(url, base);
    } catch (e) {
      return null;
    }
  });
}

if (missing(g, "XMLSerializer")) {
  var escapeText = function (text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  };
  var serialize = function (node) {
    if (!node || typeof node.nodeType !== "number")
      throw new TypeError("XMLSerializer.serializeToString: the argument is not a node");
    switch (node.nodeType) {
    case 1: return node.outerHTML;
    case 3: return escapeText(node.data);
    case 8: return "<!--" + node.data + "-->";
    case 10: return "<!DOCTYPE " + node.name + ">";
    case 9:
    case 11:
      return Array.prototype.map.call(node.childNodes, serialize).join("");
    default: return "";
    }
  };
  hide(g, "XMLSerializer", class XMLSerializer {
    serializeToString(node) { return serialize(node); }
  });
}
