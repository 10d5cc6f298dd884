// Box tree construction: which nodes get boxes, of which kind, and how they
// nest. Block containers hold block-level boxes or inline boxes, each inline box
// one run of inline-level siblings; absolutely and fixed positioned elements go
// to the out-of-flow list and are built later.
#include <string.h>

#include "layout_internal.h"
#include "media_sources.h"
#include "table_internal.h"
#include "qb_dom_state.h"
#include "qb_tree_walk.h"

namespace qb::layout {

namespace {

enum class Mode { Normal, Flex };

struct ChildWalk {
  qb_box *box;
  GHashTable *styles;
  qb_box **pending; // the held ::before box, or nullptr
  bool closed_details;
};

qb_box *generated_content(const qb_style *pseudo, qb_node *element)
{
  return qb_layout_generated_content(pseudo, element);
}

bool is_display_contents(qb_node *node, GHashTable *styles)
{
  return is_element(node) && keyword_is(style_of(styles, node), QB_CSS_PROP_DISPLAY, "contents");
}

// A node that makes no box in the flow: it neither starts nor ends an inline
// run (comments, hidden and content-less elements, out-of-flow elements, which
// inline content hands to the out-of-flow list).
bool makes_no_flow_box(qb_node *node, GHashTable *styles)
{
  if (node->kind != QB_NODE_ELEMENT)
    return node->kind != QB_NODE_TEXT;
  if (!node->name || is_content_less_tag(node->name) || qb_layout_class_hides(node))
    return true;
  const qb_style *s = style_of(styles, node);
  return keyword_is(s, QB_CSS_PROP_DISPLAY, "none") || position_is_out_of_flow(s);
}

void take_pending(ChildWalk &walk)
{
  if (walk.pending && *walk.pending) {
    qb_box_append_child(walk.box, *walk.pending);
    *walk.pending = nullptr;
  }
}

void append_if_text(qb_box *parent, qb_box *inline_box)
{
  if (inline_box->text && *inline_box->text)
    qb_box_append_child(parent, inline_box);
  else
    qb_box_free_tree(inline_box);
}

qb_box *merge_pending(ChildWalk &walk, qb_box *inline_box)
{
  if (walk.pending && *walk.pending) {
    inline_box = qb_layout_merge_inline_boxes(*walk.pending, inline_box);
    *walk.pending = nullptr;
  }
  return inline_box;
}

bool summary_only_skip(const ChildWalk &walk, qb_node *child)
{
  return walk.closed_details && !tag_is(child, "summary");
}

// The end of an inline run starting at `first`: past inline-level siblings and
// siblings that make no flow box.
qb_node *run_end(qb_node *first, const ChildWalk &walk)
{
  qb_node *n = first->next_sibling;
  for (; n; n = n->next_sibling) {
    if (is_display_contents(n, walk.styles))
      break;
    if (walk.closed_details) {
      if (!tag_is(n, "summary") || !qb_layout_is_inline_level(n, walk.styles))
        break;
      continue;
    }
    if (!qb_layout_is_inline_level(n, walk.styles) && !makes_no_flow_box(n, walk.styles))
      break;
  }
  return n;
}

void append_child_contents(qb_box *container, qb_node *element, GHashTable *styles, Mode mode, qb_box **pending);

void walk_normal_flow(ChildWalk &walk, qb_node *first_child)
{
  for (qb_node *c = first_child; c;) {
    if (summary_only_skip(walk, c)) {
      c = c->next_sibling;
      continue;
    }
    if (is_display_contents(c, walk.styles)) {
      append_child_contents(walk.box, c, walk.styles, Mode::Normal, walk.pending);
      c = c->next_sibling;
      continue;
    }
    if (!qb_layout_is_inline_level(c, walk.styles)) {
      if (qb_box *child = build_element_box_guarded(c, walk.styles)) {
        take_pending(walk);
        qb_box_append_child(walk.box, child);
      }
      c = c->next_sibling;
      continue;
    }
    qb_node *stop = run_end(c, walk);
    qb_box *run = merge_pending(walk, qb_layout_build_inline_box(c, stop, walk.styles, walk.box->style));
    append_if_text(walk.box, run);
    c = stop;
  }
}

// Wraps the inline content of one node in an anonymous or element block. An element
// without content still gets its block: every element in the flow of a flex or grid
// container is one of its items and takes its place (an empty cell of a form's grid).
qb_box *wrapped_inline(ChildWalk &walk, qb_node *node, qb_node *block_node)
{
  qb_box *inline_box =
      merge_pending(walk, qb_layout_build_inline_box(node, node->next_sibling, walk.styles,
                                                     style_of(walk.styles, block_node), nullptr, block_node));
  if (!inline_box->text || !*inline_box->text) {
    qb_box_free_tree(inline_box);
    inline_box = nullptr;
    if (!block_node || qb_layout_class_hides(block_node) || is_content_less_tag(block_node->name))
      return nullptr;
  }
  qb_box *block = qb_box_alloc(QB_BOX_BLOCK);
  block->node = block_node;
  block->style = style_of(walk.styles, block_node);
  if (inline_box)
    qb_box_append_child(block, inline_box);
  return block;
}

// A textarea, or an input or select in a box of its own: that box is the item.
bool control_has_own_box(qb_node *element, GHashTable *styles)
{
  return tag_is(element, "textarea") ||
         ((tag_is(element, "input") || tag_is(element, "select")) && qb_layout_is_atomic_inline(element, styles));
}

void walk_flex(ChildWalk &walk, qb_node *first_child)
{
  for (qb_node *c = first_child; c; c = c->next_sibling) {
    if (summary_only_skip(walk, c))
      continue;
    if (c->kind == QB_NODE_TEXT) {
      if (is_blank_text(c))
        continue;
      if (qb_box *block = wrapped_inline(walk, c, nullptr))
        qb_box_append_child(walk.box, block);
      continue;
    }
    if (!is_element(c))
      continue;
    const qb_style *s = style_of(walk.styles, c);
    if (keyword_is(s, QB_CSS_PROP_DISPLAY, "none"))
      continue;
    if (keyword_is(s, QB_CSS_PROP_DISPLAY, "contents")) {
      append_child_contents(walk.box, c, walk.styles, Mode::Flex, walk.pending);
      continue;
    }
    qb_box *child;
    if (position_is_out_of_flow(s) || qb_layout_is_box_display(s) || has_box_descendant_cached(c, walk.styles) ||
        tag_is(c, "table") || !strcmp(c->name, "img") || !strcmp(c->name, "svg") || !strcmp(c->name, "picture") ||
        !strcmp(c->name, "audio") || !strcmp(c->name, "video") || !strcmp(c->name, "canvas") ||
        control_has_own_box(c, walk.styles)) {
      child = build_element_box_guarded(c, walk.styles);
      if (child)
        take_pending(walk);
    } else {
      child = wrapped_inline(walk, c, c);
    }
    if (child)
      qb_box_append_child(walk.box, child);
  }
}

void walk_children(ChildWalk &walk, qb_node *first_child, Mode mode)
{
  if (mode == Mode::Flex)
    walk_flex(walk, first_child);
  else
    walk_normal_flow(walk, first_child);
}

// Appends the box of a block-level node met past the depth cap; whether its children
// are still to come (its block left them out). A flat walk inside a box that another
// flat walk built (a table's cell) gives no boxes, only content: nesting stays bounded.
bool append_flat_box(ChildWalk &walk, qb_node *node)
{
  qb_layout_context &ctx = context();
  if (ctx.depth > kMaxBuildDepth + 1)
    return true;
  ctx.flat_element = node;
  ctx.depth++;
  qb_box *box = qb_layout_build_element_box(node, walk.styles);
  ctx.depth--;
  bool children_follow = box && !ctx.flat_element;
  ctx.flat_element = nullptr;
  if (box) {
    take_pending(walk);
    qb_box_append_child(walk.box, box);
  }
  return children_follow;
}

// Past the depth cap the element's descendants follow one another in its box, in
// document order, as the parser attaches what lies past its cap: each block-level one
// with a box that nests none (its children come right after it), each run of
// inline-level siblings in one inline box. The walk costs no stack per tree level.
void walk_flat(ChildWalk &walk, qb_node *element)
{
  const qb_node *run_parent = nullptr, *run_stop = nullptr; // the inline run built last
  walk_subtree(element, kUnlimitedDepth, [&](qb_node *c, int depth) {
    if (depth == 0)
      return true;
    if (c->parent == run_parent && c != run_stop)
      return false;
    run_parent = nullptr;
    if (is_display_contents(c, walk.styles))
      return true;
    if (!qb_layout_is_inline_level(c, walk.styles))
      return append_flat_box(walk, c);
    ChildWalk level{walk.box, walk.styles, walk.pending, false};
    qb_node *stop = run_end(c, level);
    qb_box *run = qb_layout_build_inline_box(c, stop, walk.styles, style_of(walk.styles, c->parent));
    append_if_text(walk.box, merge_pending(walk, run));
    run_parent = c->parent;
    run_stop = stop;
    return false;
  });
}

// A ::before or ::after whose display is block-level is a block of its own, so
// its size and borders apply (an empty one with borders draws shapes); it holds
// its text, when it has any. Out-of-flow ones have no place in the out-of-flow
// list (it holds elements), so they stay inline text rather than take room in
// the flow. Other generated boxes are returned as they are.
bool makes_generated_block(const qb_box *generated)
{
  return generated && qb_layout_is_block_level_display(generated->style) &&
         !position_is_out_of_flow(generated->style);
}

qb_box *as_block_when_block_level(qb_box *generated)
{
  if (!makes_generated_block(generated))
    return generated;
  qb_box *block = qb_box_alloc(QB_BOX_BLOCK);
  block->style = generated->style;
  append_if_text(block, generated);
  return block;
}

void append_after(qb_box *box, const qb_style *style, qb_node *element)
{
  if (!style || !style->pseudo[QB_STYLE_SLOT_AFTER])
    return;
  qb_box *after = as_block_when_block_level(generated_content(style->pseudo[QB_STYLE_SLOT_AFTER], element));
  if (!after)
    return;
  qb_box *last = box->last_child;
  if (after->kind == QB_BOX_INLINE && last && last->kind == QB_BOX_INLINE) {
    // Glue the generated text to the last run; its runs shift by the old length.
    guint64 old_len = last->text ? strlen(last->text) : 0;
    char *joined = g_strconcat(last->text ? last->text : "", after->text ? after->text : "", nullptr);
    g_free(last->text);
    last->text = joined;
    if (after->runs && after->runs->len) {
      if (!last->runs)
        last->runs = g_array_new(FALSE, TRUE, sizeof(qb_box_style_run));
      for (guint i = 0; i < after->runs->len; i++) {
        qb_box_style_run run = g_array_index(after->runs, qb_box_style_run, i);
        run.start += old_len;
        g_array_append_val(last->runs, run);
      }
    }
    qb_box_free_tree(after);
  } else {
    qb_box_append_child(box, after);
  }
}

// display: contents: the element's ::before, children and ::after join the container.
void append_child_contents(qb_box *container, qb_node *element, GHashTable *styles, Mode mode, qb_box **pending)
{
  const qb_style *s = style_of(styles, element);
  qb_box *before =
      s && s->pseudo[QB_STYLE_SLOT_BEFORE] ? generated_content(s->pseudo[QB_STYLE_SLOT_BEFORE], element) : nullptr;
  if (pending && *pending) {
    before = before ? qb_layout_merge_inline_boxes(*pending, before) : *pending;
    *pending = nullptr;
  }
  if (before)
    qb_box_append_child(container, before);
  ChildWalk walk{container, styles, nullptr, false};
  if (context().depth <= kMaxBuildDepth) {
    context().depth++;
    walk_children(walk, element->first_child, mode);
    context().depth--;
  } else {
    walk_flat(walk, element);
  }
  if (s && s->pseudo[QB_STYLE_SLOT_AFTER])
    if (qb_box *after = generated_content(s->pseudo[QB_STYLE_SLOT_AFTER], element))
      qb_box_append_child(container, after);
}

bool is_flex_or_grid(const qb_style *s)
{
  for (const char *d : {"flex", "inline-flex", "grid", "inline-grid"})
    if (keyword_is(s, QB_CSS_PROP_DISPLAY, d))
      return true;
  return false;
}

qb_box *element_block(qb_node *element, GHashTable *styles)
{
  qb_box *box = qb_box_alloc(QB_BOX_BLOCK);
  box->node = element;
  box->style = style_of(styles, element);
  qb_layout_background_image(box, box->style);
  qb_box *pending = box->style && box->style->pseudo[QB_STYLE_SLOT_BEFORE]
                        ? generated_content(box->style->pseudo[QB_STYLE_SLOT_BEFORE], element)
                        : nullptr;
  if (makes_generated_block(pending)) {
    qb_box_append_child(box, as_block_when_block_level(pending));
    pending = nullptr;
  }
  bool closed = tag_is(element, "details") && !qb_element_get_attr(element, "open");
  ChildWalk walk{box, styles, &pending, closed};
  qb_layout_context &ctx = context();
  if (ctx.flat_element == element && !closed)
    ctx.flat_element = nullptr; // the children follow the box
  else if (ctx.depth > kMaxBuildDepth && !closed)
    walk_flat(walk, element);
  else
    walk_children(walk, element->first_child, is_flex_or_grid(box->style) ? Mode::Flex : Mode::Normal);
  if (pending)
    qb_box_append_child(box, pending);
  append_after(box, box->style, element);
  return box;
}

// A frame whose document is not there (not loaded yet, or never: another
// origin's) keeps its box, empty: what the element holds is no content of ours.
qb_box *empty_frame_box(qb_node *element, GHashTable *styles)
{
  qb_box *box = qb_box_alloc(QB_BOX_BLOCK);
  box->node = element;
  box->style = style_of(styles, element);
  qb_layout_background_image(box, box->style);
  return box;
}

double leading_number(const qb_node *element, const char *attr)
{
  const char *v = qb_element_get_attr(element, attr);
  return v ? g_ascii_strtod(v, nullptr) : 0;
}

const char *non_empty_attr(const qb_node *element, const char *name)
{
  const char *v = qb_element_get_attr(element, name);
  return v && *v ? v : nullptr;
}

qb_box *image_box(qb_node *element, GHashTable *styles)
{
  qb_node *img = element;
  if (tag_is(element, "picture"))
    for (qb_node *c = element->first_child; c; c = c->next_sibling)
      if (tag_is(c, "img")) {
        img = c;
        break;
      }
  qb_box *box = qb_box_alloc(QB_BOX_IMAGE);
  box->node = img;
  box->style = style_of(styles, element);
  qb_box_media *media = qb_layout_box_media(box);
  box->width = leading_number(img, "width");
  box->height = leading_number(img, "height");
  if (tag_is(element, "svg")) {
    qb_layout_inline_svg_image(box, element);
  } else {
    media->image_url = qb_layout_image_box_source(element, img);
    media->image_entry = qb_layout_peek_image(media->image_url);
  }
  return box;
}

// A canvas is replaced content drawn by the page's scripts, so its fallback children
// are not shown; its natural size is the size of its drawing surface.
qb_box *canvas_box(qb_node *element, GHashTable *styles)
{
  qb_box *box = qb_box_alloc(QB_BOX_IMAGE);
  box->node = element;
  box->style = style_of(styles, element);
  qb_layout_box_media(box);
  qb_layout_canvas_size(element, &box->width, &box->height);
  return box;
}

qb_box *video_box(qb_node *element, GHashTable *styles)
{
  qb_box *box = qb_box_alloc(QB_BOX_VIDEO);
  box->node = element;
  box->style = style_of(styles, element);
  qb_box_media *media = qb_layout_box_media(box);
  const char *src = qb_layout_media_src(element);
  bool video = tag_is(element, "video");
  if (video) {
    media->video_src = g_strdup(src);
    media->poster_url = g_strdup(non_empty_attr(element, "poster"));
    media->audio_src = g_strdup(non_empty_attr(element, "data-audio-src"));
    box->width = qb_element_get_attr(element, "width") ? leading_number(element, "width") : 320;
    box->height = qb_element_get_attr(element, "height") ? leading_number(element, "height") : 180;
  } else {
    media->audio_src = g_strdup(src);
    if (qb_element_get_attr(element, "controls")) {
      box->width = qb_element_get_attr(element, "width") ? leading_number(element, "width") : 250;
      box->height = qb_element_get_attr(element, "height") ? leading_number(element, "height") : 32;
    }
  }
  return box;
}

} // namespace

void append_contents_in_flow(qb_box *container, qb_node *element, GHashTable *styles)
{
  append_child_contents(container, element, styles, Mode::Normal, nullptr);
}

namespace {

qb_box *table_box(qb_node *element, GHashTable *styles)
{
  return qb_layout_build_table_box(element, styles);
}

// An input or select drawn in text, or in a block of its own when it is
// block-level, positioned or an atomic inline.
qb_box *control_box(qb_node *input, GHashTable *styles)
{
  const qb_style *s = style_of(styles, input);
  bool own_block = s && (position_is_out_of_flow(s) || qb_layout_is_block_level_display(s) ||
                         qb_layout_is_atomic_inline(input, styles));
  qb_box *inline_box =
      qb_layout_build_inline_box(input, input->next_sibling, styles, nullptr, input, own_block ? input : nullptr);
  if (!own_block)
    return inline_box;
  qb_box *block = qb_box_alloc(QB_BOX_BLOCK);
  block->node = input;
  block->style = style_of(styles, input);
  qb_layout_background_image(block, block->style);
  append_if_text(block, inline_box);
  return block;
}

// A textarea's lines stack in a block of its own, whatever its display: the
// block is an atomic inline where the textarea stands in text.
qb_box *textarea_box(qb_node *textarea, GHashTable *styles)
{
  qb_box *block = qb_box_alloc(QB_BOX_BLOCK);
  block->node = textarea;
  block->style = style_of(styles, textarea);
  qb_layout_background_image(block, block->style);
  append_if_text(block, qb_layout_build_inline_box(textarea, textarea->next_sibling, styles, block->style, textarea));
  return block;
}

qb_box *document_box(qb_node *doc, GHashTable *styles)
{
  qb_box *box = qb_box_alloc(QB_BOX_BLOCK);
  for (qb_node *c = doc->first_child; c; c = c->next_sibling) {
    if (is_display_contents(c, styles)) {
      append_child_contents(box, c, styles, Mode::Normal, nullptr);
      continue;
    }
    if (c->kind == QB_NODE_TEXT)
      continue;
    if (qb_box *child = build_element_box_guarded(c, styles))
      qb_box_append_child(box, child);
  }
  return box;
}

// The shadow root a slot sits in and its host, when the slot is inside one.
bool find_slot_host(const qb_node *slot, qb_node **host, qb_node **shadow_root)
{
  const qb_node *root = qb_node_enclosing_shadow_root(slot->parent);
  if (!root || !is_element(root->parent))
    return false;
  *host = root->parent;
  *shadow_root = qb_node_shadow_root_of(*host);
  return *shadow_root != nullptr;
}

// A slot takes the host's children assigned to it; NULL when it takes none.
qb_box *slot_box(qb_node *slot, GHashTable *styles)
{
  qb_node *host = nullptr, *shadow_root = nullptr;
  if (!find_slot_host(slot, &host, &shadow_root))
    return nullptr;
  const char *name = qb_element_get_attr(slot, "name");
  qb_box *box = qb_box_alloc(QB_BOX_BLOCK);
  box->node = slot;
  box->style = style_of(styles, slot);
  for (qb_node *c = host->first_child; c; c = c->next_sibling) {
    if (c == shadow_root)
      continue;
    const char *assigned = is_element(c) ? qb_element_get_attr(c, "slot") : nullptr;
    if (!assigned)
      assigned = "";
    if (name ? strcmp(assigned, name) != 0 : *assigned != 0)
      continue;
    if (qb_layout_is_inline_level(c, styles))
      append_if_text(box, qb_layout_build_inline_box(c, c->next_sibling, styles, box->style));
    else if (qb_box *child = build_element_box_guarded(c, styles))
      qb_box_append_child(box, child);
  }
  if (box->first_child)
    return box;
  qb_box_free_tree(box);
  return nullptr;
}

} // namespace

qb_box *qb_layout_build_element_box(qb_node *node, GHashTable *styles)
{
  if (!node)
    return nullptr;
  if (node->kind == QB_NODE_DOCUMENT)
    return document_box(node, styles);
  if (!is_element(node) || qb_layout_class_hides(node) || qb_node_is_shadow_root(node))
    return nullptr;
  const qb_style *s = style_of(styles, node);
  if (keyword_is(s, QB_CSS_PROP_DISPLAY, "none"))
    return nullptr;
  if (set_aside_out_of_flow(node, s))
    return nullptr;
  const char *name = node->name;
  if (!strcmp(name, "img") || !strcmp(name, "picture") || !strcmp(name, "svg"))
    return image_box(node, styles);
  if (!strcmp(name, "canvas"))
    return canvas_box(node, styles);
  if (!strcmp(name, "iframe") && !(node->flags & QB_NODE_FRAME_LOADED))
    return empty_frame_box(node, styles);
  if (!strcmp(name, "video") || !strcmp(name, "audio"))
    return video_box(node, styles);
  if (!strcmp(name, "input") || (!strcmp(name, "select") && qb_layout_is_atomic_inline(node, styles)))
    return control_box(node, styles);
  if (!strcmp(name, "textarea"))
    return textarea_box(node, styles);
  if (!strcmp(name, "table") || keyword_is(s, QB_CSS_PROP_DISPLAY, "table") ||
      keyword_is(s, QB_CSS_PROP_DISPLAY, "inline-table"))
    return table_box(node, styles);
  if (!strcmp(name, "slot"))
    if (qb_box *slot = slot_box(node, styles))
      return slot;
  if (qb_layout_is_box_display(s) || has_box_descendant_cached(node, styles) || holds_only_floats(node, styles) ||
      position_is_out_of_flow(s) || floats_as_box(s))
    return element_block(node, styles);
  return nullptr;
}

qb_box *build_element_box_guarded(qb_node *node, GHashTable *styles)
{
  qb_layout_context &ctx = context();
  if (ctx.depth > kMaxBuildDepth)
    return nullptr;
  ctx.depth++;
  qb_box *box = qb_layout_build_element_box(node, styles);
  ctx.depth--;
  return box;
}

qb_box *qb_layout_merge_inline_boxes(qb_box *first, qb_box *second)
{
  if (!second)
    return first;
  g_clear_pointer(&second->source, g_free); // built from more than its own nodes
  guint64 shift = first->text ? strlen(first->text) : 0;
  char *joined = g_strconcat(first->text ? first->text : "", second->text ? second->text : "", nullptr);
  g_free(second->text);
  second->text = joined;
  if (second->runs)
    for (guint i = 0; i < second->runs->len; i++)
      g_array_index(second->runs, qb_box_style_run, i).start += shift;
  if (second->links)
    for (guint i = 0; i < second->links->len; i++)
      g_array_index(second->links, qb_box_link, i).start += shift;
  if (second->items)
    for (guint i = 0; i < second->items->len; i++)
      g_array_index(second->items, qb_box_inline_item, i).offset += shift;
  if (first->runs && first->runs->len) {
    if (!second->runs)
      second->runs = g_array_new(FALSE, TRUE, sizeof(qb_box_style_run));
    g_array_append_vals(second->runs, first->runs->data, first->runs->len);
  }
  if (first->items && first->items->len) {
    if (!second->items)
      second->items = g_array_new(FALSE, TRUE, sizeof(qb_box_inline_item));
    g_array_append_vals(second->items, first->items->data, first->items->len);
    g_array_set_size(first->items, 0); // the item boxes change owner
  }
  if (first->links && first->links->len) {
    if (!second->links) {
      second->links = g_array_new(FALSE, TRUE, sizeof(qb_box_link));
      g_array_set_clear_func(second->links, qb_box_link_clear);
    }
    for (guint i = 0; i < first->links->len; i++) {
      qb_box_link link = g_array_index(first->links, qb_box_link, i);
      link.href = g_strdup(link.href);
      link.target = g_strdup(link.target);
      g_array_append_val(second->links, link);
    }
  }
  qb_box_free_tree(first);
  return second;
}

} // namespace qb::layout
