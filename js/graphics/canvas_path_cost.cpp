// What a path costs to draw, and strokes of paths with very many segments.
//
// cairo strokes a path as one outline and resolves where the outline crosses itself:
// random segments cross each other about n² times, so 10,000 of them took seconds. A
// long undashed path is stroked one segment at a time into a coverage mask instead,
// which costs each segment alone, and the style is painted through that mask (the
// joins between the segments are left out there). A fill walks, on every pixel row,
// the edges that cross it: its cost grows with the rows the edges span. A path past
// either bound is not drawn at all, so that no page can hold the browser in cairo.
#include "canvas_internal.h"

#include <cmath>

namespace qb::canvas {

namespace {

constexpr int kLongPathSegments = 4096;
// About two seconds of work each on this machine's kind.
constexpr int kMostSegments = 150000;
constexpr double kMostEdgeRows = 6e6;

// Each line, curve and closing line of the path as a stroke of its own.
void stroke_each_segment(cairo_t *cr, const cairo_path_t *path)
{
  double start_x = 0, start_y = 0, x = 0, y = 0;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t *data = &path->data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      x = start_x = data[1].point.x;
      y = start_y = data[1].point.y;
      continue;
    case CAIRO_PATH_LINE_TO:
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, data[1].point.x, data[1].point.y);
      x = data[1].point.x;
      y = data[1].point.y;
      break;
    case CAIRO_PATH_CURVE_TO:
      cairo_move_to(cr, x, y);
      cairo_curve_to(cr, data[1].point.x, data[1].point.y, data[2].point.x, data[2].point.y, data[3].point.x,
                     data[3].point.y);
      x = data[3].point.x;
      y = data[3].point.y;
      break;
    case CAIRO_PATH_CLOSE_PATH:
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, start_x, start_y);
      x = start_x;
      y = start_y;
      break;
    }
    cairo_stroke(cr);
  }
}

// The device rows all the path's edges span together (control points for curves).
double edge_rows(cairo_t *cr, const cairo_path_t *path)
{
  double rows = 0, start_y = 0, last_y = 0;
  auto device_y = [cr](cairo_path_data_t point) {
    double x = point.point.x, y = point.point.y;
    cairo_user_to_device(cr, &x, &y);
    return y;
  };
  for (int i = 0; i < path->num_data && rows <= kMostEdgeRows; i += path->data[i].header.length) {
    const cairo_path_data_t *data = &path->data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      start_y = last_y = device_y(data[1]);
      break;
    case CAIRO_PATH_LINE_TO:
    case CAIRO_PATH_CURVE_TO: {
      int points = data->header.type == CAIRO_PATH_LINE_TO ? 1 : 3;
      for (int k = 1; k <= points; k++) {
        double y = device_y(data[k]);
        rows += std::fabs(y - last_y);
        last_y = y;
      }
      break;
    }
    case CAIRO_PATH_CLOSE_PATH:
      rows += std::fabs(start_y - last_y);
      last_y = start_y;
      break;
    }
  }
  return rows;
}

int segment_count(const cairo_path_t *path, int most)
{
  int segments = 0;
  for (int i = 0; i < path->num_data && segments <= most; i += path->data[i].header.length)
    segments += path->data[i].header.type != CAIRO_PATH_MOVE_TO;
  return segments;
}

} // namespace

bool path_too_costly(cairo_t *cr, bool stroke)
{
  cairo_path_t *path = cairo_copy_path(cr);
  bool too_costly = path->status == CAIRO_STATUS_SUCCESS &&
                    (segment_count(path, kMostSegments) > kMostSegments || (!stroke && edge_rows(cr, path) > kMostEdgeRows));
  cairo_path_destroy(path);
  return too_costly;
}

void stroke_preserve(cairo_t *cr)
{
  cairo_path_t *path = cairo_copy_path(cr);
  if (path->status != CAIRO_STATUS_SUCCESS || cairo_get_dash_count(cr) > 0 || segment_count(path, kLongPathSegments) <= kLongPathSegments) {
    cairo_path_destroy(path);
    cairo_stroke_preserve(cr);
    return;
  }
  cairo_pattern_t *source = cairo_pattern_reference(cairo_get_source(cr));
  cairo_operator_t op = cairo_get_operator(cr);
  cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_new_path(cr);
  stroke_each_segment(cr, path);
  cairo_pattern_t *coverage = cairo_pop_group(cr);
  cairo_set_source(cr, source);
  cairo_set_operator(cr, op);
  cairo_mask(cr, coverage);
  cairo_pattern_destroy(coverage);
  cairo_pattern_destroy(source);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

} // namespace qb::canvas
