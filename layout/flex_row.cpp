// Row flex containers (CSS Flexbox 1 § 9, main axis horizontal). The single-line
// variant resolves flexible lengths (grow, shrink, min and max widths), auto
// margins and per-item cross alignment; the wrapping variant breaks items into
// lines at their base widths and distributes spare cross space over the lines.
// Items are stored at their margin-box origin like every other box.
#include <algorithm>
#include <string.h>

#include <vector>

#include "flex_grid.h"

namespace qb::layout {

namespace {

constexpr size_t kMaxMinWidthItems = 24;

struct FlexItem {
  qb_box *box;
  double base = 0, size = 0, outer_height = 0;
  double edges = 0;                     // horizontal margins, paddings and borders (auto margins as 0)
  double grow = 0;                      // the flex-grow number; 0 when it has none
  double auto_left = 0, auto_right = 0; // shares of spare space on auto margins
};

double number_of(const qb_css_value *v, double fallback)
{
  return v && v->kind == QB_CSS_VALUE_LENGTH ? v->length.number : fallback;
}

double horizontal_edges(const qb_box *b)
{
  return b->margin[1] + b->margin[3] + hedges(b);
}
double outer_height(const qb_box *b)
{
  return margin_box_height(b);
}

// The base width: a length flex-basis, else a length or calc width, else the
// estimated shrink-to-fit width.
double item_base(qb_box *item, double W)
{
  const qb_css_value *basis = value_of(item->style, QB_CSS_PROP_FLEX_BASIS);
  if (basis && basis->kind == QB_CSS_VALUE_LENGTH)
    return qb_layout_value_px(basis, W, 0);
  const qb_css_value *width = value_of(item->style, QB_CSS_PROP_WIDTH);
  if (is_length_or_calc(width))
    return qb_layout_value_px(width, W, 0);
  return std::max(qb_layout_estimate_width(item, W - hedges(item)), 0.0);
}

std::vector<FlexItem> collect_items(qb_box *box, double W)
{
  std::vector<FlexItem> items;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    FlexItem it{c};
    resolve_box_edges(c, W);
    it.edges = horizontal_edges(c);
    it.base = item_base(c, W);
    it.grow = c->style ? number_of(value_of(c->style, QB_CSS_PROP_FLEX_GROW), 0) : 0;
    items.push_back(it);
  }
  return items;
}

const char *item_alignment(const qb_box *item, const char *fallback)
{
  const char *self = qb_style_keyword(item->style, QB_CSS_PROP_ALIGN_SELF);
  return self && strcmp(self, "auto") != 0 ? self : fallback;
}

const char *default_alignment(const qb_style *s)
{
  const char *a = qb_style_keyword(s, QB_CSS_PROP_ALIGN_ITEMS);
  return a ? a : "stretch";
}

// Lays the item out with its margin-box origin at (x, y) and its main size.
// Auto-margin shares are left out of the width box layout sees (it would take
// them into an auto width) and put back into the margins afterwards, keeping
// the content where layout put it.
void lay_out_item(FlexItem &it, const qb_style *child_style, double x, double y)
{
  qb_box *b = it.box;
  b->x = x + it.auto_left;
  b->y = y;
  qb_layout_box(b, child_style, it.size + it.edges);
  if (it.auto_left > 0) {
    b->margin[3] += b->x - x;
    b->x = x;
  }
  if (it.auto_right > 0)
    b->margin[1] = std::max(b->margin[1], it.auto_right);
}

// NB: an item with a definite height keeps it (CSS Flexbox 1 § 8.3: only an
// auto cross size stretches).
void stretch_to(qb_box *b, double cross)
{
  if (is_length_or_calc(value_of(b->style, QB_CSS_PROP_HEIGHT)))
    return;
  double h = cross - b->margin[0] - b->margin[2] - vedges(b);
  if (h > b->height)
    b->height = h;
}

// ---- Single line --------------------------------------------------------

struct Line {
  std::vector<FlexItem> items;
  double W, gap, edge_total = 0, total_grow = 0;
};

// The container's definite cross size from height and min-height.
double definite_cross(const qb_box *box, double height_base)
{
  const qb_style *s = box->style;
  const qb_css_value *hv = value_of(s, QB_CSS_PROP_HEIGHT);
  double h = is_length_or_calc(hv) ? qb_layout_height_px(box, hv, height_base, 0) : 0;
  double mh = qb_layout_height_px(box, value_of(s, QB_CSS_PROP_MIN_HEIGHT), height_base, -1);
  if (keyword_is(s, QB_CSS_PROP_BOX_SIZING, "border-box")) {
    if (h > 0)
      h = std::max(0.0, h - vedges(box));
    if (mh > 0)
      mh = std::max(0.0, mh - vedges(box));
  }
  return std::max(h, mh);
}

double shrink_factor(const qb_box *b)
{
  return b->style ? std::max(0.0, number_of(value_of(b->style, QB_CSS_PROP_FLEX_SHRINK), 1)) : 1;
}

// Shrinks the bases to the space when they overflow it; returns the free space.
double shrink_bases(Line &line, double space)
{
  double sum = 0;
  for (const FlexItem &it : line.items)
    sum += it.base;
  if (!(sum > space && sum > 0))
    return space - sum;
  double weights = 0;
  for (const FlexItem &it : line.items)
    weights += it.base * shrink_factor(it.box);
  if (weights <= 0)
    return space - sum;
  double overflow = sum - space, shrunk = 0;
  for (FlexItem &it : line.items) {
    it.base = std::max(it.base - it.base * shrink_factor(it.box) / weights * overflow, 0.0);
    shrunk += it.base;
  }
  return space - shrunk;
}

double max_width_of(const qb_box *b, double W)
{
  const qb_css_value *v = value_of(b->style, QB_CSS_PROP_MAX_WIDTH);
  return is_length_or_calc(v) ? qb_layout_value_px(v, W, -1) : -1;
}

double min_width_of(const qb_box *b, double W)
{
  const qb_css_value *v = value_of(b->style, QB_CSS_PROP_MIN_WIDTH);
  if (!v)
    return -1;
  if (v->kind == QB_CSS_VALUE_LENGTH)
    return qb_layout_length_px(v, W, -1);
  if (v->kind == QB_CSS_VALUE_CALC)
    return W * v->calc.percent / 100 + v->calc.px;
  return -1;
}

// Grows the items, cuts them to their maximums and hands the excess once to
// the growing items whose maximum is not yet binding.
void grow_items(Line &line, double free)
{
  double unit = line.total_grow > 0 ? std::max(free, 0.0) / line.total_grow : 0;
  double excess = 0;
  for (FlexItem &it : line.items) {
    it.size = std::max(it.base + unit * it.grow, 0.0);
    double m = max_width_of(it.box, line.W);
    if (m > 0 && it.size > m) {
      excess += it.size - m;
      it.size = m;
    }
  }
  if (excess <= 0)
    return;
  auto receives = [&](const FlexItem &it) {
    double m = max_width_of(it.box, line.W);
    return it.grow > 0 && !(m > 0 && m - 0.5 <= it.size);
  };
  double grow = 0;
  for (const FlexItem &it : line.items)
    if (receives(it))
      grow += it.grow;
  if (grow <= 0)
    return;
  for (FlexItem &it : line.items) {
    if (!receives(it))
      continue;
    it.size += excess * it.grow / grow;
    double m = max_width_of(it.box, line.W);
    if (m > 0 && it.size > m)
      it.size = m;
  }
}

// Raises items to their minimum widths, taking the room from the others.
void apply_min_widths(Line &line)
{
  double deficit = 0;
  for (FlexItem &it : line.items) {
    double m = min_width_of(it.box, line.W);
    if (m > 0 && it.size < m) {
      deficit += m - it.size;
      it.size = m;
    }
  }
  if (deficit <= 0 || line.items.size() > kMaxMinWidthItems)
    return;
  double room[kMaxMinWidthItems] = {}, total = 0;
  for (size_t i = 0; i < line.items.size(); i++) {
    double m = qb_layout_value_px(value_of(line.items[i].box->style, QB_CSS_PROP_MIN_WIDTH), line.W, -1);
    room[i] = std::max(0.0, line.items[i].size - std::max(m, 0.0));
    total += room[i];
  }
  if (total <= 0)
    return;
  double taken = std::min(deficit, total);
  for (size_t i = 0; i < line.items.size(); i++)
    line.items[i].size -= taken * room[i] / total;
}

// Gives spare space to auto margins, else to justify-content.
void place_spare(Line &line, const qb_style *s, double spare, double &start, double &extra)
{
  start = extra = 0;
  int autos = 0;
  for (const FlexItem &it : line.items)
    autos += keyword_is(it.box->style, QB_CSS_PROP_MARGIN_LEFT, "auto") +
             keyword_is(it.box->style, QB_CSS_PROP_MARGIN_RIGHT, "auto");
  if (autos > 0) {
    if (spare <= 0)
      return;
    for (FlexItem &it : line.items) {
      if (keyword_is(it.box->style, QB_CSS_PROP_MARGIN_LEFT, "auto"))
        it.auto_left = spare / autos;
      if (keyword_is(it.box->style, QB_CSS_PROP_MARGIN_RIGHT, "auto"))
        it.auto_right = spare / autos;
    }
    return;
  }
  if (line.total_grow > 0 || spare <= 0)
    return;
  distribute_content(qb_style_keyword(s, QB_CSS_PROP_JUSTIFY_CONTENT), spare, line.items.size(), false, start, extra);
}

// Items that do not grow give back what they did not use to the growing ones.
void regrow(Line &line, const qb_style *child_style, double X, double Y)
{
  if (line.total_grow <= 0)
    return;
  double slack = 0;
  for (FlexItem &it : line.items) {
    double w = it.box->width;
    if (it.grow <= 0 && w >= 0 && w < it.size) {
      slack += it.size - w;
      it.size = w;
    }
  }
  if (slack <= 0)
    return;
  for (FlexItem &it : line.items) {
    if (it.grow <= 0)
      continue;
    it.size += slack * it.grow / line.total_grow;
    lay_out_item(it, child_style, X, Y);
  }
}

// The item's offset from the line top in a line of cross size L.
double cross_offset(const FlexItem &it, const char *align, double L, bool &auto_decided)
{
  bool top = keyword_is(it.box->style, QB_CSS_PROP_MARGIN_TOP, "auto");
  bool bottom = keyword_is(it.box->style, QB_CSS_PROP_MARGIN_BOTTOM, "auto");
  auto_decided = top || bottom;
  double room = L - it.outer_height;
  if (top && bottom)
    return std::max(room, 0.0) / 2;
  if (top)
    return std::max(room, 0.0);
  if (bottom)
    return 0;
  if (align && !strcmp(align, "center"))
    return room / 2;
  if (align && (!strcmp(align, "flex-end") || !strcmp(align, "end")))
    return room;
  return 0;
}

} // namespace

double qb_layout_flex_row_nowrap(qb_box *box, const qb_style *child_style, bool reverse, double W, double X, double Y,
                                 double height_base)
{
  const qb_style *s = box->style;
  double D = definite_cross(box, height_base);
  Line line{collect_items(box, W), W, main_axis_gap(s, W)};
  size_t n = line.items.size();
  if (n == 0)
    return Y + std::max(D, 0.0);
  for (const FlexItem &it : line.items) {
    line.edge_total += it.edges;
    line.total_grow += it.grow;
  }
  if (n >= 2)
    line.edge_total += double(n - 1) * line.gap;
  double free = shrink_bases(line, W - line.edge_total);
  grow_items(line, free);
  apply_min_widths(line);
  double used = 0;
  for (const FlexItem &it : line.items)
    used += it.size;
  double start, extra;
  place_spare(line, s, std::max(W - line.edge_total - used, 0.0), start, extra);

  double L = 0;
  for (FlexItem &it : line.items) {
    lay_out_item(it, child_style, X, Y);
    it.outer_height = outer_height(it.box);
    L = std::max(L, it.outer_height);
  }
  regrow(line, child_style, X, Y);
  L = std::max(L, D);

  const char *fallback = default_alignment(s);
  double cursor = X + start;
  for (size_t k = 0; k < n; k++) {
    FlexItem &it = line.items[reverse ? n - 1 - k : k];
    const char *align = item_alignment(it.box, fallback);
    bool auto_decided = false;
    double y = Y + cross_offset(it, align, L, auto_decided);
    lay_out_item(it, child_style, cursor, y);
    if (!auto_decided && align && !strcmp(align, "stretch"))
      stretch_to(it.box, L);
    cursor += margin_box_width(it.box) + line.gap + extra;
  }
  return Y + L;
}

// ---- Wrapping -----------------------------------------------------------

namespace {

struct WrapLine {
  double top = 0, cross = 0;
  size_t first = 0, count = 0;
};

// Places the items of one line along the main axis and across the line.
void place_line(std::vector<FlexItem> &items, const WrapLine &line, const qb_style *s, const qb_style *child_style,
                bool reverse, double W, double X, double gap, double used)
{
  double start, extra;
  distribute_content(qb_style_keyword(s, QB_CSS_PROP_JUSTIFY_CONTENT), std::max(W - used, 0.0), line.count, false,
                     start, extra);
  const char *fallback = default_alignment(s);
  double cursor = X + start;
  for (size_t k = 0; k < line.count; k++) {
    FlexItem &it = items[line.first + (reverse ? line.count - 1 - k : k)];
    qb_box *b = it.box;
    const char *align = item_alignment(b, fallback);
    double y = line.top;
    if (align && !strcmp(align, "center"))
      y += (line.cross - it.outer_height) / 2;
    else if (align && (!strcmp(align, "flex-end") || !strcmp(align, "end")))
      y += line.cross - it.outer_height;
    b->x = cursor;
    b->y = y;
    double width = b->width + horizontal_edges(b);
    qb_layout_box(b, child_style, width);
    if (align && !strcmp(align, "stretch"))
      stretch_to(b, line.cross);
    cursor += width + gap + extra;
  }
}

// Spreads the extra height of a definite container over the lines.
double align_lines(std::vector<FlexItem> &items, const std::vector<WrapLine> &lines, const qb_box *box, double W,
                   double Y, double end)
{
  double H = definite_content_height(box, W);
  if (lines.empty() || !(H - (end - Y) > 0.5))
    return end;
  double E = H - (end - Y);
  const qb_css_value *ac = value_of(box->style, QB_CSS_PROP_ALIGN_CONTENT);
  double start = 0, extra = 0, growth = 0;
  if (!ac || ac->kind != QB_CSS_VALUE_KEYWORD || qb_css_keyword_is(ac, "stretch") || qb_css_keyword_is(ac, "normal"))
    growth = E / double(lines.size());
  else
    distribute_content(ac->text, E, lines.size(), false, start, extra);
  const char *fallback = default_alignment(box->style);
  for (size_t k = 0; k < lines.size(); k++) {
    double dy = start + double(k) * (extra + growth);
    for (size_t i = lines[k].first; i < lines[k].first + lines[k].count; i++) {
      qb_box *b = items[i].box;
      qb_layout_translate_subtree(b, 0, dy);
      const char *align = item_alignment(b, fallback);
      if (growth > 0.5 && align && !strcmp(align, "stretch"))
        stretch_to(b, lines[k].cross + growth);
    }
  }
  return end + E;
}

} // namespace

double qb_layout_flex_row_wrap(qb_box *box, const qb_style *child_style, bool reverse, double W, double X, double Y)
{
  const qb_style *s = box->style;
  double gap = main_axis_gap(s, W), line_gap = cross_axis_gap(s);
  std::vector<FlexItem> items = collect_items(box, W);
  std::vector<WrapLine> lines;
  double top = Y, end = Y;
  for (size_t i = 0; i < items.size();) {
    WrapLine line{top, 0, i, 0};
    double used = 0;
    for (; i < items.size(); i++) {
      FlexItem &it = items[i];
      double need = it.base + it.edges;
      if (line.count > 0 && used + gap + need > W)
        break;
      used += (line.count > 0 ? gap : 0) + need;
      line.count++;
      it.size = it.base;
      it.box->x = X;
      it.box->y = top;
      qb_layout_box(it.box, child_style, need);
      it.outer_height = outer_height(it.box);
      line.cross = std::max(line.cross, it.outer_height);
    }
    place_line(items, line, s, child_style, reverse, W, X, gap, used);
    lines.push_back(line);
    end = line.top + line.cross;
    top = end + line_gap;
  }
  return align_lines(items, lines, box, W, Y, end);
}

} // namespace qb::layout
