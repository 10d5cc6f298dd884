// Style sheets for script: constructable CSSStyleSheet objects, document.styleSheets
// and the `sheet` of style and link elements, and document.adoptedStyleSheets. A sheet
// keeps its rules as text: a style element's sheet is backed by the element's text (its
// insertRule, deleteRule and replace rewrite that text, which the style engine then
// applies), and the adopted sheets' text goes to the engine as the document's own state,
// which the cascade puts after the document's sheets; no element of the page carries it.
var doc = g.document;
var adoptSheets = g.__qb_adopt_sheets;
delete g.__qb_adopt_sheets;
var Observer = g.MutationObserver;
var needSheets = !(g.CSSStyleSheet && g.CSSStyleSheet.prototype &&
                   typeof g.CSSStyleSheet.prototype.replaceSync === "function");

// The top-level rules of a style sheet text: a rule ends with the brace that closes its
// block, or with a semicolon for a statement at-rule (@import, @charset, @namespace).
function splitRules(text) {
  var rules = [], start = 0, depth = 0, quote = "";
  for (var i = 0; i < text.length; i++) {
    var c = text[i];
    if (quote) {
      if (c === "\\")
        i++;
      else if (c === quote)
        quote = "";
    } else if (c === "\"" || c === "'") {
      quote = c;
    } else if (c === "/" && text[i + 1] === "*") {
      var end = text.indexOf("*/", i + 2);
      i = end < 0 ? text.length : end + 1;
    } else if (c === "{") {
      depth++;
    } else if (c === "}") {
      if (depth === 0)
        return null; // a closing brace without its block: not a sheet text
      if (--depth === 0) {
        rules.push(text.slice(start, i + 1).replace(/\/\*[\s\S]*?\*\//g, "").trim());
        start = i + 1;
      }
    } else if (c === ";" && depth === 0) {
      rules.push(text.slice(start, i + 1).trim());
      start = i + 1;
    }
  }
  if (depth !== 0 || quote)
    return null;
  var rest = text.slice(start).replace(/\/\*[\s\S]*?\*\//g, "").trim();
  if (rest)
    return null;
  return rules.filter(function (r) { return r.length > 0; });
}

var kRuleTypes = { "@import": 3, "@media": 4, "@font-face": 5, "@page": 6, "@keyframes": 7, "@namespace": 10,
                   "@supports": 12 };
function ruleObject(text, sheet) {
  var at = /^@[a-z-]+/i.exec(text), type = at ? kRuleTypes[at[0].toLowerCase()] || 0 : 1;
  var rule = { type: type, cssText: text, parentStyleSheet: sheet, parentRule: null };
  if (type === 1) {
    var open = text.indexOf("{");
    rule.selectorText = text.slice(0, open).trim();
    rule.style = { cssText: text.slice(open + 1, text.lastIndexOf("}")).trim() };
  }
  return rule;
}

function syntaxError(message) {
  return new g.DOMException(message, "SyntaxError");
}

// A sheet's rules live in a `source`: the text of an owner element, or the sheet's own.
var SheetSource = new WeakMap();
var adopted = [];

class CSSStyleSheet {
  #source;
  constructor(options) {
    options = options || {};
    this.#source = { rules: [], cache: null, owner: null, media: String(options.media || ""), disabled: !!options.disabled,
                     constructed: true };
    SheetSource.set(this, this.#source);
  }
  static _forElement(element) {
    var sheet = new CSSStyleSheet();
    sheet.#source.owner = element;
    sheet.#source.constructed = false;
    return sheet;
  }
  #text() {
    var s = this.#source;
    return s.owner ? (s.owner.tagName === "STYLE" ? s.owner.textContent : "") : s.rules.join("\n");
  }
  // Rewrites the whole sheet.
  #write(rules) {
    var s = this.#source;
    if (s.owner) {
      s.owner.textContent = rules.join("\n");
      s.cache = null;
    } else {
      s.rules = rules;
    }
    this.#changed();
  }
  #changed() {
    if (adopted.indexOf(this) >= 0)
      mirrorAdopted();
  }
  // The rules, in an array that only insertRule and deleteRule change, so that each of
  // them costs its rule and not the sheet. A constructed sheet is that array; a style
  // element's sheet keeps one text node per rule in its element and reads its text
  // again when an observer saw anything else change the element.
  #rules() {
    var s = this.#source;
    if (!s.owner)
      return s.rules;
    if (s.cache && !s.cache.watch.takeRecords().length)
      return s.cache.rules;
    s.cache = null;
    return splitRules(this.#text()) || [];
  }
  #cached() {
    var s = this.#source, rules = this.#rules();
    if (s.cache || !s.owner || s.owner.tagName !== "STYLE" || !Observer)
      return s.cache;
    s.owner.textContent = "";
    var nodes = rules.map(function (rule, i) { return s.owner.appendChild(doc.createTextNode((i ? "\n" : "") + rule)); });
    var watch = new Observer(function () {});
    watch.observe(s.owner, { childList: true, characterData: true, subtree: true });
    watch.takeRecords();
    s.cache = { rules: rules, nodes: nodes, watch: watch };
    return s.cache;
  }
  // Puts rule `index` of the cache in the element (a new rule's node, or "" to take one
  // out); the first node carries no separator.
  #place(cache, index, text) {
    var owner = this.#source.owner;
    if (text === "") {
      owner.removeChild(cache.nodes.splice(index, 1)[0]);
    } else {
      var node = doc.createTextNode(text);
      owner.insertBefore(node, cache.nodes[index] || null);
      cache.nodes.splice(index, 0, node);
    }
    if (cache.nodes.length)
      cache.nodes[0].data = cache.nodes[0].data.replace(/^\n/, "");
    for (var i = Math.max(index, 1); i < Math.min(cache.nodes.length, index + 2); i++)
      if (cache.nodes[i].data[0] !== "\n")
        cache.nodes[i].data = "\n" + cache.nodes[i].data;
    cache.watch.takeRecords();
  }
  get cssRules() {
    var self = this;
    return this.#rules().map(function (text) { return ruleObject(text, self); });
  }
  get rules() { return this.cssRules; }
  get ownerNode() { return this.#source.owner; }
  get href() {
    var owner = this.#source.owner;
    return owner && owner.tagName === "LINK" ? owner.href : null;
  }
  get type() { return "text/css"; }
  get title() { return this.#source.owner ? this.#source.owner.getAttribute("title") : null; }
  get media() {
    var owner = this.#source.owner;
    return { mediaText: owner ? owner.getAttribute("media") || "" : this.#source.media };
  }
  get disabled() { return this.#source.disabled; }
  set disabled(value) { this.#source.disabled = !!value; }
  get parentStyleSheet() { return null; }
  get ownerRule() { return null; }
  insertRule(rule, index) {
    var rules = this.#rules(), text = String(rule), parsed;
    // A rule of hundreds of megabytes can exhaust the engine while it is split.
    try { parsed = splitRules(text); } catch (e) { throw syntaxError("insertRule: the rule cannot be read: " + e.message); }
    index = index === undefined ? 0 : Number(index) >>> 0;
    if (index > rules.length)
      throw new g.DOMException("insertRule: the index is past the end", "IndexSizeError");
    if (!parsed || parsed.length !== 1)
      throw syntaxError("insertRule: not one rule");
    if (this.#source.constructed && /^@import/i.test(parsed[0]))
      throw syntaxError("insertRule: constructed sheets take no @import");
    this.#edit(index, parsed[0]);
    return index;
  }
  deleteRule(index) {
    var rules = this.#rules();
    index = Number(index) >>> 0;
    if (index >= rules.length)
      throw new g.DOMException("deleteRule: no rule at that index", "IndexSizeError");
    this.#edit(index, "");
  }
  // Inserts a rule at the index, or with "" deletes the rule there.
  #edit(index, rule) {
    var cache = this.#cached(), rules = cache ? cache.rules : this.#rules();
    if (rule)
      rules.splice(index, 0, rule);
    else
      rules.splice(index, 1);
    if (cache)
      this.#place(cache, index, rule && (index ? "\n" : "") + rule);
    else if (this.#source.owner)
      return this.#write(rules);
    this.#changed();
  }
  addRule(selector, block, index) {
    var rules = this.#rules();
    this.insertRule(String(selector) + " { " + String(block) + " }", index === undefined ? rules.length : index);
    return -1;
  }
  removeRule(index) { this.deleteRule(index === undefined ? 0 : index); }
  replaceSync(text) {
    if (!this.#source.constructed)
      throw new g.DOMException("replaceSync: only constructed sheets can be replaced", "NotAllowedError");
    var rules = splitRules(String(text)) || [];
    // Imports are left out of constructed sheets.
    this.#write(rules.filter(function (r) { return !/^@import/i.test(r); }));
  }
  replace(text) {
    try {
      this.replaceSync(text);
      return Promise.resolve(this);
    } catch (e) {
      return Promise.reject(e);
    }
  }
}

// Hands the text of the adopted sheets that are not disabled to the style engine.
function mirrorAdopted() {
  if (typeof adoptSheets !== "function")
    return;
  adoptSheets(adopted.filter(function (s) { return !s.disabled; })
    .map(function (s) { return s.cssRules.map(function (r) { return r.cssText; }).join("\n"); }).join("\n"));
}

if (needSheets && doc) {
  hide(g, "CSSStyleSheet", CSSStyleSheet);
  var sheets = new WeakMap(), forElement = CSSStyleSheet._forElement;
  var isSheetElement = function (element) {
    var tag = element.tagName;
    return tag === "STYLE" || (tag === "LINK" && /(^|\s)stylesheet(\s|$)/i.test(element.getAttribute("rel") || ""));
  };
  var sheetOf = function (element) {
    if (!isSheetElement(element))
      return null;
    var sheet = sheets.get(element);
    if (!sheet) {
      sheet = forElement(element);
      sheets.set(element, sheet);
    }
    return sheet;
  };
  delete CSSStyleSheet._forElement;
  var elementProto = Object.getPrototypeOf(doc.createElement("style"));
  Object.defineProperty(elementProto, "sheet", {
    get: function () { return this.isConnected === false ? null : sheetOf(this); },
    configurable: true
  });
  Object.defineProperty(doc, "styleSheets", {
    get: function () {
      var list = Array.prototype.filter.call(doc.querySelectorAll("style, link"), isSheetElement).map(sheetOf);
      hide(list, "item", function (i) { return list[i] || null; });
      return list;
    },
    configurable: true
  });
  Object.defineProperty(doc, "adoptedStyleSheets", {
    get: function () { return adopted.slice(); },
    set: function (list) {
      var next = Array.from(list || []);
      next.forEach(function (sheet) {
        var source = SheetSource.get(sheet);
        if (!source || !source.constructed)
          throw new g.DOMException("adoptedStyleSheets: only constructed sheets can be adopted", "NotAllowedError");
      });
      adopted = next;
      mirrorAdopted();
    },
    configurable: true
  });
}
