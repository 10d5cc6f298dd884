// The tests construction asks of a node: which displays form boxes, what is
// inline-level, what is an atomic inline, and whether an element hides a block
// box somewhere below it.
#include <string.h>

#include <vector>

#include "layout_internal.h"
#include "qb_css_match.h"

namespace qb::layout {

namespace {

// The value is read once and the words compared from their first byte: construction
// asks these questions several times of every node.
bool keyword_in(const qb_style *style, int prop, std::initializer_list<const char *> words)
{
  const qb_css_value *v = value_of(style, prop);
  if (!v || v->kind != QB_CSS_VALUE_KEYWORD || !v->text)
    return false;
  for (const char *w : words)
    if (v->text[0] == w[0] && strcmp(v->text, w) == 0)
      return true;
  return false;
}

bool is_replaced_tag(const char *name)
{
  for (const char *t : {"img", "svg", "picture", "audio", "video", "canvas"})
    if (strcmp(name, t) == 0)
      return true;
  return false;
}

bool qb_layout_is_replaced_or_table_tag(const char *name)
{
  return name && (is_replaced_tag(name) || !strcmp(name, "table"));
}

bool qb_layout_is_inline_replaced(const qb_node *node, GHashTable *styles)
{
  if (!is_element(node) || !is_replaced_tag(node->name))
    return false;
  const qb_style *s = style_of(styles, node);
  return !floats_as_box(s) &&
         !keyword_in(s, QB_CSS_PROP_DISPLAY, {"block", "flex", "grid", "table", "list-item", "flow-root"});
}

// Pre-order search below `element` for a block-level box, with an explicit
// stack of (node, depth); a hit at any depth ends it.
bool qb_layout_has_box_descendant(const qb_node *element, GHashTable *styles)
{
  std::vector<std::pair<const qb_node *, int>> stack{{element, 0}};
  while (!stack.empty()) {
    auto [parent, depth] = stack.back();
    stack.pop_back();
    if (depth >= kMaxTreeDepth)
      continue;
    std::vector<const qb_node *> descend;
    for (const qb_node *c = parent->first_child; c; c = c->next_sibling) {
      if (!is_element(c) || is_content_less_tag(c->name) || qb_layout_class_hides(c))
        continue;
      if (qb_layout_is_replaced_or_table_tag(c->name) && !qb_layout_is_inline_replaced(c, styles))
        return true;
      if (!strcmp(c->name, "iframe"))
        return true;
      const qb_style *s = style_of(styles, c);
      // An out-of-flow subtree leaves the inline's lines alone, whatever it
      // holds (a positioned drop-down menu of list items inside a link).
      if (s && !keyword_is(s, QB_CSS_PROP_DISPLAY, "none") && position_is_out_of_flow(s))
        continue;
      if (s && !keyword_is(s, QB_CSS_PROP_DISPLAY, "none") && qb_layout_is_block_level_display(s))
        return true;
      descend.push_back(c);
    }
    for (auto it = descend.rbegin(); it != descend.rend(); ++it)
      stack.emplace_back(*it, depth + 1);
  }
  return false;
}

// NB: depth-capped and iterative: the sibling list, then everything below it.
bool qb_layout_has_replaced_descendant(const qb_node *first)
{
  std::vector<std::pair<const qb_node *, int>> stack;
  for (const qb_node *n = first; n; n = n->next_sibling)
    stack.emplace_back(n, 0);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!is_element(node))
      continue;
    if (is_replaced_tag(node->name))
      return true;
    if (depth + 1 >= kMaxTreeDepth)
      continue;
    for (const qb_node *c = node->first_child; c; c = c->next_sibling)
      stack.emplace_back(c, depth + 1);
  }
  return false;
}

} // namespace

bool tag_is(const qb_node *node, const char *name)
{
  return is_element(node) && strcmp(node->name, name) == 0;
}

bool position_is_out_of_flow(const qb_style *style)
{
  return keyword_is(style, QB_CSS_PROP_POSITION, "absolute") || keyword_is(style, QB_CSS_PROP_POSITION, "fixed");
}

// A float is a box of its own whatever its display: a floated span floats.
bool floats_as_box(const qb_style *style)
{
  return keyword_is(style, QB_CSS_PROP_FLOAT, "left") || keyword_is(style, QB_CSS_PROP_FLOAT, "right");
}

bool is_content_less_tag(const char *name)
{
  for (const char *t : {"style", "script", "head", "title", "noscript", "template"})
    if (name && strcmp(name, t) == 0)
      return true;
  return false;
}

bool qb_layout_is_block_level_display(const qb_style *style)
{
  return keyword_in(style, QB_CSS_PROP_DISPLAY,
                    {"block", "flex", "grid", "list-item", "flow-root", "table", "table-caption", "-webkit-box"});
}

bool qb_layout_is_box_display(const qb_style *style)
{
  return keyword_in(style, QB_CSS_PROP_DISPLAY,
                    {"block", "flex", "grid", "list-item", "flow-root", "inline-block", "inline-flex", "inline-grid",
                     "table", "inline-table", "table-caption", "contents", "-webkit-box"});
}

bool qb_layout_class_hides(const qb_node *element)
{
  // Reads the element's cached class tokens (a cache, not a change of the node).
  return qb_css_element_has_hidden_class(const_cast<qb_node *>(element));
}

bool draws_any_border(const qb_style *s)
{
  static const int widths[4] = {QB_CSS_PROP_BORDER_TOP_WIDTH, QB_CSS_PROP_BORDER_RIGHT_WIDTH,
                                QB_CSS_PROP_BORDER_BOTTOM_WIDTH, QB_CSS_PROP_BORDER_LEFT_WIDTH};
  static const int styles[4] = {QB_CSS_PROP_BORDER_TOP_STYLE, QB_CSS_PROP_BORDER_RIGHT_STYLE,
                                QB_CSS_PROP_BORDER_BOTTOM_STYLE, QB_CSS_PROP_BORDER_LEFT_STYLE};
  for (int i = 0; i < 4; i++)
    if (qb_css_length_or(s->values[widths[i]], 0) > 0 && !keyword_is(s, styles[i], "none") &&
        !keyword_is(s, styles[i], "hidden"))
      return true;
  return false;
}

bool qb_layout_is_decorated(const qb_style *s)
{
  if (!s)
    return false;
  if (is_length_or_calc(s->values[QB_CSS_PROP_WIDTH]) || is_length_or_calc(s->values[QB_CSS_PROP_HEIGHT]))
    return true;
  const qb_css_value *bg = s->values[QB_CSS_PROP_BACKGROUND_IMAGE];
  if (bg && (bg->kind == QB_CSS_VALUE_GRADIENT || bg->kind == QB_CSS_VALUE_URL))
    return true;
  for (int id : {QB_CSS_PROP_BORDER_RADIUS, QB_CSS_PROP_BORDER_TOP_LEFT_RADIUS, QB_CSS_PROP_BORDER_TOP_RIGHT_RADIUS,
                 QB_CSS_PROP_BORDER_BOTTOM_RIGHT_RADIUS, QB_CSS_PROP_BORDER_BOTTOM_LEFT_RADIUS})
    if (s->values[id])
      return true;
  if (draws_any_border(s))
    return true;
  const qb_css_value *bc = s->values[QB_CSS_PROP_BACKGROUND_COLOR];
  return bc && bc->kind == QB_CSS_VALUE_COLOR && bc->color.a != 0;
}

bool has_box_descendant_cached(qb_node *element, GHashTable *styles)
{
  qb_layout_context &ctx = context();
  if (ctx.block_descendants) {
    gpointer hit = g_hash_table_lookup(ctx.block_descendants, element);
    if (hit)
      return GPOINTER_TO_INT(hit) == 2;
  }
  bool found = is_element(element) && qb_layout_has_box_descendant(element, styles);
  if (ctx.block_descendants)
    g_hash_table_insert(ctx.block_descendants, element, GINT_TO_POINTER(found ? 2 : 1));
  return found;
}

bool is_blank_text(const qb_node *node)
{
  if (node->kind != QB_NODE_TEXT)
    return false;
  for (const char *p = node->text; p && *p; p++)
    if (!strchr(" \t\n\f\r", *p))
      return false;
  return true;
}

bool holds_only_floats(const qb_node *element, GHashTable *styles)
{
  bool any = false;
  for (const qb_node *c = element->first_child; c; c = c->next_sibling) {
    if (c->kind == QB_NODE_TEXT) {
      if (!is_blank_text(c))
        return false;
    } else if (is_element(c)) {
      const qb_style *s = style_of(styles, c);
      if (!floats_as_box(s) || keyword_is(s, QB_CSS_PROP_DISPLAY, "none") || position_is_out_of_flow(s))
        return false;
      any = true;
    }
  }
  return any;
}

// An inline-level box of its own making: inline-block, inline-flex or inline-grid.
static bool is_inline_box_display(const qb_style *s)
{
  return keyword_in(s, QB_CSS_PROP_DISPLAY, {"inline-block", "inline-flex", "inline-grid"});
}

bool qb_layout_is_inline_level(qb_node *node, GHashTable *styles)
{
  if (!node)
    return false;
  if (node->kind == QB_NODE_TEXT)
    return true;
  if (!is_element(node) || qb_layout_class_hides(node) || !strcmp(node->name, "slot") || !strcmp(node->name, "table"))
    return false;
  const qb_style *s = style_of(styles, node);
  if (is_replaced_tag(node->name)) {
    if (keyword_is(s, QB_CSS_PROP_DISPLAY, "none") || position_is_out_of_flow(s))
      return false;
    return qb_layout_is_inline_replaced(node, styles);
  }
  if (!s)
    return strchr(node->name, '-') != nullptr;
  if (keyword_is(s, QB_CSS_PROP_DISPLAY, "none") || position_is_out_of_flow(s) || floats_as_box(s))
    return false;
  if (!qb_layout_is_box_display(s) && (has_box_descendant_cached(node, styles) || holds_only_floats(node, styles)))
    return false;
  if (is_inline_box_display(s))
    return true;
  return !qb_layout_is_box_display(s);
}

// A margin beside a control: text cannot hold it, a box of the control's own can.
bool has_side_margin(const qb_style *s)
{
  for (int prop : {QB_CSS_PROP_MARGIN_LEFT, QB_CSS_PROP_MARGIN_RIGHT}) {
    const qb_css_value *m = value_of(s, prop);
    if (is_length_or_calc(m) && qb_layout_value_px(m, 0, 0) != 0)
      return true;
  }
  return false;
}

// Side margins or paddings: room that only an atomic box keeps around its text.
static bool has_side_spacing(const qb_style *s)
{
  for (int id : {QB_CSS_PROP_MARGIN_LEFT, QB_CSS_PROP_MARGIN_RIGHT, QB_CSS_PROP_PADDING_LEFT, QB_CSS_PROP_PADDING_RIGHT})
    if (s && qb_css_length_or(s->values[id], 0) != 0)
      return true;
  return false;
}

// A transform turns the element as a whole, which only a box of its own can (a
// chevron that rotates when its panel opens).
static bool has_transform(const qb_style *s)
{
  const qb_css_value *t = value_of(s, QB_CSS_PROP_TRANSFORM);
  return t && t->kind == QB_CSS_VALUE_TRANSFORM_LIST && t->transform.count > 0;
}

bool qb_layout_is_atomic_inline(qb_node *element, GHashTable *styles)
{
  if (!is_element(element))
    return false;
  const char *name = element->name;
  const qb_style *s = style_of(styles, element);
  bool inline_box = is_inline_box_display(s);
  if (!strcmp(name, "button")) {
    if (inline_box || has_side_margin(s) || qb_layout_is_decorated(s) ||
        qb_layout_has_replaced_descendant(element->first_child))
      return true;
    const qb_css_value *w = value_of(s, QB_CSS_PROP_WIDTH);
    return is_length_or_calc(w ? w : value_of(s, QB_CSS_PROP_HEIGHT));
  }
  if (!strcmp(name, "a") || !strcmp(name, "label") || !strcmp(name, "summary")) {
    if (!inline_box && !keyword_in(s, QB_CSS_PROP_DISPLAY, {"flex", "grid"}))
      return false;
    return qb_layout_has_replaced_descendant(element->first_child) || qb_layout_is_decorated(s) ||
           (inline_box && (has_side_spacing(s) || has_transform(s)));
  }
  if (is_replaced_tag(name))
    return qb_layout_is_inline_replaced(element, styles);
  // A textarea lays its lines out in a box of its own, as an inline-block does.
  if (!strcmp(name, "textarea"))
    return true;
  if ((!strcmp(name, "input") || !strcmp(name, "select")) && has_side_margin(s))
    return true;
  for (const char *t : {"input", "select", "progress", "meter", "br", "wbr"})
    if (!strcmp(name, t))
      return false;
  if (!inline_box)
    return false;
  // An inline flex or grid container lays its children out as items (a column, a gap),
  // which text cannot.
  if (!keyword_is(s, QB_CSS_PROP_DISPLAY, "inline-block"))
    return true;
  return qb_layout_is_decorated(s) || has_side_spacing(s) || has_transform(s) ||
         has_box_descendant_cached(element, styles);
}

} // namespace qb::layout
