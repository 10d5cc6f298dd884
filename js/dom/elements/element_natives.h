// The natives of the element behaviours: focus, dialogs, popovers, activation and form
// submission (see element_behaviour.h).
#pragma once

#include <jsapi.h>

namespace qb::js {

// Focus.
bool element_focus(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_blur(JSContext *cx, unsigned argc, JS::Value *vp);

// Dialogs.
bool element_show(JSContext *cx, unsigned argc, JS::Value *vp);
// Sets the modal flag that element_show clears, which is what lets a dialog become the document's
// active modal.
bool element_show_modal(JSContext *cx, unsigned argc, JS::Value *vp);
// Closes without asking: no "cancel" event is fired, so listeners cannot stop it.
bool element_close(JSContext *cx, unsigned argc, JS::Value *vp);
// Fires "cancel" first and closes only if no listener cancels it.
bool element_request_close(JSContext *cx, unsigned argc, JS::Value *vp);
// Reads the hidden property on the wrapper, so it works whether the dialog is open or closed.
bool element_get_return_value(JSContext *cx, unsigned argc, JS::Value *vp);
// Changes the stored text only and leaves the dialog's open state as it is.
bool element_set_return_value(JSContext *cx, unsigned argc, JS::Value *vp);

// Popovers.
bool element_show_popover(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_hide_popover(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_toggle_popover(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_get_popover_target_element(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_set_popover_target_element(JSContext *cx, unsigned argc, JS::Value *vp);

// Activation and forms.
bool element_click(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_submit(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_request_submit(JSContext *cx, unsigned argc, JS::Value *vp);
bool element_reset(JSContext *cx, unsigned argc, JS::Value *vp);

} // namespace qb::js
