// DOMMatrix and DOMMatrixReadOnly: plain objects with the six numbers, their copies
// and methods that compute new matrices; and the transform natives of the 2D context.
#include "canvas_js.h"

#include <js/Array.h>

#include <cmath>

namespace qb::canvas_js {

namespace {

const char *const kMembers[] = {"a", "b", "c", "d", "e", "f"};
const char *const kCopies[] = {"m11", "m12", "m21", "m22", "m41", "m42"};

// Writes the six numbers, their copies, is2D and isIdentity onto the object.
bool set_fields(JSContext *cx, JS::HandleObject object, const qb_matrix2d &m)
{
  const double n[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (const char *const *names : {kMembers, kCopies})
    for (int i = 0; i < 6; i++)
      if (!JS_DefineProperty(cx, object, names[i], n[i], JSPROP_ENUMERATE))
        return false;
  return define_bool(cx, object, "is2D", true) && define_bool(cx, object, "isIdentity", qb_matrix2d_is_identity(m));
}

// A method computing a new matrix from the matrix of `this` (the identity for anything
// but an object) and the arguments.
template <typename Compute> bool new_matrix_method(JSContext *cx, unsigned argc, JS::Value *vp, Compute compute)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Convert convert(cx);
  qb_matrix2d m = read_matrix(cx, convert, args.thisv());
  m = compute(args, convert, m);
  JSObject *object = convert.stopped() ? nullptr : new_dom_matrix(cx, false, m);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

// A method writing a matrix computed from `this` into `this`, which it returns.
template <typename Compute> bool self_matrix_method(JSContext *cx, unsigned argc, JS::Value *vp, Compute compute)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Convert convert(cx);
  qb_matrix2d m = read_matrix(cx, convert, args.thisv());
  args.rval().set(args.thisv());
  std::optional<qb_matrix2d> result = compute(args, convert, m);
  if (convert.stopped())
    return false;
  if (!result || !args.thisv().isObject())
    return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  return set_fields(cx, self, *result);
}

double argument_or(Convert &convert, const JS::CallArgs &args, unsigned index, double fallback)
{
  return args.length() > index ? convert.number(args[index]) : fallback;
}

bool matrix_multiply(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return new_matrix_method(cx, argc, vp, [cx](const JS::CallArgs &args, Convert &convert, qb_matrix2d m) {
    return args.length() > 0 ? qb_matrix2d_multiply(m, read_matrix(cx, convert, args[0])) : m;
  });
}

bool matrix_multiply_self(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return self_matrix_method(
      cx, argc, vp, [cx](const JS::CallArgs &args, Convert &convert, qb_matrix2d m) -> std::optional<qb_matrix2d> {
        if (args.length() == 0)
          return std::nullopt;
        return qb_matrix2d_multiply(m, read_matrix(cx, convert, args[0]));
      });
}

bool matrix_translate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return new_matrix_method(cx, argc, vp, [](const JS::CallArgs &args, Convert &convert, qb_matrix2d m) {
    return qb_matrix2d_translate(m, argument_or(convert, args, 0, 0), argument_or(convert, args, 1, 0));
  });
}

bool matrix_scale(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return new_matrix_method(cx, argc, vp, [](const JS::CallArgs &args, Convert &convert, qb_matrix2d m) {
    const double sx = argument_or(convert, args, 0, 1);
    return qb_matrix2d_scale(m, sx, argument_or(convert, args, 1, sx));
  });
}

bool matrix_rotate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return new_matrix_method(cx, argc, vp, [](const JS::CallArgs &args, Convert &convert, qb_matrix2d m) {
    return qb_matrix2d_rotate_degrees(m, argument_or(convert, args, 0, 0));
  });
}

bool matrix_inverse(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return new_matrix_method(cx, argc, vp,
                           [](const JS::CallArgs &, Convert &, qb_matrix2d m) { return qb_matrix2d_inverse(m); });
}

bool matrix_invert_self(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return self_matrix_method(cx, argc, vp, [](const JS::CallArgs &, Convert &, qb_matrix2d m) {
    return std::optional<qb_matrix2d>(qb_matrix2d_inverse(m));
  });
}

bool matrix_transform_point(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Convert convert(cx);
  const qb_matrix2d m = read_matrix(cx, convert, args.thisv());
  double point[4] = {0, 0, 0, 1};
  if (args.get(0).isObject()) {
    JS::RootedObject given(cx, &args[0].toObject());
    const char *const names[] = {"x", "y", "z", "w"};
    for (int i = 0; i < 4; i++) {
      JS::RootedValue value(cx, convert.property(given, names[i]));
      if (!value.isNullOrUndefined())
        point[i] = convert.number(value);
    }
  }
  if (convert.stopped())
    return false;
  qb_matrix2d_transform_point(m, point);
  JS::RootedObject result(cx, JS_NewPlainObject(cx));
  if (!result || !JS_DefineProperty(cx, result, "x", point[0], JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, result, "y", point[1], JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, result, "z", point[2], JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, result, "w", point[3], JSPROP_ENUMERATE))
    return false;
  args.rval().setObject(*result);
  return true;
}

bool matrix_to_string(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Convert convert(cx);
  const qb_matrix2d m = read_matrix(cx, convert, args.thisv());
  if (convert.stopped())
    return false;
  char *text = qb_matrix2d_to_string(m);
  const bool ok = qb::js::set_string(cx, args.rval(), text);
  g_free(text);
  return ok;
}

const JSFunctionSpec kReadOnlyMethods[] = {
    QB_CANVAS_FN("translatePoint", matrix_transform_point, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("transformPoint", matrix_transform_point, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("multiply", matrix_multiply, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("translate", matrix_translate, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("scale", matrix_scale, 6, JSPROP_ENUMERATE),
    QB_CANVAS_FN("rotate", matrix_rotate, 3, JSPROP_ENUMERATE),
    QB_CANVAS_FN("inverse", matrix_inverse, 0, JSPROP_ENUMERATE),
    QB_CANVAS_FN("toString", matrix_to_string, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec kMutableMethods[] = {
    QB_CANVAS_FN("multiplySelf", matrix_multiply_self, 1, JSPROP_ENUMERATE),
    QB_CANVAS_FN("invertSelf", matrix_invert_self, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

// The constructors' argument: absent, an array of exactly six numbers, or an object's
// members; anything else (a 16-number array or CSS text among them) is the identity.
bool construct(JSContext *cx, unsigned argc, JS::Value *vp, bool read_only)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Convert convert(cx);
  qb_matrix2d m = qb_matrix2d_identity();
  bool is_array = false;
  if (args.get(0).isObject() && JS::IsArrayObject(cx, args[0], &is_array) && is_array) {
    JS::RootedObject array(cx, &args[0].toObject());
    JS::RootedValue length(cx, convert.property(array, "length"));
    if (convert.int32(length) == 6) {
      double n[6];
      JS::RootedValue item(cx);
      for (uint32_t i = 0; i < 6; i++) {
        item = convert.element(array, i);
        n[i] = convert.number(item, NAN);
      }
      m = {n[0], n[1], n[2], n[3], n[4], n[5]};
    }
  } else if (args.get(0).isObject()) {
    m = read_matrix(cx, convert, args[0]);
  }
  if (convert.stopped())
    return false;
  JSObject *object = new_dom_matrix(cx, read_only, m);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

bool dom_matrix_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return construct(cx, argc, vp, false);
}

bool dom_matrix_read_only_constructor(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return construct(cx, argc, vp, true);
}

// The transform natives of the context: numbers first, then the canvas.
using TransformStep = void (*)(qb_js_canvas2d_surface *, const double *);

bool transform_native(JSContext *cx, unsigned argc, JS::Value *vp, unsigned fewest, TransformStep step)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < fewest)
    return true;
  Convert convert(cx);
  double n[6] = {0, 0, 0, 0, 0, 0};
  for (unsigned i = 0; i < fewest; i++)
    n[i] = convert.number(args[i]);
  CanvasRef ref;
  if (convert.stopped() || !canvas_of_context(cx, args.thisv(), &ref))
    return false;
  if (ref.canvas)
    step(ref.canvas, n);
  return true;
}

} // namespace

qb_matrix2d read_matrix(JSContext *cx, Convert &convert, JS::HandleValue value)
{
  qb_matrix2d m = qb_matrix2d_identity();
  if (!value.isObject())
    return m;
  JS::RootedObject object(cx, &value.toObject());
  double *fields[6] = {&m.a, &m.b, &m.c, &m.d, &m.e, &m.f};
  JS::RootedValue member(cx);
  for (int i = 0; i < 6; i++) {
    member = convert.property(object, kMembers[i]);
    if (!member.isNullOrUndefined())
      *fields[i] = convert.number(member);
  }
  return m;
}

JSObject *new_dom_matrix(JSContext *cx, bool read_only, const qb_matrix2d &m)
{
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  if (!object || !set_fields(cx, object, m) || !JS_DefineFunctions(cx, object, kReadOnlyMethods) ||
      (!read_only && !JS_DefineFunctions(cx, object, kMutableMethods)))
    return nullptr;
  return object;
}

bool install_dom_matrix(JSContext *cx, JS::HandleObject global)
{
  return define_constructor(cx, global, "DOMMatrix", dom_matrix_constructor, 1) &&
         define_constructor(cx, global, "DOMMatrixReadOnly", dom_matrix_read_only_constructor, 1);
}

bool translate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return transform_native(cx, argc, vp, 2,
                          [](qb_js_canvas2d_surface *c, const double *n) { qb_canvas2d_translate(c, n[0], n[1]); });
}

bool scale(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return transform_native(cx, argc, vp, 2,
                          [](qb_js_canvas2d_surface *c, const double *n) { qb_canvas2d_scale(c, n[0], n[1]); });
}

bool rotate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return transform_native(cx, argc, vp, 1,
                          [](qb_js_canvas2d_surface *c, const double *n) { qb_canvas2d_rotate(c, n[0]); });
}

bool transform(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return transform_native(cx, argc, vp, 6, [](qb_js_canvas2d_surface *c, const double *n) {
    qb_canvas2d_transform(c, {n[0], n[1], n[2], n[3], n[4], n[5]});
  });
}

bool reset_transform(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return transform_native(cx, argc, vp, 0, [](qb_js_canvas2d_surface *c, const double *) {
    qb_canvas2d_set_transform(c, qb_matrix2d_identity());
  });
}

// setTransform(), setTransform(matrix object) or setTransform(a, b, c, d, e, f); one
// argument that is no object and two to five arguments change nothing.
bool set_transform(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  const unsigned n = args.length();
  if ((n == 1 && !args[0].isObject()) || (n >= 2 && n <= 5))
    return true;
  Convert convert(cx);
  qb_matrix2d m = qb_matrix2d_identity();
  if (n == 1) {
    m = read_matrix(cx, convert, args[0]);
  } else if (n >= 6) {
    double v[6];
    for (unsigned i = 0; i < 6; i++)
      v[i] = convert.number(args[i]);
    m = {v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  CanvasRef ref;
  if (convert.stopped() || !canvas_of_context(cx, args.thisv(), &ref))
    return false;
  if (ref.canvas)
    qb_canvas2d_set_transform(ref.canvas, m);
  return true;
}

bool get_transform(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  CanvasRef ref;
  if (!canvas_of_context(cx, args.thisv(), &ref))
    return false;
  JSObject *matrix = new_dom_matrix(cx, false, qb_canvas2d_get_transform(ref.canvas));
  if (!matrix)
    return false;
  args.rval().setObject(*matrix);
  return true;
}

} // namespace qb::canvas_js
