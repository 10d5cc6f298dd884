// Block layout (CSS 2.2 § 9.4.1, § 10.3.3, § 8.3.1): the width of a block
// container, its children in normal flow with margin collapsing, floats and
// clearance, multi-column redistribution, and its height and scroll extents.
#include <algorithm>
#include <tuple>
#include <utility>
#include <string.h>

#include <vector>

#include "flex_grid.h"
#include "float_list.h"
#include "inline_cut.h"
#include "inline_shape.h"
#include "layout_internal.h"
#include "qb_inline_text.h"

namespace qb::layout {

namespace {

struct Flow {
  qb_box *box;
  const qb_style *child_style;
  double W, X, Y;
  double cursor, pending = 0;
  FloatList floats;
  // The inline box the flow ended with, while nothing but floats came after it,
  // and its last line (measured once, at the first float after it).
  const qb_box *text_before = nullptr;
  int text_line_known = 0; // 1 measured, 2 measured and found
  double text_line[4];
  double float_floor = -1e300; // the top of the last float placed: none goes higher
  // The flow around a block that starts no formatting context of its own: its
  // floats stand beside this flow's lines too.
  const struct Flow *outer = nullptr;
};

// The flow a block about to be laid out sits in, for the block to take as its
// outer flow (see lines_beside_floats).
struct OuterHandOver {
  const Flow *flow = nullptr;
  const qb_box *box = nullptr;
};
OuterHandOver &outer_hand_over()
{
  static OuterHandOver pending;
  return pending;
}

double collapse(double a, double b)
{
  return std::max(0.0, std::max(a, b)) + std::min(0.0, std::min(a, b));
}

bool is_border_box(const qb_style *s)
{
  return keyword_is(s, QB_CSS_PROP_BOX_SIZING, "border-box");
}

bool is_row_flex_item(const qb_box *box)
{
  const qb_style *ps = box->parent ? box->parent->style : nullptr;
  if (!keyword_is(ps, QB_CSS_PROP_DISPLAY, "flex") && !keyword_is(ps, QB_CSS_PROP_DISPLAY, "inline-flex"))
    return false;
  const qb_css_value *dir = value_of(ps, QB_CSS_PROP_FLEX_DIRECTION);
  return !dir || qb_css_keyword_is(dir, "row") || qb_css_keyword_is(dir, "row-reverse");
}

// Percentages of a row flex item refer to the flex container's content width
// (CSS Flexbox 1 § 9.2), not to the outer size the flex algorithm hands down as
// the available width. The container's width is set before its items are laid out.
// Those of a float refer to its containing block, not to the width it was placed at.
double percent_base(const qb_box *box, double available)
{
  if (box == context().float_box)
    return context().float_base;
  return is_row_flex_item(box) && !position_is_out_of_flow(box->style) ? box->parent->width : available;
}

// An input or select in a block of its own that still stands in a line.
bool is_inline_control(const qb_box *box)
{
  return (tag_is(box->node, "input") || tag_is(box->node, "select")) && !qb_layout_is_block_level_display(box->style) &&
         !position_is_out_of_flow(box->style);
}

// CSS 2.2 § 10.3.3 and § 10.4: the content width; returns whether auto
// margins take the free space. `base` is what percentages refer to.
bool resolve_width(qb_box *box, const qb_style *parent_style, double available, double base, double &W)
{
  const qb_style *s = box->style;
  double nonc = hedges(box) + box->margin[1] + box->margin[3];
  double fill = std::max(0.0, available - nonc);
  const qb_style *measure_style = parent_style ? parent_style : s;
  bool from_property = false, intrinsic = false, flex_sized = false;
  const qb_css_value *wv = value_of(s, QB_CSS_PROP_WIDTH);
  if (s && is_row_flex_item(box) && !position_is_out_of_flow(s)) {
    // The row flex algorithm already resolved the item's main size (width,
    // flex-basis, grow, shrink and limits) and hands it down as the margin-box
    // width; re-reading `width` here would undo shrinking and growing.
    W = fill;
    from_property = flex_sized = true;
  } else if (qb_css_keyword_is(wv, "max-content")) {
    W = std::max(0.0, qb_layout_intrinsic_max(box, measure_style));
    intrinsic = true;
  } else if (qb_css_keyword_is(wv, "min-content")) {
    W = std::max(0.0, qb_layout_intrinsic_min(box, measure_style));
    intrinsic = true;
  } else if (qb_css_keyword_is(wv, "fit-content")) {
    W = std::max(0.0, std::max(qb_layout_intrinsic_min(box, measure_style),
                               std::min(qb_layout_intrinsic_max(box, measure_style), fill)));
    intrinsic = true;
  } else if (is_length_or_calc(wv)) {
    W = qb_layout_value_px(wv, base, 0);
    from_property = true;
  } else if (qb_layout_is_textarea_box(box)) {
    W = qb_layout_textarea_auto_width(box);
    intrinsic = true;
  } else if (is_inline_control(box) || keyword_is(s, QB_CSS_PROP_DISPLAY, "inline-block") ||
             keyword_is(s, QB_CSS_PROP_DISPLAY, "inline-flex") || keyword_is(s, QB_CSS_PROP_DISPLAY, "inline-grid")) {
    W = std::max(0.0, std::min(qb_layout_intrinsic_max(box, measure_style), fill));
  } else {
    W = fill;
  }
  bool border_box = is_border_box(s);
  if (border_box && from_property && !flex_sized)
    W = std::max(0.0, W - hedges(box));
  double before = W;
  double v = qb_layout_value_px(value_of(s, QB_CSS_PROP_MAX_WIDTH), base, -1);
  if (border_box && v >= 0)
    v -= hedges(box);
  if (v >= 0)
    W = std::min(W, v);
  v = qb_layout_value_px(value_of(s, QB_CSS_PROP_MIN_WIDTH), base, -1);
  if (border_box && v >= 0)
    v -= hedges(box);
  if (v >= 0)
    W = std::max(W, v);
  return from_property || intrinsic || W != before;
}

void apply_auto_margins(qb_box *box, double available, double W)
{
  double free = std::max(0.0, available - W - hedges(box));
  bool left = keyword_is(box->style, QB_CSS_PROP_MARGIN_LEFT, "auto");
  bool right = keyword_is(box->style, QB_CSS_PROP_MARGIN_RIGHT, "auto");
  if (left && right)
    box->margin[3] = box->margin[1] = free / 2;
  else if (left)
    box->margin[3] = std::max(0.0, free - box->margin[1]);
  else if (right)
    box->margin[1] = std::max(0.0, free - box->margin[3]);
}

int clear_of(const qb_style *s)
{
  const char *c = qb_style_keyword(s, QB_CSS_PROP_CLEAR);
  if (!c)
    return 0;
  return !strcmp(c, "left") ? 1 : !strcmp(c, "right") ? 2 : !strcmp(c, "both") ? 3 : 0;
}

// How low the floats of a side reach, those of the outer flows included.
double lowest_float(const Flow &f, int side)
{
  double own = f.floats.lowest(side);
  return f.outer ? std::max(own, lowest_float(*f.outer, side)) : own;
}

bool no_floats(const Flow &f)
{
  return f.floats.empty() && (!f.outer || no_floats(*f.outer));
}

double clear_top(const Flow &f, int clear, double top)
{
  if (clear & 1)
    top = std::max(top, lowest_float(f, 0));
  if (clear & 2)
    top = std::max(top, lowest_float(f, 1));
  return top;
}

// How far the floats at y reach into the flow from its left and right: its own,
// and those of the outer flows as far as they reach past its edges.
void float_sums(const Flow &f, double y, double &left, double &right)
{
  f.floats.widths_at(y, left, right);
  if (!f.outer)
    return;
  double outer_left, outer_right;
  float_sums(*f.outer, y, outer_left, outer_right);
  left += std::max(0.0, f.outer->X + outer_left - f.X);
  right += std::max(0.0, f.X + f.W - (f.outer->X + f.outer->W - outer_right));
}

// The lowest float bottom below y, or −1 when no float ends below it.
double next_float_bottom(const Flow &f, double y)
{
  double own = f.floats.next_bottom(y);
  double outer = f.outer ? next_float_bottom(*f.outer, y) : -1;
  if (own < 0 || outer < 0)
    return std::max(own, outer);
  return std::min(own, outer);
}

// The margin-box width a block's content needs at most: its max-content width.
double widest_need(const Flow &f, qb_box *block)
{
  return qb_layout_intrinsic_max(block, f.child_style) + hedges(block) + block->margin[1] + block->margin[3];
}

// Moves `y` down past float bottoms until the room beside the floats is wide
// enough for lines (a block beside floats is narrowed for all its height), or
// for all of `block`'s content when it is given. Its content is measured only
// when the room is narrow.
void qb_layout_float_band(Flow &f, double &y, double &left, double &right, qb_box *block = nullptr)
{
  float_sums(f, y, left, right);
  if (no_floats(f))
    return;
  double min_line = std::min(260.0, std::max(120.0, 0.4 * f.W));
  if (block && f.W - left - right < min_line)
    min_line = std::min(min_line, widest_need(f, block));
  for (;;) {
    if (f.W - left - right >= min_line || f.W <= min_line)
      return;
    double next = next_float_bottom(f, y);
    if (next < 0)
      return;
    y = next;
    float_sums(f, y, left, right);
  }
}

// Moves `top` down past float bottoms until `need` fits beside the floats
// there (or no float is left below); `left` and `right` are their widths.
void drop_until_room(Flow &f, double need, double &top, double &left, double &right)
{
  float_sums(f, top, left, right);
  while (need > f.W - left - right) {
    double next = next_float_bottom(f, top);
    if (next < 0)
      break;
    top = next;
    float_sums(f, top, left, right);
  }
}

// Shrink-to-fit: the content's max-content width within the room; a float
// whose content measures nothing keeps a small box of 60 px.
double auto_float_width(const Flow &f, qb_box *child, double edges)
{
  double content = qb_layout_intrinsic_max(child, f.child_style);
  if (content <= 0)
    return kEmptyFloatWidth;
  return std::min(std::max(kEmptyFloatWidth, f.W - edges), content);
}

// A right float that comes after text sits on the text's last line when it fits
// beside the words that line holds, as a link floated after a heading's words
// does; the top of that line, or the flow's cursor when it does not fit. (A
// left float would push the line's words aside, which a laid-out line cannot
// do, so it goes below.)
double top_on_text_line(Flow &f, double need)
{
  if (!f.text_before || f.pending != 0)
    return f.cursor;
  if (!f.text_line_known)
    f.text_line_known = qb_paint_inline_last_line_rect(f.text_before, f.text_line) ? 2 : 1;
  if (f.text_line_known != 2)
    return f.cursor;
  const double *line = f.text_line;
  double top = f.text_before->y + line[1], left, right;
  float_sums(f, top, left, right);
  double words_end = f.text_before->x + line[0] + line[2];
  bool fits = words_end + need <= f.X + f.W - right + 0.5 && f.text_before->x + line[0] >= f.X + left - 0.5;
  return fits ? top : f.cursor;
}

void place_float(Flow &f, qb_box *child, int side)
{
  resolve_box_edges(child, f.W);
  const qb_style *cs = child->style;
  double edges = hedges(child) + child->margin[1] + child->margin[3];
  const qb_css_value *wv = value_of(cs, QB_CSS_PROP_WIDTH);
  double w = is_length_or_calc(wv) ? qb_layout_value_px(wv, f.W, 0) : auto_float_width(f, child, edges);
  const qb_css_value *mx = value_of(cs, QB_CSS_PROP_MAX_WIDTH);
  if (is_length_or_calc(mx) && qb_layout_value_px(mx, f.W, 0) > 0 && qb_layout_value_px(mx, f.W, 0) < w)
    w = qb_layout_value_px(mx, f.W, 0);
  const qb_css_value *mn = value_of(cs, QB_CSS_PROP_MIN_WIDTH);
  if (is_length_or_calc(mn) && qb_layout_value_px(mn, f.W, 0) > 0 && qb_layout_value_px(mn, f.W, 0) > w)
    w = qb_layout_value_px(mn, f.W, 0);
  double need = w + edges, left, right;
  double top = side == 1 ? top_on_text_line(f, need) : f.cursor;
  if (int c = clear_of(cs))
    top = clear_top(f, c, top);
  top = std::max(top, f.float_floor);
  drop_until_room(f, need, top, left, right);
  double room = f.W - left - right - edges;
  if (w > room && room > 0) {
    w = room;
    need = w + edges;
  }
  child->x = side == 0 ? f.X + left : f.X + f.W - right - need;
  child->y = top + child->margin[0];
  child->width = w;
  // A block is laid out at its placed width, its percentages referring to the
  // containing block; a table or a replaced box sizes itself from its style against
  // the width it is given, which must then be the containing block's.
  bool sizes_itself = child->kind != QB_BOX_BLOCK;
  qb_layout_context &ctx = context();
  auto outer = std::make_pair(std::exchange(ctx.float_box, child), std::exchange(ctx.float_base, f.W));
  qb_layout_box(child, f.child_style, sizes_itself ? f.W : need);
  std::tie(ctx.float_box, ctx.float_base) = outer;
  if (side == 1)
    qb_layout_translate_subtree(child, f.X + f.W - right - margin_box_width(child) - child->x, 0);
  double bottom = top + child->margin[0] + child->height + vedges(child) + child->margin[2];
  f.floats.add({child, side, top, bottom, margin_box_width(child)});
  f.float_floor = top;
}

// The centring of the old align attribute and the center element: a block
// narrower than the room beside the floats sits in its middle whatever its
// margins say (auto margins have shared the room already).
void center_block(qb_box *child, double room_left, double room)
{
  if (keyword_is(child->style, QB_CSS_PROP_MARGIN_LEFT, "auto") ||
      keyword_is(child->style, QB_CSS_PROP_MARGIN_RIGHT, "auto"))
    return;
  double free = room - margin_box_width(child);
  if (free > 0)
    qb_layout_translate_subtree(child, room_left + free / 2 - child->x, 0);
}

void align_child(const Flow &f, qb_box *child, double room_left, double room)
{
  const char *align = qb_style_keyword(f.box->style, QB_CSS_PROP_TEXT_ALIGN);
  bool legacy_center = align && !strcmp(align, "-webkit-center");
  if (legacy_center && child->kind == QB_BOX_BLOCK) {
    center_block(child, room_left, room);
    return;
  }
  bool center = legacy_center || (align && !strcmp(align, "center"));
  bool right = align && (!strcmp(align, "right") || !strcmp(align, "end"));
  double dx = 0;
  // NB: the margin box is placed, as a line places an atomic inline: the box is
  // drawn at its x plus its left margin (auto margins resolved already).
  double total = margin_box_width(child);
  if (child->kind == QB_BOX_IMAGE || child->kind == QB_BOX_VIDEO) {
    if (total >= f.W)
      return;
    if (center)
      dx = f.X + (f.W - total) / 2 - child->x;
    else if (right)
      dx = f.X + f.W - total - child->x;
  } else if (child->kind == QB_BOX_TABLE) {
    if (total >= f.W)
      return;
    const char *attr = child->node ? qb_element_get_attr(child->node, "align") : nullptr;
    bool auto_margins = keyword_is(child->style, QB_CSS_PROP_MARGIN_LEFT, "auto") &&
                        keyword_is(child->style, QB_CSS_PROP_MARGIN_RIGHT, "auto");
    if (auto_margins || (attr && !g_ascii_strcasecmp(attr, "center")) || center)
      dx = f.X + (f.W - total) / 2 - child->x;
    else if (right || (attr && !g_ascii_strcasecmp(attr, "right")))
      dx = f.X + f.W - total - child->x;
  }
  if (dx != 0)
    qb_layout_translate_subtree(child, dx, 0);
}

// A block whose width is set sits beside the floats at `top` when its margin
// box fits the room they leave, however narrow that room is for lines, and
// otherwise goes down past float bottoms until it fits. False for other blocks.
bool place_set_width_block(Flow &f, const qb_box *child, double &top, double &left, double &right)
{
  const qb_css_value *wv = value_of(child->style, QB_CSS_PROP_WIDTH);
  if (!is_length_or_calc(wv))
    return false;
  double outer = qb_layout_value_px(wv, f.W, 0) + child->margin[1] + child->margin[3];
  if (!is_border_box(child->style))
    outer += hedges(child);
  drop_until_room(f, outer, top, left, right);
  return true;
}

// A block-level replaced box: its margins collapse and its edges take room like a
// block's; its size is its own, and auto side margins share what it leaves.
void flow_replaced(Flow &f, qb_box *child)
{
  resolve_box_edges(child, f.W);
  double top = f.cursor + collapse(f.pending, child->margin[0]);
  if (int c = clear_of(child->style))
    top = clear_top(f, c, top);
  double left, right;
  qb_layout_float_band(f, top, left, right);
  double room = std::max(0.0, f.W - left - right);
  child->x = f.X + left;
  child->y = top - child->margin[0];
  qb_layout_box(child, f.child_style, std::max(0.0, room - hedges(child) - child->margin[1] - child->margin[3]));
  apply_auto_margins(child, room, child->width);
  f.cursor = top + child->height + vedges(child);
  f.pending = child->margin[2];
}

// The byte where the first line of the laid-out text that starts `below` px under
// its top or lower begins; 0 when there is none. A line after a line break is
// passed over (a text cut there would start with an empty line).
guint64 first_line_below(const qb_box *box, double below, int *lines_before)
{
  PangoLayout *layout = measured_layout(box);
  if (!layout)
    return 0;
  PangoLayoutIter *iter = pango_layout_get_iter(layout);
  guint64 at = 0;
  int index = 0;
  while (pango_layout_iter_next_line(iter)) {
    index++;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    int start = pango_layout_iter_get_index(iter);
    bool after_break = start >= 3 && (!memcmp(box->text + start - 3, "\xE2\x80\xA8", 3) ||
                                      !memcmp(box->text + start - 3, "\xE2\x80\xA9", 3));
    if (logical.y / double(PANGO_SCALE) >= below - 0.01 && !after_break && box->text[start]) {
      at = guint64(start);
      break;
    }
  }
  pango_layout_iter_free(iter);
  *lines_before = index;
  return at;
}

int line_count(const qb_box *box)
{
  PangoLayout *layout = measured_layout(box);
  return layout ? pango_layout_get_line_count(layout) : 0;
}

// Text beside floats that runs on below them is cut where its first line below
// the floats starts: the rest follows as a continuation, laid out next as wide as
// the flow is there. A cut that would not keep the lines above it as they were is
// undone.
void cut_below_floats(Flow &f, qb_box *child, double width)
{
  if (child->kind != QB_BOX_INLINE || !child->text || !*child->text)
    return;
  double below = next_float_bottom(f, child->y);
  if (below < 0 || child->y + child->height <= below + 0.5)
    return;
  int lines_before = 0;
  guint64 at = first_line_below(child, below - child->y, &lines_before);
  if (at == 0)
    return;
  cut_inline_box(child, at);
  qb_layout_box(child, f.child_style, width);
  if (line_count(child) != lines_before) {
    rejoin_inline_box(child);
    qb_layout_box(child, f.child_style, width);
  }
}

// A block that starts no formatting context of its own and draws nothing of its
// own lies under the floats beside it, as wide as the flow: only its lines go
// beside them, and those below the floats are as wide as the block. (A block
// that draws a background or border is narrowed whole to the room beside them.)
bool lines_beside_floats(const qb_box *child)
{
  const qb_style *s = child->style;
  if (child->kind != QB_BOX_BLOCK || !s || !child->node || qb_layout_is_decorated(s))
    return false;
  const char *display = qb_style_keyword(s, QB_CSS_PROP_DISPLAY);
  if (display && strcmp(display, "block") != 0)
    return false;
  for (int id : {QB_CSS_PROP_OVERFLOW, QB_CSS_PROP_OVERFLOW_X, QB_CSS_PROP_OVERFLOW_Y})
    if (const char *overflow = qb_style_keyword(s, id); overflow && strcmp(overflow, "visible") != 0)
      return false;
  const qb_css_value *shadow = value_of(s, QB_CSS_PROP_BOX_SHADOW);
  const qb_css_value *columns = value_of(s, QB_CSS_PROP_COLUMN_COUNT);
  if ((shadow && shadow->kind == QB_CSS_VALUE_SHADOW_LIST) || is_length_or_calc(columns) || is_positioned(s))
    return false;
  // A list keeps its markers beside its items: it is narrowed whole.
  for (const char *tag :
       {"fieldset", "legend", "button", "details", "summary", "ul", "ol", "menu", "li", "html", "body"})
    if (tag_is(child->node, tag))
      return false;
  return true;
}

// Lays the block out under the floats beside it, its flow seeing them as its own.
void flow_under_floats(Flow &f, qb_box *child, double top)
{
  child->x = f.X;
  child->y = top - child->margin[0];
  // A flow without floats of its own hands over the one that has them.
  outer_hand_over() = {f.floats.empty() ? f.outer : &f, child};
  qb_layout_box(child, f.child_style, f.W);
  outer_hand_over() = {};
  f.cursor = top + child->height + vedges(child);
  f.pending = child->margin[2];
}

// The side a box floats to (0 left, 1 right), -1 when it does not float.
int float_side(const qb_box *box)
{
  const char *fl = qb_style_keyword(box->style, QB_CSS_PROP_FLOAT);
  bool floating = fl && (!strcmp(fl, "left") || !strcmp(fl, "right"));
  if (!floating || (box->kind != QB_BOX_BLOCK && box->kind != QB_BOX_IMAGE && box->kind != QB_BOX_TABLE &&
                    box->kind != QB_BOX_VIDEO))
    return -1;
  return strcmp(fl, "left") == 0 ? 0 : 1;
}

// An inline element that holds nothing but floats (a link around a floated
// picture) has no lines of its own: its floats are placed in the flow as if
// they stood there, and it takes no room in it.
bool is_float_holder(const qb_box *child)
{
  if (child->kind != QB_BOX_BLOCK || !child->first_child || !keyword_is(child->style, QB_CSS_PROP_DISPLAY, "inline") ||
      qb_layout_is_decorated(child->style) || is_positioned(child->style))
    return false;
  for (const qb_box *c = child->first_child; c; c = c->next_sibling)
    if (float_side(c) < 0)
      return false;
  return true;
}

void flow_child(Flow &f, qb_box *child)
{
  child->x = f.X;
  if (int side = float_side(child); side >= 0) {
    place_float(f, child, side);
    return;
  }
  if (is_float_holder(child)) {
    child->y = f.cursor + f.pending;
    child->width = child->height = 0;
    for (qb_box *c = child->first_child; c; c = c->next_sibling)
      place_float(f, c, float_side(c));
    return;
  }
  double left, right;
  f.text_before = nullptr;
  if (child->kind == QB_BOX_IMAGE || child->kind == QB_BOX_VIDEO) {
    flow_replaced(f, child);
  } else if (child->kind != QB_BOX_BLOCK && child->kind != QB_BOX_TABLE) {
    double y = f.cursor + f.pending;
    qb_layout_float_band(f, y, left, right);
    child->x = f.X + left;
    child->y = y;
    qb_layout_box(child, f.child_style, std::max(0.0, f.W - left - right));
    if (left > 0 || right > 0)
      cut_below_floats(f, child, std::max(0.0, f.W - left - right));
    f.cursor = y + child->height;
    f.pending = 0;
    f.text_before = child;
    f.text_line_known = 0;
  } else {
    resolve_box_edges(child, f.W);
    double top = f.cursor + collapse(f.pending, child->margin[0]);
    if (int c = clear_of(child->style))
      top = clear_top(f, c, top);
    if (!no_floats(f) && lines_beside_floats(child)) {
      float_sums(f, top, left, right);
      if (left > 0 || right > 0) {
        flow_under_floats(f, child, top);
        return;
      }
    }
    // A block whose content fits whole beside the floats stays there.
    if (!place_set_width_block(f, child, top, left, right))
      qb_layout_float_band(f, top, left, right, child);
    child->x = f.X + left;
    child->y = top - child->margin[0];
    qb_layout_box(child, f.child_style, std::max(0.0, f.W - left - right));
    f.cursor = top + child->height + vedges(child);
    f.pending = child->margin[2];
    align_child(f, child, f.X + left, std::max(0.0, f.W - left - right));
    return;
  }
  align_child(f, child, f.X, f.W);
}

int used_columns(Flow &f, double &gap, double &column_width)
{
  if (!f.box->style)
    return 1;
  gap = 16;
  int count = qb_css_used_column_count(f.box->style, &gap, f.W);
  if (count <= 1)
    return 1;
  int blocks = 0;
  for (qb_box *c = f.box->first_child; c; c = c->next_sibling)
    if (c->kind == QB_BOX_BLOCK || c->kind == QB_BOX_TABLE)
      blocks++;
  if (blocks < 2)
    return 1;
  column_width = (f.W - (count - 1) * gap) / count;
  return column_width > 1 ? count : 1;
}

double column_height(const qb_box *child)
{
  return child->kind == QB_BOX_BLOCK || child->kind == QB_BOX_TABLE ? child->height + vedges(child) : child->height;
}

// Multi-column: children are redistributed into columns of about equal fill. The
// columns stack the children without their margins, so the target is a share of
// their own heights (with the margins in it, six equal paragraphs in three columns
// went three and three into two).
double distribute_columns(Flow &f, int count, double c, double gap)
{
  double total = 0, fill = 0, tallest = 0;
  for (qb_box *child = f.box->first_child; child; child = child->next_sibling)
    total += column_height(child);
  double target = total / count + 0.01; // NB: equal children must not tip over by rounding
  int column = 0;
  for (qb_box *child = f.box->first_child; child; child = child->next_sibling) {
    double h = column_height(child);
    if (column < count - 1 && fill > 0 && fill + h > target) {
      column++;
      fill = 0;
    }
    qb_layout_translate_subtree(child, f.X + column * (c + gap) - child->x, f.Y + fill - child->y);
    fill += h;
    tallest = std::max(tallest, fill);
  }
  f.box->width = count * c + (count - 1) * gap;
  return f.Y + tallest;
}

double block_flow(Flow &f)
{
  double gap = 16, c = f.W;
  int count = used_columns(f, gap, c);
  f.box->column_count = count;
  double outer_w = f.W;
  if (count > 1)
    f.W = c;
  rejoin_inline_children(f.box);
  for (qb_box *child = f.box->first_child; child; child = child->next_sibling)
    flow_child(f, child);
  bool collapse_through = f.box->padding[2] == 0 && f.box->border[2] == 0;
  if (collapse_through)
    f.box->margin[2] = collapse(f.box->margin[2], f.pending);
  else
    f.cursor += f.pending;
  double bottom = std::max({f.cursor, f.floats.lowest(0), f.floats.lowest(1)});
  if (count > 1)
    bottom = distribute_columns(f, count, c, gap);
  f.W = outer_w;
  return bottom;
}

bool overflow_scrolls(const qb_style *s, int axis_prop)
{
  const char *v = qb_style_keyword(s, axis_prop);
  if (!value_of(s, axis_prop))
    v = qb_style_keyword(s, QB_CSS_PROP_OVERFLOW);
  return v && (!g_ascii_strcasecmp(v, "auto") || !g_ascii_strcasecmp(v, "scroll"));
}

} // namespace

double qb_layout_aspect_ratio(const qb_style *style)
{
  const qb_css_value *ratio = value_of(style, QB_CSS_PROP_ASPECT_RATIO);
  if (!ratio || ratio->kind != QB_CSS_VALUE_LENGTH || ratio->length.unit != QB_CSS_UNIT_NUMBER ||
      !(ratio->length.number > 0))
    return 0;
  return ratio->length.number;
}

double qb_layout_ratio_height(const qb_style *style, double W)
{
  if (is_length_or_calc(value_of(style, QB_CSS_PROP_HEIGHT)))
    return -1;
  double ratio = qb_layout_aspect_ratio(style);
  if (!(ratio > 0) || !(W > 0))
    return -1;
  return W / ratio;
}

// Max-height first, then min-height, so that min-height wins when they disagree.
double qb_layout_clamp_height(const qb_box *box, double h, double available)
{
  const qb_style *s = box->style;
  double v = qb_layout_height_px(box, value_of(s, QB_CSS_PROP_MAX_HEIGHT), available, -1);
  if (v >= 0) {
    if (is_border_box(s))
      v -= vedges(box);
    h = v < 0 ? 0 : std::min(h, v);
  }
  v = qb_layout_height_px(box, value_of(s, QB_CSS_PROP_MIN_HEIGHT), available, -1);
  if (v >= 0 && is_border_box(s))
    v = std::max(0.0, v - vedges(box));
  if (v >= 0)
    h = std::max(h, v);
  return h;
}

namespace {

// How far right a child reaches: its border box, and for text its widest line (a
// line of a pre block runs on past the box).
double right_reach(const qb_box *c)
{
  double r = c->x + c->margin[3] + c->border[3] + c->padding[3] + c->width + c->padding[1] + c->border[1];
  PangoLayout *layout = c->kind == QB_BOX_INLINE ? measured_layout(c) : nullptr;
  if (layout) {
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    r = std::max(r, c->x + logical.x + logical.width);
  }
  return r;
}

void height_phase(qb_box *box, double available, double W, double X, double Y, double bottom)
{
  const qb_style *s = box->style;
  // Negative margins can pull the content's end above its start; a content
  // height is never below zero.
  double flow = std::max(0.0, bottom - Y);
  const qb_css_value *hv = value_of(s, QB_CSS_PROP_HEIGHT);
  double h = flow;
  bool textarea = qb_layout_is_textarea_box(box);
  if (textarea && !is_length_or_calc(hv)) {
    h = qb_layout_textarea_auto_height(box);
  } else if (!is_length_or_calc(hv)) {
    h = std::max(qb_layout_ratio_height(s, W), flow);
  } else {
    double v = qb_layout_height_px(box, hv, available, -1);
    if (v >= 0)
      h = is_border_box(s) ? std::max(0.0, v - vedges(box)) : v;
  }
  box->height = qb_layout_clamp_height(box, h, available);
  qb_layout_center_control_content(box, box->height - flow);
  if (textarea || overflow_scrolls(s, QB_CSS_PROP_OVERFLOW_Y)) {
    box->scroll_container = 1;
    if (flow > h)
      box->max_scroll_y = flow - h;
    if (textarea)
      qb_layout_textarea_reveal_caret(box);
  }
  if (overflow_scrolls(s, QB_CSS_PROP_OVERFLOW_X)) {
    double r = 0;
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      r = std::max(r, right_reach(c));
    if (1 + W < r - X) {
      box->scroll_container = 1;
      box->max_scroll_x = r - X - W;
    }
  }
}

bool display_in(const qb_style *s, std::initializer_list<const char *> displays)
{
  for (const char *d : displays)
    if (keyword_is(s, QB_CSS_PROP_DISPLAY, d))
      return true;
  return false;
}

} // namespace

void qb_layout_center_control_content(qb_box *box, double added)
{
  if (added <= 0.5 || !(tag_is(box->node, "input") || tag_is(box->node, "button")))
    return;
  // A flex or grid button aligns its items by its own rules.
  if (display_in(box->style, {"flex", "inline-flex", "grid", "inline-grid"}))
    return;
  for (qb_box *c = box->first_child; c; c = c->next_sibling)
    qb_layout_translate_subtree(c, 0, added / 2);
}

void qb_layout_stretched(qb_box *box, double added)
{
  qb_layout_center_control_content(box, added);
  grow_flex_column(box, added);
  grow_flex_row(box, added);
}

namespace {

// Flex and grid containers, else block flow; returns the flow bottom.
double dispatch(Flow &f, double available)
{
  const qb_style *s = f.box->style;
  bool flex = display_in(s, {"flex", "inline-flex"});
  if (flex || display_in(s, {"grid", "inline-grid"}))
    sort_by_order(f.box);
  if (flex) {
    const char *dir = qb_style_keyword(s, QB_CSS_PROP_FLEX_DIRECTION);
    if (dir && (!strcmp(dir, "column") || !strcmp(dir, "column-reverse")))
      return layout_flex_column(f.box, f.child_style, available, f.W, f.X, f.Y, !strcmp(dir, "column-reverse"));
  }
  if (flex) {
    const char *dir = qb_style_keyword(s, QB_CSS_PROP_FLEX_DIRECTION);
    const char *wrap = qb_style_keyword(s, QB_CSS_PROP_FLEX_WRAP);
    bool reverse = dir && !strcmp(dir, "row-reverse");
    if (!dir || reverse || !strcmp(dir, "row"))
      return wrap && (!strcmp(wrap, "wrap") || !strcmp(wrap, "wrap-reverse"))
                 ? qb_layout_flex_row_wrap(f.box, f.child_style, reverse, f.W, f.X, f.Y)
                 : qb_layout_flex_row_nowrap(f.box, f.child_style, reverse, f.W, f.X, f.Y, available);
  }
  if (display_in(s, {"grid", "inline-grid"}))
    return qb_layout_grid(f.box, f.child_style, f.W, f.X, f.Y);
  return block_flow(f);
}

} // namespace

void qb_layout_block(qb_box *box, const qb_style *parent_style, double available)
{
  double base = percent_base(box, available);
  resolve_box_edges(box, base);
  if (qb_layout_is_textarea_box(box))
    qb_layout_textarea_edges(box);
  double W = 0;
  if (resolve_width(box, parent_style, available, base, W))
    apply_auto_margins(box, available, W);
  box->width = W;
  Flow f;
  f.box = box;
  f.child_style = box->style ? box->style : parent_style;
  f.W = W;
  f.X = content_left(box);
  f.Y = content_top(box);
  f.cursor = f.Y;
  if (outer_hand_over().box == box) {
    f.outer = outer_hand_over().flow;
    outer_hand_over() = {};
  }
  double bottom = place_fieldset_legend(box, dispatch(f, available));
  height_phase(box, available, box->width, f.X, f.Y, bottom);
}

// NB: iterative; trees nest up to 511 levels.
void qb_layout_translate_subtree(qb_box *box, double dx, double dy)
{
  if (!box || (dx == 0 && dy == 0))
    return;
  std::vector<qb_box *> stack{box};
  while (!stack.empty()) {
    qb_box *b = stack.back();
    stack.pop_back();
    b->x += dx;
    b->y += dy;
    for (qb_box *c = b->first_child; c; c = c->next_sibling)
      stack.push_back(c);
  }
}

} // namespace qb::layout
