// The current transform, save/restore and reset of a 2D record. A transform that cannot
// be inverted is held in the record instead of cairo, which would refuse every later
// call on the context; save/restore keep it in step with cairo's own saved states.
#include "canvas_internal.h"

#include <cmath>

namespace qb::canvas {

// Decides which matrices may reach cairo. The inverse is tested too, since finite entries can
// still have no usable inverse, as with a scale of 0. The setters go through current and put,
// which read and write either cairo's matrix or the copy held in the record, with the singular
// flag telling which one counts. Save and restore must move cairo's state and that flag together,
// so each saved cairo state has one entry in the saved list.
bool matrix_invertible(const qb_matrix2d &m)
{
  for (double n : {m.a, m.b, m.c, m.d, m.e, m.f})
    if (!std::isfinite(n))
      return false;
  const qb_matrix2d inverse = qb_matrix2d_inverse(m);
  for (double n : {inverse.a, inverse.b, inverse.c, inverse.d, inverse.e, inverse.f})
    if (!std::isfinite(n))
      return false;
  return true;
}

// Tests the product with the context's matrix, not m alone: two invertible matrices can multiply
// to one that overflows.
bool can_transform(cairo_t *cr, const qb_matrix2d &m)
{
  cairo_matrix_t c;
  cairo_get_matrix(cr, &c);
  return matrix_invertible(qb_matrix2d_multiply({c.xx, c.yx, c.xy, c.yy, c.x0, c.y0}, m));
}

} // namespace qb::canvas

namespace {

// The held matrix comes first: while singular is set, cairo still has the last invertible one,
// which is out of date.
qb_matrix2d current(const qb_js_canvas2d_surface *canvas)
{
  if (canvas->singular)
    return canvas->singular_matrix;
  cairo_matrix_t m;
  cairo_get_matrix(canvas->cr, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void put(qb_js_canvas2d_surface *canvas, const qb_matrix2d &m)
{
  if (!qb::canvas::matrix_invertible(m)) {
    // cairo's matrix stays untouched here, so drawing code has to check singular before it uses
    // the context, as qb_canvas2d_draw_text does.
    canvas->singular = true;
    canvas->singular_matrix = m;
    return;
  }
  cairo_matrix_t matrix = {m.a, m.b, m.c, m.d, m.e, m.f};
  cairo_set_matrix(canvas->cr, &matrix);
  canvas->singular = false;
}

bool finite(std::initializer_list<double> numbers)
{
  for (double n : numbers)
    if (!std::isfinite(n))
      return false;
  return true;
}

void multiply(qb_js_canvas2d_surface *canvas, const qb_matrix2d &n)
{
  put(canvas, qb_matrix2d_multiply(current(canvas), n));
}

} // namespace

void qb_canvas2d_translate(qb_js_canvas2d_surface *canvas, double x, double y)
{
  if (canvas && finite({x, y}))
    multiply(canvas, {1, 0, 0, 1, x, y});
}

void qb_canvas2d_scale(qb_js_canvas2d_surface *canvas, double x, double y)
{
  if (canvas && finite({x, y}))
    multiply(canvas, {x, 0, 0, y, 0, 0});
}

// A quarter turn gives about {0, 1, -1, 0}, which takes the point (1, 0) to (0, 1): clockwise on
// screen, where y grows downwards.
void qb_canvas2d_rotate(qb_js_canvas2d_surface *canvas, double radians)
{
  if (canvas && finite({radians}))
    multiply(canvas, {std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), 0, 0});
}

void qb_canvas2d_transform(qb_js_canvas2d_surface *canvas, qb_matrix2d m)
{
  if (canvas && finite({m.a, m.b, m.c, m.d, m.e, m.f}))
    multiply(canvas, m);
}

// Replaces the matrix without reading the current one, so it can lead out of a singular transform.
void qb_canvas2d_set_transform(qb_js_canvas2d_surface *canvas, qb_matrix2d m)
{
  if (canvas && finite({m.a, m.b, m.c, m.d, m.e, m.f}))
    put(canvas, m);
}

qb_matrix2d qb_canvas2d_get_transform(const qb_js_canvas2d_surface *canvas)
{
  return canvas ? current(canvas) : qb_matrix2d_identity();
}

void qb_canvas2d_save(qb_js_canvas2d_surface *canvas)
{
  if (!canvas)
    return;
  cairo_save(canvas->cr);
  canvas->saved.push_back({canvas->singular, canvas->singular_matrix});
}

int qb_canvas2d_restore(qb_js_canvas2d_surface *canvas)
{
  // cairo_restore without a matching save puts the context in an error state, so an empty list
  // stops here and reports 0.
  if (!canvas || canvas->saved.empty())
    return 0;
  cairo_restore(canvas->cr);
  canvas->singular = canvas->saved.back().singular;
  canvas->singular_matrix = canvas->saved.back().singular_matrix;
  canvas->saved.pop_back();
  return 1;
}

// Clears the pixels, then puts the context back to its defaults.
void qb_canvas2d_reset(qb_js_canvas2d_surface *canvas)
{
  if (!canvas)
    return;
  cairo_t *cr = canvas->cr;
  cairo_save(cr);
  // A transform or clip left by the script would confine the clearing to part of the canvas.
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
  // The restore above brought back the script's matrix and clip, so both are reset again, this
  // time to stay.
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_reset_clip(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  canvas->singular = false;
  qb::canvas::reset_drawing_state(canvas);
}
