// Row flex containers (CSS Flexbox 1 § 9, main axis horizontal). The single-line
// variant resolves flexible lengths (grow, shrink, min and max widths), auto
// margins and per-item cross alignment; the wrapping variant breaks items into
// lines at their base widths, lets each line's items grow into its free space and
// distributes spare cross space over the lines.
// Items are stored at their margin-box origin like every other box.
#include <algorithm>
#include <cmath>
#include <string.h>

#include <vector>

#include "flex_grid.h"

namespace qb::layout {

namespace {

struct FlexItem {
  qb_box *box;
  double base = 0, size = 0, outer_height = 0;
  double edges = 0;                    // horizontal margins, paddings and borders (auto margins as 0)
  double grow = 0;                     // the flex-grow number; 0 when it has none
  double shrink = 1;                   // the flex-shrink number, at least 0
  double min_main = -1, max_main = -1; // content-width limits; -1 when there is none
  double violation = 0;                // how far the last clamp moved the size
  bool frozen = false;
  double auto_left = 0, auto_right = 0; // shares of spare space on auto margins
  ItemLayout laid{};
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

// A width-like property value as a content width (never below 0): under
// border-box sizing the item's horizontal paddings and borders come off it.
double content_width_of(const qb_box *item, double v)
{
  if (keyword_is(item->style, QB_CSS_PROP_BOX_SIZING, "border-box"))
    v -= hedges(item);
  return std::max(v, 0.0);
}

// The base width: a length flex-basis, else a length or calc width, else the
// item's content width, measured unless an estimate from its characters says it
// holds much text and fills the line anyway: as wide as its content, not wider (a row
// of links or buttons spread out), not narrower (its words wrapped).
double item_base(qb_box *item, const qb_style *container, double W)
{
  const qb_css_value *basis = value_of(item->style, QB_CSS_PROP_FLEX_BASIS);
  if (is_length_or_calc(basis))
    return content_width_of(item, qb_layout_value_px(basis, W, 0));
  const qb_css_value *width = value_of(item->style, QB_CSS_PROP_WIDTH);
  if (is_length_or_calc(width))
    return content_width_of(item, qb_layout_value_px(width, W, 0));
  // The estimate is of the border box.
  double room = std::max(W - hedges(item), 0.0);
  double estimate = std::max(qb_layout_estimate_width(item, W) - hedges(item), 0.0);
  if (!worth_measuring(estimate, room))
    return std::min(estimate, room);
  return std::min(qb_layout_intrinsic_max(item, container), room);
}

// A min-width or max-width as a content width; -1 when it is not a length.
double width_limit(const qb_box *item, int prop, double W)
{
  const qb_css_value *v = value_of(item->style, prop);
  if (!is_length_or_calc(v))
    return -1;
  double px = qb_layout_value_px(v, W, -1);
  return px >= 0 ? content_width_of(item, px) : -1;
}

std::vector<FlexItem> collect_items(qb_box *box, double W)
{
  std::vector<FlexItem> items;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    FlexItem it{c};
    resolve_box_edges(c, W);
    it.edges = horizontal_edges(c);
    it.base = item_base(c, box->style, W);
    it.grow = c->style ? number_of(value_of(c->style, QB_CSS_PROP_FLEX_GROW), 0) : 0;
    it.shrink = c->style ? std::max(0.0, number_of(value_of(c->style, QB_CSS_PROP_FLEX_SHRINK), 1)) : 1;
    it.min_main = width_limit(c, QB_CSS_PROP_MIN_WIDTH, W);
    it.max_main = width_limit(c, QB_CSS_PROP_MAX_WIDTH, W);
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
  double width = it.size + it.edges;
  bool moved = it.laid.width == width;
  lay_out_or_move(b, child_style, width, x + it.auto_left, y, it.laid);
  if (moved)
    return; // the auto-margin shares went into the margins at its layout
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
  if (h > b->height) {
    qb_layout_stretched(b, h - b->height);
    b->height = h;
  }
}

// ---- Single line --------------------------------------------------------

struct Line {
  std::vector<FlexItem> items;
  double W, gap, edge_total = 0, total_grow = 0;
};

// The container's definite cross size from height (or aspect-ratio at content
// width W) and min-height.
double definite_cross(const qb_box *box, double W, double height_base)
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
  return std::max({h, mh, qb_layout_ratio_height(s, W)});
}

// The hypothetical main size: `v` clamped by the item's maximum and minimum
// widths, the minimum winning; never below 0.
double clamp_main(const FlexItem &it, double v)
{
  if (it.max_main >= 0)
    v = std::min(v, it.max_main);
  return std::max(v, std::max(it.min_main, 0.0));
}

// The free space left when frozen items take their sizes and the others their bases.
double remaining_space(const Line &line, double space)
{
  for (const FlexItem &it : line.items)
    space -= it.frozen ? it.size : it.base;
  return space;
}

// Moves the unfrozen items from their bases by their share of `free`: growing
// in proportion to flex-grow, shrinking in proportion to base x flex-shrink.
void distribute_free_space(Line &line, double free, bool growing)
{
  double weights = 0;
  for (const FlexItem &it : line.items)
    if (!it.frozen)
      weights += growing ? it.grow : it.base * it.shrink;
  for (FlexItem &it : line.items) {
    if (it.frozen)
      continue;
    double weight = growing ? it.grow : it.base * it.shrink;
    it.size = weights > 0 ? it.base + free * weight / weights : it.base;
  }
}

// Clamps the unfrozen items to their limits and freezes the ones the total
// violation names: all when it is 0, the raised ones when it is positive,
// the cut ones when it is negative.
void freeze_violations(Line &line)
{
  double total = 0;
  for (FlexItem &it : line.items) {
    if (it.frozen)
      continue;
    double clamped = clamp_main(it, it.size);
    it.violation = clamped - it.size;
    total += it.violation;
    it.size = clamped;
  }
  for (FlexItem &it : line.items)
    if (!it.frozen)
      it.frozen = total == 0 || (total > 0 && it.violation > 0) || (total < 0 && it.violation < 0);
}

// CSS Flexbox 1 § 9.7: resolves the main sizes of the line's items in `space`
// (the container width less every item's edges and the gaps). Items whose
// limits bind are frozen and only the remaining free space is handed on, so
// with positive free space no item ends below its hypothetical main size.
void resolve_flexible_lengths(Line &line, double space)
{
  double hypothetical = 0;
  for (const FlexItem &it : line.items)
    hypothetical += clamp_main(it, it.base);
  bool growing = hypothetical < space;
  for (FlexItem &it : line.items) {
    double hyp = clamp_main(it, it.base);
    double factor = growing ? it.grow : it.shrink;
    it.frozen = factor <= 0 || (growing ? it.base > hyp : it.base < hyp);
    it.size = it.frozen ? hyp : it.base;
  }
  double initial = remaining_space(line, space);
  // Every round freezes at least one item.
  for (size_t round = 0; round < line.items.size(); round++) {
    double factors = 0;
    bool any = false;
    for (const FlexItem &it : line.items)
      if (!it.frozen) {
        any = true;
        factors += growing ? it.grow : it.shrink;
      }
    if (!any)
      return;
    double free = remaining_space(line, space);
    if (factors < 1 && std::abs(initial * factors) < std::abs(free))
      free = initial * factors;
    distribute_free_space(line, free, growing);
    freeze_violations(line);
  }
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

// A single-line row container made taller after its layout (stretched between the
// offsets of a fixed overlay, or by the row of its own flex parent): each item moves
// down by its alignment's share of the added height, and a stretched item grows
// with it, so a dialog in a full-screen overlay of `align-items: center` is centred.
void grow_flex_row(qb_box *box, double added, int depth)
{
  constexpr int kMaxDepth = 32; // nested rows grown in turn
  const char *display = qb_style_keyword(box->style, QB_CSS_PROP_DISPLAY);
  const char *dir = qb_style_keyword(box->style, QB_CSS_PROP_FLEX_DIRECTION);
  const char *wrap = qb_style_keyword(box->style, QB_CSS_PROP_FLEX_WRAP);
  if (added <= 0.5 || depth > kMaxDepth || !display || (strcmp(display, "flex") && strcmp(display, "inline-flex")) ||
      (dir && strcmp(dir, "row") && strcmp(dir, "row-reverse")) || (wrap && strcmp(wrap, "nowrap")))
    return;
  const char *fallback = default_alignment(box->style);
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    bool top = keyword_is(c->style, QB_CSS_PROP_MARGIN_TOP, "auto");
    bool bottom = keyword_is(c->style, QB_CSS_PROP_MARGIN_BOTTOM, "auto");
    const char *align = item_alignment(c, fallback);
    double dy = 0;
    if (top || bottom)
      dy = top && bottom ? added / 2 : top ? added : 0;
    else if (align && !strcmp(align, "center"))
      dy = added / 2;
    else if (align && (!strcmp(align, "flex-end") || !strcmp(align, "end")))
      dy = added;
    else if (align && !strcmp(align, "stretch") && !is_length_or_calc(value_of(c->style, QB_CSS_PROP_HEIGHT))) {
      c->height += added;
      grow_flex_row(c, added, depth + 1);
      grow_flex_column(c, added, depth + 1);
    }
    if (dy != 0)
      qb_layout_translate_subtree(c, 0, dy);
  }
}

double qb_layout_flex_row_nowrap(qb_box *box, const qb_style *child_style, bool reverse, double W, double X, double Y,
                                 double height_base)
{
  const qb_style *s = box->style;
  double D = definite_cross(box, W, height_base);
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
  resolve_flexible_lengths(line, W - line.edge_total);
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

// CSS Flexbox 1 § 9.7 line by line: the items of a line that leaves space over grow
// into it by their flex-grow numbers, within their limits. A line that is too full
// (one item wider than the container) is left as it is.
void grow_line(std::vector<FlexItem> &items, const WrapLine &line, double W, double gap)
{
  Line sized{{items.begin() + line.first, items.begin() + line.first + line.count}, W, gap};
  sized.edge_total = double(line.count - 1) * gap;
  double hypothetical = 0;
  for (const FlexItem &it : sized.items) {
    sized.edge_total += it.edges;
    sized.total_grow += it.grow;
    hypothetical += clamp_main(it, it.base);
  }
  double space = W - sized.edge_total;
  if (sized.total_grow <= 0 || hypothetical >= space)
    return;
  resolve_flexible_lengths(sized, space);
  for (size_t k = 0; k < line.count; k++)
    items[line.first + k].size = sized.items[k].size;
}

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
    double width = b->width + horizontal_edges(b);
    lay_out_or_move(b, child_style, width, cursor, y, it.laid);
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
      double need = clamp_main(it, it.base) + it.edges;
      if (line.count > 0 && used + gap + need > W)
        break;
      used += (line.count > 0 ? gap : 0) + need;
      line.count++;
      it.size = it.base;
    }
    grow_line(items, line, W, gap);
    used = double(line.count - 1) * gap;
    for (size_t k = line.first; k < line.first + line.count; k++) {
      FlexItem &it = items[k];
      used += it.size + it.edges;
      lay_out_or_move(it.box, child_style, it.size + it.edges, X, top, it.laid);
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
