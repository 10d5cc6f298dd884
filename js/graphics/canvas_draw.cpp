// The shape operations of a 2D record: rectangles, fill and stroke of the current path
// or a Path2D, clip and the two hit tests. Each paints with the style source and the
// composite operator, puts the operator back to source-over, leaves the current path
// as it was, and goes through the shadow renderer.
#include "canvas_internal.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace qb::canvas {
namespace {

bool finite(std::initializer_list<double> numbers)
{
  return std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); });
}

// The device-space bounding box of a user-space box under the context's transform.
void user_box_to_device(cairo_t *cr, double x0, double y0, double x1, double y1, double box[4])
{
  double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  box[0] = box[1] = INFINITY;
  box[2] = box[3] = -INFINITY;
  for (int i = 0; i < 4; i++) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    box[0] = std::min(box[0], xs[i]);
    box[1] = std::min(box[1], ys[i]);
    box[2] = std::max(box[2], xs[i]);
    box[3] = std::max(box[3], ys[i]);
  }
}

// The shadow pass paints in the style's colour, never its paint.
template <typename Draw> void paint_shadow_shape(qb_js_canvas2d_surface *canvas, cairo_t *cr, Style &style, Draw draw)
{
  set_color_source(canvas, cr, style);
  cairo_set_operator(cr, canvas->composite);
  draw();
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

class RectPass final : public ShapePass {
public:
  RectPass(qb_js_canvas2d_surface *canvas, double x, double y, double w, double h, bool stroke)
      : canvas_(canvas), x_(x), y_(y), w_(w), h_(h), stroke_(stroke)
  {
  }

  void paint(cairo_t *cr, bool shadow_pass) override
  {
    std::optional<PathAside> aside;
    if (!shadow_pass)
      aside.emplace(cr);
    Style &style = stroke_ ? canvas_->stroke : canvas_->fill;
    cairo_rectangle(cr, x_, y_, w_, h_);
    cairo_set_line_width(cr, canvas_->line_width);
    auto draw = [&] { stroke_ ? cairo_stroke_preserve(cr) : cairo_fill_preserve(cr); };
    if (shadow_pass)
      paint_shadow_shape(canvas_, cr, style, draw);
    else
      paint_styled(canvas_, cr, style, draw);
    cairo_new_path(cr);
  }

  void extents(cairo_t *cr, double box[4]) override
  {
    // Half the width on each side, and the square corners' miters (√2 of that).
    const double grow = stroke_ ? canvas_->line_width : 0;
    user_box_to_device(cr, std::min(x_, x_ + w_) - grow, std::min(y_, y_ + h_) - grow, std::max(x_, x_ + w_) + grow,
                       std::max(y_, y_ + h_) + grow, box);
  }

private:
  qb_js_canvas2d_surface *canvas_;
  double x_, y_, w_, h_;
  bool stroke_;
};

// Fill or stroke of the path in place on the canvas's context; the shadow pass draws a
// copy of it on its own context.
class PathPass final : public ShapePass {
public:
  PathPass(qb_js_canvas2d_surface *canvas, bool stroke) : canvas_(canvas), stroke_(stroke) {}
  ~PathPass() override
  {
    if (copy_)
      cairo_path_destroy(copy_);
  }

  void paint(cairo_t *cr, bool shadow_pass) override
  {
    Style &style = stroke_ ? canvas_->stroke : canvas_->fill;
    cairo_set_line_width(cr, canvas_->line_width);
    auto draw = [&] { stroke_ ? stroke_preserve(cr) : cairo_fill_preserve(cr); };
    if (shadow_pass) {
      cairo_new_path(cr);
      cairo_append_path(cr, path_copy());
      paint_shadow_shape(canvas_, cr, style, draw);
    } else {
      paint_styled(canvas_, cr, style, draw);
    }
  }

  void extents(cairo_t *cr, double box[4]) override
  {
    double x0, y0, x1, y1;
    if (stroke_) {
      cairo_set_line_width(cr, canvas_->line_width);
      cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    } else {
      // NB: the points' box: cairo's fill extents resolve every crossing of the path.
      cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    }
    user_box_to_device(cr, x0, y0, x1, y1, box);
  }

private:
  cairo_path_t *path_copy()
  {
    if (!copy_)
      copy_ = cairo_copy_path(canvas_->cr);
    return copy_;
  }

  qb_js_canvas2d_surface *canvas_;
  bool stroke_;
  cairo_path_t *copy_ = nullptr;
};

// Puts a Path2D's path in place of the current path for one operation.
class PathSubstitute {
public:
  PathSubstitute(cairo_t *cr, const qb_js_path2d *path)
  {
    if (!path)
      return;
    aside_.emplace(cr);
    cairo_path_t *copy = cairo_copy_path(path->cr);
    cairo_append_path(cr, copy);
    cairo_path_destroy(copy);
  }

private:
  std::optional<PathAside> aside_;
};

void set_fill_rule(cairo_t *cr, int even_odd)
{
  cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

qb_canvas_status rect_operation(qb_js_canvas2d_surface *canvas, double x, double y, double w, double h, bool stroke)
{
  if (!canvas || canvas->singular || !finite({x, y, w, h}))
    return QB_CANVAS_OK;
  RectPass pass(canvas, x, y, w, h, stroke);
  return with_shadow(canvas, pass);
}

qb_canvas_status path_operation(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, bool stroke, int even_odd)
{
  if (!canvas || canvas->singular)
    return QB_CANVAS_OK;
  PathSubstitute substitute(canvas->cr, path);
  if (!stroke)
    set_fill_rule(canvas->cr, even_odd);
  if (path_too_costly(canvas->cr, stroke))
    return QB_CANVAS_PATH_TOO_COMPLEX;
  PathPass pass(canvas, stroke);
  return with_shadow(canvas, pass);
}

} // namespace
} // namespace qb::canvas

using namespace qb::canvas;

qb_canvas_status qb_canvas2d_fill_rect(qb_js_canvas2d_surface *canvas, double x, double y, double w, double h)
{
  return rect_operation(canvas, x, y, w, h, false);
}

qb_canvas_status qb_canvas2d_stroke_rect(qb_js_canvas2d_surface *canvas, double x, double y, double w, double h)
{
  return rect_operation(canvas, x, y, w, h, true);
}

void qb_canvas2d_clear_rect(qb_js_canvas2d_surface *canvas, double x, double y, double w, double h)
{
  if (!canvas || canvas->singular || !finite({x, y, w, h}))
    return;
  cairo_t *cr = canvas->cr;
  PathAside aside(cr);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
}

qb_canvas_status qb_canvas2d_fill(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, int even_odd)
{
  return path_operation(canvas, path, false, even_odd);
}

qb_canvas_status qb_canvas2d_stroke(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path)
{
  return path_operation(canvas, path, true, 0);
}

void qb_canvas2d_clip(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, int even_odd)
{
  if (!canvas || canvas->singular)
    return;
  PathSubstitute substitute(canvas->cr, path);
  set_fill_rule(canvas->cr, even_odd);
  cairo_clip_preserve(canvas->cr);
}

int qb_canvas2d_is_point_in_path(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, double x, double y,
                                 int even_odd)
{
  if (!canvas || canvas->singular || !finite({x, y}))
    return 0;
  cairo_t *cr = canvas->cr;
  PathSubstitute substitute(cr, path);
  const cairo_fill_rule_t kept = cairo_get_fill_rule(cr);
  set_fill_rule(cr, even_odd);
  const int inside = cairo_in_fill(cr, x, y) ? 1 : 0;
  cairo_set_fill_rule(cr, kept);
  return inside;
}

int qb_canvas2d_is_point_in_stroke(qb_js_canvas2d_surface *canvas, const qb_js_path2d *path, double x, double y)
{
  if (!canvas || canvas->singular || !finite({x, y}))
    return 0;
  cairo_t *cr = canvas->cr;
  PathSubstitute substitute(cr, path);
  cairo_set_line_width(cr, canvas->line_width);
  return cairo_in_stroke(cr, x, y) ? 1 : 0;
}

void qb_canvas2d_begin_path(qb_js_canvas2d_surface *canvas)
{
  if (canvas)
    cairo_new_path(canvas->cr);
}
