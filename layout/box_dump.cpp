// The box-tree dump: one line per box in pre-order, for the box-dump view and
// for expectation tests.
#include <string.h>

#include <vector>

#include "qb_box.h"
#include "qb_dump_indent.h"

namespace {

// Counted in bytes, as strlen does; the closing ellipsis comes on top of it.
constexpr size_t kTextShown = 60;

void append_text(GString *out, const char *text)
{
  size_t len = strlen(text);
  size_t shown = len < kTextShown ? len : kTextShown;
  g_string_append(out, " text=\"");
  for (size_t i = 0; i < shown; i++) {
    char c = text[i];
    // Tabs and newlines become spaces so that text content can't break the one-line-per-box
    // format.
    g_string_append_c(out, c == '\t' || c == '\n' ? ' ' : c);
  }
  // Text of exactly 60 bytes prints whole and unmarked; 61 bytes give the first 60 plus the
  // ellipsis.
  if (len > kTextShown)
    g_string_append(out, "\xE2\x80\xA6");
  g_string_append_c(out, '"');
}

void append_line(GString *out, const qb_box *box, int depth)
{
  qb::append_dump_indent(out, depth);
  // Anonymous boxes, non-element nodes and unnamed elements share the fallback, which also keeps a
  // null pointer away from %s.
  const char *tag = box->node && box->node->kind == QB_NODE_ELEMENT && box->node->name ? box->node->name : "(anon)";
  g_string_append_printf(out, "[%s %s] x=%.0f y=%.0f w=%.0f h=%.0f m=%.0f/%.0f/%.0f/%.0f p=%.0f/%.0f/%.0f/%.0f",
                         qb_box_kind_name(box->kind), tag, box->x, box->y, box->width, box->height, box->margin[0],
                         box->margin[1], box->margin[2], box->margin[3], box->padding[0], box->padding[1],
                         box->padding[2], box->padding[3]);
  if (box->kind == QB_BOX_INLINE && box->text)
    append_text(out, box->text);
  g_string_append_c(out, '\n');
}

} // namespace

// Pre-order over child links with an explicit stack, so no tree depth is too deep.
GString *qb_box_dump(const qb_box *root)
{
  // The caller owns the returned string; a null root yields an empty one, not null.
  GString *out = g_string_new(nullptr);
  if (!root)
    return out;
  std::vector<std::pair<const qb_box *, int>> stack{{root, 0}};
  std::vector<const qb_box *> children;
  while (!stack.empty()) {
    auto [box, depth] = stack.back();
    stack.pop_back();
    append_line(out, box, depth);
    children.clear();
    for (const qb_box *c = box->first_child; c; c = c->next_sibling)
      children.push_back(c);
    // Siblings link forward only, but the stack pops last-in first: children A, B, C are pushed C,
    // B, A, so A and its whole subtree print before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.emplace_back(*it, depth + 1);
  }
  return out;
}
