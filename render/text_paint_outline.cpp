// Backgrounds, borders and outlines of inline elements that have no box of their own
// (a code span's shading and frame, a focused link's ring): drawn around the
// element's text on each line it spans, the left border on its first line and the
// right one on its last.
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

// How far the frame of an element may reach out of its text at byte `at` (the byte
// just outside it): into a space there on the same line, as far as `want` asks.
double room_beside(const TextPlacement &at, const LayoutLines &rows, size_t i, int byte, double want)
{
  PangoLayoutLine *line = rows.lines[i];
  if (want <= 0 || byte < line->start_index || byte >= line->start_index + line->length || at.box->text[byte] != ' ')
    return 0;
  int left = 0, right = 0;
  if (!rows.x_extent(i, byte, byte + 1, &left, &right))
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

// The top and bottom of the content area of the text at `byte` on a line, in layout
// units: its font's ascent above the line's baseline and descent below it.
std::pair<int, int> content_area(PangoLayoutLine *line, int byte, int baseline)
{
  // The font of the run holding the byte, else of the line's first run.
  PangoFont *font = nullptr;
  for (GSList *r = line->runs; r; r = r->next) {
    const PangoItem *item = static_cast<PangoGlyphItem *>(r->data)->item;
    bool holds = byte >= item->offset && byte < item->offset + item->length;
    if (!font || holds)
      font = item->analysis.font;
    if (holds)
      break;
  }
  PangoFontMetrics *metrics = font ? pango_font_get_metrics(font, nullptr) : nullptr;
  if (!metrics)
    return {baseline, baseline};
  std::pair<int, int> area{baseline - pango_font_metrics_get_ascent(metrics),
                           baseline + pango_font_metrics_get_descent(metrics)};
  pango_font_metrics_unref(metrics);
  return area;
}

// Where an inline element's box lies on one line: across its text there, reaching
// out into a space beside it by its padding and border where it starts or ends;
// down from the content area of its font grown by its vertical padding and borders
// (not the whole line, which a large line-height or a tall neighbour makes taller).
struct LineBox {
  Rect box;
  bool first = false, last = false;
  double radii[4] = {}; // rounded at the start and the end of the element only

  void round(const qb_style *style)
  {
    if (!style)
      return;
    qb_paint_resolve_border_radii(style, radii);
    if (!first)
      radii[0] = radii[3] = 0; // top-left, bottom-left
    if (!last)
      radii[1] = radii[2] = 0;
  }
};

bool line_box(const TextPlacement &at, const qb_box_style_run &run, const LayoutLines &rows, size_t i,
              const double borders[4], LineBox &out)
{
  const int start = int(run.start), end = int(run.start + run.length);
  PangoLayoutLine *line = rows.lines[i];
  int left = 0, right = 0;
  if (!rows.x_extent(i, std::max(start, line->start_index), std::min(end, line->start_index + line->length), &left,
                     &right))
    return false;
  double dx = 0, dy = 0;
  qb_inline_shift_at(at.shifts, std::max<guint64>(run.start, guint64(line->start_index)), &dx, &dy);
  out.first = start >= line->start_index;
  out.last = end <= line->start_index + line->length;
  const qb_style *style = run.style;
  auto length = [style](int prop) { return style ? std::max(0.0, qb_css_length_or(style->values[prop], 0)) : 0.0; };
  double pad_left = length(QB_CSS_PROP_PADDING_LEFT) + (out.first ? borders[QB_SIDE_LEFT] : 0);
  double pad_right = length(QB_CSS_PROP_PADDING_RIGHT) + (out.last ? borders[QB_SIDE_RIGHT] : 0);
  double out_left = out.first ? room_beside(at, rows, i, start - 1, pad_left) : 0;
  double out_right = out.last ? room_beside(at, rows, i, end, pad_right) : 0;
  auto [top, bottom] = content_area(line, std::max(start, line->start_index), rows.baseline[i]);
  const double scale = PANGO_SCALE;
  double above = length(QB_CSS_PROP_PADDING_TOP) + borders[QB_SIDE_TOP];
  double below = length(QB_CSS_PROP_PADDING_BOTTOM) + borders[QB_SIDE_BOTTOM];
  double x = at.x + dx + left / scale - out_left, y = at.y + dy + top / scale - above;
  out.box = {x, y, (right - left) / scale + out_left + out_right, (bottom - top) / scale + above + below};
  out.round(style);
  return true;
}

void frame_line(cairo_t *cr, const TextPlacement &at, const qb_box_style_run &run, const LayoutLines &rows, size_t i,
                const double borders[4])
{
  const double none[4] = {0, 0, 0, 0};
  LineBox on{};
  if (!line_box(at, run, rows, i, borders ? borders : none, on))
    return;
  if (has_outline(run.style))
    stroke_outline(cr, run.style, on.box);
  if (!borders)
    return;
  // The line that starts the element draws its left side, the one that ends it
  // its right side.
  qb_box frame{};
  frame.style = run.style;
  std::copy(borders, borders + 4, frame.border);
  frame.border[QB_SIDE_LEFT] = on.first ? borders[QB_SIDE_LEFT] : 0;
  frame.border[QB_SIDE_RIGHT] = on.last ? borders[QB_SIDE_RIGHT] : 0;
  paint_borders(cr, &frame, on.box, on.radii);
}

// Calls visit(lines, index) for each line holding some of the run that reaches into the clip.
template <typename Visit>
void each_line_of(cairo_t *cr, const TextPlacement &at, const qb_box_style_run &run, Visit &&visit)
{
  const LayoutLines &rows = layout_lines(at.layout);
  auto [held_first, held_end] = lines_holding(rows, int(run.start), int(run.start + run.length));
  auto [clip_first, clip_end] = rows.in_clip(cr, at.y);
  for (size_t i = std::max(held_first, clip_first); i < std::min(held_end, clip_end); i++)
    visit(rows, i);
}

void frame_run(cairo_t *cr, const TextPlacement &at, const qb_box_style_run &run)
{
  double borders[4];
  bool bordered = border_widths(run.style, borders);
  if (!bordered && !has_outline(run.style))
    return;
  each_line_of(cr, at, run, [&](const LayoutLines &rows, size_t i) {
    frame_line(cr, at, run, rows, i, bordered ? borders : nullptr);
  });
}

void fill_background_run(cairo_t *cr, const TextPlacement &at, const qb_box_style_run &run)
{
  guint32 colour = live_run_colour(run, QB_ANIM_CHANNEL_BACKGROUND);
  if ((colour >> 24) == 0)
    return;
  double borders[4] = {0, 0, 0, 0};
  border_widths(run.style, borders);
  cairo_save(cr);
  cairo_set_source_rgba(cr, (colour & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0, ((colour >> 16) & 0xff) / 255.0,
                        (colour >> 24) / 255.0);
  each_line_of(cr, at, run, [&](const LayoutLines &rows, size_t i) {
    LineBox on{};
    if (line_box(at, run, rows, i, borders, on))
      qb_paint_rounded_rect_path(cr, on.box.x, on.box.y, on.box.w, on.box.h, on.radii);
  });
  cairo_fill(cr);
  cairo_restore(cr);
}

} // namespace

void qb::paint::paint_inline_backgrounds(cairo_t *cr, const TextPlacement &at)
{
  if (!at.box->runs)
    return;
  // An element's runs close after those of the elements inside it: last to first
  // paints the outer background under the inner one.
  for (guint i = at.box->runs->len; i-- > 0;) {
    const auto &run = g_array_index(at.box->runs, qb_box_style_run, i);
    if (run.kind == QB_RUN_BACKGROUND && run.length > 0)
      fill_background_run(cr, at, run);
  }
}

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
