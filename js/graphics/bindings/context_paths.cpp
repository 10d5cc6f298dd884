// Path building from script: the path natives of the 2D context object (on the canvas's
// current path) and the Path2D class, whose objects carry the same natives as own
// properties, its constructor from another Path2D or SVG path data, and addPath.
#include "canvas_js.h"

#include <js/Array.h>

namespace qb::canvas_js {

namespace {

constexpr uint32_t kPathSlot = 0;

void finalize_path2d(JS::GCContext *, JSObject *object)
{
  qb_js_path2d_free(JS::GetMaybePtrFromReservedSlot<qb_js_path2d>(object, kPathSlot));
}

const JSClassOps kPath2dOps = {nullptr, nullptr,         nullptr, nullptr, nullptr,
                               nullptr, finalize_path2d, nullptr, nullptr, nullptr};
const JSClass kPath2dClass = {
    "Path2D", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kPath2dOps, nullptr, nullptr, nullptr};

// The numbers of a path method, converted in order; `count` of them, the rest 0.
struct Numbers {
  double n[8] = {};
  bool counterclockwise = false;
};

// One path method for both receivers: `fewest` arguments needed, `numbers` converted.
// The context form finds its canvas after the conversions; the Path2D form throws for
// a receiver that is no Path2D.
using PathStep = void (*)(qb_canvas_path *, const Numbers &, unsigned argc);

bool path_native(JSContext *cx, unsigned argc, JS::Value *vp, bool on_path2d, unsigned fewest, unsigned numbers,
                 int flag_index, PathStep step)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js_path2d *path2d = nullptr;
  if (on_path2d && !(path2d = path2d_of(args.thisv())))
    return qb::js::throw_error(cx, JSEXN_TYPEERR, "Path2D expected");
  if (args.length() < fewest)
    return true;
  Convert convert(cx);
  Numbers values;
  for (unsigned i = 0; i < numbers && i < args.length(); i++)
    values.n[i] = convert.number(args[i]);
  if (flag_index >= 0 && args.length() > unsigned(flag_index))
    values.counterclockwise = JS::ToBoolean(args[unsigned(flag_index)]);
  if (convert.stopped())
    return false;
  if (path2d) {
    step(qb_js_path2d_path(path2d), values, args.length());
    return true;
  }
  CanvasRef ref;
  if (!canvas_of_context(cx, args.thisv(), &ref))
    return false;
  if (ref.canvas)
    step(qb_canvas2d_path(ref.canvas), values, args.length());
  return true;
}

// roundRect's radii: none with four arguments, else an array of up to four numbers or
// one number for every corner; read before the canvas is looked up.
bool round_rect_native(JSContext *cx, unsigned argc, JS::Value *vp, bool on_path2d)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js_path2d *path2d = nullptr;
  if (on_path2d && !(path2d = path2d_of(args.thisv())))
    return qb::js::throw_error(cx, JSEXN_TYPEERR, "Path2D expected");
  if (args.length() < 4)
    return true;
  Convert convert(cx);
  double box[4];
  for (unsigned i = 0; i < 4; i++)
    box[i] = convert.number(args[i]);
  double given[4] = {0, 0, 0, 0};
  int count = 0;
  bool is_array = false;
  if (args.length() > 4 && args[4].isObject() && JS::IsArrayObject(cx, args[4], &is_array) && is_array) {
    JS::RootedObject array(cx, &args[4].toObject());
    JS::RootedValue length(cx, convert.property(array, "length"));
    count = std::clamp(convert.int32(length), 0, 4);
    JS::RootedValue item(cx);
    for (int i = 0; i < count; i++) {
      item = convert.element(array, uint32_t(i));
      given[i] = convert.number(item);
    }
  } else if (args.length() > 4) {
    given[0] = convert.number(args[4]);
    count = 1;
  }
  if (convert.stopped())
    return false;
  double radii[4];
  qb_canvas_round_rect_radii(given, count, radii);
  qb_canvas_path *path = nullptr;
  if (path2d) {
    path = qb_js_path2d_path(path2d);
  } else {
    CanvasRef ref;
    if (!canvas_of_context(cx, args.thisv(), &ref))
      return false;
    path = qb_canvas2d_path(ref.canvas);
  }
  if (path)
    qb_canvas_path_round_rect(path, box[0], box[1], box[2], box[3], radii);
  return true;
}

void step_move(qb_canvas_path *p, const Numbers &v, unsigned)
{
  qb_canvas_path_move_to(p, v.n[0], v.n[1]);
}
void step_line(qb_canvas_path *p, const Numbers &v, unsigned)
{
  qb_canvas_path_line_to(p, v.n[0], v.n[1]);
}
void step_close(qb_canvas_path *p, const Numbers &, unsigned)
{
  qb_canvas_path_close(p);
}
void step_rect(qb_canvas_path *p, const Numbers &v, unsigned)
{
  qb_canvas_path_rect(p, v.n[0], v.n[1], v.n[2], v.n[3]);
}
void step_arc(qb_canvas_path *p, const Numbers &v, unsigned)
{
  qb_canvas_path_arc(p, v.n[0], v.n[1], v.n[2], v.n[3], v.n[4], v.counterclockwise);
}
void step_arc_to(qb_canvas_path *p, const Numbers &v, unsigned)
{
  qb_canvas_path_arc_to(p, v.n[0], v.n[1], v.n[2], v.n[3], v.n[4]);
}
void step_quadratic(qb_canvas_path *p, const Numbers &v, unsigned)
{
  qb_canvas_path_quadratic_to(p, v.n[0], v.n[1], v.n[2], v.n[3]);
}
void step_bezier(qb_canvas_path *p, const Numbers &v, unsigned)
{
  qb_canvas_path_bezier_to(p, v.n[0], v.n[1], v.n[2], v.n[3], v.n[4], v.n[5]);
}
void step_ellipse(qb_canvas_path *p, const Numbers &v, unsigned)
{
  qb_canvas_path_ellipse(p, v.n[0], v.n[1], v.n[2], v.n[3], v.n[4], v.n[5], v.n[6], v.counterclockwise);
}

// The natives of both receivers from one table: name, fewest arguments, numbers read,
// the index of the counterclockwise flag (-1: none) and the step.
#define QB_PATH_NATIVES(X)                                                                                             \
  X(move_to, 2, 2, -1, step_move)                                                                                      \
  X(line_to, 2, 2, -1, step_line)                                                                                      \
  X(close_path, 0, 0, -1, step_close)                                                                                  \
  X(rect, 4, 4, -1, step_rect)                                                                                         \
  X(arc, 5, 5, 5, step_arc)                                                                                            \
  X(arc_to, 5, 5, -1, step_arc_to)                                                                                     \
  X(quadratic_curve_to, 4, 4, -1, step_quadratic)                                                                      \
  X(bezier_curve_to, 6, 6, -1, step_bezier)                                                                            \
  X(ellipse, 7, 7, 7, step_ellipse)

#define QB_PATH2D_NATIVE(name, fewest, numbers, flag, step)                                                            \
  bool path2d_##name(JSContext *cx, unsigned argc, JS::Value *vp)                                                      \
  {                                                                                                                    \
    return path_native(cx, argc, vp, true, fewest, numbers, flag, step);                                               \
  }
QB_PATH_NATIVES(QB_PATH2D_NATIVE)
#undef QB_PATH2D_NATIVE

bool path2d_round_rect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return round_rect_native(cx, argc, vp, true);
}

bool path2d_add_path(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_js_path2d *path = path2d_of(args.thisv());
  if (!path)
    return qb::js::throw_error(cx, JSEXN_TYPEERR, "Path2D expected");
  const qb_js_path2d *source = path2d_of(args.get(0));
  if (!source)
    return true;
  Convert convert(cx);
  std::optional<qb_matrix2d> matrix;
  if (args.length() > 1 && args[1].isObject())
    matrix = read_matrix(cx, convert, args[1]);
  if (convert.stopped())
    return false;
  qb_js_path2d_add_path(path, source, matrix ? &*matrix : nullptr);
  return true;
}

const JSFunctionSpec kPath2dMethods[] = {
    QB_CANVAS_FN("moveTo", path2d_move_to, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("lineTo", path2d_line_to, 2, JSPROP_ENUMERATE),
    QB_CANVAS_FN("closePath", path2d_close_path, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("bezierCurveTo", path2d_bezier_curve_to, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("quadraticCurveTo", path2d_quadratic_curve_to, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("arc", path2d_arc, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("arcTo", path2d_arc_to, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("ellipse", path2d_ellipse, 8, JSPROP_ENUMERATE),
    QB_CANVAS_FN("rect", path2d_rect, 4, JSPROP_ENUMERATE),
    QB_CANVAS_FN("roundRect", path2d_round_rect, 5, JSPROP_ENUMERATE),
    QB_CANVAS_FN("addPath", path2d_add_path, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

// new Path2D(), new Path2D(path) or new Path2D(svgPathData); callable without new.
bool path2d_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Convert convert(cx);
  // Anything but a Path2D (or nothing) is path data, by its string conversion.
  std::optional<std::string> data;
  if (!args.get(0).isUndefined() && !path2d_of(args.get(0)))
    data = convert.text(args[0]);
  if (convert.stopped())
    return false;
  JS::RootedObject object(cx, JS_NewObject(cx, &kPath2dClass));
  if (!object)
    return false;
  qb_js_path2d *path = qb_js_path2d_new();
  JS::SetReservedSlot(object, kPathSlot, JS::PrivateValue(path));
  if (!JS_DefineFunctions(cx, object, kPath2dMethods))
    return false;
  if (const qb_js_path2d *source = path2d_of(args.get(0)))
    qb_js_path2d_add_path(path, source, nullptr);
  else if (data)
    qb_js_path2d_parse_svg(path, data->c_str());
  args.rval().setObject(*object);
  return true;
}

} // namespace

qb_js_path2d *path2d_of(JS::HandleValue value)
{
  if (!value.isObject() || JS::GetClass(&value.toObject()) != &kPath2dClass)
    return nullptr;
  return JS::GetMaybePtrFromReservedSlot<qb_js_path2d>(&value.toObject(), kPathSlot);
}

bool install_path2d(JSContext *cx, JS::HandleObject global)
{
  return define_constructor(cx, global, "Path2D", path2d_constructor, 1);
}

#define QB_CONTEXT_NATIVE(name, fewest, numbers, flag, step)                                                           \
  bool context_##name(JSContext *cx, unsigned argc, JS::Value *vp)                                                     \
  {                                                                                                                    \
    return path_native(cx, argc, vp, false, fewest, numbers, flag, step);                                              \
  }
QB_PATH_NATIVES(QB_CONTEXT_NATIVE)
#undef QB_CONTEXT_NATIVE

bool context_round_rect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return round_rect_native(cx, argc, vp, false);
}

bool begin_path(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  CanvasRef ref;
  if (!canvas_of_context(cx, args.thisv(), &ref))
    return false;
  qb_canvas2d_begin_path(ref.canvas);
  return true;
}

} // namespace qb::canvas_js
