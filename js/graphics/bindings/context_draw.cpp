// The painting and measuring natives of a 2D context object: rectangles, fill, stroke
// and clip of the current path or a Path2D, the hit tests, and text.
#include "canvas_js.h"
#include "qb_dom_text.h"

namespace qb::canvas_js {

namespace {

// Reads the context object's state (after the caller converted its arguments), finds
// the canvas and hands the state over. False with an exception pending or a stopped
// script; ref->canvas NULL when there is nothing to paint on.
bool begin_painting(JSContext *cx, const JS::CallArgs &args, Convert &convert, CanvasRef *ref)
{
  if (convert.stopped())
    return false;
  if (!args.thisv().isObject())
    return true;
  JS::RootedObject context(cx, &args.thisv().toObject());
  DrawingState state;
  StepState step;
  read_drawing_state(cx, convert, context, qb::js::current_page(cx), &state);
  read_step_state(cx, convert, context, &step);
  if (convert.stopped() || !canvas_of_context(cx, args.thisv(), ref))
    return false;
  if (ref->canvas) {
    apply_drawing_state(ref->canvas, state);
    apply_step_state(ref->canvas, step);
  }
  return true;
}

bool finish_painting(JSContext *cx, const CanvasRef &ref, qb_canvas_status status)
{
  note_pixels_changed(ref.page);
  return status == QB_CANVAS_OK || throw_status(cx, status);
}

bool is_even_odd(JSContext *cx, JS::HandleValue value)
{
  if (!value.isString())
    return false;
  bool match = false;
  if (!JS_StringEqualsLiteral(cx, value.toString(), "evenodd", &match)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return match;
}

using RectOperation = qb_canvas_status (*)(qb_js_canvas2d_surface *, double, double, double, double);

// fillRect, strokeRect (with the drawing state) and clearRect (without).
bool rect_native(JSContext *cx, unsigned argc, JS::Value *vp, RectOperation operation, bool with_state)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 4)
    return true;
  Convert convert(cx);
  double n[4];
  for (unsigned i = 0; i < 4; i++)
    n[i] = convert.number(args[i]);
  CanvasRef ref;
  const bool found = with_state ? begin_painting(cx, args, convert, &ref)
                                : !convert.stopped() && canvas_of_context(cx, args.thisv(), &ref);
  if (!found)
    return false;
  return !ref.canvas || finish_painting(cx, ref, operation(ref.canvas, n[0], n[1], n[2], n[3]));
}

// The Path2D of the first argument and the fill rule: (path, rule), (rule) or ().
struct PathArguments {
  const qb_js_path2d *path = nullptr;
  bool even_odd = false;
};

PathArguments path_arguments(JSContext *cx, const JS::CallArgs &args)
{
  PathArguments out;
  if (args.length() == 0)
    return out;
  if ((out.path = path2d_of(args[0])))
    out.even_odd = args.length() > 1 && is_even_odd(cx, args[1]);
  else
    out.even_odd = is_even_odd(cx, args[0]);
  return out;
}

// The hit tests' arguments: (path, x, y, ...) or (x, y, ...); false when too few.
struct HitArguments {
  const qb_js_path2d *path = nullptr;
  double x = 0, y = 0;
  unsigned next = 0; // the index of the argument after y
};

bool hit_arguments(const JS::CallArgs &args, Convert &convert, HitArguments *out)
{
  out->path = path2d_of(args.get(0));
  const unsigned first = out->path ? 1 : 0;
  if (args.length() < first + 2)
    return false;
  out->x = convert.number(args[first]);
  out->y = convert.number(args[first + 1]);
  out->next = first + 2;
  return true;
}

// Text to draw: a NUL character is drawn as nothing, like the document's (qb_dom_text.h).
std::string drawn_text(const std::string &text)
{
  if (text.find('\0') == std::string::npos)
    return text;
  g_autofree char *stored = qb_dom_text_store(text.data(), text.size());
  g_autofree char *drawn = qb_dom_text_drawn_dup(stored);
  return drawn;
}

bool text_native(JSContext *cx, unsigned argc, JS::Value *vp, bool stroke)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 3)
    return true;
  Convert convert(cx);
  std::optional<std::string> text = convert.text(args[0]);
  const double x = convert.number(args[1]), y = convert.number(args[2]);
  const double max_width = args.length() > 3 ? convert.number(args[3]) : 0;
  CanvasRef ref;
  if (!begin_painting(cx, args, convert, &ref))
    return false;
  if (!ref.canvas || !text)
    return true;
  qb_canvas2d_draw_text(ref.canvas, drawn_text(*text).c_str(), x, y, max_width, stroke);
  return finish_painting(cx, ref, QB_CANVAS_OK);
}

} // namespace

bool fill_rect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return rect_native(cx, argc, vp, qb_canvas2d_fill_rect, true);
}

bool stroke_rect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return rect_native(cx, argc, vp, qb_canvas2d_stroke_rect, true);
}

bool clear_rect(JSContext *cx, unsigned argc, JS::Value *vp)
{
  auto clear = [](qb_js_canvas2d_surface *canvas, double x, double y, double w, double h) {
    qb_canvas2d_clear_rect(canvas, x, y, w, h);
    return QB_CANVAS_OK;
  };
  return rect_native(cx, argc, vp, clear, false);
}

bool fill(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  const PathArguments path = path_arguments(cx, args);
  Convert convert(cx);
  CanvasRef ref;
  if (!begin_painting(cx, args, convert, &ref))
    return false;
  return !ref.canvas || finish_painting(cx, ref, qb_canvas2d_fill(ref.canvas, path.path, path.even_odd));
}

bool stroke(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  const qb_js_path2d *path = path2d_of(args.get(0));
  Convert convert(cx);
  CanvasRef ref;
  if (!begin_painting(cx, args, convert, &ref))
    return false;
  return !ref.canvas || finish_painting(cx, ref, qb_canvas2d_stroke(ref.canvas, path));
}

bool clip(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  const PathArguments path = path_arguments(cx, args);
  CanvasRef ref;
  if (!canvas_of_context(cx, args.thisv(), &ref))
    return false;
  qb_canvas2d_clip(ref.canvas, path.path, path.even_odd);
  return true;
}

bool is_point_in_path(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  Convert convert(cx);
  HitArguments hit;
  if (!hit_arguments(args, convert, &hit))
    return true;
  const bool even_odd = args.length() > hit.next && is_even_odd(cx, args[hit.next]);
  CanvasRef ref;
  if (convert.stopped() || !canvas_of_context(cx, args.thisv(), &ref))
    return false;
  args.rval().setBoolean(ref.canvas && qb_canvas2d_is_point_in_path(ref.canvas, hit.path, hit.x, hit.y, even_odd));
  return true;
}

bool is_point_in_stroke(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  Convert convert(cx);
  HitArguments hit;
  if (!hit_arguments(args, convert, &hit))
    return true;
  CanvasRef ref;
  if (!begin_painting(cx, args, convert, &ref))
    return false;
  args.rval().setBoolean(ref.canvas && qb_canvas2d_is_point_in_stroke(ref.canvas, hit.path, hit.x, hit.y));
  return true;
}

bool fill_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return text_native(cx, argc, vp, false);
}

bool stroke_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return text_native(cx, argc, vp, true);
}

bool measure_text(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_canvas_text_metrics m{};
  if (args.length() >= 1) {
    Convert convert(cx);
    std::optional<std::string> text = convert.text(args[0]);
    CanvasRef ref;
    if (!begin_painting(cx, args, convert, &ref))
      return false;
    if (ref.canvas && text)
      qb_canvas2d_measure_text(ref.canvas, drawn_text(*text).c_str(), &m);
  }
  JS::RootedObject metrics(cx, JS_NewPlainObject(cx));
  if (!metrics)
    return false;
  const std::pair<const char *, double> fields[] = {
      {"width", m.width},
      {"actualBoundingBoxLeft", m.actual_left},
      {"actualBoundingBoxRight", m.actual_right},
      {"actualBoundingBoxAscent", m.actual_ascent},
      {"actualBoundingBoxDescent", m.actual_descent},
      {"fontBoundingBoxAscent", m.font_ascent},
      {"fontBoundingBoxDescent", m.font_descent},
      {"emHeightAscent", m.em_ascent},
      {"emHeightDescent", m.em_descent},
      {"hangingBaseline", m.hanging_baseline},
      {"alphabeticBaseline", m.alphabetic_baseline},
      {"ideographicBaseline", m.ideographic_baseline},
  };
  for (const auto &[name, value] : fields)
    if (!JS_DefineProperty(cx, metrics, name, value, JSPROP_ENUMERATE))
      return false;
  args.rval().setObject(*metrics);
  return true;
}

} // namespace qb::canvas_js
