// The realm of one frame: a global of its own, so that the frame's top-level names and
// the members its scripts add to built-in prototypes stay in the frame, set up by a
// script that gives it the frame's document, location and history and makes the page's
// window its prototype (the frame reaches the page's natives through it).
#include "engine/engine.h"
#include "frame_documents.h"

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

namespace qb::js {

namespace {

// Called with (the page's window, the frame's html element, the frame's URL) in the
// frame's realm; `globalThis` is the frame's global.
constexpr std::string_view kRealmSetup = R"JS((function (page, html, url) {
  "use strict";
  var frame = globalThis;
  var pageDocument = page.document;
  var current = String(url || "about:blank");
  var define = function (target, name, descriptor) {
    descriptor.configurable = true;
    Object.defineProperty(target, name, descriptor);
  };
  var value = function (v) { return { value: v, writable: true }; };
  var getter = function (get) { return { get: get }; };

  // The frame's document: the page's document object, its queries kept to the frame.
  var withRoot = function (list, root, test) {
    var out = Array.prototype.slice.call(list);
    if (test(root))
      out.unshift(root);
    return out;
  };
  var doc = Object.create(pageDocument);
  var firstOf = function (tag) { return html.getElementsByTagName(tag)[0] || null; };
  define(doc, "documentElement", getter(function () { return html; }));
  define(doc, "scrollingElement", getter(function () { return html; }));
  define(doc, "body", getter(function () { return firstOf("body"); }));
  define(doc, "head", getter(function () { return firstOf("head"); }));
  define(doc, "defaultView", getter(function () { return frame; }));
  define(doc, "URL", getter(function () { return current; }));
  define(doc, "documentURI", getter(function () { return current; }));
  define(doc, "location", getter(function () { return location; }));
  define(doc, "title", getter(function () {
    var title = firstOf("title");
    return title ? title.textContent.replace(/[\t\n\f\r ]+/g, " ").trim() : "";
  }));
  define(doc, "getElementById", value(function getElementById(id) {
    id = String(id);
    if (html.id === id)
      return html;
    var all = html.querySelectorAll("[id]");
    for (var i = 0; i < all.length; i++)
      if (all[i].id === id)
        return all[i];
    return null;
  }));
  define(doc, "querySelector", value(function querySelector(selectors) {
    return html.matches(selectors) ? html : html.querySelector(selectors);
  }));
  define(doc, "querySelectorAll", value(function querySelectorAll(selectors) {
    return withRoot(html.querySelectorAll(selectors), html, function (e) { return e.matches(selectors); });
  }));
  define(doc, "getElementsByTagName", value(function getElementsByTagName(tag) {
    tag = String(tag).toLowerCase();
    return withRoot(html.getElementsByTagName(tag), html, function () { return tag === "*" || tag === "html"; });
  }));
  define(doc, "getElementsByClassName", value(function getElementsByClassName(names) {
    return html.getElementsByClassName(names);
  }));
  define(doc, "getElementsByName", value(function getElementsByName(name) {
    return html.querySelectorAll("[name=\"" + String(name).replace(/["\\]/g, "\\$&") + "\"]");
  }));

  // The frame's own listeners for its history and location events; every other event
  // goes to the page's window.
  var own = { hashchange: [], popstate: [] };
  var handlers = { hashchange: null, popstate: null };
  var fire = function (type, fields) {
    var event;
    try {
      event = new page.Event(type);
    } catch (e) {
      event = { type: type };
    }
    Object.keys(fields).forEach(function (k) { define(event, k, value(fields[k])); });
    own[type].slice().forEach(function (listener) {
      try {
        listener.call(frame, event);
      } catch (e) {}
    });
    if (typeof handlers[type] === "function")
      try {
        handlers[type].call(frame, event);
      } catch (e) {}
  };

  var parsed = function () {
    try {
      return new page.URL(current);
    } catch (e) {
      return null;
    }
  };
  var part = function (name) {
    return function () {
      var u = parsed();
      return u ? u[name] : "";
    };
  };
  var navigateTo = function (target) {
    var before = current, next;
    try {
      next = new page.URL(String(target), current).href;
    } catch (e) {
      throw new TypeError("Invalid URL: " + target);
    }
    current = next;
    var a = before.split("#"), b = next.split("#");
    if (a[0] === b[0] && before !== next)
      fire("hashchange", { oldURL: before, newURL: next });
  };
  // The frame's location: a URL of its own; changing it moves within the frame's
  // document only (no load).
  var location = {};
  ["protocol", "host", "hostname", "port", "pathname", "search", "origin"].forEach(function (name) {
    define(location, name, getter(part(name)));
  });
  define(location, "href", { get: function () { return current; }, set: navigateTo });
  define(location, "hash", {
    get: part("hash"),
    set: function (hash) {
      hash = String(hash);
      navigateTo(current.split("#")[0] + (hash.charAt(0) === "#" ? hash : "#" + hash));
    }
  });
  define(location, "assign", value(function assign(target) { navigateTo(target); }));
  define(location, "replace", value(function replace(target) { navigateTo(target); }));
  define(location, "reload", value(function reload() {}));
  define(location, "toString", value(function toString() { return current; }));

  var state = null;
  var history = {};
  var store = function (data, unused, target) {
    state = data === undefined ? null : data;
    if (target !== undefined && target !== null)
      try {
        current = new page.URL(String(target), current).href;
      } catch (e) {
        throw new TypeError("Invalid URL: " + target);
      }
  };
  define(history, "state", getter(function () { return state; }));
  define(history, "length", getter(function () { return 1; }));
  define(history, "scrollRestoration", value("auto"));
  define(history, "pushState", value(function pushState(data, unused, target) { store(data, unused, target); }));
  define(history, "replaceState", value(function replaceState(data, unused, target) {
    store(data, unused, target);
  }));
  ["back", "forward", "go"].forEach(function (name) {
    define(history, name, value(function () { fire("popstate", { state: state }); }));
  });

  var self = getter(function () { return frame; });
  define(frame, "window", self);
  define(frame, "self", self);
  define(frame, "frames", self);
  define(frame, "top", getter(function () { return page.top; }));
  define(frame, "parent", getter(function () { return page; }));
  define(frame, "frameElement", getter(function () { return html.parentNode; }));
  define(frame, "document", getter(function () { return doc; }));
  define(frame, "location", { get: function () { return location; }, set: navigateTo });
  define(frame, "history", getter(function () { return history; }));
  ["hashchange", "popstate"].forEach(function (type) {
    define(frame, "on" + type, {
      get: function () { return handlers[type]; },
      set: function (f) { handlers[type] = typeof f === "function" ? f : null; }
    });
  });
  define(frame, "addEventListener", value(function addEventListener(type, listener, options) {
    if (own[type]) {
      if (typeof listener === "function" && own[type].indexOf(listener) < 0)
        own[type].push(listener);
      return;
    }
    page.addEventListener(type, listener, options);
  }));
  define(frame, "removeEventListener", value(function removeEventListener(type, listener, options) {
    if (own[type]) {
      own[type] = own[type].filter(function (l) { return l !== listener; });
      return;
    }
    page.removeEventListener(type, listener, options);
  }));
  define(frame, "dispatchEvent", value(function dispatchEvent(event) {
    return page.dispatchEvent(event);
  }));
  // The iframe element gives the page the frame's document and window.
  var iframe = html.parentNode;
  if (iframe) {
    define(iframe, "contentDocument", getter(function () { return doc; }));
    define(iframe, "contentWindow", getter(function () { return frame; }));
  }
  Object.setPrototypeOf(frame, page);
}))JS";

bool run_setup(JSContext *cx, JS::HandleObject page_global, JS::HandleObject html, const std::string &url)
{
  JS::CompileOptions options(cx);
  options.setFileAndLine("<frame-realm>", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, kRealmSetup.data(), kRealmSetup.size(), JS::SourceOwnership::Borrowed))
    return false;
  JS::RootedValue setup(cx);
  if (!JS::Evaluate(cx, options, source, &setup) || !setup.isObject())
    return false;
  JS::RootedValueArray<3> args(cx);
  args[0].setObject(*page_global);
  args[1].setObject(*html);
  JSString *text = JS_NewStringCopyN(cx, url.data(), url.size());
  if (!text)
    return false;
  args[2].setString(text);
  JS::RootedValue ignored(cx);
  return JS_CallFunctionValue(cx, nullptr, setup, args, &ignored);
}

} // namespace

JSObject *new_frame_realm(JSContext *cx, qb_js *page, JS::HandleObject html, const std::string &url)
{
  JS::RootedObject page_global(cx, page->global.get());
  JS::RootedObject frame(cx, new_frame_global(cx, page, page_global));
  if (!frame)
    return nullptr;
  JSAutoRealm realm(cx, frame);
  if (!run_setup(cx, page_global, html, url)) {
    JS_ClearPendingException(cx);
    forget_page_global(frame);
    return nullptr;
  }
  return frame;
}

} // namespace qb::js
