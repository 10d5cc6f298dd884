// The dispatch of one event along its path (DOM § dispatching events): the capture pass
// from the root down to the target's parent, the target (its capture listeners first,
// then its handlers and other listeners), and the bubble pass up to the root. At each
// node the content attribute "on<type>" and the property of that name run before the
// listener records. The window's handlers (`window.onload`, `<body onload>`) run at
// the document node, which stands for the window.
//
// A listener may remove nodes, navigate or close the page: after every call the
// dispatch looks again whether the page may go on before it touches the path.
#include "events.h"
#include "qb_dom_state.h"

#include "dom/nodes/node_wrap.h"
#include "engine/jobs.h"
#include "qb_csp.h"

#include <algorithm>
#include <cstring>

namespace qb::js {

namespace {

// Handler names the body element's attributes give the window (HTML § body element's
// event handlers forwarded to the window).
constexpr const char *kWindowBodyHandlers[] = {"load",     "unload", "beforeunload", "hashchange", "popstate",
                                               "resize",   "scroll", "message",      "storage",    "pageshow",
                                               "pagehide", "online", "offline"};

constexpr size_t kMaxHandlerName = 47;
constexpr size_t kInlinePath = 64;

// What every node of one dispatch shares.
struct Dispatch {
  qb_js *page;
  JSContext *cx;
  JS::HandleObject event;
  std::string_view type;
  std::string handler_name; // "on" + type, cut to 47 bytes
  JS::HandleId handler_key;
  qb_node *target;
  bool handled = false;
  bool aborted = false; // the page stopped (halted, freed, out of time): nothing more runs
};

bool may_go_on(const qb_js *page)
{
  return !page->halted && !page->free_pending;
}

// After a call that threw or was stopped: the console line, and whether the dispatch
// may go on.
bool report_call(Dispatch &d, const char *format_prefix, const std::string &name)
{
  ExceptionText error = take_exception(d.cx);
  if (!error.present) {
    d.aborted = true; // stopped by the interrupt handler: out of time or halted
    return false;
  }
  std::string line = format_prefix + name + ": " + (error.readable ? error.message : "");
  if (error.has_stack && !error.stack.empty())
    line += "\n" + error.stack;
  console_line(d.page, line);
  return true;
}

// A handler's result of exactly false cancels a cancelable event.
void apply_handler_result(Dispatch &d, JS::HandleValue result)
{
  if (result.isBoolean() && !result.toBoolean() && flag(d.cx, d.event, Key::cancelable) &&
      !define_key(d.cx, d.event, Key::defaultPrevented, true))
    JS_ClearPendingException(d.cx);
}

void call_handler(Dispatch &d, JS::HandleValue this_value, JS::HandleValue function, const std::string &name,
                  const char *error_prefix)
{
  JS::RootedValue event_value(d.cx, JS::ObjectValue(*d.event));
  JS::RootedValue result(d.cx);
  d.handled = true;
  if (JS::Call(d.cx, this_value, function, JS::HandleValueArray(event_value), &result))
    apply_handler_result(d, result);
  else
    report_call(d, error_prefix, name);
  if (!d.aborted && may_go_on(d.page))
    drain_jobs_if_outermost(d.page);
}

// The content attribute "on<type>" of an element: compiled at each dispatch as a
// function of `event`, under the page's policy on inline handlers.
void run_attribute_handler(Dispatch &d, qb_node *element, JS::HandleValue this_value)
{
  const char *source = qb_element_get_attr(element, d.handler_name.c_str());
  if (!source || !*source || qb_node_scripts_disabled(element))
    return;
  if (!qb_csp_inline_event_handler_allowed(d.page->csp)) {
    console_printf(d.page, "CSP blocked: inline event handler %s", d.handler_name.c_str());
    return;
  }
  std::string text = "(function(event){\n";
  text += source;
  text += "\n})";
  JS::CompileOptions options(d.cx);
  options.setFileAndLine("<inline>", 1);
  JS::SourceText<mozilla::Utf8Unit> code;
  JS::RootedValue function(d.cx);
  if (!code.init(d.cx, text.data(), text.size(), JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(d.cx, options, code, &function) || !function.isObject()) {
    ExceptionText error = take_exception(d.cx);
    if (!error.present) {
      d.aborted = true;
      return;
    }
    console_printf(d.page, "JS error compiling %s: %s", d.handler_name.c_str(),
                   error.readable ? error.message.c_str() : "");
    return;
  }
  call_handler(d, this_value, function, d.handler_name, "JS error in ");
}

// The property "on<type>" of a script object, when it holds a function.
void run_property_handler(Dispatch &d, JS::HandleObject object)
{
  JS::RootedValue function(d.cx);
  if (!JS_GetPropertyById(d.cx, object, d.handler_key, &function)) {
    JS_ClearPendingException(d.cx);
    return;
  }
  if (!function.isObject() || !JS::IsCallable(&function.toObject()))
    return;
  JS::RootedValue this_value(d.cx, JS::ObjectValue(*object));
  call_handler(d, this_value, function, std::string(d.type), "JS error in on");
}

bool is_window_body_handler(std::string_view type)
{
  return std::any_of(std::begin(kWindowBodyHandlers), std::end(kWindowBodyHandlers),
                     [type](const char *name) { return type == name; });
}

// The document node's own object is the `document`; the window's handlers run there too.
void run_document_handlers(Dispatch &d)
{
  JS::RootedObject document(d.cx, d.page->document_object.get());
  JS::RootedObject global(d.cx, d.page->global.get());
  if (document)
    run_property_handler(d, document);
  if (d.aborted || !may_go_on(d.page) || !global)
    return;
  run_property_handler(d, global);
  if (d.aborted || !may_go_on(d.page) || !is_window_body_handler(d.type))
    return;
  if (qb_node *body = qb_node_find_first_element(d.page->document, "body")) {
    JS::RootedValue window(d.cx, JS::ObjectValue(*global));
    run_attribute_handler(d, body, window);
  }
}

// The node's existing script object (none is made for a node without one), or NULL.
JSObject *existing_object(const qb_js *page, qb_node *node)
{
  if (node == page->document)
    return page->document_object.get();
  auto *binding = static_cast<NodeBinding *>(node->js_wrapper);
  return binding && binding->page == page ? binding->wrapper.get() : nullptr;
}

// The handlers of one node (content attribute, then property).
void run_handlers(Dispatch &d, qb_node *node)
{
  if (node == d.page->document) {
    run_document_handlers(d);
    return;
  }
  if (node->kind != QB_NODE_ELEMENT)
    return;
  JS::RootedValue object(d.cx);
  if (qb_element_get_attr(node, d.handler_name.c_str())) {
    if (!wrap_node(d.cx, d.page, node, &object)) {
      JS_ClearPendingException(d.cx);
      return;
    }
    run_attribute_handler(d, node, object);
    if (d.aborted || !may_go_on(d.page))
      return;
  }
  JS::RootedObject wrapper(d.cx, existing_object(d.page, node));
  if (wrapper)
    run_property_handler(d, wrapper);
}

bool set_current(Dispatch &d, qb_node *node, int phase)
{
  JS::RootedValue current(d.cx);
  JS::RootedValue phase_value(d.cx, JS::Int32Value(phase));
  if (wrap_node(d.cx, d.page, node, &current) && define_key(d.cx, d.event, Key::currentTarget, current) &&
      define_key(d.cx, d.event, Key::eventPhase, phase_value))
    return true;
  JS_ClearPendingException(d.cx);
  return false;
}

bool signal_aborted(JSContext *cx, Listener *listener)
{
  JS::RootedObject signal(cx, listener->signal.get());
  return signal && flag(cx, signal, Key::aborted);
}

// Calls one listener: a function with the node as `this`, or an object's handleEvent
// with the object as `this`.
void call_listener(Dispatch &d, JS::HandleObject callback, bool passive, JS::HandleValue node_value)
{
  JS::RootedValue function(d.cx, JS::ObjectValue(*callback));
  JS::RootedValue receiver(d.cx, node_value);
  d.handled = true;
  if (!JS::IsCallable(callback)) {
    receiver.setObject(*callback);
    if (!JS_GetPropertyById(d.cx, callback, key(Key::handleEvent), &function)) {
      report_call(d, "JS error in ", std::string(d.type) + " handler");
      return;
    }
    if (!function.isObject() || !JS::IsCallable(&function.toObject()))
      return;
  }
  JS::RootedValue event_value(d.cx, JS::ObjectValue(*d.event));
  JS::RootedValue ignored(d.cx);
  JS::RootedObject outer_passive(d.cx, d.page->passive_event.get());
  if (passive)
    d.page->passive_event = d.event;
  // NB: a listener's result is not looked at; only handlers cancel by returning false.
  bool ok = JS::Call(d.cx, receiver, function, JS::HandleValueArray(event_value), &ignored);
  d.page->passive_event = outer_passive;
  if (!ok)
    report_call(d, "JS error in ", std::string(d.type) + " handler");
  if (!d.aborted && may_go_on(d.page))
    drain_jobs_if_outermost(d.page);
}

// The listener records of one node for one phase. True when the event's immediate
// propagation was stopped.
bool run_listeners(Dispatch &d, qb_node *node, std::vector<Listener *> &snapshot)
{
  JS::RootedValue node_value(d.cx);
  if (!wrap_node(d.cx, d.page, node, &node_value)) {
    JS_ClearPendingException(d.cx);
    return false;
  }
  for (Listener *listener : snapshot) {
    if (listener->dead)
      continue;
    if (listener->signal && signal_aborted(d.cx, listener)) {
      d.page->listeners.kill(listener);
      continue;
    }
    // NB: a once listener goes before its call (DOM), so a dispatch from inside the
    // call does not run it again.
    JS::RootedObject callback(d.cx, listener->callback.get());
    bool passive = listener->passive;
    if (listener->once)
      d.page->listeners.kill(listener);
    call_listener(d, callback, passive, node_value);
    if (d.aborted || !may_go_on(d.page))
      return true;
    if (flag(d.cx, d.event, Key::immediate_stopped))
      return true;
  }
  return false;
}

// Runs what one node has for one pass: with `capture` its capture listeners, else its
// handlers and its other listeners. True when propagation stops here.
bool invoke(Dispatch &d, qb_node *node, bool capture)
{
  std::vector<Listener *> &snapshot = d.page->listeners.scratch(d.page->dispatch_depth);
  d.page->listeners.snapshot(node, d.type, capture, snapshot);
  bool handlers = !capture && (node == d.page->document || qb_element_get_attr(node, d.handler_name.c_str()) ||
                               existing_object(d.page, node));
  if (snapshot.empty() && !handlers)
    return flag(d.cx, d.event, Key::propagation_stopped);
  int phase = node == d.target ? 2 : capture ? 1 : 3;
  if (!set_current(d, node, phase))
    return false;
  d.page->dispatch_depth++;
  bool stop = false;
  if (handlers) {
    run_handlers(d, node);
    stop = d.aborted || !may_go_on(d.page);
  }
  if (!stop && !snapshot.empty())
    stop = run_listeners(d, node, snapshot);
  if (--d.page->dispatch_depth == 0)
    d.page->listeners.prune();
  return stop || d.aborted || !may_go_on(d.page) || flag(d.cx, d.event, Key::propagation_stopped);
}

// The target and its ancestors, target first; small paths live on the stack.
class Path {
public:
  explicit Path(qb_node *target)
  {
    for (qb_node *node = target; node; node = node->parent) {
      if (count_ < kInlinePath)
        inline_[count_] = node;
      else
        more_.push_back(node);
      count_++;
    }
  }
  size_t size() const { return count_; }
  qb_node *operator[](size_t i) const { return i < kInlinePath ? inline_[i] : more_[i - kInlinePath]; }

private:
  qb_node *inline_[kInlinePath];
  std::vector<qb_node *> more_;
  size_t count_ = 0;
};

void run_path(Dispatch &d)
{
  Path path(d.target);
  for (size_t i = path.size(); i-- > 1;)
    if (invoke(d, path[i], true))
      return;
  if (invoke(d, d.target, true) || invoke(d, d.target, false))
    return;
  if (!flag(d.cx, d.event, Key::bubbles))
    return;
  for (size_t i = 1; i < path.size(); i++)
    if (invoke(d, path[i], false))
      return;
}

JS::PropertyKey handler_key(JSContext *cx, const std::string &name, bool *ok)
{
  JS::RootedString atom(cx, JS_AtomizeStringN(cx, name.data(), name.size()));
  *ok = atom != nullptr;
  return atom ? JS::PropertyKey::NonIntAtom(atom) : JS::PropertyKey::Void();
}

} // namespace

bool dispatch_path(qb_js *page, qb_node *target, std::string_view type, JS::HandleObject event, bool *default_prevented)
{
  JSContext *cx = context();
  if (default_prevented)
    *default_prevented = false;
  bool handled = false;
  {
    BudgetScope budget(page);
    gc_stress_point(cx);
    std::string name = "on" + std::string(type.substr(0, kMaxHandlerName - 2));
    bool ok = false;
    JS::RootedId id(cx, handler_key(cx, name, &ok));
    if (!ok) {
      JS_ClearPendingException(cx);
      return false;
    }
    Dispatch d{page, cx, event, type, std::move(name), id, target};
    if (!mark_dispatching(cx, event, true)) {
      JS_ClearPendingException(cx);
      return false;
    }
    run_path(d);
    handled = d.handled;
    JS_ClearPendingException(cx);
    if (!mark_dispatching(cx, event, false))
      JS_ClearPendingException(cx);
    if (may_go_on(page)) {
      // As after any dispatch (DOM): the event no longer stands at a node and its stop
      // flags are clear, so that it can be dispatched again.
      JS::RootedValue zero(cx, JS::Int32Value(0));
      if (!define_key(cx, event, Key::currentTarget, JS::NullHandleValue) ||
          !define_key(cx, event, Key::eventPhase, zero) ||
          (flag(cx, event, Key::propagation_stopped) && !define_key(cx, event, Key::propagation_stopped, false)) ||
          (flag(cx, event, Key::immediate_stopped) && !define_key(cx, event, Key::immediate_stopped, false)))
        JS_ClearPendingException(cx);
      if (default_prevented)
        *default_prevented = flag(cx, event, Key::defaultPrevented);
    }
  }
  if (may_run_script(page))
    drain_jobs_if_outermost(page);
  return handled;
}

bool fire_event(qb_js *page, qb_node *target, std::string_view type, bool bubbles, bool cancelable)
{
  if (!target || !may_run_script(page))
    return false;
  PageUse use(page);
  JSContext *cx = context();
  bool prevented = false;
  {
    JSAutoRealm realm(cx, page->global.get());
    JS::RootedObject event(cx, new_event(cx, page, type, target));
    if (!event || (!bubbles && !define_key(cx, event, Key::bubbles, false)) ||
        (!cancelable && !define_key(cx, event, Key::cancelable, false))) {
      JS_ClearPendingException(cx);
      return false;
    }
    dispatch_path(page, target, type, event, &prevented);
  }
  return prevented;
}

void fire_simple_event(qb_js *page, qb_node *target, std::string_view type)
{
  bool invalid = type.size() == 7 && g_ascii_strncasecmp(type.data(), "invalid", 7) == 0;
  fire_event(page, target, type, !invalid, true);
}

void fire_event_flags(qb_js *page, qb_node *target, std::string_view type)
{
  fire_event(page, target, type, false, false);
}

} // namespace qb::js
