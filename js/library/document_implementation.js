// document.implementation.createHTMLDocument for libraries that parse markup into a
// document of their own (to keep its scripts and images inert). Where the bindings give
// no usable document, the library builds one from DOMParser's tree, whose factory
// methods make nodes of the page's document: nothing in it loads or runs.
var doc = g.document;
var usable = function (made) {
  return !!(made && made.body && typeof made.createElement === "function");
};
var works = false;
try {
  works = usable(doc.implementation.createHTMLDocument(""));
} catch (e) {
  works = false;
}
if (doc && !works && typeof g.DOMParser === "function") {
  var factories = ["createElement", "createElementNS", "createTextNode", "createComment", "createDocumentFragment",
                   "createRange", "createTreeWalker", "createNodeIterator", "importNode"];
  var complete = function (made) {
    factories.forEach(function (name) {
      if (typeof made[name] !== "function" && typeof doc[name] === "function")
        hide(made, name, function () { return doc[name].apply(doc, arguments); });
    });
    if (!("title" in made))
      Object.defineProperty(made, "title", {
        get: function () {
          var t = made.querySelector("title");
          return t ? t.textContent : "";
        },
        set: function (text) {
          var t = made.querySelector("title");
          if (!t) {
            t = doc.createElement("title");
            made.head.appendChild(t);
          }
          t.textContent = String(text);
        },
        configurable: true
      });
    return made;
  };
  var implementation = {
    createHTMLDocument: function createHTMLDocument(title) {
      var made = complete(new g.DOMParser().parseFromString("<!DOCTYPE html><html><head></head><body></body></html>",
                                                            "text/html"));
      if (title !== undefined)
        made.title = title;
      hide(made, "implementation", implementation);
      return made;
    },
    createDocumentType: function createDocumentType(name, publicId, systemId) {
      return { nodeType: 10, nodeName: String(name), name: String(name), publicId: String(publicId || ""),
               systemId: String(systemId || "") };
    },
    hasFeature: function hasFeature() { return true; }
  };
  hide(doc, "implementation", implementation);
}
