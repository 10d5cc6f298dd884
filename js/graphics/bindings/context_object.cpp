// The canvas element's script members: getContext and the 2D context object it makes
// (its state properties and natives as own properties), the context attributes, PNG
// export as data URL and blob (never of a canvas holding cross-origin pixels), and the
// width and height reflections.
#include "canvas_js.h"
#include "dom/nodes/natives.h"
#include "web/web.h"
#include "webgl.h"

#include <js/experimental/TypedData.h>

#include <cstring>

namespace qb::canvas_js {

const JSFunctionSpec kContextMethods[] = {
    QB_CANVAS_FN("fillRect", fill_rect, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("strokeRect", stroke_rect, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("clearRect", clear_rect, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("beginPath", begin_path, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("closePath", context_close_path, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("moveTo", context_move_to, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("lineTo", context_line_to, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("arc", context_arc, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("rect", context_rect, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("roundRect", context_round_rect, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("fill", fill, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("stroke", stroke, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("save", save, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("restore", restore, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("reset", reset, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("translate", translate, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("scale", scale, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("rotate", rotate, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("fillText", fill_text, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("strokeText", stroke_text, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("measureText", measure_text, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("clip", clip, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isPointInPath", is_point_in_path, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isPointInStroke", is_point_in_stroke, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("drawImage", draw_image, 9, JSPROP_ENUMERATE),
    QB_CANVAS_FN("arcTo", context_arc_to, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("quadraticCurveTo", context_quadratic_curve_to, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bezierCurveTo", context_bezier_curve_to, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("ellipse", context_ellipse, 8, JSPROP_ENUMERATE),
    QB_CANVAS_FN("setTransform", set_transform, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("transform", transform, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("resetTransform", reset_transform, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getTransform", get_transform, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("setLineDash", set_line_dash, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getLineDash", get_line_dash, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createLinearGradient", create_linear_gradient, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createRadialGradient", create_radial_gradient, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createPattern", create_pattern, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("createImageData", create_image_data, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getImageData", get_image_data, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("putImageData", put_image_data, 7, JSPROP_ENUMERATE),
    QB_CANVAS_FN("getContextAttributes", get_context_attributes, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("isContextLost", is_context_lost, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("drawFocusIfNeeded", draw_focus_if_needed, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

namespace {

struct Attributes {
  bool alpha = true;
  bool will_read_frequently = false;
  std::string color_space = "srgb";
};

JSObject *attributes_object(JSContext *cx, const Attributes &attributes)
{
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  JS::RootedValue space(cx);
  if (!object || !qb::js::set_string(cx, &space, attributes.color_space) ||
      !define_bool(cx, object, "alpha", attributes.alpha) ||
      !JS_DefineProperty(cx, object, "colorSpace", space, JSPROP_ENUMERATE) ||
      !define_bool(cx, object, "desynchronized", false) ||
      !define_bool(cx, object, "willReadFrequently", attributes.will_read_frequently))
    return nullptr;
  return object;
}

Attributes read_attributes(JSContext *cx, Convert &convert, const JS::CallArgs &args)
{
  Attributes attributes;
  if (args.length() < 2 || !args[1].isObject())
    return attributes;
  JS::RootedObject options(cx, &args[1].toObject());
  JS::RootedValue value(cx, convert.property(options, "alpha"));
  if (!value.isUndefined())
    attributes.alpha = JS::ToBoolean(value);
  value = convert.property(options, "willReadFrequently");
  attributes.will_read_frequently = JS::ToBoolean(value);
  value = convert.property(options, "colorSpace");
  if (std::optional<std::string> space = convert.string(value))
    attributes.color_space = *space;
  return attributes;
}

// The context object: its properties in their order, then the natives.
JSObject *new_context_object(JSContext *cx, JS::HandleValue element, JS::HandleObject attributes, const char *font)
{
  JS::RootedObject context(cx, JS_NewPlainObject(cx));
  if (!context || !JS_DefineProperty(cx, context, "_node", element, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, context, "_attrs", attributes, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, context, "canvas", element, JSPROP_ENUMERATE))
    return nullptr;
  struct Initial {
    const char *name;
    const char *text; // NULL: number, or boolean for imageSmoothingEnabled
    double number;
  };
  const Initial initial[] = {
      {"fillStyle", "#000", 0},
      {"strokeStyle", "#000", 0},
      {"lineWidth", nullptr, 1},
      {"font", font, 0},
      {"textBaseline", "alphabetic", 0},
      {"globalAlpha", nullptr, 1},
      {"globalCompositeOperation", "source-over", 0},
      {"imageSmoothingEnabled", nullptr, 0},
      {"imageSmoothingQuality", "low", 0},
      {"shadowColor", "rgba(0,0,0,0)", 0},
      {"shadowBlur", nullptr, 0},
      {"shadowOffsetX", nullptr, 0},
      {"shadowOffsetY", nullptr, 0},
      {"lineDashOffset", nullptr, 0},
      {"textAlign", "start", 0},
      {"direction", "ltr", 0},
      {"filter", "none", 0},
  };
  JS::RootedValue value(cx);
  for (const Initial &property : initial) {
    if (property.text) {
      if (!qb::js::set_string(cx, &value, property.text))
        return nullptr;
    } else if (std::strcmp(property.name, "imageSmoothingEnabled") == 0) {
      value.setBoolean(true);
    } else {
      value.setNumber(property.number);
    }
    if (!JS_DefineProperty(cx, context, property.name, value, JSPROP_ENUMERATE))
      return nullptr;
  }
  JS::RootedObject dashes(cx, JS::NewArrayObject(cx, 0));
  if (!dashes || !JS_DefineProperty(cx, context, "_dashes", dashes, JSPROP_ENUMERATE) ||
      !JS_DefineFunctions(cx, context, kContextMethods))
    return nullptr;
  return context;
}

// The record of a canvas element `this` for the exports; NULL (and no error) for a
// receiver without one.
bool export_canvas(JSContext *cx, const JS::CallArgs &args, CanvasRef *ref)
{
  qb_js *page = qb::js::current_page(cx);
  qb_node *element = page ? qb::js::this_node(cx, args) : nullptr;
  return canvas_of_element(cx, page, element && element->kind == QB_NODE_ELEMENT ? element : nullptr, ref);
}

// The blob object of the canvas's PNG file, or null; false with SecurityError pending
// for a canvas holding cross-origin pixels.
bool png_blob(JSContext *cx, const JS::CallArgs &args, JS::MutableHandleValue out)
{
  out.setNull();
  CanvasRef ref;
  if (!export_canvas(cx, args, &ref))
    return false;
  if (!ref.canvas)
    return true;
  qb_canvas_status status;
  GBytes *png = qb_canvas2d_encode_png(ref.canvas, &status);
  if (status == QB_CANVAS_TAINTED)
    return throw_status(cx, status);
  if (!png)
    return true;
  JSObject *blob = new_blob_object(cx, png, "image/png");
  g_bytes_unref(png);
  if (!blob)
    return false;
  out.setObject(*blob);
  return true;
}

// The integer reflection of a canvas's width or height: the attribute read as an
// integer (trailing text ignored, none read: 0), its default when it is missing.
bool get_side(JSContext *cx, unsigned argc, JS::Value *vp, const char *name, int fallback)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = qb::js::this_node(cx, args);
  args.rval().setInt32(0);
  if (!qb_node_is_element_named(element, "canvas"))
    return true;
  const char *text = qb_element_get_attr(element, name);
  args.rval().setInt32(text ? qb_parse_int(text, 0, G_MININT32, G_MAXINT32) : fallback);
  return true;
}

bool set_side(JSContext *cx, unsigned argc, JS::Value *vp, const char *name)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = qb::js::this_node(cx, args);
  if (!qb_node_is_element_named(element, "canvas"))
    return qb::js::setter_noop(cx, argc, vp);
  args.rval().setUndefined();
  Convert convert(cx);
  const int32_t value = convert.int32(args.get(0));
  qb_js *page = qb::js::current_page(cx);
  if (convert.stopped())
    return false;
  if (page)
    qb::js::set_attribute(page, element, name, std::to_string(value).c_str());
  return true;
}

// The WebGL context of a canvas that has no 2D context; the canvas is claimed for WebGL
// only once a context exists.
bool webgl_context(JSContext *cx, const JS::CallArgs &args, qb_js *page, qb_node *element, int version)
{
  qb_canvas_table *table = page_table(page);
  if (!qb_node_is_element_named(element, "canvas") ||
      qb_canvas_table_context(table, element) == QB_CANVAS_CONTEXT_2D)
    return true;
  JS::RootedValue wrapper(cx), options(cx, args.get(1));
  if (!qb::js::wrap_node(cx, page, element, &wrapper))
    return false;
  if (!qb::webgl::get_context(cx, page, wrapper, element, version, options, args.rval()))
    return false;
  if (args.rval().isObject()) {
    qb_canvas_table_claim_context(table, element, QB_CANVAS_CONTEXT_WEBGL);
    qb_canvas_set_webgl_surface_provider(qb_webgl_canvas_surface);
  }
  return true;
}

} // namespace

JSObject *new_blob_object(JSContext *cx, GBytes *bytes, const char *type)
{
  return qb::js::web::new_blob(cx, qb::js::Bytes(g_bytes_ref(bytes)), type);
}

// getContext("2d") gives a new context object over the canvas's one record; a canvas
// that has a WebGL context gives null. "webgl", "experimental-webgl" and "webgl2" give
// the canvas's WebGL context (see webgl_context.cpp). Any other name gives null, no
// name (or a number) a 2D context.
bool element_get_context(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  qb_js *page = qb::js::current_page(cx);
  qb_node *element = page ? qb::js::this_node(cx, args) : nullptr;
  if (!element || element->kind != QB_NODE_ELEMENT)
    return true;
  Convert convert(cx);
  const std::optional<std::string> id = convert.string(args.get(0));
  if (id && (*id == "webgl" || *id == "experimental-webgl" || *id == "webgl2"))
    return webgl_context(cx, args, page, element, *id == "webgl2" ? 2 : 1);
  if (id && *id != "2d")
    return true;
  const Attributes attributes = read_attributes(cx, convert, args);
  if (convert.stopped())
    return false;
  if (!qb_canvas_table_claim_context(page_table(page), element, QB_CANVAS_CONTEXT_2D))
    return true;
  CanvasRef ref;
  if (!canvas_of_element(cx, page, element, &ref))
    return false;
  if (!attributes.alpha) {
    qb_canvas2d_fill_opaque_black(ref.canvas);
    note_pixels_changed(page);
  }
  const std::string font = qb_canvas2d_font(ref.canvas);
  JS::RootedObject attributes_value(cx, attributes_object(cx, attributes));
  JS::RootedValue wrapper(cx);
  if (!attributes_value || !qb::js::wrap_node(cx, page, element, &wrapper))
    return false;
  JSObject *context = new_context_object(cx, wrapper, attributes_value, font.c_str());
  if (!context)
    return false;
  args.rval().setObject(*context);
  return true;
}

bool get_context_attributes(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.thisv().isObject()) {
    JS::RootedObject context(cx, &args.thisv().toObject());
    JS::RootedValue attributes(cx);
    if (!JS_GetProperty(cx, context, "_attrs", &attributes))
      return false;
    if (attributes.isObject()) {
      args.rval().set(attributes);
      return true;
    }
  }
  JSObject *fresh = attributes_object(cx, Attributes{});
  if (!fresh)
    return false;
  args.rval().setObject(*fresh);
  return true;
}

bool is_context_lost(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(false);
  return true;
}

bool draw_focus_if_needed(JSContext *, unsigned argc, JS::Value *vp)
{
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

bool element_to_data_url(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  CanvasRef ref;
  if (!export_canvas(cx, args, &ref))
    return false;
  qb_canvas_status status = QB_CANVAS_OK;
  char *url = ref.canvas ? qb_canvas2d_to_data_url(ref.canvas, &status) : nullptr;
  if (status == QB_CANVAS_TAINTED)
    return throw_status(cx, status);
  const bool ok = qb::js::set_string(cx, args.rval(), url ? url : "data:,");
  g_free(url);
  return ok;
}

// toBlob(callback): the callback runs before toBlob returns, with the blob object (or
// null); what it throws goes nowhere.
bool element_to_blob(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 1 || !args[0].isObject() || !JS::IsCallable(&args[0].toObject()))
    return true;
  JS::RootedValue blob(cx);
  if (!png_blob(cx, args, &blob))
    return false;
  JS::RootedValue callback(cx, args[0]), ignored(cx);
  JS::RootedValueArray<1> call_args(cx);
  call_args[0].set(blob);
  if (!JS_CallFunctionValue(cx, nullptr, callback, call_args, &ignored) && JS_IsExceptionPending(cx))
    JS_ClearPendingException(cx);
  return true;
}

// convertToBlob(): a promise settled before it is returned: the blob object, or null;
// rejected with SecurityError for a canvas holding cross-origin pixels.
bool offscreen_convert_to_blob(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (!promise)
    return false;
  args.rval().setObject(*promise);
  JS::RootedValue blob(cx);
  if (png_blob(cx, args, &blob))
    return JS::ResolvePromise(cx, promise, blob);
  JS::RootedValue error(cx);
  if (!JS_GetPendingException(cx, &error))
    return false;
  JS_ClearPendingException(cx);
  return JS::RejectPromise(cx, promise, error);
}

bool get_width(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_side(cx, argc, vp, "width", QB_CANVAS_DEFAULT_WIDTH);
}

bool set_width(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return set_side(cx, argc, vp, "width");
}

bool get_height(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return get_side(cx, argc, vp, "height", QB_CANVAS_DEFAULT_HEIGHT);
}

bool set_height(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return set_side(cx, argc, vp, "height");
}

bool install_canvas_globals(JSContext *cx, qb_js *page)
{
  JS::RootedObject global(cx, page->global.get());
  return install_path2d(cx, global) && install_dom_matrix(cx, global) && install_image_bitmap(cx, global);
}

} // namespace qb::canvas_js
