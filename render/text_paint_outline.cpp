// Outlines of inline elements that have no box of their own (a focused link's ring):
// one rectangle around the element's text on each line it spans.
#include "paint_internal.h"
#include "qb_inline_text.h"
#include "text_paint_internal.h"

#include <string.h>

#include <algorithm>

using namespace qb::paint;

bool qb::paint::has_outline(const qb_style *style)
{
  const char *kind = style ? qb_style_keyword(style, QB_CSS_PROP_OUTLINE_STYLE) : nullptr;
  return kind && strcmp(kind, "none") != 0 && strcmp(kind, "hidden") != 0;
}

namespace {

// The element's text [start, end) on one line, in layout units: false when the line
// holds none of it.
bool line_part(PangoLayoutLine *line, int start, int end, int *left, int *right)
{
  int from = std::max(start, line->start_index), to = std::min(end, line->start_index + line->length);
  if (from >= to)
    return false;
  int *ranges = nullptr, count = 0;
  pango_layout_line_get_x_ranges(line, from, to, &ranges, &count);
  if (count <= 0) {
    g_free(ranges);
    return false;
  }
  *left = ranges[0];
  *right = ranges[1];
  for (int i = 1; i < count; i++) {
    *left = std::min(*left, ranges[2 * i]);
    *right = std::max(*right, ranges[2 * i + 1]);
  }
  g_free(ranges);
  return true;
}

void outline_run(cairo_t *cr, const TextPlacement &at, const qb_box_style_run &run)
{
  const int start = static_cast<int>(run.start), end = static_cast<int>(run.start + run.length);
  const double scale = PANGO_SCALE;
  PangoLayoutIter *lines = pango_layout_get_iter(at.layout);
  do {
    PangoLayoutLine *line = pango_layout_iter_get_line_readonly(lines);
    int left = 0, right = 0;
    if (!line || !line_part(line, start, end, &left, &right))
      continue;
    PangoRectangle extent;
    pango_layout_iter_get_line_extents(lines, nullptr, &extent);
    double dx = 0, dy = 0;
    qb_inline_shift_at(at.shifts, std::max<guint64>(run.start, static_cast<guint64>(line->start_index)), &dx,
                       &dy);
    Rect r{at.x + dx + left / scale, at.y + dy + extent.y / scale, (right - left) / scale,
                      extent.height / scale};
    stroke_outline(cr, run.style, r);
  } while (pango_layout_iter_next_line(lines));
  pango_layout_iter_free(lines);
}

} // namespace

void qb::paint::paint_inline_outlines(cairo_t *cr, const TextPlacement &at)
{
  if (!at.box->runs)
    return;
  for (guint i = 0; i < at.box->runs->len; i++) {
    const auto &run = g_array_index(at.box->runs, qb_box_style_run, i);
    if ((run.kind == QB_RUN_ELEMENT || run.kind == QB_RUN_POSITIONED) && run.length > 0 && has_outline(run.style))
      outline_run(cr, at, run);
  }
}
