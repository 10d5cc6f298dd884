// Cutting inline text where floats end, and joining it again.
#include "inline_cut.h"

#include <string.h>

#include <utility>

#include "inline_shape.h"

// The runs and links of a cut text as they were whole: runs over the same bytes
// take effect in their order, which pieces cut from them cannot all keep.
struct qb_inline_whole {
  GArray *runs;
  GArray *links;
};

namespace qb::layout {

namespace {

GArray *new_runs()
{
  return g_array_new(FALSE, TRUE, sizeof(qb_box_style_run));
}

GArray *new_links()
{
  GArray *links = g_array_new(FALSE, TRUE, sizeof(qb_box_link));
  g_array_set_clear_func(links, qb_box_link_clear);
  return links;
}

// The part of [start, start + length) before byte `at` (head) or from it on (tail,
// rebased to `at`); false when none of it lies there. An empty range at `at`
// stays with the head, where the line before the cut ends.
bool part_of(guint64 start, guint64 length, guint64 at, bool tail, guint64 &out_start, guint64 &out_length)
{
  guint64 end = start + length;
  if (!tail) {
    if (start > at || (start == at && length > 0))
      return false;
    out_start = start;
    out_length = std::min(end, at) - start;
    return true;
  }
  if (end <= at)
    return false;
  out_start = start > at ? start - at : 0;
  out_length = end - std::max(start, at);
  return true;
}

GArray *runs_part(const GArray *runs, guint64 at, bool tail)
{
  GArray *out = new_runs();
  for (guint i = 0; runs && i < runs->len; i++) {
    qb_box_style_run run = g_array_index(runs, qb_box_style_run, i);
    if (part_of(run.start, run.length, at, tail, run.start, run.length))
      g_array_append_val(out, run);
  }
  return out;
}

GArray *links_part(const GArray *links, guint64 at, bool tail)
{
  if (!links)
    return nullptr;
  GArray *out = new_links();
  for (guint i = 0; i < links->len; i++) {
    qb_box_link link = g_array_index(links, qb_box_link, i);
    if (!part_of(link.start, link.length, at, tail, link.start, link.length) || link.length == 0)
      continue;
    link.href = g_strdup(link.href);
    link.target = g_strdup(link.target);
    g_array_append_val(out, link);
  }
  return out;
}

// The atomic inlines from `at` on change owner; their offsets are ascending.
void move_items(qb_box *box, guint64 at, qb_box *rest)
{
  if (!box->items)
    return;
  guint keep = 0;
  while (keep < box->items->len && g_array_index(box->items, qb_box_inline_item, keep).offset < at)
    keep++;
  if (keep == box->items->len)
    return;
  rest->items = g_array_new(FALSE, TRUE, sizeof(qb_box_inline_item));
  for (guint i = keep; i < box->items->len; i++) {
    qb_box_inline_item item = g_array_index(box->items, qb_box_inline_item, i);
    item.offset -= at;
    g_array_append_val(rest->items, item);
  }
  g_array_set_size(box->items, keep);
}

void forget_shape(qb_box *box)
{
  qb_inline_shape_free(box->shape);
  box->shape = nullptr;
}

} // namespace

qb_box *cut_inline_box(qb_box *box, guint64 at)
{
  qb_box *rest = qb_box_alloc(QB_BOX_INLINE);
  rest->node = box->node;
  rest->style = box->style;
  rest->continues = 1;
  rest->text = g_strdup(box->text + at);
  rest->runs = runs_part(box->runs, at, true);
  rest->links = links_part(box->links, at, true);
  move_items(box, at, rest);
  GArray *head_runs = runs_part(box->runs, at, false), *head_links = links_part(box->links, at, false);
  if (!box->continues && !box->whole) {
    box->whole = g_new0(qb_inline_whole, 1);
    box->whole->runs = std::exchange(box->runs, nullptr);
    box->whole->links = std::exchange(box->links, nullptr);
  }
  if (box->runs)
    g_array_free(box->runs, TRUE);
  if (box->links)
    g_array_free(box->links, TRUE);
  box->runs = head_runs;
  box->links = head_links;
  box->text[at] = '\0';
  forget_shape(box);
  rest->parent = box->parent;
  rest->next_sibling = box->next_sibling;
  box->next_sibling = rest;
  if (box->parent && box->parent->last_child == box)
    box->parent->last_child = rest;
  return rest;
}

void rejoin_inline_box(qb_box *box)
{
  if (box->continues || !is_cut(box))
    return;
  GString *text = g_string_new(box->text);
  while (is_cut(box)) {
    qb_box *rest = box->next_sibling;
    guint64 at = text->len;
    g_string_append(text, rest->text);
    for (guint i = 0; rest->items && i < rest->items->len; i++) {
      qb_box_inline_item item = g_array_index(rest->items, qb_box_inline_item, i);
      item.offset += at;
      if (!box->items)
        box->items = g_array_new(FALSE, TRUE, sizeof(qb_box_inline_item));
      g_array_append_val(box->items, item);
    }
    if (rest->items)
      g_array_set_size(rest->items, 0); // the item boxes change owner
    box->next_sibling = rest->next_sibling;
    if (box->parent && box->parent->last_child == rest)
      box->parent->last_child = box;
    rest->next_sibling = nullptr;
    rest->parent = nullptr;
    qb_box_free_tree(rest);
  }
  g_free(box->text);
  box->text = g_string_free(text, FALSE);
  if (box->whole) {
    if (box->runs)
      g_array_free(box->runs, TRUE);
    if (box->links)
      g_array_free(box->links, TRUE);
    box->runs = box->whole->runs;
    box->links = box->whole->links;
    g_clear_pointer(&box->whole, g_free);
  }
  forget_shape(box);
}

void rejoin_inline_children(qb_box *block)
{
  for (qb_box *child = block->first_child; child; child = child->next_sibling)
    if (child->kind == QB_BOX_INLINE && !child->continues && is_cut(child))
      rejoin_inline_box(child);
}

} // namespace qb::layout

void qb_inline_whole_free(qb_inline_whole *whole)
{
  if (!whole)
    return;
  if (whole->runs)
    g_array_free(whole->runs, TRUE);
  if (whole->links)
    g_array_free(whole->links, TRUE);
  g_free(whole);
}
