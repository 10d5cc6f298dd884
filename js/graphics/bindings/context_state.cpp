// The drawing state of a 2D context object: its properties read before each painting
// or measuring operation and handed to the canvas record, save and restore of the
// properties in step with the record's saved states, reset, and the line dash list.
#include "canvas_js.h"

#include <js/Array.h>

#include <algorithm>
#include <cmath>

namespace qb::canvas_js {

namespace {

// The properties save() and restore() copy, in their order.
const char *const kStateProperties[] = {
    "fillStyle",
    "strokeStyle",
    "font",
    "textAlign",
    "textBaseline",
    "direction",
    "globalAlpha",
    "globalCompositeOperation",
    "shadowColor",
    "shadowBlur",
    "shadowOffsetX",
    "shadowOffsetY",
    "imageSmoothingEnabled",
    "imageSmoothingQuality",
    "lineWidth",
    "lineCap",
    "lineJoin",
    "miterLimit",
    "lineDashOffset",
    "filter",
    "letterSpacing",
    "wordSpacing",
    "fontKerning",
    "fontStretch",
    "fontVariantCaps",
    "textRendering",
    "_dashes",
};

// Painting uses the first 64 lengths of a dash list; a list keeps at most this many,
// so that a script's array of a billion holes costs nothing.
constexpr int kMaxDashes = 64;
constexpr int32_t kMaxKeptDashes = 4096;

// The state properties of one object onto another (the same values, objects not copied).
bool copy_state_properties(JSContext *cx, JS::HandleObject from, JS::HandleObject to)
{
  JS::RootedValue value(cx);
  for (const char *name : kStateProperties)
    if (!JS_GetProperty(cx, from, name, &value) || !JS_SetProperty(cx, to, name, value))
      return false;
  return true;
}

// Strings are colours; gradients and patterns paint; any other object is a colour by
// its string conversion (which may throw: the painting native then fails with it).
void read_style(JSContext *cx, Convert &convert, qb_js *page, JS::HandleValue value, StyleValue *out)
{
  if (value.isString()) {
    out->color = convert.string(value);
  } else if (value.isObject()) {
    out->is_object = true;
    if (is_style_object(cx, convert, value))
      out->paint = style_to_pattern(cx, convert, page, value, &out->paint_clean);
    else
      out->color = convert.text(value);
  }
}

std::optional<double> positive_number(JS::HandleValue value)
{
  if (value.isNumber() && value.toNumber() > 0)
    return value.toNumber();
  return std::nullopt;
}

void read_dashes(JSContext *cx, Convert &convert, JS::HandleObject context, DrawingState *out)
{
  JS::RootedValue offset(cx, convert.property(context, "lineDashOffset"));
  out->dash_offset = convert.number(offset);
  JS::RootedValue list(cx, convert.property(context, "_dashes"));
  bool is_array = false;
  if (!list.isObject() || !JS::IsArrayObject(cx, list, &is_array) || !is_array)
    return;
  JS::RootedObject array(cx, &list.toObject());
  JS::RootedValue length(cx, convert.property(array, "length"));
  const int32_t n = std::min(convert.int32(length), kMaxDashes);
  JS::RootedValue item(cx);
  for (int32_t i = 0; i < n; i++) {
    item = convert.element(array, uint32_t(i));
    out->dashes.push_back(convert.number(item));
  }
}

} // namespace

DrawingState::~DrawingState()
{
  for (StyleValue *style : {&fill, &stroke})
    if (style->paint)
      cairo_pattern_destroy(style->paint);
}

bool read_drawing_state(JSContext *cx, Convert &convert, JS::HandleObject context, qb_js *page, DrawingState *out)
{
  JS::RootedValue value(cx);
  value = convert.property(context, "fillStyle");
  read_style(cx, convert, page, value, &out->fill);
  value = convert.property(context, "strokeStyle");
  read_style(cx, convert, page, value, &out->stroke);
  value = convert.property(context, "lineWidth");
  out->line_width = positive_number(value);
  value = convert.property(context, "font");
  out->font = convert.string(value);
  value = convert.property(context, "lineCap");
  out->line_cap = convert.string(value);
  value = convert.property(context, "lineJoin");
  out->line_join = convert.string(value);
  value = convert.property(context, "miterLimit");
  out->miter_limit = positive_number(value);
  value = convert.property(context, "shadowColor");
  out->shadow_color = convert.string(value);
  value = convert.property(context, "shadowBlur");
  out->shadow_blur = value.isNumber() && value.toNumber() >= 0 ? value.toNumber() : 0;
  out->shadow_x = convert.number_property(context, "shadowOffsetX");
  out->shadow_y = convert.number_property(context, "shadowOffsetY");
  read_dashes(cx, convert, context, out);
  return !convert.stopped();
}

void read_step_state(JSContext *cx, Convert &convert, JS::HandleObject context, StepState *out)
{
  JS::RootedValue value(cx, convert.property(context, "globalAlpha"));
  out->global_alpha = convert.number(value, 1);
  value = convert.property(context, "globalCompositeOperation");
  out->composite = convert.string(value);
  value = convert.property(context, "imageSmoothingEnabled");
  out->smoothing = value.isNullOrUndefined() || JS::ToBoolean(value);
  value = convert.property(context, "textAlign");
  out->text_align = convert.string(value);
  value = convert.property(context, "textBaseline");
  out->text_baseline = convert.string(value);
  value = convert.property(context, "direction");
  out->direction = convert.string(value);
}

void apply_drawing_state(qb_js_canvas2d_surface *canvas, DrawingState &state)
{
  struct Side {
    StyleValue &value;
    int (*set_color)(qb_js_canvas2d_surface *, const char *);
    void (*set_paint)(qb_js_canvas2d_surface *, cairo_pattern_t *, int);
  };
  for (Side side : {Side{state.fill, qb_canvas2d_set_fill_color, qb_canvas2d_set_fill_paint},
                    Side{state.stroke, qb_canvas2d_set_stroke_color, qb_canvas2d_set_stroke_paint}}) {
    // The paint of the last operation goes first; an object that is no valid style
    // leaves none, so the last valid colour paints.
    side.set_paint(canvas, side.value.paint, side.value.paint_clean);
    side.value.paint = nullptr;
    if (side.value.color)
      side.set_color(canvas, side.value.color->c_str());
  }
  if (state.line_width)
    qb_canvas2d_set_line_width(canvas, *state.line_width);
  if (state.font)
    qb_canvas2d_set_font(canvas, state.font->c_str());
  if (state.line_cap)
    qb_canvas2d_set_line_cap(canvas, state.line_cap->c_str());
  if (state.line_join)
    qb_canvas2d_set_line_join(canvas, state.line_join->c_str());
  if (state.miter_limit)
    qb_canvas2d_set_miter_limit(canvas, *state.miter_limit);
  qb_canvas2d_set_shadow(canvas, state.shadow_color ? state.shadow_color->c_str() : nullptr, state.shadow_blur,
                         state.shadow_x, state.shadow_y);
  qb_canvas2d_set_line_dash(canvas, state.dashes.data(), int(state.dashes.size()), state.dash_offset);
}

void apply_step_state(qb_js_canvas2d_surface *canvas, const StepState &state)
{
  qb_canvas2d_set_global_alpha(canvas, state.global_alpha);
  qb_canvas2d_set_composite(canvas, state.composite ? state.composite->c_str() : nullptr);
  qb_canvas2d_set_image_smoothing(canvas, state.smoothing);
  qb_canvas2d_set_text_align(canvas, state.text_align ? state.text_align->c_str() : nullptr);
  qb_canvas2d_set_text_baseline(canvas, state.text_baseline ? state.text_baseline->c_str() : nullptr);
  qb_canvas2d_set_direction(canvas, state.direction ? state.direction->c_str() : nullptr);
}

bool save(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  CanvasRef ref;
  if (!canvas_of_context(cx, args.thisv(), &ref))
    return false;
  if (!ref.canvas)
    return true;
  qb_canvas2d_save(ref.canvas);
  JS::RootedObject context(cx, &args.thisv().toObject());
  JS::RootedObject snapshot(cx, JS_NewPlainObject(cx));
  if (!snapshot || !copy_state_properties(cx, context, snapshot))
    return false;
  JS::RootedValue stack(cx);
  bool is_array = false;
  if (!JS_GetProperty(cx, context, "_stateStack", &stack) || !JS::IsArrayObject(cx, stack, &is_array))
    return false;
  if (!is_array) {
    JSObject *array = JS::NewArrayObject(cx, 0);
    if (!array)
      return false;
    stack.setObject(*array);
    if (!JS_SetProperty(cx, context, "_stateStack", stack))
      return false;
  }
  JS::RootedObject array(cx, &stack.toObject());
  uint32_t length = 0;
  return JS::GetArrayLength(cx, array, &length) && JS_SetElement(cx, array, length, snapshot);
}

// The snapshot comes back whatever the record: a record made anew after a resize has
// no saved states, and then nothing is restored on the cairo side.
bool restore(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject context(cx, &args.thisv().toObject());
  JS::RootedValue stack(cx);
  bool is_array = false;
  if (!JS_GetProperty(cx, context, "_stateStack", &stack) || !JS::IsArrayObject(cx, stack, &is_array))
    return false;
  if (!is_array)
    return true;
  JS::RootedObject array(cx, &stack.toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length))
    return false;
  if (length == 0)
    return true;
  JS::RootedValue top(cx);
  if (!JS_GetElement(cx, array, length - 1, &top))
    return false;
  if (top.isObject()) {
    JS::RootedObject snapshot(cx, &top.toObject());
    if (!copy_state_properties(cx, snapshot, context))
      return false;
  }
  if (!JS::SetArrayLength(cx, array, length - 1))
    return false;
  CanvasRef ref;
  if (!canvas_of_context(cx, args.thisv(), &ref))
    return false;
  qb_canvas2d_restore(ref.canvas);
  return true;
}

bool reset(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  CanvasRef ref;
  if (!canvas_of_context(cx, args.thisv(), &ref))
    return false;
  if (!ref.canvas)
    return true;
  qb_canvas2d_reset(ref.canvas);
  note_pixels_changed(ref.page);
  JS::RootedObject context(cx, &args.thisv().toObject());
  struct Initial {
    const char *name;
    const char *text; // NULL: the number
    double number;
  };
  static const Initial kInitial[] = {
      {"fillStyle", "#000", 0},
      {"strokeStyle", "#000", 0},
      {"lineWidth", nullptr, 1},
      {"lineCap", "butt", 0},
      {"lineJoin", "miter", 0},
      {"miterLimit", nullptr, 10},
      {"globalAlpha", nullptr, 1},
      {"globalCompositeOperation", "source-over", 0},
      {"shadowColor", "rgba(0,0,0,0)", 0},
      {"shadowBlur", nullptr, 0},
      {"shadowOffsetX", nullptr, 0},
      {"shadowOffsetY", nullptr, 0},
      {"lineDashOffset", nullptr, 0},
      {"font", "10px sans-serif", 0},
      {"textAlign", "start", 0},
      {"textBaseline", "alphabetic", 0},
      {"direction", "ltr", 0},
  };
  JS::RootedValue value(cx);
  for (const Initial &initial : kInitial) {
    if (initial.text) {
      if (!qb::js::set_string(cx, &value, initial.text))
        return false;
    } else {
      value.setNumber(initial.number);
    }
    if (!JS_SetProperty(cx, context, initial.name, value))
      return false;
  }
  JSObject *dashes = JS::NewArrayObject(cx, 0);
  return dashes && JS_SetProperty(cx, context, "imageSmoothingEnabled", JS::TrueHandleValue) &&
         JS_DefineProperty(cx, context, "_dashes", JS::RootedObject(cx, dashes), JSPROP_ENUMERATE);
}

bool set_line_dash(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  Convert convert(cx);
  std::vector<double> list;
  bool is_array = false;
  if (args.get(0).isObject() && JS::IsArrayObject(cx, args[0], &is_array) && is_array) {
    JS::RootedObject array(cx, &args[0].toObject());
    JS::RootedValue length(cx, convert.property(array, "length"));
    const int32_t n = std::min(convert.int32(length), kMaxKeptDashes);
    JS::RootedValue item(cx);
    for (int32_t i = 0; i < n && !convert.stopped(); i++) {
      item = convert.element(array, uint32_t(i));
      const double number = convert.number(item);
      list.push_back(std::isfinite(number) && number > 0 ? number : 0);
    }
    if (list.size() % 2 == 1)
      list.insert(list.end(), list.begin(), list.end());
  }
  if (convert.stopped() || !args.thisv().isObject())
    return !convert.stopped();
  JS::RootedObject array(cx, JS::NewArrayObject(cx, list.size()));
  if (!array)
    return false;
  for (size_t i = 0; i < list.size(); i++)
    if (!JS_SetElement(cx, array, uint32_t(i), list[i]))
      return false;
  JS::RootedObject context(cx, &args.thisv().toObject());
  return JS_DefineProperty(cx, context, "_dashes", array, JSPROP_ENUMERATE);
}

bool get_line_dash(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject copy(cx, JS::NewArrayObject(cx, 0));
  if (!copy)
    return false;
  args.rval().setObject(*copy);
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject context(cx, &args.thisv().toObject());
  Convert convert(cx);
  JS::RootedValue dashes(cx, convert.property(context, "_dashes"));
  bool is_array = false;
  if (!dashes.isObject() || !JS::IsArrayObject(cx, dashes, &is_array) || !is_array)
    return !convert.stopped();
  JS::RootedObject array(cx, &dashes.toObject());
  JS::RootedValue length(cx, convert.property(array, "length"));
  const int32_t n = std::min(convert.int32(length), kMaxKeptDashes);
  JS::RootedValue item(cx);
  for (int32_t i = 0; i < n; i++)
    if (!JS_GetElement(cx, array, uint32_t(i), &item) || !JS_SetElement(cx, copy, uint32_t(i), item))
      return false;
  return !convert.stopped();
}

} // namespace qb::canvas_js
