// One box and its subtree: compositing group (opacity, blend mode, mask),
// sticky offset, transform, far-box skipping, clip path, decorations, content
// by kind, children in stacking order, overflow clip, scrollbars, column rules.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "paint_internal.h"

using namespace qb::paint;

namespace {

// Drawing beyond this margin around the clip is skipped for a box's own
// painting (its descendants may still lie inside the clip).

struct Blend {
  const char *keyword;
  cairo_operator_t op;
};

constexpr Blend kBlends[] = {{"multiply", CAIRO_OPERATOR_MULTIPLY},         {"screen", CAIRO_OPERATOR_SCREEN},
                             {"overlay", CAIRO_OPERATOR_OVERLAY},           {"darken", CAIRO_OPERATOR_DARKEN},
                             {"lighten", CAIRO_OPERATOR_LIGHTEN},           {"color-dodge", CAIRO_OPERATOR_COLOR_DODGE},
                             {"color-burn", CAIRO_OPERATOR_COLOR_BURN},     {"hard-light", CAIRO_OPERATOR_HARD_LIGHT},
                             {"soft-light", CAIRO_OPERATOR_SOFT_LIGHT},     {"difference", CAIRO_OPERATOR_DIFFERENCE},
                             {"exclusion", CAIRO_OPERATOR_EXCLUSION},       {"hue", CAIRO_OPERATOR_HSL_HUE},
                             {"saturation", CAIRO_OPERATOR_HSL_SATURATION}, {"color", CAIRO_OPERATOR_HSL_COLOR},
                             {"luminosity", CAIRO_OPERATOR_HSL_LUMINOSITY}};

// What compositing one box needs.
struct Group {
  double opacity = 1;
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  const qb_css_gradient *mask = nullptr;
  bool needed = false;
  bool pushed = false;
};

// An animated opacity wins over the computed one while the runtime reports it.
Group group_for(const qb_box *box)
{
  Group g;
  const qb_css_value *opacity = value_of(box->style, QB_CSS_PROP_OPACITY);
  double animated;
  if (qb_anim_get_opacity(state_anim(), box->node, &animated))
    g.opacity = std::clamp(animated, 0.0, 1.0);
  else if (is_length(opacity))
    g.opacity = std::clamp(opacity->length.number, 0.0, 1.0);
  g.needed = g.opacity < 0.999;
  if (const char *blend = qb_style_keyword(box->style, QB_CSS_PROP_MIX_BLEND_MODE))
    for (const Blend &b : kBlends)
      if (!strcmp(blend, b.keyword)) {
        g.op = b.op;
        g.needed = true;
      }
  const qb_css_value *mask = value_of(box->style, QB_CSS_PROP_MASK_IMAGE);
  if (mask && mask->kind == QB_CSS_VALUE_GRADIENT && !mask->gradient.conic) {
    g.mask = &mask->gradient;
    g.needed = true;
  }
  return g;
}

// The group covers only what the box's subtree can draw: a group as large as the
// whole page per translucent box would make their cost grow with the page's area.
void push_group(cairo_t *cr, Group &g, const qb_box *box)
{
  if (!g.needed)
    return;
  cairo_save(cr);
  Rect bounds;
  if (group_bounds(box, &bounds)) {
    cairo_rectangle(cr, bounds.x, bounds.y, bounds.w, bounds.h);
    cairo_clip(cr);
  }
  if (!take_group_area(cr)) {
    cairo_restore(cr);
    return;
  }
  cairo_push_group(cr);
  g.pushed = true;
}

void pop_group(cairo_t *cr, const Group &g, const qb_box *box)
{
  if (!g.pushed)
    return;
  cairo_pop_group_to_source(cr);
  cairo_operator_t previous = cairo_get_operator(cr);
  if (g.op != CAIRO_OPERATOR_OVER)
    cairo_set_operator(cr, g.op);
  cairo_pattern_t *mask = nullptr;
  if (g.mask && g.mask->stop_count >= 1) {
    mask = gradient_over(g.mask, border_box(box));
  }
  if (mask) {
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
  } else {
    cairo_paint_with_alpha(cr, g.opacity);
  }
  cairo_set_operator(cr, previous);
  cairo_restore(cr);
}

// A sticky box is placed against the clip it is painted into: the view's in a window,
// the whole page's in a picture of it. (A window that moved it there already finds it
// in place.)
bool apply_sticky(cairo_t *cr, const qb_box *box)
{
  if (!keyword_is(box->style, QB_CSS_PROP_POSITION, "sticky"))
    return false;
  double x1, y1, x2, y2, dx, dy;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  qb_box_sticky_offset(box, x1, y1, x2, y2, &dx, &dy);
  if (dx == 0 && dy == 0)
    return false;
  cairo_save(cr);
  cairo_translate(cr, dx, dy);
  return true;
}

// The matrix of a box's transform list about its transform origin (page coordinates).
void transform_matrix(const qb_box *box, const qb_css_transform_list &list, cairo_matrix_t *out)
{
  Rect b = border_box(box);
  double ox = b.x + b.w / 2, oy = b.y + b.h / 2;
  const qb_css_value *origin = value_of(box->style, QB_CSS_PROP_TRANSFORM_ORIGIN);
  if (origin && origin->kind == QB_CSS_VALUE_TRANSFORM_LIST && origin->transform.count >= 1) {
    const qb_css_transform_op &o = origin->transform.ops[0];
    ox = b.x + (o.x_percent ? o.n[0] / 100 * b.w : o.n[0]);
    oy = b.y + (o.y_percent ? o.n[1] / 100 * b.h : o.n[1]);
  }
  cairo_matrix_init_translate(out, ox, oy);
  for (int i = 0; i < std::min(list.count, QB_CSS_MAX_TRANSFORM_OPS); i++) {
    const qb_css_transform_op &op = list.ops[i];
    cairo_matrix_t m;
    switch (op.kind) {
    case QB_CSS_TRANSFORM_TRANSLATE:
      cairo_matrix_translate(out, op.x_percent ? op.n[0] / 100 * b.w : op.n[0],
                             op.y_percent ? op.n[1] / 100 * b.h : op.n[1]);
      break;
    case QB_CSS_TRANSFORM_ROTATE:
      cairo_matrix_rotate(out, op.n[0] * M_PI / 180);
      break;
    case QB_CSS_TRANSFORM_SCALE:
      cairo_matrix_scale(out, op.n[0], op.n[1]);
      break;
    case QB_CSS_TRANSFORM_SKEW:
      cairo_matrix_init(&m, 1, tan(op.n[1] * M_PI / 180), tan(op.n[0] * M_PI / 180), 1, 0, 0);
      cairo_matrix_multiply(out, &m, out);
      break;
    case QB_CSS_TRANSFORM_MATRIX:
      cairo_matrix_init(&m, op.n[0], op.n[1], op.n[2], op.n[3], op.n[4], op.n[5]);
      cairo_matrix_multiply(out, &m, out);
      break;
    }
  }
  cairo_matrix_translate(out, -ox, -oy);
}

void apply_transform(cairo_t *cr, const qb_box *box, const qb_css_transform_list &list)
{
  cairo_matrix_t m;
  transform_matrix(box, list, &m);
  cairo_transform(cr, &m);
}

bool far_outside_clip(cairo_t *cr, const qb_box *box)
{
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  Rect b = border_box(box);
  double margin = kInkMargin + own_ink_reach(box);
  return y1 - margin > b.y + b.h || box->y + box->margin[0] > y2 + margin;
}

bool clip_path_applies(const qb_box *box)
{
  if (box->kind != QB_BOX_BLOCK && box->kind != QB_BOX_TABLE && box->kind != QB_BOX_CAPTION && box->kind != QB_BOX_CELL)
    return false;
  const char *clip = qb_style_keyword(box->style, QB_CSS_PROP_CLIP_PATH);
  return clip && strcmp(clip, "none") != 0;
}

void paint_own_content(cairo_t *cr, qb_box *box, const char *find_text)
{
  switch (box->kind) {
  case QB_BOX_INLINE:
    qb_paint_inline_box(cr, box, find_text);
    return;
  case QB_BOX_TEXT:
    return;
  case QB_BOX_BLOCK:
  case QB_BOX_IMAGE:
  case QB_BOX_TABLE:
  case QB_BOX_CAPTION:
  case QB_BOX_ROW:
  case QB_BOX_CELL:
  case QB_BOX_VIDEO:
    qb_paint_box_decorations(cr, box);
    break;
  }
  if (box->kind == QB_BOX_BLOCK) {
    paint_list_marker(cr, box);
    paint_hr_rule(cr, box);
    paint_audio_player_bar(cr, box);
  } else if (box->kind == QB_BOX_IMAGE) {
    paint_image_box(cr, box);
  } else if (box->kind == QB_BOX_VIDEO) {
    paint_video_box(cr, box);
  }
}

// A lifted box painted by its stacking context `context`: under the overflow
// clips and scroll offsets of the boxes between them, moved to the places of the
// atomic inline items it hangs in, and not at all when one of those boxes is gated
// away with its subtree.
void paint_layer(cairo_t *cr, qb_box *layer, const qb_box *context, GHashTable *owners, const char *find_text)
{
  GPtrArray *path = qb_box_layer_path(context, layer, owners);
  cairo_save(cr);
  int clips = 0;
  bool drawn = path->len > 0;
  for (guint i = 0; drawn && i < path->len; i++) {
    auto *b = static_cast<const qb_box *>(path->pdata[i]);
    double x = 0, y = 0;
    if (qb_box_is_item_root(b)) {
      drawn = i > 0 && qb_paint_inline_item_origin(static_cast<const qb_box *>(path->pdata[i - 1]), b, &x, &y);
      cairo_translate(cr, x, y);
    }
    if (i + 1 == path->len || !drawn)
      break;
    drawn = passes_gate(b);
    clips += drawn && push_overflow_clip(cr, b) ? 1 : 0;
  }
  if (drawn)
    qb_paint_box_if_visible(cr, layer, find_text);
  while (clips-- > 0)
    cairo_restore(cr);
  cairo_restore(cr);
  g_ptr_array_free(path, TRUE);
}

bool is_float(const qb_box *box)
{
  const char *side = qb_style_keyword(box->style, QB_CSS_PROP_FLOAT);
  return side && (!strcmp(side, "left") || !strcmp(side, "right"));
}

// The children in tree order, floats after the others (a block may lie under the
// floats beside it), between the stacking context's lifted boxes with negative z
// and the others (the order hit tests take them in too).
void paint_children(cairo_t *cr, qb_box *box, const char *find_text)
{
  guint count = 0, negative = 0;
  bool skip_unseen = state_skips_unseen();
  Rows rows = skip_unseen ? clip_rows(cr) : Rows{0, 0};
  double between[2] = {rows.top, rows.bottom};
  GHashTable *owners = nullptr;
  qb_box **layers = qb_box_stacking_layers(box, skip_unseen ? between : nullptr, &count, &negative, &owners);
  for (guint i = 0; i < negative; i++)
    paint_layer(cr, layers[i], box, owners, find_text);
  for (bool floats : {false, true})
    for (qb_box *c = box->first_child; c; c = c->next_sibling)
      if (!qb_box_is_lifted(c) && !(skip_unseen && qb_box_out_of_reach(c, rows.top, rows.bottom)) &&
          is_float(c) == floats)
        qb_paint_box_if_visible(cr, c, find_text);
  for (guint i = negative; i < count; i++)
    paint_layer(cr, layers[i], box, owners, find_text);
  g_free(layers);
  if (owners)
    g_hash_table_unref(owners);
}

} // namespace

const qb_css_transform_list *qb::paint::transform_of(const qb_box *box)
{
  if (const qb_css_transform_list *animated = qb_anim_get_transform(state_anim(), box->node))
    return animated->count >= 1 ? animated : nullptr;
  const qb_css_value *v = value_of(box->style, QB_CSS_PROP_TRANSFORM);
  if (!v || v->kind != QB_CSS_VALUE_TRANSFORM_LIST || v->transform.count < 1)
    return nullptr;
  return &v->transform;
}

int qb_paint_box_transform(const qb_box *box, cairo_matrix_t *out)
{
  const qb_css_transform_list *transform = box && out ? transform_of(box) : nullptr;
  if (transform)
    transform_matrix(box, *transform, out);
  return transform ? 1 : 0;
}

void qb_paint_box(cairo_t *cr, qb_box *box, const char *find_text)
{
  if (!cr || !box)
    return;
  GroupBoundsPass pass(cr);
  Group group = group_for(box);
  bool sticky = apply_sticky(cr, box);
  const qb_css_transform_list *transform = transform_of(box);
  bool skip_own = false;
  if (transform) {
    push_group(cr, group, box);
    cairo_save(cr);
    apply_transform(cr, box, *transform);
  } else if (sticky || keyword_is(box->style, QB_CSS_PROP_POSITION, "fixed")) {
    push_group(cr, group, box);
  } else {
    skip_own = far_outside_clip(cr, box);
    push_group(cr, group, box);
  }
  bool clipped_path = false;
  if (clip_path_applies(box)) {
    cairo_save(cr);
    clipped_path = qb_paint_clip_path(cr, box) != 0;
    if (!clipped_path)
      cairo_restore(cr);
  }
  if (!skip_own)
    paint_own_content(cr, box, find_text);
  paint_canvas_surface(cr, box);
  bool overflow = push_overflow_clip(cr, box);
  paint_children(cr, box, find_text);
  if (overflow)
    paint_scrollbars(cr, box);
  paint_column_rules(cr, box);
  if (overflow)
    cairo_restore(cr);
  if (clipped_path)
    cairo_restore(cr);
  if (transform)
    cairo_restore(cr);
  pop_group(cr, group, box);
  if (sticky)
    cairo_restore(cr);
}
