// SVG path data (the `d` grammar of SVG 1.1 § 8.3) into a Path2D: commands M L H V C S
// Q T A Z in both cases, implicit repetitions, and the endpoint arc conversion of
// SVG 1.1 § F.6.5. Parsing stops at the first thing that cannot continue the path and
// keeps what came before it.
#include "canvas_internal.h"

#include <cmath>
#include <cstring>

namespace {

// Turns SVG path text into segments on a canvas path. run() picks the next command, from a letter
// or by repeating the previous one, and execute() reads its numbers, draws it and stores the pen
// position. The stored subpath start, control points and previous letter decide how later
// relative, smooth and closing commands resolve. Curves go out as cubics, while arcs are drawn on
// the path's cairo context. A reader serves one string, since p_ only moves forward.
class SvgPathReader {
public:
  SvgPathReader(qb_canvas_path *path, const char *text) : path_(path), p_(text) {}
  void run();

private:
  struct Point {
    double x = 0, y = 0;
  };

  static bool is_separator(char c) { return g_ascii_isspace(c) || c == ','; }
  void skip_separators()
  {
    while (*p_ && is_separator(*p_))
      p_++;
  }
  bool read_numbers(double *out, int count);
  bool execute(char command);
  void arc(double rx, double ry, double angle, bool large, bool sweep, Point to);
  void curve(Point c1, Point c2, Point to);

  qb_canvas_path *path_;
  const char *p_;
  Point current_, start_, cubic_, quad_;
  char previous_ = 0;
};

// Reads exactly count numbers or returns false. After a failure p_ stays behind the last number
// read and out is only partly filled, so the caller must not use it.
bool SvgPathReader::read_numbers(double *out, int count)
{
  for (int i = 0; i < count; i++) {
    skip_separators();
    char *end = nullptr;
    out[i] = g_ascii_strtod(p_, &end);
    if (end == p_)
      return false;
    p_ = end;
  }
  return true;
}

void SvgPathReader::curve(Point c1, Point c2, Point to)
{
  qb_canvas_path_bezier_to(path_, c1.x, c1.y, c2.x, c2.y, to.x, to.y);
}

// Recovers the ellipse's centre and its two angles from the end points, then draws a unit circle
// under a transform that scales, rotates and moves it into place.
void SvgPathReader::arc(double rx, double ry, double angle, bool large, bool sweep, Point to)
{
  const Point from = current_;
  if (rx == 0 || ry == 0) {
    qb_canvas_path_line_to(path_, to.x, to.y);
    return;
  }
  // With equal end points there is no chord to fit an ellipse to, so nothing is drawn.
  if (to.x == from.x && to.y == from.y)
    return;
  const double phi = angle * G_PI / 180;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  const double x1 = cos_phi * dx + sin_phi * dy, y1 = cos_phi * dy - sin_phi * dx;
  // Above 1 the radii cannot span the chord and both grow until they just do: from (0, 0) to (10,
  // 0) with radii 1, lambda is 25 and the radii become 5.
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double sign = large == sweep ? -1 : 1;
  const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After the radii have grown this is zero in theory, but rounding can leave it slightly
  // negative, and its square root would be NaN.
  double q = (rx * rx * ry * ry - denominator) / denominator;
  if (q < 0)
    q = 0;
  const double k = sign * std::sqrt(q);
  const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  const double ox = cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2;
  const double oy = sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2;
  const double theta1 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  double theta2 = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
  // An ellipse flat enough that cairo could not invert its transform is a line.
  const qb_matrix2d m = {rx * cos_phi, rx * sin_phi, -ry * sin_phi, ry * cos_phi, ox, oy};
  cairo_t *cr = path_->cr;
  if (!std::isfinite(theta1) || !std::isfinite(theta2) || !qb::canvas::can_transform(cr, m)) {
    qb_canvas_path_line_to(path_, to.x, to.y);
    return;
  }
  // cairo keeps path points already transformed, so restoring the matrix leaves the arc where it
  // was drawn.
  cairo_save(cr);
  cairo_matrix_t matrix = {m.a, m.b, m.c, m.d, m.e, m.f};
  cairo_transform(cr, &matrix);
  // The end angle is shifted by a full turn where needed so that the angles rise for a sweep and
  // fall otherwise.
  if (sweep) {
    if (theta2 < theta1)
      theta2 += 2 * G_PI;
    cairo_arc(cr, 0, 0, 1, theta1, theta2);
  } else {
    if (theta2 > theta1)
      theta2 -= 2 * G_PI;
    cairo_arc_negative(cr, 0, 0, 1, theta1, theta2);
  }
  cairo_restore(cr);
}

bool SvgPathReader::execute(char command)
{
  static const struct {
    char letter;
    int count;
  } kArity[] = {{'M', 2}, {'L', 2}, {'H', 1}, {'V', 1}, {'C', 6}, {'S', 4}, {'Q', 4}, {'T', 2}, {'A', 7}, {'Z', 0}};
  const char upper = g_ascii_toupper(command);
  int count = 0;
  for (const auto &entry : kArity)
    if (entry.letter == upper)
      count = entry.count;
  double n[7];
  // All arguments are read before anything is drawn, so an incomplete command adds nothing to the
  // path.
  if (!read_numbers(n, count))
    return false;
  const bool relative = command != upper;
  const double ox = relative ? current_.x : 0, oy = relative ? current_.y : 0;
  auto point = [&](int i) { return Point{n[i] + ox, n[i + 1] + oy}; };
  // The test for zero comes first because strchr would match the terminating zero of letters.
  auto previous_is = [&](const char *letters) { return previous_ && std::strchr(letters, previous_); };
  // Starting from the pen lets H and V change one coordinate and keep the other.
  Point end = current_;
  switch (upper) {
  case 'M':
    end = point(0);
    qb_canvas_path_move_to(path_, end.x, end.y);
    start_ = end;
    break;
  case 'L':
    end = point(0);
    qb_canvas_path_line_to(path_, end.x, end.y);
    break;
  case 'H':
    end.x = n[0] + ox;
    qb_canvas_path_line_to(path_, end.x, end.y);
    break;
  case 'V':
    end.y = n[0] + oy;
    qb_canvas_path_line_to(path_, end.x, end.y);
    break;
  case 'C':
    end = point(4);
    cubic_ = point(2);
    curve(point(0), cubic_, end);
    break;
  case 'S': {
    // Mirrors the last control point about the pen: pen (10, 10) and control (8, 6) give (12, 14).
    // After any other command the pen itself is used.
    Point c1 = previous_is("CcSs") ? Point{2 * current_.x - cubic_.x, 2 * current_.y - cubic_.y} : current_;
    end = point(2);
    cubic_ = point(0);
    curve(c1, cubic_, end);
    break;
  }
  case 'Q':
  case 'T': {
    // T reflects the last quadratic control point; as a cubic, the quadratic keeps
    // its shape with control points two thirds of the way to its own.
    Point control = upper == 'Q'          ? point(0)
                    : previous_is("QqTt") ? Point{2 * current_.x - quad_.x, 2 * current_.y - quad_.y}
                                          : current_;
    end = upper == 'Q' ? point(2) : point(0);
    quad_ = control;
    const double k = 2.0 / 3.0;
    curve({current_.x + k * (control.x - current_.x), current_.y + k * (control.y - current_.y)},
          {end.x + k * (control.x - end.x), end.y + k * (control.y - end.y)}, end);
    break;
  }
  case 'A':
    end = point(5);
    arc(n[0], n[1], n[2], n[3] != 0, n[4] != 0, end);
    break;
  case 'Z':
    qb_canvas_path_close(path_);
    // The pen returns to the subpath's start, so a relative command after Z is measured from
    // there.
    end = start_;
    break;
  }
  current_ = end;
  previous_ = command;
  return true;
}

void SvgPathReader::run()
{
  for (;;) {
    skip_separators();
    if (!*p_)
      return;
    char command;
    if (g_ascii_isalpha(*p_)) {
      if (!std::strchr("MLHVCSQTAZmlhvcsqtaz", *p_))
        return;
      command = *p_++;
    } else {
      // Z reads no numbers, so repeating it here would never advance p_ and the loop would not
      // end.
      if (!previous_ || previous_ == 'Z' || previous_ == 'z')
        return;
      // Further pairs after a move are lines: "M0 0 10 0" moves to the origin and then draws to
      // (10, 0).
      command = previous_ == 'M' ? 'L' : previous_ == 'm' ? 'l' : previous_;
    }
    if (!execute(command))
      return;
  }
}

} // namespace

void qb_js_path2d_parse_svg(qb_js_path2d *path, const char *data)
{
  if (!path || !data)
    return;
  SvgPathReader(&path->path, data).run();
}
