// The page's one selection, shared by the window and by script: the range library keeps
// the Selection object and tells the page which range it holds (`select`); the window
// reads it to draw it and hands over what the user selects (`listen`).
#include "live_ranges.h"
#include "dom/nodes/natives.h"
#include "dom/nodes/utf16_offsets.h"

namespace qb::js {

namespace {

// An offset of a node as the DOM counts it from one as the window counts it, and back.
size_t dom_offset(const qb_node *node, size_t offset, bool from_bytes)
{
  if (node->kind != QB_NODE_TEXT && node->kind != QB_NODE_COMMENT)
    return offset;
  std::string_view text = node->text ? node->text : "";
  return from_bytes ? byte_to_utf16(text, offset) : utf16_to_byte(text, static_cast<int64_t>(offset));
}

// select(boundaries or null, backward, made by the user): the selection's range.
bool select(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (!page)
    return true;
  JSObject *boundaries = args.get(0).isObject() ? &args[0].toObject() : nullptr;
  page->selection = boundaries && live_range_of(boundaries) ? boundaries : nullptr;
  page->selection_backward = page->selection && JS::ToBoolean(args.get(1));
  if (!JS::ToBoolean(args.get(2)) && page->selection_cb.fn)
    page->selection_cb.fn(page->selection_cb.data);
  return true;
}

// listen(function (anchor, anchorOffset, focus, focusOffset)): called for a selection
// the user made, with a null anchor when the user cleared it.
bool listen(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js *page = current_page(cx);
  if (page && args.get(0).isObject() && JS::IsCallable(&args[0].toObject()))
    page->selection_listener = &args[0].toObject();
  return true;
}

const JSFunctionSpec kSelectionFunctions[] = {
    JS_FN("select", select, 3, 0),
    JS_FN("listen", listen, 1, 0),
    JS_FS_END,
};

} // namespace

bool install_selection_state(JSContext *cx, JS::HandleObject holder)
{
  return JS_DefineFunctions(cx, holder, kSelectionFunctions);
}

void trace_selection(qb_js *page, JSTracer *trc)
{
  JS::TraceEdge(trc, &page->selection, "selection range");
  JS::TraceEdge(trc, &page->selection_listener, "selection listener");
}

void reset_selection(qb_js *page)
{
  page->selection = nullptr;
  page->selection_backward = false;
  page->selection_listener = nullptr;
}

} // namespace qb::js

void qb_js_set_selection_cb(qb_js *js, qb_js_selection_cb cb, void *user_data)
{
  if (js)
    js->selection_cb = {cb, user_data};
}

int qb_js_get_selection(qb_js *js, qb_node **anchor, size_t *anchor_offset, qb_node **focus, size_t *focus_offset)
{
  using namespace qb::js;
  qb_node *start = nullptr, *end = nullptr;
  size_t start_offset = 0, end_offset = 0;
  if (!js || !live_range_points(js, js->selection.get(), &start, &start_offset, &end, &end_offset))
    return 0;
  start_offset = dom_offset(start, start_offset, false);
  end_offset = dom_offset(end, end_offset, false);
  bool backward = js->selection_backward;
  *anchor = backward ? end : start;
  *anchor_offset = backward ? end_offset : start_offset;
  *focus = backward ? start : end;
  *focus_offset = backward ? start_offset : end_offset;
  return 1;
}

void qb_js_set_selection(qb_js *js, qb_node *anchor, size_t anchor_offset, qb_node *focus, size_t focus_offset)
{
  using namespace qb::js;
  if (!js || !js->selection_listener || !may_run_script(js))
    return;
  PageUse use(js);
  BudgetScope scope(js);
  JSContext *cx = context();
  JS::RootedValueArray<4> arguments(cx);
  JS::RootedValue listener(cx, JS::ObjectValue(*js->selection_listener.get())), result(cx);
  if (anchor && focus) {
    if (!wrap_node(cx, js, anchor, arguments[0]) || !wrap_node(cx, js, focus, arguments[2])) {
      JS_ClearPendingException(cx);
      return;
    }
    arguments[1].setNumber(static_cast<double>(dom_offset(anchor, anchor_offset, true)));
    arguments[3].setNumber(static_cast<double>(dom_offset(focus, focus_offset, true)));
  } else {
    arguments[0].setNull();
  }
  if (!JS_CallFunctionValue(cx, nullptr, listener, arguments, &result))
    JS_ClearPendingException(cx);
}
