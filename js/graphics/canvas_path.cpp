// Building paths: the segments that a canvas's current path and a Path2D share, each
// added to a cairo context under its transform at the time.
#include "canvas_internal.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr double kTwoPi = 2 * G_PI;
constexpr double kLargestDrawnRadius = 1 << 20;
constexpr int kLargeArcPoints = 64;

bool usable(const qb_canvas_path *path, std::initializer_list<double> numbers)
{
  if (!path || !path->cr || (path->suspended && *path->suspended))
    return false;
  return std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); });
}

// An arc on `cr` in its user space. A sweep of more than a full turn is one full turn:
// cairo would add up to 65,536 turns of segments for a huge angle.
void add_arc(cairo_t *cr, double x, double y, double radius, double start, double end, bool counterclockwise)
{
  if (!counterclockwise && end - start > kTwoPi)
    end = start + kTwoPi;
  if (counterclockwise && start - end > kTwoPi)
    end = start - kTwoPi;
  // cairo splits an arc into segments by its size on the device: a radius far past any
  // surface would take millions of segments. Such an arc is drawn as a polygon of a few
  // points per turn instead, which is all that can be seen of it.
  double dx = radius, dy = 0;
  cairo_user_to_device_distance(cr, &dx, &dy);
  if (std::hypot(dx, dy) <= kLargestDrawnRadius) {
    if (counterclockwise)
      cairo_arc_negative(cr, x, y, radius, start, end);
    else
      cairo_arc(cr, x, y, radius, start, end);
    return;
  }
  const int steps = kLargeArcPoints;
  for (int i = 0; i <= steps; i++) {
    double t = start + (end - start) * i / steps;
    cairo_line_to(cr, x + radius * std::cos(t), y + radius * std::sin(t));
  }
}

// An ellipse flat enough that its transform cannot be inverted (a radius of 0): the
// lines through its points at the start, at every quarter turn between, and at the end.
void add_flat_ellipse(cairo_t *cr, const qb_matrix2d &m, double start, double end, bool counterclockwise)
{
  if (!counterclockwise && end < start)
    end = start + std::fmod(end - start, kTwoPi) + kTwoPi;
  if (counterclockwise && end > start)
    end = start - std::fmod(start - end, kTwoPi) - kTwoPi;
  end = counterclockwise ? std::max(end, start - kTwoPi) : std::min(end, start + kTwoPi);
  auto point = [&](double t) {
    double p[4] = {std::cos(t), std::sin(t), 0, 1};
    qb_matrix2d_transform_point(m, p);
    cairo_line_to(cr, p[0], p[1]);
  };
  const double quarter = G_PI / 2, step = counterclockwise ? -quarter : quarter;
  point(start);
  // At most a full turn: four quarter points (a bounded count, whatever the angles).
  double t = counterclockwise ? std::ceil(start / quarter - 1) * quarter : std::floor(start / quarter + 1) * quarter;
  for (int i = 0; i < 4 && (counterclockwise ? t > end : t < end); i++, t += step)
    point(t);
  point(end);
}

} // namespace

void qb_canvas_path_move_to(qb_canvas_path *path, double x, double y)
{
  if (usable(path, {x, y}))
    cairo_move_to(path->cr, x, y);
}

void qb_canvas_path_line_to(qb_canvas_path *path, double x, double y)
{
  if (!usable(path, {x, y}))
    return;
  if (path->is_path2d && !cairo_has_current_point(path->cr))
    cairo_move_to(path->cr, x, y);
  cairo_line_to(path->cr, x, y);
}

void qb_canvas_path_close(qb_canvas_path *path)
{
  if (usable(path, {}))
    cairo_close_path(path->cr);
}

void qb_canvas_path_rect(qb_canvas_path *path, double x, double y, double w, double h)
{
  if (usable(path, {x, y, w, h}))
    cairo_rectangle(path->cr, x, y, w, h);
}

void qb_canvas_path_bezier_to(qb_canvas_path *path, double x1, double y1, double x2, double y2, double x, double y)
{
  if (usable(path, {x1, y1, x2, y2, x, y}))
    cairo_curve_to(path->cr, x1, y1, x2, y2, x, y);
}

void qb_canvas_path_quadratic_to(qb_canvas_path *path, double cpx, double cpy, double x, double y)
{
  if (!usable(path, {cpx, cpy, x, y}))
    return;
  cairo_t *cr = path->cr;
  if (!cairo_has_current_point(cr))
    cairo_move_to(cr, cpx, cpy);
  double x0, y0;
  cairo_get_current_point(cr, &x0, &y0);
  const double k = 2.0 / 3.0;
  cairo_curve_to(cr, x0 + k * (cpx - x0), y0 + k * (cpy - y0), x + k * (cpx - x), y + k * (cpy - y), x, y);
}

void qb_canvas_path_arc(qb_canvas_path *path, double x, double y, double radius, double start, double end,
                        int counterclockwise)
{
  if (usable(path, {x, y, radius, start, end}))
    add_arc(path->cr, x, y, radius, start, end, counterclockwise);
}

void qb_canvas_path_arc_to(qb_canvas_path *path, double x1, double y1, double x2, double y2, double r)
{
  if (!usable(path, {x1, y1, x2, y2, r}))
    return;
  cairo_t *cr = path->cr;
  if (!cairo_has_current_point(cr))
    cairo_move_to(cr, x1, y1);
  double x0, y0;
  cairo_get_current_point(cr, &x0, &y0);
  const double d1 = std::hypot(x0 - x1, y0 - y1), d2 = std::hypot(x2 - x1, y2 - y1);
  if (d1 == 0 || d2 == 0 || r == 0) {
    cairo_line_to(cr, x1, y1);
    return;
  }
  const double ux = (x0 - x1) / d1, uy = (y0 - y1) / d1;
  const double vx = (x2 - x1) / d2, vy = (y2 - y1) / d2;
  const double c = ux * vx + uy * vy;
  if (c >= 1 || c <= -1) { // the three points on one line
    cairo_line_to(cr, x1, y1);
    return;
  }
  const double t = r / std::sqrt((1 - c) / (1 + c));
  const double t1x = x1 + t * ux, t1y = y1 + t * uy;
  const double t2x = x1 + t * vx, t2y = y1 + t * vy;
  const double bx = ux + vx, by = uy + vy, n = std::hypot(bx, by);
  if (n == 0) {
    cairo_line_to(cr, t1x, t1y);
    return;
  }
  const double m = std::sqrt(r * r + t * t);
  const double ox = x1 + m * bx / n, oy = y1 + m * by / n;
  const double a1 = std::atan2(t1y - oy, t1x - ox), a2 = std::atan2(t2y - oy, t2x - ox);
  cairo_line_to(cr, t1x, t1y);
  // NB: u points back from the corner, so a negative u × v is a clockwise turn on
  // screen, which cairo_arc draws; the other way round the arc would take the long
  // way (three quarters of a circle at a right angle).
  if (ux * vy - uy * vx < 0)
    cairo_arc(cr, ox, oy, r, a1, a2);
  else
    cairo_arc_negative(cr, ox, oy, r, a1, a2);
}

void qb_canvas_path_ellipse(qb_canvas_path *path, double x, double y, double rx, double ry, double rotation,
                            double start, double end, int counterclockwise)
{
  if (!usable(path, {x, y, rx, ry, rotation, start, end}))
    return;
  cairo_t *cr = path->cr;
  const double cos_r = std::cos(rotation), sin_r = std::sin(rotation);
  const qb_matrix2d m = {rx * cos_r, rx * sin_r, -ry * sin_r, ry * cos_r, x, y};
  if (!qb::canvas::can_transform(cr, m)) {
    add_flat_ellipse(cr, m, start, end, counterclockwise);
    return;
  }
  cairo_save(cr);
  cairo_matrix_t matrix = {m.a, m.b, m.c, m.d, m.e, m.f};
  cairo_transform(cr, &matrix);
  add_arc(cr, 0, 0, 1, start, end, counterclockwise);
  cairo_restore(cr);
}

void qb_canvas_round_rect_radii(const double *numbers, int count, double radii[4])
{
  auto r = [&](int i) { return std::isfinite(numbers[i]) && numbers[i] > 0 ? numbers[i] : 0.0; };
  if (count <= 0) {
    radii[0] = radii[1] = radii[2] = radii[3] = 0;
  } else if (count == 1) {
    radii[0] = radii[1] = radii[2] = radii[3] = r(0);
  } else if (count == 2) {
    radii[0] = radii[2] = r(0);
    radii[1] = radii[3] = r(1);
  } else if (count == 3) {
    radii[0] = r(0);
    radii[1] = radii[3] = r(1);
    radii[2] = r(2);
  } else {
    for (int i = 0; i < 4; i++)
      radii[i] = r(i);
  }
}

void qb_canvas_path_round_rect(qb_canvas_path *path, double x, double y, double w, double h, const double radii[4])
{
  if (!usable(path, {x, y, w, h}))
    return;
  const double half = 0.5 * std::min(std::fabs(w), std::fabs(h));
  double r[4];
  for (int i = 0; i < 4; i++)
    r[i] = std::isfinite(radii[i]) && radii[i] > 0 ? std::min(radii[i], half) : 0;
  const double left = std::min(x, x + w), right = std::max(x, x + w);
  const double top = std::min(y, y + h), bottom = std::max(y, y + h);
  cairo_t *cr = path->cr;
  cairo_new_sub_path(cr);
  cairo_arc(cr, left + r[0], top + r[0], r[0], G_PI, 1.5 * G_PI);
  cairo_arc(cr, right - r[1], top + r[1], r[1], 1.5 * G_PI, 0);
  cairo_arc(cr, right - r[2], bottom - r[2], r[2], 0, 0.5 * G_PI);
  cairo_arc(cr, left + r[3], bottom - r[3], r[3], 0.5 * G_PI, G_PI);
  cairo_close_path(cr);
}
