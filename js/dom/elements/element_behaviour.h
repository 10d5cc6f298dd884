// What elements do on their own when script or the window asks: focus moves, dialogs
// open and close in the top layer, popovers and details elements toggle, controls are
// activated and forms submitted. Shared by the element natives and the host's exports.
#pragma once

#include "events/events.h"
#include "dom/nodes/node_wrap.h"

#include <string_view>

namespace qb::js {

// False while the page is halted or its own script pumps the main loop: state still
// changes then, but no event is fired.
bool events_allowed(const qb_js *page);

// Fires an engine event at a node from a native (script of the page may be on the
// stack); `fill(cx, event)` adds the event's own fields. True when it was cancelled.
// Nothing happens while events are not allowed.
template <typename Fill>
bool fire_filled(qb_js *page, qb_node *target, std::string_view type, bool bubbles, bool cancelable, Fill &&fill)
{
  if (!target || !events_allowed(page))
    return false;
  PageUse use(page);
  JSContext *cx = context();
  JSAutoRealm realm(cx, page->global.get());
  JS::RootedObject event(cx, new_event(cx, page, type, target));
  if (!event || !define_key(cx, event, Key::bubbles, bubbles) || !define_key(cx, event, Key::cancelable, cancelable) ||
      !fill(cx, event)) {
    JS_ClearPendingException(cx);
    return false;
  }
  bool prevented = false;
  dispatch_path(page, target, type, event, &prevented);
  return prevented;
}

// Event fields: a node (null for none) and a text.
bool define_node_field(JSContext *cx, qb_js *page, JS::HandleObject event, const char *name, qb_node *node);
bool define_text_field(JSContext *cx, JS::HandleObject event, const char *name, const char *text);

// A hidden, writable, configurable own property of a node's script object.
void define_hidden(JSContext *cx, JS::HandleObject object, const char *name, JS::HandleValue value);

// ---- Focus (focus_behaviour.cpp) -----------------------------------------------------

// Moves the page's focus to `node` (NULL: nothing focused): "blur" and "focusout" at
// the old element, then "focus" and "focusin" at the new one, each pair with the other
// element as relatedTarget; "focus" and "blur" do not bubble and none is cancelable.
void move_focus(qb_js *page, qb_node *node);
// The focusable test of the page's own focus rules.
bool node_is_focusable(const qb_node *node);
// The element that takes focus when a dialog opens: the first focusable element inside
// it with `autofocus`, else its first focusable element, else the dialog.
qb_node *dialog_focus_target(qb_node *dialog);

// ---- Dialogs and the top layer (dialog_behaviour.cpp) -------------------------------

// The topmost open modal dialog below `root`: the last one in breadth-first order.
qb_node *topmost_modal_dialog(qb_node *root);
// Recomputes the active modal dialog of the page's document.
void refresh_top_layer(qb_js *page);
// Closes a dialog: the return value first when `return_value` is given, then the
// attribute, the top layer, the focus to restore and the "close" event.
void dialog_close(qb_js *page, qb_node *dialog, const char *return_value);

// ---- Popovers and details (toggle_behaviour.cpp) ------------------------------------

// Shows or hides a popover with its "beforetoggle" and "toggle" events.
void popover_set(qb_js *page, qb_node *element, bool show);
// The events after a details element's `open` changed (the caller changed it), and
// the closing of the other open details elements of its name group.
void details_set_open(qb_js *page, qb_node *details, bool opening);
// A popovertarget button's activation; false when the element names no target.
bool activate_popover_button(qb_js *page, qb_node *button);

// ---- Forms (form_activation.cpp) ----------------------------------------------------

// Interactive validation, the "submit" event, a dialog form's closing, then the
// page's form-submit callback.
void form_submit_with_validation(qb_js *page, qb_node *form, qb_node *submitter);
// The "reset" event and the reset of the form's controls.
void form_reset(qb_js *page, qb_node *form);
// The form that owns a control, looked up in the page's document (else the control's
// own tree).
qb_node *owner_form(qb_js *page, qb_node *control);

} // namespace qb::js
