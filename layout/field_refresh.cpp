// A focused text field (an input or a textarea) laid out again by itself after an edit
// or a caret move: the inline box that holds the field's text is built again from the
// nodes it was built from and laid out anew in its place, so a key costs what that box
// holds and not what the page does. When the new box could differ from the old one
// anywhere but in the field (other text, boxes in its child list or of another size in
// its text, moved text, another height), nothing is changed and the caller lays the
// page out.
#include "layout_internal.h"
#include "qb_layout.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace qb::layout;

struct Span {
  guint64 start, end;
};

// Where the field's text lies in an inline box, when it does.
std::optional<Span> field_span(const qb_box *box, const qb_node *field)
{
  for (guint i = 0; box->runs && i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (run.element == field && (run.kind == QB_RUN_FIELD || run.kind == QB_RUN_FIELD_FOCUSED))
      return Span{run.start, run.start + run.length};
  }
  return std::nullopt;
}

// The inline box holding the field's text. Atomic inlines hang from their line's items,
// outside the child list.
qb_box *field_text_box(qb_box *root, const qb_node *field)
{
  std::vector<qb_box *> stack{root};
  while (!stack.empty()) {
    qb_box *box = stack.back();
    stack.pop_back();
    if (box->kind == QB_BOX_INLINE && field_span(box, field))
      return box;
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      stack.push_back(c);
    for (guint i = 0; box->items && i < box->items->len; i++)
      if (qb_box *child = g_array_index(box->items, qb_box_inline_item, i).child)
        stack.push_back(child);
  }
  return nullptr;
}

// Boxes in the child list and text moved after layout (relatively positioned
// elements) are left to a whole layout. Atomic inlines (boxes in the text) are not:
// see keep_atomics.
bool text_alone(const qb_box *box)
{
  if (!box->text || !*box->text || box->first_child)
    return false;
  for (guint i = 0; box->runs && i < box->runs->len; i++)
    if (g_array_index(box->runs, qb_box_style_run, i).kind == QB_RUN_POSITIONED)
      return false;
  return true;
}

qb_box *atomic_at(const qb_box *box, guint i)
{
  return g_array_index(box->items, qb_box_inline_item, i).child;
}

bool same_size(const qb_box *a, const qb_box *b)
{
  auto near = [](double x, double y) { return std::fabs(x - y) < 0.01; };
  for (int side = 0; side < 4; side++)
    if (!near(a->margin[side], b->margin[side]))
      return false;
  return near(a->width, b->width) && near(a->height, b->height);
}

// Whether the fresh box's atomic inlines are the old one's, of the same nodes and sizes,
// so that the old boxes (which the page, hit tests and paint may hold) can stay.
bool same_atomics(const qb_box *old, const qb_box *fresh)
{
  guint count = old->items ? old->items->len : 0;
  if (count != (fresh->items ? fresh->items->len : 0))
    return false;
  for (guint i = 0; i < count; i++) {
    const qb_box *a = atomic_at(old, i), *b = atomic_at(fresh, i);
    if (!a != !b || (a && (a->node != b->node || !same_size(a, b))))
      return false;
  }
  return true;
}

// After take_contents: the kept box takes back its old atomic inlines in place of the
// fresh ones, which go with the box that holds the old contents.
void keep_atomics(qb_box *kept, qb_box *fresh)
{
  for (guint i = 0; kept->items && i < kept->items->len; i++)
    std::swap(g_array_index(kept->items, qb_box_inline_item, i).child,
              g_array_index(fresh->items, qb_box_inline_item, i).child);
}

// Whether the fresh box has the old one's text but for the field's.
bool same_but_the_field(const qb_box *old, const qb_box *fresh, const qb_node *field)
{
  std::optional<Span> a = field_span(old, field), b = field_span(fresh, field);
  if (!a || !b || a->start != b->start)
    return false;
  std::string_view x(old->text), y(fresh->text);
  return x.substr(0, a->start) == y.substr(0, b->start) && x.substr(a->end) == y.substr(b->end);
}

qb_box *build_again(const qb_inline_source &source, GHashTable *styles)
{
  return qb_layout_build_inline_box(source.first, source.stop, styles, source.base, source.own_control);
}

// Puts the fresh box's contents into the kept one, which stays where the tree, hit tests
// and scripts hold it; `fresh` is left with the old contents, out of the tree.
void take_contents(qb_box *kept, qb_box *fresh)
{
  qb_box *parent = kept->parent, *next = kept->next_sibling;
  std::swap(*kept, *fresh);
  kept->parent = parent;
  kept->next_sibling = next;
  fresh->parent = fresh->next_sibling = nullptr;
}

} // namespace

int qb_layout_refresh_field(qb_box *root, GHashTable *styles, qb_node *field, qb_node *focused, guint64 caret_start,
                            guint64 caret_end, qb_image_cache *images, const char *base_url)
{
  bool textarea = qb_node_is_element_named(field, "textarea");
  if (!root || !styles || !(textarea || qb_node_is_element_named(field, "input")))
    return 0;
  qb_box *old = field_text_box(root, field);
  if (!old || !old->source || !old->parent || !old->parent->style || !text_alone(old))
    return 0;
  qb_box *fresh = nullptr;
  bool laid_out = false;
  {
    BuildScope scope(field, styles, focused, caret_start, caret_end, images, base_url);
    fresh = build_again(*old->source, styles);
    if (fresh && text_alone(fresh) && same_but_the_field(old, fresh, field)) {
      fresh->x = old->x;
      fresh->y = old->y;
      qb_layout_box(fresh, old->parent->style, old->width);
      laid_out = true;
    }
  }
  bool fits = laid_out && std::fabs(fresh->height - old->height) < 0.01 && same_atomics(old, fresh);
  if (fits) {
    take_contents(old, fresh);
    keep_atomics(old, fresh);
  }
  if (fits && textarea && focused == field && old->parent->node == field)
    qb_layout_textarea_reveal_caret(old->parent); // its lines scroll to the caret
  qb_box_free_tree(fresh);
  return fits ? 1 : 0;
}
