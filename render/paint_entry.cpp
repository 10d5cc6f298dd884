// The painter's front door: canvas colour, the tree without its top layer (the
// document's active modal dialog and its open popovers), then the top layer, and the
// process-wide paint state.
#include <string.h>

#include <algorithm>
#include <vector>

#include "paint_internal.h"
#include "qb_dom_state.h"
#include "qb_form.h"

namespace {

struct PaintState {
  int case_sensitive = 0;
  const qb_box *current_match = nullptr;
  int caret_visible = 1;
  qb_js *js = nullptr;
  qb_anim *anim = nullptr;
  const qb_box *held_back_modal = nullptr; // set only inside qb_paint
  // Open popovers met while painting, drawn after the rest; the one drawn now passes.
  std::vector<qb_box *> popovers;
  const qb_box *top_now = nullptr;
  bool skip_unseen = false; // set only inside qb_paint
};

PaintState state;

qb_node *document_of(qb_box *root)
{
  qb_node *node = nullptr;
  for (qb_box *b = root; b && !node; b = b->first_child)
    node = b->node;
  while (node && node->parent)
    node = node->parent;
  return node && node->kind == QB_NODE_DOCUMENT ? node : nullptr;
}

// The box of the document's active modal dialog in the tree, or NULL.
qb_box *modal_box(qb_box *root)
{
  qb_node *modal = qb_document_active_modal(document_of(root));
  if (!modal || !root)
    return nullptr;
  if (root->node == modal)
    return root;
  for (qb_box *c = root->first_child; c; c = c->next_sibling)
    if (qb_box *found = qb_paint_find_box_for_node(c, modal))
      return found;
  return nullptr;
}

} // namespace

namespace qb::paint {
qb_anim *state_anim()
{
  return state.anim;
}
qb_js *state_js()
{
  return state.js;
}
int state_case_sensitive()
{
  return state.case_sensitive;
}
const qb_box *state_current_match()
{
  return state.current_match;
}
int state_caret_visible()
{
  return state.caret_visible;
}
bool state_skips_unseen()
{
  return state.skip_unseen;
}
} // namespace qb::paint

void qb_paint_set_search(int case_sensitive, const qb_box *current_match)
{
  state.case_sensitive = case_sensitive;
  state.current_match = current_match;
}
void qb_paint_set_caret_visible(int visible)
{
  state.caret_visible = visible;
}
void qb_paint_set_js(qb_js *js)
{
  state.js = js;
}
void qb_paint_set_anim(qb_anim *anim)
{
  state.anim = anim;
}

bool qb::paint::is_open_popover(const qb_box *box)
{
  const qb_node *node = box->node;
  if (!node || node->kind != QB_NODE_ELEMENT || !node->attrs || (box->parent && box->parent->node == node))
    return false;
  return qb_element_get_attr(node, "popover") && (node->flags & QB_NODE_POPOVER_OPEN);
}

bool qb::paint::passes_gate(const qb_box *box)
{
  const char *visibility = qb_style_keyword(box->style, QB_CSS_PROP_VISIBILITY);
  if (visibility && (!strcmp(visibility, "hidden") || !strcmp(visibility, "collapse")))
    return false;
  if (box == state.held_back_modal)
    return false;
  if (box != state.top_now && qb::paint::is_open_popover(box)) {
    auto *popover = const_cast<qb_box *>(box);
    if (std::find(state.popovers.begin(), state.popovers.end(), popover) == state.popovers.end())
      state.popovers.push_back(popover);
    return false;
  }
  return true;
}

void qb_paint_box_if_visible(cairo_t *cr, qb_box *box, const char *find_text)
{
  if (box && qb::paint::passes_gate(box))
    qb_paint_box(cr, box, find_text);
}

void qb_paint_top_layer(cairo_t *cr, qb_box *root, const char *find_text)
{
  qb_box *box = modal_box(root);
  if (!box)
    return;
  const qb_style *backdrop = box->style ? box->style->pseudo[QB_STYLE_SLOT_BACKDROP] : nullptr;
  const qb_css_value *fill = backdrop ? backdrop->values[QB_CSS_PROP_BACKGROUND_COLOR] : nullptr;
  if (fill) {
    qb_paint_color c{0, 0, 0, 0};
    qb::paint::color_of(fill, &c);
    double x1, y1, x2, y2;
    cairo_save(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    qb::paint::set_source(cr, c);
    cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  const qb_box *previous = state.held_back_modal;
  state.held_back_modal = nullptr;
  qb_paint_box_if_visible(cr, box, find_text);
  state.held_back_modal = previous;
}

namespace {

// The open popovers, above everything else, in the order they were met (one found
// inside another comes after it).
void paint_popovers(cairo_t *cr, const char *find_text)
{
  for (size_t i = 0; i < state.popovers.size(); i++) {
    state.top_now = state.popovers[i];
    qb_paint_box_if_visible(cr, state.popovers[i], find_text);
  }
  state.top_now = nullptr;
  state.popovers.clear();
}

} // namespace

void qb_paint(cairo_t *cr, qb_box *root, const char *find_text)
{
  if (!cr)
    return;
  // Not pure white: the canvas of a page without a background is 254/255.
  qb_paint_color canvas{254 / 255.0, 254 / 255.0, 254 / 255.0, 1};
  qb_paint_canvas_color(root, &canvas);
  cairo_save(cr);
  qb::paint::set_source(cr, canvas);
  cairo_paint(cr);
  cairo_restore(cr);
  state.held_back_modal = modal_box(root);
  // NB: an animated transform moves boxes away from the reach measured without it.
  state.skip_unseen = root && !qb_anim_showing(state.anim);
  if (state.skip_unseen)
    qb::paint::measure_reach(root);
  qb_paint_box_if_visible(cr, root, find_text);
  state.skip_unseen = false;
  state.held_back_modal = nullptr;
  qb_paint_top_layer(cr, root, find_text);
  paint_popovers(cr, find_text);
}

void qb_paint_with_selection(cairo_t *cr, qb_box *root, const char *find_text, const qb_selection *selection)
{
  qb_paint(cr, root, find_text);
  if (cr && selection)
    qb_selection_paint(cr, root, selection);
}
