// Dialogs: show(), showModal(), close(), requestClose() and returnValue, the top
// layer of the page's document (its active modal dialog), and the host's exports for
// the window's Escape key and its dialog forms.
#include "element_behaviour.h"
#include "element_natives.h"
#include "dom/nodes/natives.h"
#include "qb_form.h"

#include <deque>

namespace qb::js {

namespace {

// Opens and closes dialog elements for script and for the host, and keeps the document's active
// modal dialog in step. A dialog's state lives in its "open" attribute and a modal flag on the
// node, and its return value in a hidden property of its wrapper. Script's show natives go through
// open_dialog, and each way of closing ends in dialog_close. Both change the node first, then
// recompute the top layer, and only then move the focus, because the active modal is worked out
// from the nodes.
constexpr const char kReturnValue[] = "__qb_dialogReturnValue";

// The flag alone is not enough: if script removes the "open" attribute the flag stays set, yet the
// dialog no longer counts.
bool is_open_modal_dialog(const qb_node *node)
{
  return qb_node_is_element_named(node, "dialog") && (node->flags & QB_NODE_DIALOG_MODAL) &&
         qb_element_get_attr(node, "open");
}

// Converting may run script and throw, as with an object whose toString() throws; the error is
// dropped and an empty string stored.
void store_return_value(JSContext *cx, JS::HandleObject object, JS::HandleValue value)
{
  JS::RootedString text(cx, JS::ToString(cx, value));
  if (!text) {
    JS_ClearPendingException(cx);
    text = JS_GetEmptyString(cx);
  }
  JS::RootedValue stored(cx, JS::StringValue(text));
  define_hidden(cx, object, kReturnValue, stored);
}

// The wrapper of a node as `this` of a dialog member: the return value lives there.
JSObject *wrapper_of(JSContext *cx, qb_js *page, qb_node *node)
{
  JSObject *object = page ? node_wrapper(cx, page, node) : nullptr;
  if (!object)
    JS_ClearPendingException(cx);
  return object;
}

// Walks up from the focused node, so focus on `root` itself counts as inside.
bool focus_is_inside(const qb_js *page, const qb_node *root)
{
  for (const qb_node *at = page->focused; at; at = at->parent)
    if (at == root)
      return true;
  return false;
}

// Opens `dialog`, modal or not; without a page only its attribute and mark change.
void open_dialog(qb_js *page, qb_node *dialog, bool modal)
{
  // Only the first modal records the focus. If A opens from a button and B opens from within A,
  // the button remains the element to return to. It has to be read before the focus moves below.
  if (page && modal && !qb_document_active_modal(page->document))
    page->focus_restore = page->focused;
  qb_element_set_attr(dialog, "open", "");
  if (modal)
    dialog->flags |= QB_NODE_DIALOG_MODAL;
  else
    dialog->flags &= ~QB_NODE_DIALOG_MODAL;
  if (!page)
    return;
  refresh_top_layer(page);
  if (modal)
    move_focus(page, dialog_focus_target(dialog));
  note_dom_changed(page, true);
}

} // namespace

// Opening order plays no part. With sibling dialogs A and B and a dialog C inside A, all open and
// modal, the walk meets A, B and then C, so C is topmost. `root` itself is not tested.
qb_node *topmost_modal_dialog(qb_node *root)
{
  if (!root)
    return nullptr;
  qb_node *found = nullptr;
  std::deque<qb_node *> queue{root};
  while (!queue.empty()) {
    qb_node *node = queue.front();
    queue.pop_front();
    for (qb_node *child = node->first_child; child; child = child->next_sibling) {
      if (is_open_modal_dialog(child))
        found = child;
      queue.push_back(child);
    }
  }
  return found;
}

void refresh_top_layer(qb_js *page)
{
  if (page && page->document)
    qb_document_set_active_modal(page->document, topmost_modal_dialog(page->document));
}

void dialog_close(qb_js *page, qb_node *dialog, const char *return_value)
{
  if (!dialog)
    return;
  // Stored before the "close" event, so that its listeners read the new value.
  if (return_value && page) {
    JSContext *cx = context();
    JSAutoRealm realm(cx, page->global.get());
    JS::RootedObject object(cx, wrapper_of(cx, page, dialog));
    JS::RootedValue value(cx);
    if (object && set_string(cx, &value, return_value))
      define_hidden(cx, object, kReturnValue, value);
    JS_ClearPendingException(cx);
  }
  // Both facts are read before the attribute and the flag are removed, since the steps below
  // depend on them.
  bool was_open = qb_element_get_attr(dialog, "open") != nullptr;
  bool was_modal = was_open && (dialog->flags & QB_NODE_DIALOG_MODAL);
  qb_element_remove_attr(dialog, "open");
  dialog->flags &= ~QB_NODE_DIALOG_MODAL;
  if (!page)
    return;
  refresh_top_layer(page);
  // While another modal is still open the saved focus stays saved; only closing the last one gives
  // it back.
  if (was_modal && !qb_document_active_modal(page->document)) {
    qb_node *restore = page->focus_restore;
    // Cleared before the focus moves, since focus listeners can open a new modal that records its
    // own element here.
    page->focus_restore = nullptr;
    // The saved element may have left the document in the meantime. Focus is then dropped, but
    // only if it would otherwise stay inside the closed dialog.
    if (restore && node_is_connected(page, restore))
      move_focus(page, restore);
    else if (focus_is_inside(page, dialog))
      move_focus(page, nullptr);
  }
  // Closing a dialog that was not open fires no event.
  if (was_open)
    fire_simple_event(page, dialog, "close");
  note_dom_changed(page, true);
}

// Gives an empty string when nothing was stored, and leaves no exception pending.
bool element_get_return_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setString(JS_GetEmptyString(cx));
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject object(cx, &args.thisv().toObject());
  JS::RootedValue stored(cx);
  if (JS_GetProperty(cx, object, kReturnValue, &stored) && stored.isString())
    args.rval().set(stored);
  JS_ClearPendingException(cx);
  return true;
}

// A missing argument is converted like any other and stores "undefined".
bool element_set_return_value(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.thisv().isObject()) {
    JS::RootedObject object(cx, &args.thisv().toObject());
    store_return_value(cx, object, args.get(0));
  }
  return true;
}

// Also clears the modal flag, so show() on an open modal dialog makes it non-modal.
bool element_show(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (qb_node *dialog = this_node(cx, args))
    open_dialog(current_page(cx), dialog, false);
  return true;
}

bool element_show_modal(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (qb_node *dialog = this_node(cx, args))
    open_dialog(current_page(cx), dialog, true);
  return true;
}

bool element_close(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *dialog = this_node(cx, args);
  if (!dialog)
    return true;
  // close() without an argument, or with undefined, keeps the earlier return value.
  if (!args.get(0).isUndefined()) {
    JS::RootedObject object(cx, &args.thisv().toObject());
    store_return_value(cx, object, args[0]);
  }
  // The null tells dialog_close to leave the stored value alone.
  dialog_close(current_page(cx), dialog, nullptr);
  return true;
}

// Does nothing on a closed dialog. The return value is stored before "cancel" fires, so it changes
// even when a listener keeps the dialog open.
bool element_request_close(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *dialog = this_node(cx, args);
  if (!dialog || !qb_element_get_attr(dialog, "open"))
    return true;
  if (!args.get(0).isUndefined()) {
    JS::RootedObject object(cx, &args.thisv().toObject());
    store_return_value(cx, object, args[0]);
  }
  qb_js *page = current_page(cx);
  if (page && !fire_event(page, dialog, "cancel", false, true))
    dialog_close(page, dialog, nullptr);
  return true;
}

} // namespace qb::js

using namespace qb::js;

void qb_js_refresh_top_layer(qb_js *js)
{
  refresh_top_layer(js);
}

// Holds a PageUse throughout, because closing fires events that can run the page's script.
void qb_js_dialog_close(qb_js *js, qb_node *dialog, const char *return_value)
{
  if (!js || !dialog)
    return;
  PageUse use(js);
  dialog_close(js, dialog, return_value);
}

// Returns 1 when there was a modal dialog to act on, even if a "cancel" listener kept it open, and
// 0 when there was none.
int qb_js_close_topmost_modal_dialog(qb_js *js)
{
  if (!js || !js->document)
    return 0;
  qb_node *dialog = topmost_modal_dialog(js->document);
  if (!dialog)
    return 0;
  PageUse use(js);
  if (fire_event(js, dialog, "cancel", false, true))
    return 1;
  dialog_close(js, dialog, nullptr);
  return 1;
}
