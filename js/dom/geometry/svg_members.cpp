// The members SVG elements add to the Element class: SVGElement.prototype stands
// between the wrappers of SVG elements and the shared element prototype, and
// SVGSVGElement.prototype between svg elements and SVGElement.prototype, so only SVG
// elements answer to getBBox and only svg elements to createSVGRect (pages test for
// them before they draw with SVG).
#include "svg_members.h"
#include "element_geometry.h"
#include "svg_geometry.h"

namespace qb::js {

namespace {

// getBBox(): the geometry's box in user units; zeros for an element without geometry.
bool svg_get_bbox(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  qb_node *element = geometry_receiver(cx, args, &page);
  Rect box;
  if (element) {
    flush_layout(page);
    svg_bbox(page, element, &box);
  }
  return return_dom_rect(cx, args, box);
}

// An element layout gave a box (an outer svg) answers as any element; one inside an svg
// with its box mapped through the svg's viewBox.
bool svg_get_bounding_client_rect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_js *page = nullptr;
  qb_node *element = geometry_receiver(cx, args, &page);
  if (!element)
    return return_dom_rect(cx, args, {});
  flush_layout(page);
  if (box_of_node(page, element))
    return get_bounding_client_rect(cx, argc, vp);
  Rect rect;
  if (!svg_page_rect(page, element, &rect))
    return return_dom_rect(cx, args, {});
  return return_dom_rect(cx, args, to_viewport(page, rect));
}

// createSVGRect(): a rectangle of zeros whose members script sets.
bool svg_create_rect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  return return_dom_rect(cx, args, {});
}

const JSFunctionSpec kSvgElementMethods[] = {
    JS_FN("getBBox", svg_get_bbox, 0, JSPROP_ENUMERATE),
    JS_FN("getBoundingClientRect", svg_get_bounding_client_rect, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kSvgRootMethods[] = {
    JS_FN("createSVGRect", svg_create_rect, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

bool install_svg_interfaces(JSContext *cx, qb_js *page, JS::HandleObject svg_proto, JS::HandleObject svg_root_proto)
{
  JS::RootedObject element_proto(cx, page->element_proto.get());
  if (!JS_SetPrototype(cx, svg_proto, element_proto) || !JS_DefineFunctions(cx, svg_proto, kSvgElementMethods) ||
      !JS_SetPrototype(cx, svg_root_proto, svg_proto) || !JS_DefineFunctions(cx, svg_root_proto, kSvgRootMethods))
    return false;
  page->svg_proto = svg_proto;
  page->svg_root_proto = svg_root_proto;
  return true;
}

JSObject *wrapper_prototype(qb_js *page, const qb_node *node)
{
  if (svg_is_root(node) && page->svg_root_proto)
    return page->svg_root_proto.get();
  if (svg_is_element(node) && page->svg_proto)
    return page->svg_proto.get();
  return page->element_proto.get();
}

} // namespace qb::js
