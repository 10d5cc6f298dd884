// Stacking order of a box's children and overflow clipping: the two facts
// that paint and hit testing must agree on, so both read them from here.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "layout_internal.h"

using qb::layout::is_positioned;
using qb::layout::value_of;

namespace {

// z-index counts for positioned boxes only (CSS 2.2 § 9.9.1); the number is
// truncated toward zero after clamping into the int range.
gint32 z_of(const qb_box *box)
{
  if (!is_positioned(box->style))
    return 0;
  const qb_css_value *z = value_of(box->style, QB_CSS_PROP_Z_INDEX);
  if (!z || z->kind != QB_CSS_VALUE_LENGTH)
    return 0;
  return gint32(std::clamp(z->length.number, double(G_MININT32), double(G_MAXINT32)));
}

bool clipping_mode(const char *mode)
{
  if (!mode)
    return false;
  for (const char *k : {"hidden", "clip", "auto", "scroll"})
    if (!g_ascii_strcasecmp(mode, k))
      return true;
  return false;
}

const char *axis_mode(const qb_style *style, int axis_prop)
{
  const char *mode = qb_style_keyword(style, axis_prop);
  return mode ? mode : qb_style_keyword(style, QB_CSS_PROP_OVERFLOW);
}

} // namespace

int qb_box_zorder_cmp(const void *a, const void *b)
{
  const auto *x = static_cast<const qb_box_zorder_entry *>(a);
  const auto *y = static_cast<const qb_box_zorder_entry *>(b);
  if (x->z != y->z)
    return x->z < y->z ? -1 : 1;
  return x->index < y->index ? -1 : x->index > y->index ? 1 : 0;
}

qb_box **qb_box_positioned_children(qb_box *box, guint *out_count)
{
  if (out_count)
    *out_count = 0;
  if (!box)
    return nullptr;
  std::vector<qb_box_zorder_entry> order;
  bool any_z = false;
  for (qb_box *c = box->first_child; c; c = c->next_sibling) {
    gint32 z = z_of(c);
    any_z = any_z || z != 0;
    order.push_back({c, z, gint32(order.size())});
  }
  if (!any_z)
    return nullptr;
  qsort(order.data(), order.size(), sizeof(qb_box_zorder_entry), qb_box_zorder_cmp);
  qb_box **children = g_new(qb_box *, order.size());
  for (size_t i = 0; i < order.size(); i++)
    children[i] = order[i].box;
  if (out_count)
    *out_count = guint(order.size());
  return children;
}

int qb_box_is_item_root(const qb_box *box)
{
  return box && !box->parent && box->node && box->node->kind == QB_NODE_ELEMENT;
}

// An anonymous block wrapping some of an element's inline content carries the
// element's node and style too; only the element's own box is lifted.
int qb_box_is_lifted(const qb_box *box)
{
  if (!box || !is_positioned(box->style))
    return 0;
  return !(box->parent && box->parent->node == box->node && box->parent->style == box->style);
}

int qb_box_starts_stacking_context(const qb_box *box)
{
  if (!box)
    return 0;
  if (!box->parent && !qb_box_is_item_root(box))
    return 1;
  const qb_style *s = box->style;
  if (!s)
    return 0;
  const qb_css_value *z = value_of(s, QB_CSS_PROP_Z_INDEX);
  if (is_positioned(s) && z && z->kind == QB_CSS_VALUE_LENGTH)
    return 1;
  if (qb::layout::keyword_is(s, QB_CSS_PROP_POSITION, "fixed") ||
      qb::layout::keyword_is(s, QB_CSS_PROP_POSITION, "sticky"))
    return 1;
  const qb_css_value *opacity = value_of(s, QB_CSS_PROP_OPACITY);
  if (opacity && opacity->kind == QB_CSS_VALUE_LENGTH && opacity->length.number < 1)
    return 1;
  const qb_css_value *transform = value_of(s, QB_CSS_PROP_TRANSFORM);
  if (transform && transform->kind == QB_CSS_VALUE_TRANSFORM_LIST && transform->transform.count > 0)
    return 1;
  const char *blend = qb_style_keyword(s, QB_CSS_PROP_MIX_BLEND_MODE);
  const char *clip = qb_style_keyword(s, QB_CSS_PROP_CLIP_PATH);
  const qb_css_value *mask = value_of(s, QB_CSS_PROP_MASK_IMAGE);
  return (blend && strcmp(blend, "normal") != 0) || (clip && strcmp(clip, "none") != 0) ||
         (mask && !qb_css_keyword_is(mask, "none"));
}

namespace {

struct Rows {
  double top, bottom;
};

struct Entry {
  qb_box *box;
  bool may_skip; // whether it may be left out when out of reach of the rows
  bool inside;   // below a lifted box without a stacking context of its own
  const qb_box *owner = nullptr; // the inline box whose atomic item `box` is
};

// Whether a walk from a stacking context (or else from a lifted box without one) takes
// the lifted box of `e` as one of its layers. A lifted box without a stacking context of
// its own (a positioned one with z-index auto) paints the lifted boxes of z 0 below it,
// after its own children, as its stacking context would: they come after it in tree
// order and before its next lifted sibling. Those with a z-index other than 0 stay with
// the stacking context.
bool owns_layer(bool root_is_context, const Entry &e)
{
  gint32 z = z_of(e.box);
  return root_is_context ? z != 0 || !e.inside : z == 0;
}

// NB: iterative; a walk of the root's subtree that does not enter nested stacking contexts,
// so each lifted box is met by one context only, nor, when `rows` are given, the subtrees
// out of reach of them. Below a box that clips (and may scroll) its content, the boxes
// stand elsewhere than they are laid out, and none is left out.
qb_box **stacking_layers(qb_box *box, guint *out_count, guint *out_negative, const Rows *rows, GHashTable **owners)
{
  *out_count = *out_negative = 0;
  bool context = qb_box_starts_stacking_context(box);
  if (!context && !qb_box_is_lifted(box))
    return nullptr;
  std::vector<qb_box_zorder_entry> layers;
  std::vector<Entry> stack, kids;
  auto push_children = [&](qb_box *b, bool may_skip, bool inside) {
    kids.clear();
    for (qb_box *c = b->first_child; c; c = c->next_sibling)
      if (!may_skip)
        kids.push_back({c, false, inside});
      else if (!qb_box_out_of_reach(c, rows->top, rows->bottom))
        kids.push_back({c, !qb_box_clips_overflow(c), inside});
    // An atomic inline's subtree stands where its place in the text is, in
    // coordinates of its own: nothing in it is left out by rows.
    if (b->kind == QB_BOX_INLINE && b->items)
      for (guint i = 0; i < b->items->len; i++)
        if (qb_box *item = g_array_index(b->items, qb_box_inline_item, i).child)
          kids.push_back({item, false, inside, b});
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  };
  // The box's own clip and scroll are set before its children are asked for.
  push_children(box, rows != nullptr, false);
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    if (e.owner && owners) {
      if (!*owners)
        *owners = g_hash_table_new(g_direct_hash, g_direct_equal);
      g_hash_table_insert(*owners, e.box, const_cast<qb_box *>(e.owner));
    }
    bool lifted = qb_box_is_lifted(e.box);
    if (lifted && owns_layer(context, e))
      layers.push_back({e.box, z_of(e.box), gint32(layers.size())});
    if (qb_box_starts_stacking_context(e.box) || (lifted && !context))
      continue;
    push_children(e.box, e.may_skip, e.inside || lifted);
  }
  if (layers.empty())
    return nullptr;
  qsort(layers.data(), layers.size(), sizeof(qb_box_zorder_entry), qb_box_zorder_cmp);
  qb_box **out = g_new(qb_box *, layers.size());
  for (size_t i = 0; i < layers.size(); i++) {
    out[i] = layers[i].box;
    if (layers[i].z < 0)
      (*out_negative)++;
  }
  *out_count = guint(layers.size());
  return out;
}

} // namespace

qb_box **qb_box_stacking_layers(qb_box *box, const double *rows, guint *out_count, guint *out_negative,
                                GHashTable **owners)
{
  Rows between = rows ? Rows{rows[0], rows[1]} : Rows{0, 0};
  return stacking_layers(box, out_count, out_negative, rows ? &between : nullptr, owners);
}

GPtrArray *qb_box_layer_path(const qb_box *context, qb_box *layer, GHashTable *owners)
{
  GPtrArray *up = g_ptr_array_new();
  for (qb_box *b = layer; b && b != context;) {
    g_ptr_array_add(up, b);
    b = b->parent ? b->parent : owners ? static_cast<qb_box *>(g_hash_table_lookup(owners, b)) : nullptr;
    if (!b) {
      g_ptr_array_set_size(up, 0); // the context is not above the layer
      break;
    }
  }
  GPtrArray *path = g_ptr_array_sized_new(up->len);
  for (guint i = up->len; i-- > 0;)
    g_ptr_array_add(path, up->pdata[i]);
  g_ptr_array_free(up, TRUE);
  return path;
}

// NB: the overflow of html and body belongs to the viewport (CSS Overflow 3
// § 3.3), so those two never clip their own content.
int qb_box_clips_overflow(const qb_box *box)
{
  if (!box || !box->style)
    return 0;
  if (box->kind != QB_BOX_BLOCK && box->kind != QB_BOX_CAPTION && box->kind != QB_BOX_CELL)
    return 0;
  if (qb_node_is_element_named(box->node, "html") || qb_node_is_element_named(box->node, "body"))
    return 0;
  // A textarea's lines scroll inside it.
  if (box->kind == QB_BOX_BLOCK && qb_node_is_element_named(box->node, "textarea"))
    return 1;
  return clipping_mode(axis_mode(box->style, QB_CSS_PROP_OVERFLOW_X)) ||
         clipping_mode(axis_mode(box->style, QB_CSS_PROP_OVERFLOW_Y));
}
