// Relative offsets of positioned inline elements. Such an element has no box:
// its text range in the line's inline box (a QB_RUN_POSITIONED run) carries how
// far that text is drawn moved. The line keeps its breaks; paint, hit testing
// and the out-of-flow phase read the moved pieces from here.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "layout_internal.h"
#include "qb_inline_text.h"

namespace qb::layout {

namespace {

struct Move {
  double dx = 0, dy = 0;
};

// The element whose descendants the runs of an inline box belong to.
const qb_node *line_owner(const qb_box *box)
{
  for (const qb_box *b = box->parent; b; b = b->parent)
    if (b->node)
      return b->node;
  return nullptr;
}

} // namespace

void offset_positioned_runs(qb_box *box, double cw, double ch)
{
  if (box->kind != QB_BOX_INLINE || !box->runs)
    return;
  std::unordered_map<const qb_node *, Move> own;
  for (guint i = 0; i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (run.kind != QB_RUN_POSITIONED || !run.element)
      continue;
    Move m;
    relative_move(style_of(context().styles, run.element), cw, ch, &m.dx, &m.dy);
    if (m.dx != 0 || m.dy != 0)
      own[run.element] = m;
  }
  if (own.empty())
    return;
  // Each run moves with every positioned element around it inside the line.
  const qb_node *owner = line_owner(box);
  for (guint i = 0; i < box->runs->len; i++) {
    auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (run.kind != QB_RUN_POSITIONED)
      continue;
    run.offset_x = run.offset_y = 0;
    int depth = 0;
    for (const qb_node *a = run.element; a && a != owner && depth < kMaxTreeDepth; a = a->parent, depth++) {
      auto it = own.find(a);
      if (it != own.end()) {
        run.offset_x += it->second.dx;
        run.offset_y += it->second.dy;
      }
    }
  }
}

} // namespace qb::layout

GArray *qb_inline_shifts(const qb_box *box)
{
  if (!box || !box->runs)
    return nullptr;
  std::vector<const qb_box_style_run *> runs;
  bool moves = false;
  for (guint i = 0; i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (run.kind == QB_RUN_POSITIONED && run.length > 0) {
      runs.push_back(&run);
      moves = moves || run.offset_x != 0 || run.offset_y != 0;
    }
  }
  if (!moves)
    return nullptr;
  // The ranges nest like the elements: outer ones first, then a sweep where the
  // innermost open range decides the move of each byte.
  std::sort(runs.begin(), runs.end(), [](const qb_box_style_run *a, const qb_box_style_run *b) {
    if (a->start != b->start)
      return a->start < b->start;
    if (a->length != b->length)
      return a->length > b->length;
    return a > b; // equal ranges: the outer element's run comes later in the array
  });
  GArray *out = g_array_new(FALSE, FALSE, sizeof(qb_inline_shift));
  auto emit = [&](guint64 from, guint64 to, const qb_box_style_run *r) {
    if (from >= to || (r->offset_x == 0 && r->offset_y == 0))
      return;
    if (out->len > 0) {
      auto &last = g_array_index(out, qb_inline_shift, out->len - 1);
      if (last.end == from && last.dx == r->offset_x && last.dy == r->offset_y) {
        last.end = to;
        return;
      }
    }
    qb_inline_shift piece{from, to, r->offset_x, r->offset_y};
    g_array_append_val(out, piece);
  };
  std::vector<const qb_box_style_run *> open;
  guint64 at = 0;
  auto close_until = [&](guint64 limit) {
    while (!open.empty() && open.back()->start + open.back()->length <= limit) {
      guint64 end = open.back()->start + open.back()->length;
      emit(at, end, open.back());
      at = std::max(at, end);
      open.pop_back();
    }
  };
  for (const qb_box_style_run *r : runs) {
    close_until(r->start);
    if (!open.empty())
      emit(at, r->start, open.back());
    at = std::max(at, r->start);
    open.push_back(r);
  }
  close_until(G_MAXUINT64);
  if (out->len == 0) {
    g_array_unref(out);
    return nullptr;
  }
  return out;
}

void qb_inline_shift_at(const GArray *shifts, guint64 offset, double *dx, double *dy)
{
  *dx = *dy = 0;
  if (!shifts)
    return;
  // Pieces are sorted and disjoint: the last one starting at or before offset.
  guint lo = 0, hi = shifts->len;
  while (lo < hi) {
    guint mid = (lo + hi) / 2;
    if (g_array_index(shifts, qb_inline_shift, mid).start <= offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0)
    return;
  const auto &piece = g_array_index(shifts, qb_inline_shift, lo - 1);
  if (offset < piece.end) {
    *dx = piece.dx;
    *dy = piece.dy;
  }
}
