// The `on<event>` handler properties of elements: feature tests read them ("onpointerdown"
// in an element) and pages assign them. The value lives under a symbol of the element
// wrapper; the event dispatch reads the property when the event reaches the element.
var elementProto = Object.getPrototypeOf(g.document ? g.document.createElement("div") : {});
var handlerEvents = [
  // mouse
  "click", "dblclick", "auxclick", "contextmenu", "mousedown", "mouseup", "mousemove", "mouseover", "mouseout",
  "mouseenter", "mouseleave", "wheel",
  // keys
  "keydown", "keyup", "keypress",
  // focus
  "focus", "blur", "focusin", "focusout",
  // forms
  "input", "beforeinput", "change", "submit", "reset", "select", "invalid", "search", "formdata", "toggle",
  "beforetoggle", "cancel", "close",
  // loading
  "load", "error", "abort", "loadstart", "progress", "loadend",
  // animations and transitions
  "animationstart", "animationend", "animationiteration", "animationcancel", "transitionstart",
  "transitionend", "transitionrun", "transitioncancel",
  // pointers and touches
  "pointerdown", "pointerup", "pointermove", "pointerover", "pointerout", "pointerenter", "pointerleave",
  "pointercancel", "gotpointercapture", "lostpointercapture", "touchstart", "touchend", "touchmove", "touchcancel",
  // drag and drop
  "drag", "dragstart", "dragend", "dragenter", "dragleave", "dragover", "drop",
  // scrolling and size
  "scroll", "scrollend", "resize",
  // clipboard
  "copy", "cut", "paste",
  // composition
  "compositionstart", "compositionupdate", "compositionend"
];
handlerEvents.forEach(function (type) {
  var name = "on" + type;
  if (Object.getOwnPropertyDescriptor(elementProto, name))
    return;
  var slot = Symbol(name);
  Object.defineProperty(elementProto, name, {
    get: function () { return this[slot] === undefined ? null : this[slot]; },
    set: function (value) {
      this[slot] = typeof value === "function" || (typeof value === "object" && value !== null) ? value : null;
    },
    configurable: true,
    enumerable: true
  });
});

// Frame members for bindings that lack them: an element that is not a frame has neither.
["contentDocument", "contentWindow"].forEach(function (name) {
  if (!(name in elementProto))
    getter(elementProto, name, function () { return null; });
});
