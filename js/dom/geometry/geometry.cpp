// The layout as script sees it: the flush, the node-to-box index, element rectangles
// with the scrolling and transforms of their ancestors, and DOMRect objects.
#include "geometry.h"
#include "dom/nodes/node_wrap.h"

#include "qb_inline_text.h"
#include "qb_paint.h"

#include <algorithm>
#include <cmath>

namespace qb::js {

namespace {

// The runs that stand for an element in its line: an inline element's text, or a form
// control drawn in the text (a field, a button, a box to tick, a bar).
bool stands_for_element(const qb_box_style_run &run)
{
  switch (run.kind) {
  case QB_RUN_ELEMENT:
  case QB_RUN_POSITIONED:
  case QB_RUN_FIELD:
  case QB_RUN_FIELD_FOCUSED:
  case QB_RUN_BUTTON:
  case QB_RUN_CHECKBOX:
  case QB_RUN_CHECKBOX_CHECKED:
  case QB_RUN_RADIO:
  case QB_RUN_RADIO_CHECKED:
  case QB_RUN_PROGRESS:
  case QB_RUN_METER:
    return run.element != nullptr;
  default:
    return false;
  }
}

// Appends one piece per matching run, so an element whose text is split over several runs or boxes
// collects its pieces in the order of build_index's walk. The end is exclusive: a run with start 5
// and length 3 gives the range 5 to 8.
void index_runs(GeometryState &state, qb_box *box)
{
  if (!box->runs)
    return;
  for (guint i = 0; i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (stands_for_element(run))
      state.inline_pieces[run.element].push_back({box, run.start, run.start + run.length});
  }
}

// One walk of the tree in document order (a box, its children, then the boxes of its
// inline items); the first box of a node wins.
void build_index(GeometryState &state, qb_box *root)
{
  state.boxes.clear();
  state.inline_pieces.clear();
  std::vector<qb_box *> stack{root};
  std::vector<qb_box *> next;
  while (!stack.empty()) {
    qb_box *box = stack.back();
    stack.pop_back();
    if (box->node)
      state.boxes.try_emplace(box->node, box);
    index_runs(state, box);
    next.clear();
    for (qb_box *child = box->first_child; child; child = child->next_sibling)
      next.push_back(child);
    if (box->items)
      for (guint i = 0; i < box->items->len; i++)
        if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
          next.push_back(child);
    // Pushed in reverse because the stack pops from its end: for children A and B and an inline
    // child C, the stack receives C, B, A, so A and its whole subtree are done before B.
    // First-box-wins depends on this order.
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
  state.indexed_root = root;
}

// Builds the index lazily and tells trees apart by the root's address alone. A new tree could land
// at an old address, so geometry_layout_changed must also reset indexed_root, or stale box
// pointers would be handed out.
GeometryState *indexed(qb_js *page)
{
  if (!page || !page->layout_root)
    return nullptr;
  GeometryState &state = geometry_of(page);
  if (state.indexed_root != page->layout_root)
    build_index(state, page->layout_root);
  return &state;
}

// How the page shows a box's coordinates: the scroll offsets of the boxes around it and
// the transforms of the box (when `own`) and of the boxes around it.
struct Placement {
  cairo_matrix_t matrix;
  // While false, the matrix holds nothing but a translation, which lets place() skip the corner
  // work.
  bool transformed = false;
};

Placement placement_of(const qb_box *box, bool own)
{
  Placement p;
  cairo_matrix_init_identity(&p.matrix);
  cairo_matrix_t step;
  if (own && qb_paint_box_transform(box, &step)) {
    p.matrix = step;
    p.transformed = true;
  }
  // Goes from the inside outward, since cairo_matrix_multiply applies its first operand first. It
  // starts at the parent because a box's own scroll offset does not move its border box.
  for (const qb_box *a = box->parent; a; a = a->parent) {
    // An ancestor's scrolling comes before its transform, as the scrolled content lies inside the
    // transformed box. With scroll_y 30, a rectangle at y 100 moves to 70.
    if (a->scroll_x != 0 || a->scroll_y != 0) {
      cairo_matrix_init_translate(&step, -a->scroll_x, -a->scroll_y);
      cairo_matrix_multiply(&p.matrix, &p.matrix, &step);
    }
    if (qb_paint_box_transform(a, &step)) {
      cairo_matrix_multiply(&p.matrix, &p.matrix, &step);
      p.transformed = true;
    }
  }
  return p;
}

Rect place(const Placement &p, const Rect &r)
{
  if (!p.transformed)
    return {r.x + p.matrix.x0, r.y + p.matrix.y0, r.width, r.height};
  // The corners in the order top left, top right, bottom left, bottom right. The result is their
  // bounding box: 100 by 50 at the origin, turned so that (x, y) becomes (-y, x), gives x -50, y
  // 0, width 50, height 100.
  double xs[4] = {r.x, r.x + r.width, r.x, r.x + r.width};
  double ys[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
  for (int i = 0; i < 4; i++)
    cairo_matrix_transform_point(&p.matrix, &xs[i], &ys[i]);
  auto [x0, x1] = std::minmax_element(xs, xs + 4);
  auto [y0, y1] = std::minmax_element(ys, ys + 4);
  return {*x0, *y0, *x1 - *x0, *y1 - *y0};
}

bool define_number(JSContext *cx, JS::HandleObject object, const char *name, double value)
{
  JS::RootedValue number(cx, JS::NumberValue(value));
  return JS_DefineProperty(cx, object, name, number, JSPROP_ENUMERATE);
}

} // namespace

GeometryState &geometry_of(qb_js *page)
{
  if (!page->geometry)
    page->geometry = std::make_unique<GeometryState>();
  return *page->geometry;
}

// The guard stops recursion when the callback reads geometry itself. Such an inner call returns at
// once and works with the tree as it stands.
void flush_layout(qb_js *page)
{
  if (!page || !page->layout_flush.fn || page->layout_flush_guard)
    return;
  page->layout_flush_guard = 1;
  page->layout_flush.fn(page->layout_flush.data);
  page->layout_flush_guard = 0;
}

qb_box *box_of_node(qb_js *page, const qb_node *node)
{
  GeometryState *state = node ? indexed(page) : nullptr;
  if (!state)
    return nullptr;
  auto found = state->boxes.find(node);
  return found == state->boxes.end() ? nullptr : found->second;
}

qb_box *box_of_element(qb_js *page, JS::HandleValue value)
{
  qb_node *node = node_of_value(page, value);
  if (!node || node->kind != QB_NODE_ELEMENT)
    return nullptr;
  // Flush first, look up second: the flush can bring a new box tree, and a box found before it
  // would belong to the old one.
  flush_layout(page);
  return box_of_node(page, node);
}

// The result points into the index, so it must not be kept across a flush or a new box tree.
const std::vector<InlinePiece> *inline_pieces_of(qb_js *page, const qb_node *node)
{
  GeometryState *state = node ? indexed(page) : nullptr;
  if (!state)
    return nullptr;
  auto found = state->inline_pieces.find(node);
  return found == state->inline_pieces.end() ? nullptr : &found->second;
}

// box->x and box->y are the margin edge, and the four-sided arrays run top, right, bottom, left.
// With x 10, left margin 5, borders of 1, paddings of 4 and width 100, the result starts at 15 and
// is 1 + 4 + 100 + 4 + 1 = 110 wide.
Rect border_box(const qb_box *box)
{
  double w = box->border[3] + box->padding[3] + box->width + box->padding[1] + box->border[1];
  double h = box->border[0] + box->padding[0] + box->height + box->padding[2] + box->border[2];
  return {box->x + box->margin[3], box->y + box->margin[0], std::max(0.0, w), std::max(0.0, h)};
}

std::vector<Rect> element_rects(qb_js *page, const qb_node *element)
{
  std::vector<Rect> rects;
  // A box of its own takes precedence; the inline pieces are consulted only for an element without
  // one.
  if (qb_box *box = box_of_node(page, element)) {
    rects.push_back(place(placement_of(box, true), border_box(box)));
    return rects;
  }
  const std::vector<InlinePiece> *pieces = inline_pieces_of(page, element);
  if (!pieces)
    return rects;
  GArray *lines = g_array_new(FALSE, FALSE, sizeof(double));
  for (const InlinePiece &piece : *pieces) {
    g_array_set_size(lines, 0);
    qb_paint_inline_range_line_rects(piece.box, piece.start, piece.end, lines);
    Placement placement = placement_of(piece.box, false);
    // The array is flat, four doubles per line: x and y relative to the piece's box, then width
    // and height. The bound i + 3 keeps an incomplete group from being read.
    for (guint i = 0; i + 3 < lines->len; i += 4) {
      const double *r = &g_array_index(lines, double, i);
      rects.push_back(place(placement, {piece.box->x + r[0], piece.box->y + r[1], r[2], r[3]}));
    }
  }
  g_array_unref(lines);
  return rects;
}

Rect union_of(const std::vector<Rect> &rects)
{
  if (rects.empty())
    return {};
  // One box keeps its own size: the difference of its edges can be off in the last bit.
  if (rects.size() == 1)
    return rects[0];
  // Starts from the first rectangle, not from zeros, which would pull the page origin into the
  // bounds.
  double x0 = rects[0].x, y0 = rects[0].y, x1 = x0 + rects[0].width, y1 = y0 + rects[0].height;
  for (const Rect &r : rects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.width);
    y1 = std::max(y1, r.y + r.height);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect to_viewport(const qb_js *page, Rect rect)
{
  rect.x -= page->scroll_x;
  rect.y -= page->scroll_y;
  return rect;
}

JSObject *new_dom_rect(JSContext *cx, const Rect &r)
{
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue constructor(cx), made(cx);
  if (global && JS_GetProperty(cx, global, "DOMRect", &constructor) && constructor.isObject() &&
      JS::IsConstructor(&constructor.toObject())) {
    JS::RootedValueArray<4> args(cx);
    args[0].setDouble(r.x);
    args[1].setDouble(r.y);
    args[2].setDouble(r.width);
    args[3].setDouble(r.height);
    JS::RootedObject rect(cx);
    if (JS::Construct(cx, constructor, args, &rect))
      return rect;
  }
  // A failed lookup or constructor call must not leave its exception behind, because the fallback
  // below can still succeed.
  JS_ClearPendingException(cx);
  // Without a DOMRect class: a plain object with its members.
  JS::RootedObject rect(cx, JS_NewPlainObject(cx));
  if (!rect)
    return nullptr;
  const std::pair<const char *, double> members[] = {
      {"x", r.x},     {"y", r.y},           {"width", r.width},           {"height", r.height},
      {"top", r.y},   {"right", r.x + r.width}, {"bottom", r.y + r.height}, {"left", r.x},
  };
  for (const auto &[name, value] : members)
    if (!define_number(cx, rect, name, value))
      return nullptr;
  return rect;
}

bool return_dom_rect(JSContext *cx, const JS::CallArgs &args, const Rect &rect)
{
  JSObject *object = new_dom_rect(cx, rect);
  if (!object)
    return false;
  args.rval().setObject(*object);
  return true;
}

// Stores the offset as given, without clamping it to the box's range; clamping happens when
// geometry_layout_changed carries it to a new tree.
void set_element_scroll(qb_js *page, const qb_node *element, qb_box *box, double x, double y)
{
  box->scroll_x = x;
  box->scroll_y = y;
  geometry_of(page).element_scroll[element] = {x, y};
}

// The lookups below go through page->layout_root, not through `root`, so the caller must have set
// layout_root to the new tree before calling. Otherwise offsets would be matched against the wrong
// tree and dropped.
void geometry_layout_changed(qb_js *page, qb_box *root)
{
  if (!page->geometry)
    return;
  GeometryState &state = *page->geometry;
  state.indexed_root = nullptr;
  state.boxes.clear();
  state.inline_pieces.clear();
  if (!root || state.element_scroll.empty())
    return;
  // The predicate also does the work: it applies the offset to the new box and reports whether the
  // entry should go. The first lookup rebuilds the index.
  std::erase_if(state.element_scroll, [page](auto &entry) {
    qb_box *box = box_of_node(page, entry.first);
    if (!box)
      return true;
    // Only the box gets the clamped value. A remembered 500 with a maximum of 300 scrolls to 300,
    // and a later tree with room for it gets 500 again. The inner max keeps the upper bound from
    // falling below 0, which std::clamp requires.
    box->scroll_x = std::clamp(entry.second.first, 0.0, std::max(0.0, box->max_scroll_x));
    box->scroll_y = std::clamp(entry.second.second, 0.0, std::max(0.0, box->max_scroll_y));
    return false;
  });
}

} // namespace qb::js
