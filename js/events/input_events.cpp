// The window's input turned into DOM events: each export builds the event, fills what
// the window hands over and dispatches it at the node the window hit-tested; the window
// performs the default action unless the page cancelled it. Nothing is dispatched (the
// answer is 0, not cancelled) while the page is halted or its script pumps the main
// loop, or while another script of the page is on the stack.
#include "events.h"

#include "dom/nodes/node_wrap.h"

#include <cstring>

namespace qb::js {

namespace {

// How long a trusted user gesture lets the page write the clipboard (HTML's transient
// activation).
constexpr int64_t kActivationUs = 5 * G_USEC_PER_SEC;

// The gate for the window's exports. The null tests come first because the later ones read the
// page. fire_hashchange and fire_popstate skip this gate and go straight to dispatch_now, so they
// can also run while entry_depth is above 0.
bool may_dispatch(qb_js *page, qb_node *node, const char *type)
{
  return page && node && type && may_run_script(page) && page->entry_depth == 0;
}

bool ends_with(std::string_view text, std::string_view tail)
{
  // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
  // than the tail, as with "over" (4) against "enter" (5).
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The events that count as a user gesture (HTML § activation triggering input event).
bool activates(std::string_view type)
{
  // Exact, case-sensitive names. Moves, wheel and drag events are not in the list, so they never
  // renew the activation.
  return type == "mousedown" || type == "pointerdown" || type == "mouseup" || type == "pointerup" || type == "click" ||
         type == "dblclick" || type == "auxclick" || type == "keydown" || type == "keyup";
}

// Like the setters below, this defines an own enumerable property and answers false with an
// exception pending. Fill functions chain them with && so that the first failure stops the rest,
// and dispatch_now clears the exception.
bool set_number(JSContext *cx, JS::HandleObject event, const char *name, double number)
{
  JS::RootedValue value(cx, JS::NumberValue(number));
  return JS_DefineProperty(cx, event, name, value, JSPROP_ENUMERATE);
}

bool set_int(JSContext *cx, JS::HandleObject event, const char *name, int32_t number)
{
  JS::RootedValue value(cx, JS::Int32Value(number));
  return JS_DefineProperty(cx, event, name, value, JSPROP_ENUMERATE);
}

bool set_bool(JSContext *cx, JS::HandleObject event, const char *name, bool on)
{
  return JS_DefineProperty(cx, event, name, on ? JS::TrueHandleValue : JS::FalseHandleValue, JSPROP_ENUMERATE);
}

// A null text becomes the empty string, so the page reads a string in either case.
bool set_text(JSContext *cx, JS::HandleObject event, const char *name, const char *text)
{
  JS::RootedValue value(cx);
  return set_string(cx, &value, text ? text : "") && JS_DefineProperty(cx, event, name, value, JSPROP_ENUMERATE);
}

bool set_node(JSContext *cx, qb_js *page, JS::HandleObject event, const char *name, qb_node *node)
{
  JS::RootedValue value(cx);
  return wrap_node(cx, page, node, &value) && JS_DefineProperty(cx, event, name, value, JSPROP_ENUMERATE);
}

// Filled by position from the exports' int arguments, so the order shift, ctrl, alt, meta must
// match every braced list below. Any nonzero value counts as pressed.
struct Modifiers {
  int shift, ctrl, alt, meta;
};

bool set_modifiers(JSContext *cx, JS::HandleObject event, const Modifiers &keys)
{
  return set_bool(cx, event, "shiftKey", keys.shift) && set_bool(cx, event, "ctrlKey", keys.ctrl) &&
         set_bool(cx, event, "altKey", keys.alt) && set_bool(cx, event, "metaKey", keys.meta);
}

// Also filled by position: swapping two fields of the same type would compile and silently
// exchange, say, client and page coordinates.
struct Pointer {
  int button, buttons;
  double client_x, client_y, page_x, page_y;
  qb_node *related;
};

// Shared by mouse, pointer and drag events. One client coordinate serves four names: with client_x
// 120, clientX, x, screenX and offsetX all read 120. Only pageX and pageY come from the page
// coordinates.
bool set_pointer_fields(JSContext *cx, qb_js *page, JS::HandleObject event, const Pointer &at, const Modifiers &keys)
{
  for (const char *name : {"clientX", "x", "screenX", "offsetX"})
    if (!set_number(cx, event, name, at.client_x))
      return false;
  for (const char *name : {"clientY", "y", "screenY", "offsetY"})
    if (!set_number(cx, event, name, at.client_y))
      return false;
  return set_number(cx, event, "pageX", at.page_x) && set_number(cx, event, "pageY", at.page_y) &&
         set_int(cx, event, "movementX", 0) && set_int(cx, event, "movementY", 0) &&
         set_int(cx, event, "button", at.button) && set_int(cx, event, "buttons", at.buttons) &&
         set_modifiers(cx, event, keys) && set_node(cx, page, event, "relatedTarget", at.related);
}

// Builds the event with `fill`, dispatches it and reports the handled flag and whether
// the page cancelled it. The caller checked that the page may dispatch.
template <typename Fill> int dispatch_now(qb_js *page, qb_node *node, const char *type, int *out_prevented, Fill &&fill)
{
  // dispatch_path needs its caller to hold a PageUse, and handlers may run arbitrary page script,
  // so the hold spans the whole function. The realm is entered before the event is made, so that
  // its objects belong to the page's global.
  PageUse use(page);
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObject event(cx, new_event(cx, page, type, node));
  // An event that could not be completed is not sent at all. The pending exception is cleared here
  // so that it does not surface in a later, unrelated engine call.
  if (!event || !fill(cx, event)) {
    JS_ClearPendingException(cx);
    return 0;
  }
  // Stamped before the dispatch so that the handlers of this very event already see the
  // activation. It is stamped whether or not a listener exists, but not for an event that was
  // refused or failed to build.
  if (activates(type))
    page->last_activation = g_get_monotonic_time();
  bool prevented = false;
  bool handled = dispatch_path(page, node, type, event, &prevented);
  if (out_prevented)
    *out_prevented = prevented ? 1 : 0;
  // Two separate answers: the return value says that a handler was reached, *out_prevented that
  // the event was cancelled. A click whose listener does not call preventDefault gives 1 and 0.
  return handled ? 1 : 0;
}

template <typename Fill> int dispatch(qb_js *page, qb_node *node, const char *type, int *out_prevented, Fill &&fill)
{
  // Cleared before the gate, so a refused or failed dispatch reads as not cancelled and the window
  // goes on with its default action.
  if (out_prevented)
    *out_prevented = 0;
  if (!may_dispatch(page, node, type))
    return 0;
  return dispatch_now(page, node, type, out_prevented, fill);
}

auto hashchange_fields(const char *old_url, const char *new_url)
{
  // Captures the two pointers, not the text, so the strings must outlive the dispatch. Both
  // callers use the result within the same call. The flags are set because new_event makes every
  // event bubbling and cancelable.
  return [=](JSContext *cx, JS::HandleObject event) {
    return define_key(cx, event, Key::bubbles, false) && define_key(cx, event, Key::cancelable, false) &&
           set_text(cx, event, "oldURL", old_url) && set_text(cx, event, "newURL", new_url);
  };
}

bool is_invalid(const char *type)
{
  return g_ascii_strcasecmp(type, "invalid") == 0;
}

} // namespace

bool has_transient_activation(const qb_js *page)
{
  // A stamp of 0 means no gesture yet; it needs its own test because a clock reading below five
  // seconds would otherwise pass as recent. A gesture at 10,000,000 µs counts up to and including
  // 15,000,000.
  return page->last_activation && g_get_monotonic_time() - page->last_activation <= kActivationUs;
}

} // namespace qb::js

// The drag data of one gesture: one DataTransfer object the window fills and every
// drag event of the gesture carries.
struct qb_js_drag_session {
  // Null once the page has forgotten the session; the functions below test it before touching the
  // page.
  qb_js *page = nullptr;
  // Kept alive by trace_drag_sessions, which reaches it only while the session is in the page's
  // drag_sessions set.
  JS::Heap<JSObject *> transfer;
};

namespace qb::js {

// Between two drag events the session may hold the only reference to its transfer object. Without
// this edge the collector could free it, or move it and leave a stale pointer.
void trace_drag_sessions(qb_js *page, JSTracer *trc)
{
  for (qb_js_drag_session *session : page->drag_sessions)
    JS::TraceEdge(trc, &session->transfer, "drag data");
}

void forget_drag_sessions(qb_js *page)
{
  // The window still owns the sessions, so they are emptied rather than deleted. A null page makes
  // a later free skip the set, set_data do nothing, and drag events that carry the session be
  // refused. The loop has to run before the set is cleared, since the set is the way to reach
  // them.
  for (qb_js_drag_session *session : page->drag_sessions) {
    session->page = nullptr;
    session->transfer = nullptr;
  }
  page->drag_sessions.clear();
}

} // namespace qb::js

using namespace qb::js;

int qb_js_dispatch_event(qb_js *js, qb_node *node, const char *type, int *out_prevented)
{
  return dispatch(js, node, type, out_prevented, [&](JSContext *cx, JS::HandleObject event) {
    // Type is known to be non-null here, because the fill runs only after may_dispatch has passed.
    // "invalid" loses its bubbling but stays cancelable; other types keep both flags from
    // new_event.
    return !is_invalid(type) || define_key(cx, event, Key::bubbles, false);
  });
}

int qb_js_dispatch_submit_event(qb_js *js, qb_node *form, qb_node *submitter, int *out_prevented)
{
  return dispatch(js, form, "submit", out_prevented, [&](JSContext *cx, JS::HandleObject event) {
    return set_node(cx, js, event, "submitter", submitter);
  });
}

int qb_js_dispatch_key_event(qb_js *js, qb_node *node, const char *type, const char *key, const char *code,
                             int key_code, int shift, int ctrl, int alt, int meta, int *out_prevented)
{
  // keyCode and which carry the same number, and repeat is false for every key event sent here.
  return dispatch(js, node, type, out_prevented, [&](JSContext *cx, JS::HandleObject event) {
    return set_text(cx, event, "key", key) && set_text(cx, event, "code", code) &&
           set_int(cx, event, "keyCode", key_code) && set_int(cx, event, "which", key_code) &&
           set_modifiers(cx, event, {shift, ctrl, alt, meta}) && set_bool(cx, event, "repeat", false);
  });
}

// Note the parameter order: shift stands before the coordinates, while ctrl, alt and meta follow
// them. Ints and doubles convert silently, so a caller that keeps the modifiers together would
// compile and send wrong values.
int qb_js_dispatch_mouse_event(qb_js *js, qb_node *node, const char *type, int button, int buttons, int shift,
                               double client_x, double client_y, double page_x, double page_y, int ctrl, int alt,
                               int meta, qb_node *related, int *out_prevented)
{
  return dispatch(js, node, type, out_prevented, [&](JSContext *cx, JS::HandleObject event) {
    std::string_view name(type);
    // Catches mouseenter, mouseleave, pointerenter and pointerleave, which neither bubble nor can
    // be cancelled, and undoes the true flags of new_event. "mouseover" and "mouseout" do not
    // match and keep them.
    if (name.size() >= 5 && (ends_with(name, "enter") || ends_with(name, "leave")) &&
        (!define_key(cx, event, Key::bubbles, false) || !define_key(cx, event, Key::cancelable, false)))
      return false;
    // The click count as a function of the type alone: 2 for dblclick, 1 for click, 0 for the
    // rest, mousedown included.
    int detail = name == "dblclick" ? 2 : name == "click" ? 1 : 0;
    if (!set_pointer_fields(cx, js, event, {button, buttons, client_x, client_y, page_x, page_y, related},
                            {shift, ctrl, alt, meta}) ||
        !set_int(cx, event, "detail", detail))
      return false;
    if (name.size() < 7 || name.substr(0, 7) != "pointer")
      return true;
    // Types that begin with "pointer" also describe the one mouse pointer, always id 1 and
    // primary. Pressure is 0.5 while any button is down (buttons 1 gives 0.5) and 0 otherwise.
    return set_int(cx, event, "pointerId", 1) && set_text(cx, event, "pointerType", "mouse") &&
           set_bool(cx, event, "isPrimary", true) && set_number(cx, event, "pressure", buttons ? 0.5 : 0.0) &&
           set_int(cx, event, "width", 1) && set_int(cx, event, "height", 1);
  });
}

int qb_js_dispatch_drag_event(qb_js *js, qb_js_drag_session *session, qb_node *node, const char *type, int button,
                              int buttons, double client_x, double client_y, double page_x, double page_y, int shift,
                              int ctrl, int alt, int meta, qb_node *related, int *out_prevented)
{
  // Cleared here as well, because the session test can return before dispatch gets to do it.
  if (out_prevented)
    *out_prevented = 0;
  // A session serves only the page that made it. A forgotten session has a null page and is
  // refused too.
  if (session && session->page != js)
    return 0;
  return dispatch(js, node, type, out_prevented, [&](JSContext *cx, JS::HandleObject event) {
    std::string_view name(type);
    // Other types, such as dragleave and dragend, are sent as not cancelable. Bubbling stays on
    // for all of them.
    bool cancelable = name == "dragstart" || name == "dragenter" || name == "dragover" || name == "drop";
    // Without a session the property still exists and is null.
    JS::RootedValue transfer(cx, JS::NullValue());
    if (session && session->transfer)
      transfer.setObject(*session->transfer.get());
    return define_key(cx, event, Key::cancelable, cancelable) &&
           set_pointer_fields(cx, js, event, {button, buttons, client_x, client_y, page_x, page_y, related},
                              {shift, ctrl, alt, meta}) &&
           set_int(cx, event, "detail", 0) && JS_DefineProperty(cx, event, "dataTransfer", transfer, JSPROP_ENUMERATE);
  });
}

int qb_js_dispatch_wheel_event(qb_js *js, qb_node *node, int shift, int ctrl, int alt, int meta, double client_x,
                               double client_y, double page_x, double page_y, double delta_x, double delta_y,
                               int *out_prevented)
{
  // Sets its own coordinates rather than using set_pointer_fields, so a wheel event has no button
  // or relatedTarget fields from here. deltaMode 0 tells the page that the deltas are pixels. The
  // event stays cancelable, so the page can keep the window from scrolling.
  return dispatch(js, node, "wheel", out_prevented, [&](JSContext *cx, JS::HandleObject event) {
    return set_number(cx, event, "clientX", client_x) && set_number(cx, event, "clientY", client_y) &&
           set_number(cx, event, "pageX", page_x) && set_number(cx, event, "pageY", page_y) &&
           set_number(cx, event, "deltaX", delta_x) && set_number(cx, event, "deltaY", delta_y) &&
           set_number(cx, event, "deltaZ", 0.0) && set_int(cx, event, "deltaMode", 0) &&
           set_modifiers(cx, event, {shift, ctrl, alt, meta});
  });
}

void qb_js_dispatch_hashchange(qb_js *js, const char *old_url, const char *new_url)
{
  if (!js || !js->document)
    return;
  // Goes through the full gate, so it is dropped while a script of the page is on the stack;
  // fire_hashchange is the variant without that condition.
  dispatch(js, js->document, "hashchange", nullptr, hashchange_fields(old_url, new_url));
}

void qb::js::fire_hashchange(qb_js *page, const char *old_url, const char *new_url)
{
  if (page->document && may_run_script(page))
    dispatch_now(page, page->document, "hashchange", nullptr, hashchange_fields(old_url, new_url));
}

void qb::js::fire_popstate(qb_js *page)
{
  if (!page->document || !may_run_script(page))
    return;
  // Neither flag is kept, and the state is rooted first because defining properties can trigger a
  // collection.
  dispatch_now(page, page->document, "popstate", nullptr, [&](JSContext *cx, JS::HandleObject event) {
    JS::RootedValue state(cx, page->history_state);
    return define_key(cx, event, Key::bubbles, false) && define_key(cx, event, Key::cancelable, false) &&
           JS_DefineProperty(cx, event, "state", state, JSPROP_ENUMERATE);
  });
}

qb_js_drag_session *qb_js_drag_session_new(qb_js *js)
{
  // The context is checked before context() is used, and no session is made for a page that is
  // halted or about to be freed.
  if (!js || js->halted || js->free_pending || !context_if_started())
    return nullptr;
  JSContext *cx = context();
  JSAutoRealm realm(cx, js->global.get());
  JS::RootedObject global(cx, js->global.get());
  JS::RootedValue constructor(cx);
  JS::RootedObject transfer(cx);
  // The constructor is looked up on the live global, so page script may have replaced or removed
  // it. Anything unusable, or a constructor that throws, gives no session; the drag functions
  // accept a null session.
  if (!JS_GetProperty(cx, global, "DataTransfer", &constructor) || !constructor.isObject() ||
      !JS::IsConstructor(&constructor.toObject()) ||
      !JS::Construct(cx, constructor, JS::HandleValueArray::empty(), &transfer)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  auto *session = new qb_js_drag_session;
  session->page = js;
  session->transfer = transfer;
  // Registering the session is what gets its transfer traced. Up to here the rooted local keeps
  // the object alive. The caller owns the result and releases it with qb_js_drag_session_free.
  js->drag_sessions.insert(session);
  return session;
}

void qb_js_drag_session_free(qb_js_drag_session *session)
{
  if (!session)
    return;
  // Must happen before the delete, or the page's next trace would follow a freed session. With a
  // null page the set was already emptied.
  if (session->page)
    session->page->drag_sessions.erase(session);
  delete session;
}

int qb_js_drag_session_set_data(qb_js_drag_session *session, const char *type, const char *data)
{
  if (!session || !session->page || !type || !session->transfer || !context_if_started())
    return 0;
  JSContext *cx = context();
  JSAutoRealm realm(cx, session->page->global.get());
  // Rooted locally because setData is looked up and called as a script method, and that can run
  // page code and collect garbage.
  JS::RootedObject transfer(cx, session->transfer.get());
  JS::RootedValue set_data(cx);
  JS::RootedValueArray<2> args(cx);
  JS::RootedValue ignored(cx);
  // A missing method, a failed string or an exception from the call is dropped and not reported to
  // the caller. Null data is passed as the empty string.
  if (!JS_GetProperty(cx, transfer, "setData", &set_data) || !set_data.isObject() ||
      !JS::IsCallable(&set_data.toObject()) || !set_string(cx, args[0], type) ||
      !set_string(cx, args[1], data ? data : "") || !JS::Call(cx, transfer, set_data, args, &ignored))
    JS_ClearPendingException(cx);
  return 0;
}

// Focus moves with blur and focusout at the old element and focus and focusin at the
// new one (UI Events: focus and blur neither bubble nor can be cancelled; focusin and
// focusout bubble). A page that may not run script now still moves its focus.
void qb_js_set_focus(qb_js *js, qb_node *node)
{
  if (!js || js->focused == node)
    return;
  qb_node *old = js->focused;
  // The related node is the other end of the move: from A to B, blur at A names B and focus at B
  // names A. Results of the dispatch are ignored, since none of these events can be cancelled.
  auto focus_event = [js](qb_node *target, const char *type, bool bubbles, qb_node *related) {
    dispatch(js, target, type, nullptr, [&](JSContext *cx, JS::HandleObject event) {
      return define_key(cx, event, Key::bubbles, bubbles) && define_key(cx, event, Key::cancelable, false) &&
             set_node(cx, js, event, "relatedTarget", related);
    });
  };
  if (old) {
    focus_event(old, "blur", false, node);
    // The blur handlers may have moved the focus themselves; the old node then gets no focusout.
    if (js->focused == old)
      focus_event(old, "focusout", true, node);
  }
  // Set only after the old node's events, so blur handlers still find the old node focused, and
  // before the new node's, so focus handlers find the new one.
  js->focused = node;
  if (node) {
    focus_event(node, "focus", false, old);
    // The same test for the new node: a focus handler that moved the focus on suppresses focusin
    // here.
    if (js->focused == node)
      focus_event(node, "focusin", true, old);
  }
  note_dom_changed(js, false);
}

// Moves the focus without firing any event, unlike qb_js_set_focus, but reports the change in the
// same way.
void qb_js_set_focused_node(qb_js *js, qb_node *node)
{
  if (!js || js->focused == node)
    return;
  js->focused = node;
  note_dom_changed(js, false);
}

qb_node *qb_js_focused_node(qb_js *js)
{
  return js ? js->focused : nullptr;
}
