// Read-only queries over a laid-out box tree: id and anchor-name lookups, the
// page extent and the image and video boxes whose media must be fetched.
#include <string.h>

#include "box_walk.h"
#include "qb_box.h"

using qb::layout::Walk;
using qb::layout::walk_boxes;

namespace {

// The value is compared byte for byte, so case matters; a box with no node, or whose node is not
// an element, never matches.
bool id_matches(const qb_node *node, const char *text)
{
  if (!node || node->kind != QB_NODE_ELEMENT)
    return false;
  const char *id = qb_element_get_attr(node, "id");
  return id && strcmp(id, text) == 0;
}

bool anchor_name_matches(const qb_node *node, const char *text)
{
  if (!node || node->kind != QB_NODE_ELEMENT || !node->name || g_ascii_strcasecmp(node->name, "a") != 0)
    return false;
  const char *name = qb_element_get_attr(node, "name");
  return name && strcmp(name, text) == 0;
}

} // namespace

// Returns the first match in pre-order, so a parent wins over its descendants when ids repeat.
// Boxes hanging from inline items are not searched.
qb_box *qb_box_find_by_id(qb_box *root, const char *id)
{
  if (!root || !id)
    return nullptr;
  return walk_boxes(root, Walk::Children, [&](qb_box *box) { return id_matches(box->node, id); });
}

// Both tests run on each box in one walk, so an anchor name earlier in the tree beats an id found
// later.
qb_box *qb_box_find_by_id_or_name(qb_box *root, const char *text)
{
  if (!root || !text)
    return nullptr;
  return walk_boxes(root, Walk::Children,
                    [&](qb_box *box) { return id_matches(box->node, text) || anchor_name_matches(box->node, text); });
}

void qb_box_content_extent(const qb_box *root, double *out_width, double *out_height)
{
  double right = 0, bottom = 0;
  walk_boxes(const_cast<qb_box *>(root), Walk::Children, [&](qb_box *b) {
    // Sides are indexed 0 top, 1 right, 2 bottom, 3 left, and x is the margin box's left edge: x
    // 10, margins of 5 on both sides and width 100 reach 120.
    double r =
        b->x + b->margin[3] + b->border[3] + b->padding[3] + b->width + b->padding[1] + b->border[1] + b->margin[1];
    double d =
        b->y + b->margin[0] + b->border[0] + b->padding[0] + b->height + b->padding[2] + b->border[2] + b->margin[2];
    if (r > right)
      right = r;
    if (d > bottom)
      bottom = d;
    // Returning false keeps the walk going, since every box must be measured.
    return false;
  });
  if (out_width)
    *out_width = right;
  if (out_height)
    *out_height = bottom;
}

void qb_layout_collect_videos(qb_box *root, GPtrArray *out)
{
  if (!out)
    return;
  walk_boxes(root, Walk::ChildrenThenItems, [&](qb_box *box) {
    if (box->kind == QB_BOX_VIDEO)
      g_ptr_array_add(out, box);
    return false;
  });
}

void qb_layout_collect_images(qb_box *root, GPtrArray *out)
{
  if (!out)
    return;
  walk_boxes(root, Walk::ChildrenThenItems, [&](qb_box *box) {
    if (box->kind == QB_BOX_IMAGE)
      g_ptr_array_add(out, box);
    // Tested apart from the kind, so an image box that also has a background is added twice, once
    // per resource.
    if (box->media && box->media->background_url)
      g_ptr_array_add(out, box);
    return false;
  });
}
