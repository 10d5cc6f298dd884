// What the canvas natives share: conversions, the canvas behind a context object, the
// errors of failed statuses, and the definition of functions and constructors.
#include "canvas_js.h"
#include "dom/nodes/node_wrap.h"
#include "webgl.h"

namespace qb::canvas_js {

bool Convert::fail()
{
  stopped_ = true;
  return false;
}

double Convert::number(JS::HandleValue value, double fallback)
{
  if (value.isNumber())
    return value.toNumber();
  double out = fallback;
  if (stopped_ || !JS::ToNumber(cx_, value, &out)) {
    fail();
    return fallback;
  }
  return out;
}

int32_t Convert::int32(JS::HandleValue value)
{
  if (value.isInt32())
    return value.toInt32();
  int32_t out = 0;
  if (stopped_ || !JS::ToInt32(cx_, value, &out)) {
    fail();
    return 0;
  }
  return out;
}

std::optional<std::string> Convert::string(JS::HandleValue value)
{
  if (!value.isString())
    return std::nullopt;
  return text(value);
}

std::optional<std::string> Convert::text(JS::HandleValue value)
{
  std::string out;
  if (stopped_ || !qb::js::to_utf8(cx_, value, &out)) {
    fail();
    return std::nullopt;
  }
  return out;
}

JS::Value Convert::property(JS::HandleObject object, const char *name)
{
  JS::RootedValue value(cx_);
  if (!object || stopped_)
    return JS::UndefinedValue();
  if (!JS_GetProperty(cx_, object, name, &value)) {
    fail();
    return JS::UndefinedValue();
  }
  return value;
}

JS::Value Convert::element(JS::HandleObject object, uint32_t index)
{
  JS::RootedValue value(cx_);
  if (!object || stopped_)
    return JS::UndefinedValue();
  if (!JS_GetElement(cx_, object, index, &value)) {
    fail();
    return JS::UndefinedValue();
  }
  return value;
}

double Convert::number_property(JS::HandleObject object, const char *name, double fallback)
{
  JS::RootedValue value(cx_, property(object, name));
  return value.isUndefined() ? fallback : number(value, fallback);
}

qb_canvas_table *page_table(qb_js *page)
{
  if (!page)
    return nullptr;
  qb_canvas_table *table = qb_canvas_table_for_page(page);
  return table ? table : qb_canvas_table_new(page);
}

void forget_page(qb_js *page)
{
  qb::webgl::forget_page(page);
  qb_canvas_table_free(qb_canvas_table_for_page(page));
}

qb_node *element_of_context(JSContext *cx, qb_js *page, JS::HandleValue context)
{
  if (!page || !context.isObject())
    return nullptr;
  JS::RootedObject object(cx, &context.toObject());
  JS::RootedValue node(cx);
  if (!JS_GetProperty(cx, object, "_node", &node)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  qb_node *element = qb::js::node_of_value(page, node);
  return element && element->kind == QB_NODE_ELEMENT ? element : nullptr;
}

bool canvas_of_element(JSContext *cx, qb_js *page, qb_node *element, CanvasRef *ref)
{
  *ref = {};
  if (!page || !element)
    return true;
  qb_js_canvas2d_surface *canvas = nullptr;
  qb_canvas_status status = qb_canvas_table_get(page_table(page), element, &canvas);
  if (status != QB_CANVAS_OK)
    return throw_status(cx, status);
  *ref = {page, element, canvas};
  return true;
}

bool canvas_of_context(JSContext *cx, JS::HandleValue context, CanvasRef *ref)
{
  qb_js *page = qb::js::current_page(cx);
  return canvas_of_element(cx, page, element_of_context(cx, page, context), ref);
}

bool throw_status(JSContext *cx, qb_canvas_status status, const char *too_large)
{
  switch (status) {
  case QB_CANVAS_OK:
    return true;
  case QB_CANVAS_TOO_LARGE:
    return qb::js::throw_error(cx, JSEXN_RANGEERR, too_large);
  case QB_CANVAS_OVER_BUDGET:
  case QB_CANVAS_NO_MEMORY:
    return qb::js::throw_error(cx, JSEXN_RANGEERR, qb_canvas_status_message(status));
  case QB_CANVAS_TAINTED:
    return qb::js::throw_error(cx, JSEXN_ERR, qb_canvas_status_message(status));
  case QB_CANVAS_PATH_TOO_COMPLEX:
    // Drawing never throws: the page is told on its console.
    qb::js::console_printf(qb::js::current_page(cx), "[error] canvas: %s", qb_canvas_status_message(status));
    return true;
  }
  return false;
}

void note_pixels_changed(qb_js *page)
{
  if (page)
    qb::js::note_dom_changed(page, false);
}

bool define_bool(JSContext *cx, JS::HandleObject object, const char *name, bool value)
{
  JS::RootedValue v(cx, JS::BooleanValue(value));
  return JS_DefineProperty(cx, object, name, v, JSPROP_ENUMERATE);
}

bool define_method(JSContext *cx, JS::HandleObject object, const char *name, JSNative native, unsigned length)
{
  return JS_DefineFunction(cx, object, name, native, length, JSPROP_ENUMERATE) != nullptr;
}

bool define_constructor(JSContext *cx, JS::HandleObject global, const char *name, JSNative native, unsigned length)
{
  JSFunction *function = JS_NewFunction(cx, native, length, JSFUN_CONSTRUCTOR, name);
  if (!function)
    return false;
  JS::RootedObject constructor(cx, JS_GetFunctionObject(function));
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  return proto && JS_DefineProperty(cx, constructor, "prototype", proto, JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, proto, "constructor", constructor, 0) &&
         JS_DefineProperty(cx, global, name, constructor, 0);
}

} // namespace qb::canvas_js
