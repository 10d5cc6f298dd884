// Box records, their companion arrays and the process-wide pool that recycles
// them between relayouts.
#include <string.h>

#include "inline_cut.h"
#include "inline_shape.h"
#include "qb_box.h"

namespace {

constexpr guint kPoolCapacity = 16384;

struct BoxPool {
  guint count = 0;
  qb_box *slots[kPoolCapacity];
};

// The pool has no lock, so boxes must be allocated and freed on one thread.
BoxPool g_pool;

void release_media(qb_box_media *media)
{
  g_free(media->image_url);
  g_free(media->background_url);
  g_free(media->video_src);
  g_free(media->poster_url);
  g_free(media->audio_src);
  g_free(media);
}

// Frees what the record owns; children and item boxes go onto the work stack.
void release_contents(qb_box *box, GPtrArray *stack)
{
  // Children are queued, not freed here, because their sibling links must stay readable until this
  // loop ends.
  for (qb_box *child = box->first_child; child; child = child->next_sibling)
    g_ptr_array_add(stack, child);
  if (box->links)
    g_array_free(box->links, TRUE);
  if (box->runs)
    g_array_free(box->runs, TRUE);
  if (box->columns)
    g_array_free(box->columns, TRUE);
  if (box->items) {
    for (guint i = 0; i < box->items->len; i++) {
      // Item boxes are reached through this array, so they are queued before it is freed.
      qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child;
      if (child)
        g_ptr_array_add(stack, child);
    }
    g_array_free(box->items, TRUE);
  }
  g_free(box->text);
  if (box->media)
    release_media(box->media);
  qb_inline_shape_free(box->shape);
  qb_inline_whole_free(box->whole);
  g_free(box->source);
}

} // namespace

qb_box *qb_box_alloc(qb_box_kind kind)
{
  qb_box *box;
  if (g_pool.count > 0) {
    box = g_pool.slots[--g_pool.count];
    // Records enter the pool with their old, already freed pointers still in them; clearing here
    // keeps a reused box from freeing them again.
    memset(box, 0, sizeof *box);
  } else {
    box = g_new0(qb_box, 1);
  }
  box->kind = kind;
  box->colspan = 1;
  box->rowspan = 1;
  return box;
}

// The child must not be linked elsewhere: its own next_sibling is left as it is and would pull
// further boxes into this list.
void qb_box_append_child(qb_box *parent, qb_box *child)
{
  child->parent = parent;
  if (parent->last_child)
    parent->last_child->next_sibling = child;
  else
    parent->first_child = child;
  parent->last_child = child;
}

// NB: iterative with an explicit stack; construction nests up to 511 levels and
// items hang further trees below inline boxes.
void qb_box_free_tree(qb_box *root)
{
  if (!root)
    return;
  GPtrArray *stack = g_ptr_array_new();
  g_ptr_array_add(stack, root);
  while (stack->len > 0) {
    auto *box = static_cast<qb_box *>(g_ptr_array_steal_index(stack, stack->len - 1));
    // Must run before the record is pooled or freed, as it reads the box's links. The root's
    // parent and siblings are not touched, so a caller freeing part of a living tree has to unlink
    // it first.
    release_contents(box, stack);
    if (g_pool.count < kPoolCapacity)
      g_pool.slots[g_pool.count++] = box;
    else
      g_free(box);
  }
  g_ptr_array_free(stack, TRUE);
}

void qb_box_free(qb_box *root)
{
  qb_box_free_tree(root);
}

guint qb_box_pool_count(void)
{
  return g_pool.count;
}

// The table is indexed by the kind's value, so its order and the bound 8 must change together with
// the enum.
const char *qb_box_kind_name(int kind)
{
  static const char *const names[] = {"block", "inline", "text", "image", "table", "caption", "row", "cell", "video"};
  if (kind < 0 || kind > 8)
    return "?";
  return names[kind];
}

void qb_box_link_clear(gpointer data)
{
  auto *link = static_cast<qb_box_link *>(data);
  g_free(link->href);
  g_free(link->target);
  // Nulling the pointers makes a second clear harmless, since g_free ignores null.
  link->href = nullptr;
  link->target = nullptr;
}

// The range is half open: 3 to 7 gives length 4. An empty or reversed range adds nothing, which
// also keeps the unsigned subtraction from wrapping.
void qb_box_add_run(GArray *runs, int kind, guint64 start, guint64 end)
{
  if (!runs || start >= end)
    return;
  qb_box_style_run run = {};
  run.kind = kind;
  run.start = start;
  run.length = end - start;
  g_array_append_val(runs, run);
}

void qb_box_add_color_run(GArray *runs, guint64 start, guint64 end, guint8 r, guint8 g, guint8 b, guint8 a)
{
  if (!runs || start >= end)
    return;
  qb_box_style_run run = {};
  run.kind = QB_RUN_COLOR;
  run.start = start;
  run.length = end - start;
  // Red sits in the lowest byte and alpha in the highest: 255, 128, 0, 255 packs to 0xFF0080FF.
  // Widening first keeps the shifts in unsigned 32-bit arithmetic.
  run.color = guint32(r) | (guint32(g) << 8) | (guint32(b) << 16) | (guint32(a) << 24);
  g_array_append_val(runs, run);
}
