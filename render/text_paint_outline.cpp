// Borders and outlines of inline elements that have no box of their own (a code
// span's frame, a focused link's ring): drawn around the element's text on each
// line it spans, the left border on its first line and the right one on its last.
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

// The border widths the element's style draws (0 for a side without a visible style).
bool border_widths(const qb_style *style, double widths[4])
{
  bool any = false;
  for (int side = 0; side < 4; side++) {
    const char *kind = style ? qb_style_keyword(style, QB_CSS_PROP_BORDER_TOP_STYLE + side) : nullptr;
    bool drawn = kind && strcmp(kind, "none") && strcmp(kind, "hidden");
    widths[side] = drawn ? std::max(0.0, qb_css_length_or(style->values[QB_CSS_PROP_BORDER_TOP_WIDTH + side], 0)) : 0;
    any = any || widths[side] > 0;
  }
  return any;
}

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

// How far the frame of an element may reach out of its text at byte `at` (the byte
// just outside it): into a space there on the same line, as far as `want` asks.
double room_beside(const TextPlacement &at, PangoLayoutLine *line, int byte, double want)
{
  if (want <= 0 || byte < line->start_index || byte >= line->start_index + line->length || at.box->text[byte] != ' ')
    return 0;
  int left = 0, right = 0;
  if (!line_part(line, byte, byte + 1, &left, &right))
    return 0;
  return std::min(want, (right - left) / double(PANGO_SCALE));
}

// The lines [first, end) that hold some of the bytes [start, stop).
std::pair<size_t, size_t> lines_holding(const LayoutLines &rows, int start, int stop)
{
  auto starts_after = [](int byte, PangoLayoutLine *line) { return byte < line->start_index; };
  auto first = std::upper_bound(rows.lines.begin(), rows.lines.end(), start, starts_after);
  auto end = std::upper_bound(rows.lines.begin(), rows.lines.end(), std::max(start, stop - 1), starts_after);
  size_t a = first == rows.lines.begin() ? 0 : size_t(first - rows.lines.begin()) - 1;
  return {a, size_t(end - rows.lines.begin())};
}

void frame_line(cairo_t *cr, const TextPlacement &at, const qb_box_style_run &run, const LayoutLines &rows, size_t i,
                const double borders[4])
{
  const int start = int(run.start), end = int(run.start + run.length);
  PangoLayoutLine *line = rows.lines[i];
  int left = 0, right = 0;
  if (!line_part(line, start, end, &left, &right))
    return;
  double dx = 0, dy = 0;
  qb_inline_shift_at(at.shifts, std::max<guint64>(run.start, guint64(line->start_index)), &dx, &dy);
  const double scale = PANGO_SCALE;
  Rect text{at.x + dx + left / scale, at.y + dy + rows.top[i] / scale, (right - left) / scale, rows.height[i] / scale};
  if (has_outline(run.style))
    stroke_outline(cr, run.style, text);
  if (!borders)
    return;
  // The line that starts the element draws its left side, the one that ends it
  // its right side; each reaches out into a space beside the text.
  bool first = start >= line->start_index, last = end <= line->start_index + line->length;
  qb_box frame{};
  frame.style = run.style;
  std::copy(borders, borders + 4, frame.border);
  frame.border[QB_SIDE_LEFT] = first ? borders[QB_SIDE_LEFT] : 0;
  frame.border[QB_SIDE_RIGHT] = last ? borders[QB_SIDE_RIGHT] : 0;
  double pad_left = qb_css_length_or(run.style->values[QB_CSS_PROP_PADDING_LEFT], 0);
  double pad_right = qb_css_length_or(run.style->values[QB_CSS_PROP_PADDING_RIGHT], 0);
  double out_left = first ? room_beside(at, line, start - 1, std::max(0.0, pad_left) + frame.border[3]) : 0;
  double out_right = last ? room_beside(at, line, end, std::max(0.0, pad_right) + frame.border[1]) : 0;
  Rect box{text.x - out_left, text.y, text.w + out_left + out_right, text.h};
  const double square[4] = {0, 0, 0, 0};
  paint_borders(cr, &frame, box, square);
}

void frame_run(cairo_t *cr, const TextPlacement &at, const qb_box_style_run &run)
{
  double borders[4];
  bool bordered = border_widths(run.style, borders);
  if (!bordered && !has_outline(run.style))
    return;
  const LayoutLines &rows = layout_lines(at.layout);
  auto [held_first, held_end] = lines_holding(rows, int(run.start), int(run.start + run.length));
  auto [clip_first, clip_end] = rows.in_clip(cr, at.y);
  for (size_t i = std::max(held_first, clip_first); i < std::min(held_end, clip_end); i++)
    frame_line(cr, at, run, rows, i, bordered ? borders : nullptr);
}

} // namespace

void qb::paint::paint_inline_outlines(cairo_t *cr, const TextPlacement &at)
{
  if (!at.box->runs)
    return;
  for (guint i = 0; i < at.box->runs->len; i++) {
    const auto &run = g_array_index(at.box->runs, qb_box_style_run, i);
    if ((run.kind == QB_RUN_ELEMENT || run.kind == QB_RUN_POSITIONED) && run.length > 0 && run.style)
      frame_run(cr, at, run);
  }
}
