// Path2D records: a path of their own on a cairo context over a recording surface that
// is never painted, kept in the identity transform so its user space is its points.
#include "canvas_internal.h"

#include <cmath>

namespace {

// Appends `source` to `cr`, each point mapped through `m` by hand: a matrix that
// cannot be inverted must never reach cairo_transform.
void append_mapped(cairo_t *cr, const cairo_path_t *source, const qb_matrix2d &m)
{
  auto map = [&m](const cairo_path_data_t &p, double &x, double &y) {
    x = m.a * p.point.x + m.c * p.point.y + m.e;
    y = m.b * p.point.x + m.d * p.point.y + m.f;
    return std::isfinite(x) && std::isfinite(y);
  };
  for (int i = 0; i < source->num_data; i += source->data[i].header.length) {
    const cairo_path_data_t *data = &source->data[i];
    double x[3], y[3];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      if (map(data[1], x[0], y[0]))
        cairo_move_to(cr, x[0], y[0]);
      break;
    case CAIRO_PATH_LINE_TO:
      if (map(data[1], x[0], y[0]))
        cairo_line_to(cr, x[0], y[0]);
      break;
    case CAIRO_PATH_CURVE_TO:
      if (map(data[1], x[0], y[0]) && map(data[2], x[1], y[1]) && map(data[3], x[2], y[2]))
        cairo_curve_to(cr, x[0], y[0], x[1], y[1], x[2], y[2]);
      break;
    case CAIRO_PATH_CLOSE_PATH:
      cairo_close_path(cr);
      break;
    }
  }
}

} // namespace

qb_js_path2d *qb_js_path2d_new(void)
{
  auto *path = new qb_js_path2d;
  path->surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  path->cr = cairo_create(path->surface);
  path->path.cr = path->cr;
  path->path.is_path2d = true;
  return path;
}

void qb_js_path2d_free(qb_js_path2d *path)
{
  if (!path)
    return;
  cairo_destroy(path->cr);
  cairo_surface_destroy(path->surface);
  delete path;
}

qb_canvas_path *qb_js_path2d_path(qb_js_path2d *path)
{
  return path ? &path->path : nullptr;
}

void qb_js_path2d_add_path(qb_js_path2d *path, const qb_js_path2d *source, const qb_matrix2d *matrix)
{
  if (!path || !source)
    return;
  cairo_path_t *copy = cairo_copy_path(source->cr); // first: the source may be `path`
  if (matrix)
    append_mapped(path->cr, copy, *matrix);
  else
    cairo_append_path(path->cr, copy);
  cairo_path_destroy(copy);
}
