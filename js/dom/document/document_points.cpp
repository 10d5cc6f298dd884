// The document's answers about places: the element under a point of the view (from the
// layout's hit test, after the layout is made current), the focused element and the
// element that scrolls the view.
#include "document_object.h"
#include "dom/geometry/geometry.h"
#include "dom/nodes/natives.h"
#include "qb_box.h"

#include <cmath>

namespace qb::js {

namespace {

// The node under the view point (x, y), NULL when there is none. The point is in the
// view; the layout's boxes are placed on the page, so the page's scroll is added.
qb_node *node_at_point(JSContext *cx, const JS::CallArgs &args)
{
  qb_js *page = current_page(cx);
  double x = 0, y = 0;
  if (!page || !page->document || args.length() < 2 || !JS::ToNumber(cx, args[0], &x) ||
      !JS::ToNumber(cx, args[1], &y)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0)
    return nullptr;
  flush_layout(page);
  qb_box *root = page->layout_root;
  x += page->scroll_x;
  y += page->scroll_y;
  if (!root || x > root->width || y > root->height)
    return nullptr;
  qb_node *node = qb_box_hit_element(root, x, y);
  while (node && node->kind != QB_NODE_ELEMENT)
    node = node->parent;
  return node;
}

bool element_from_point(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_node(cx, args, node_at_point(cx, args));
}

// The hit element and its element ancestors, innermost first.
bool elements_from_point(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::vector<qb_node *> elements;
  for (qb_node *node = node_at_point(cx, args); node; node = node->parent)
    if (node->kind == QB_NODE_ELEMENT)
      elements.push_back(node);
  return return_nodes(cx, args, elements);
}

// The focused element while it is in the document; a focus that left the document is
// forgotten, and the body stands in.
bool active_element(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  if (!page || !page->document)
    return return_node(cx, args, nullptr);
  for (qb_node *at = page->focused; at; at = at->parent)
    if (at == page->document)
      return return_node(cx, args, page->focused);
  page->focused = nullptr;
  return return_node(cx, args, qb_node_find_first_element(page->document, "body"));
}

bool scrolling_element(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = current_page(cx);
  qb_node *document = page ? page->document : nullptr;
  if (!document)
    return return_node(cx, args, nullptr);
  if (document->flags & QB_NODE_QUIRKS)
    return return_node(cx, args, qb_node_find_first_element(document, "body"));
  if (qb_node_is_element_named(document, "html"))
    return return_node(cx, args, document);
  return return_node(cx, args, qb_node_find_first_element(document, "html"));
}

const JSFunctionSpec kPointMethods[] = {
    JS_FN("elementFromPoint", element_from_point, 2, 0),
    JS_FN("elementsFromPoint", elements_from_point, 2, 0),
    JS_FS_END,
};

const JSPropertySpec kPointAccessors[] = {
    JS_PSGS("activeElement", active_element, setter_noop, 0),
    JS_PSGS("scrollingElement", scrolling_element, setter_noop, 0),
    JS_PS_END,
};

} // namespace

bool define_document_points(JSContext *cx, JS::HandleObject document)
{
  return JS_DefineFunctions(cx, document, kPointMethods) && JS_DefineProperties(cx, document, kPointAccessors);
}

} // namespace qb::js
