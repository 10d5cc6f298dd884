// A text field (an input or a textarea) laid out again by itself after an edit, a caret
// move or a move of the focus, and checkboxes and radio buttons after a tick: the
// inline box that holds the control is built again from the nodes it was built from and
// laid out anew in its place, so a key or a tick costs what that box holds and not what
// the page does. When the new box could differ from the old one anywhere but in the
// controls (other text, boxes in its child list or of another size in its text, moved
// text, another height), nothing is changed and the caller lays the page out.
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

bool is_field_run(const qb_box_style_run &run)
{
  return run.kind == QB_RUN_FIELD || run.kind == QB_RUN_FIELD_FOCUSED;
}

bool is_toggle_run(const qb_box_style_run &run)
{
  return run.kind >= QB_RUN_CHECKBOX && run.kind <= QB_RUN_RADIO_CHECKED;
}

// A toggle drawn otherwise than its element now is (ticked or not).
bool is_stale_toggle(const qb_box_style_run &run)
{
  bool drawn_checked = run.kind == QB_RUN_CHECKBOX_CHECKED || run.kind == QB_RUN_RADIO_CHECKED;
  return is_toggle_run(run) && drawn_checked != (qb_element_get_attr(run.element, "checked") != nullptr);
}

// Which runs of a box hold what may change: a field's text, toggles' marks.
struct Changing {
  const qb_node *field; // NULL: toggles
  bool operator()(const qb_box_style_run &run) const
  {
    return field ? run.element == field && is_field_run(run) : is_toggle_run(run);
  }
};

// Where the changing runs lie in an inline box, in the order of the text.
std::vector<Span> changing_spans(const qb_box *box, Changing changing)
{
  std::vector<Span> spans;
  for (guint i = 0; box->runs && i < box->runs->len; i++) {
    const auto &run = g_array_index(box->runs, qb_box_style_run, i);
    if (changing(run))
      spans.push_back({run.start, run.start + run.length});
  }
  return spans;
}

std::optional<Span> field_span(const qb_box *box, const qb_node *field)
{
  std::vector<Span> spans = changing_spans(box, Changing{field});
  return spans.empty() ? std::nullopt : std::optional<Span>(spans.front());
}

// The first inline box of the tree for which `pick` holds. Atomic inlines hang from
// their line's items, outside the child list.
template <typename Pick> qb_box *find_inline_box(qb_box *root, Pick pick)
{
  std::vector<qb_box *> stack{root};
  while (!stack.empty()) {
    qb_box *box = stack.back();
    stack.pop_back();
    if (box->kind == QB_BOX_INLINE && pick(box))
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

// Whether the fresh box has the old one's text but within its changing runs, which
// stand in the same order.
bool same_but_the_changing(const qb_box *old, const qb_box *fresh, Changing changing)
{
  std::vector<Span> a = changing_spans(old, changing), b = changing_spans(fresh, changing);
  if (a.empty() || a.size() != b.size())
    return false;
  std::string_view x(old->text), y(fresh->text);
  guint64 from_x = 0, from_y = 0;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].start < from_x || b[i].start < from_y ||
        x.substr(from_x, a[i].start - from_x) != y.substr(from_y, b[i].start - from_y))
      return false;
    from_x = a[i].end;
    from_y = b[i].end;
  }
  return x.substr(from_x) == y.substr(from_y);
}

qb_box *build_again(const qb_inline_source &source, GHashTable *styles)
{
  return qb_layout_build_inline_box(source.first, source.stop, styles, source.base, source.own_control,
                                    source.own_block);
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

struct Inputs {
  GHashTable *styles;
  qb_node *focused;
  guint64 caret_start, caret_end;
  qb_image_cache *images;
  const char *base_url;
};

// Builds the inline box again from its nodes and lays it out in its place; true when
// it took the fresh contents.
bool refresh_box(qb_box *old, const Inputs &in, Changing changing)
{
  // A text cut where floats end is laid out again whole.
  if (!old->source || !old->parent || !old->parent->style || !text_alone(old) || old->whole)
    return false;
  qb_box *fresh = nullptr;
  bool laid_out = false;
  {
    BuildScope scope(old->source->first, in.styles, in.focused, in.caret_start, in.caret_end, in.images, in.base_url);
    fresh = build_again(*old->source, in.styles);
    if (fresh && text_alone(fresh) && same_but_the_changing(old, fresh, changing)) {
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
  qb_box_free_tree(fresh);
  return fits;
}

bool has_stale_toggle(const qb_box *box)
{
  for (guint i = 0; box->runs && i < box->runs->len; i++)
    if (is_stale_toggle(g_array_index(box->runs, qb_box_style_run, i)))
      return true;
  return false;
}

} // namespace

int qb_layout_refresh_field(qb_box *root, GHashTable *styles, qb_node *field, qb_node *focused, guint64 caret_start,
                            guint64 caret_end, qb_image_cache *images, const char *base_url)
{
  bool textarea = qb_node_is_element_named(field, "textarea");
  if (!root || !styles || !(textarea || qb_node_is_element_named(field, "input")))
    return 0;
  qb_box *old = find_inline_box(root, [field](const qb_box *box) { return field_span(box, field).has_value(); });
  Inputs in{styles, focused, caret_start, caret_end, images, base_url};
  if (!old || !refresh_box(old, in, Changing{field}))
    return 0;
  if (textarea && focused == field && old->parent->node == field)
    qb_layout_textarea_reveal_caret(old->parent); // its lines scroll to the caret
  return 1;
}

int qb_layout_refresh_toggles(qb_box *root, GHashTable *styles, qb_node *focused, guint64 caret_start,
                              guint64 caret_end, qb_image_cache *images, const char *base_url)
{
  if (!root || !styles)
    return 0;
  Inputs in{styles, focused, caret_start, caret_end, images, base_url};
  bool done = true;
  find_inline_box(root, [&](qb_box *box) {
    if (has_stale_toggle(box))
      done = refresh_box(box, in, Changing{nullptr});
    return !done; // a box that cannot be laid out alone ends the walk
  });
  return done ? 1 : 0;
}
