// Inline content of elements: each node of a run writes its visible content
// into the inline builder's text and records link ranges, style runs and
// atomic inline items. Inline elements are walked recursively down to 512 levels
// below the run; what lies deeper adds its content flat, without recursion.
#include <algorithm>
#include <string.h>

#include "form_controls.h"
#include "generated_content.h"
#include "inline_builder.h"
#include "qb_form.h"
#include "qb_tree_walk.h"

namespace qb::layout {

namespace {

constexpr const char *kZeroWidthSpace = "\xE2\x80\x8B";
constexpr const char *kObjectReplacement = "\xEF\xBF\xBC";
constexpr const char *kNoBreakSpace = "\xC2\xA0";

// Text one inline box lays out. Past it a text is cut: a single paragraph of
// millions of characters is a hostile page, not a document anyone reads, and
// shaping it would take seconds and gigabytes.
constexpr gsize kMaxInlineBoxText = 4u << 20;
// Sub- and superscripts that no style sized are drawn this much smaller than their text.
constexpr double kScriptScale = 0.75;

// Appends text to the builder within the box's and the layout's text limits,
// cut at a character boundary.
void append_limited(qb_inline_builder &b, const char *text)
{
  gsize &budget = context().inline_text_budget;
  gsize room = std::min(budget, kMaxInlineBoxText - std::min(kMaxInlineBoxText, gsize(b.text->len)));
  gsize length = strlen(text);
  if (length > room) {
    length = room;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
      length--;
  }
  g_string_append_len(b.text, text, gssize(length));
  budget -= length;
}

enum StyleFlag { kBold, kItalic, kMonospace, kUnderline, kOverline, kLineThrough };

bool name_in(const char *name, std::initializer_list<const char *> names)
{
  for (const char *n : names)
    if (!strcmp(name, n))
      return true;
  return false;
}

void add_link(qb_inline_builder &b, guint64 start)
{
  if (!b.link_href || b.text->len <= start)
    return;
  qb_box_link link{start, b.text->len - start, g_strdup(b.link_href), g_strdup(b.link_target), b.link_anchor};
  g_array_append_val(b.links, link);
}

void append_editable_text(qb_node *text_node, qb_inline_builder &b)
{
  qb_layout_context &ctx = context();
  bool caret = ctx.focus_is_editable &&
               (ctx.caret_node ? ctx.caret_node == text_node : ctx.focused == text_node->parent);
  const char *t = text_node->text;
  guint64 start = b.text->len, caret_pos = start, sel_end = start;
  append_with_line_separators(b.text, t, strlen(t), ctx.caret_start, ctx.caret_end, &caret_pos, &sel_end);
  add_link(b, start);
  if (!caret)
    return;
  g_string_append(b.text, kNoBreakSpace);
  add_caret_runs(b.runs, caret_pos, sel_end);
}

void append_text_node(qb_node *node, qb_inline_builder &b)
{
  if (qb_node_is_contenteditable_host(node->parent) || (node == context().caret_node && context().focus_is_editable)) {
    append_editable_text(node, b);
    return;
  }
  guint64 start = b.text->len;
  char *transformed = b.text_transform ? qb_layout_text_transform(node->text, b.text_transform) : nullptr;
  append_limited(b, transformed ? transformed : node->text);
  g_free(transformed);
  add_link(b, start);
}

void append_atomic(qb_node *element, qb_inline_builder &b)
{
  qb_layout_context &ctx = context();
  if (ctx.depth > kMaxBuildDepth)
    return;
  ctx.depth++;
  qb_box *box = qb_layout_build_element_box(element, b.styles);
  ctx.depth--;
  if (!box)
    return;
  qb_box_inline_item item{b.text->len, box};
  g_array_append_val(b.items, item);
  g_string_append(b.text, kObjectReplacement);
}

// What a general inline element contributes besides its children.
struct ElementState {
  bool flags[kStyleFlagCount] = {};
  int weight = -1;
  guint64 t0 = 0, tsup = 0, tfs = 0, tbg = 0;
  double font_size = 0;
  bool sized = false; // the style gives the element its font size
  bool has_color = false, has_background = false, small_caps = false, override = false;
  bool weight_run = true; // a weight run closes the element (unless it repeats the one around)
  guint8 color[4] = {}, background[4] = {};
  const char *family = nullptr;
  const qb_style *style = nullptr; // its padding and borders frame its background
  // An element with a transition or an animation: paint asks the animation runtime
  // for its colours, so its colour runs are kept even where they repeat the text
  // around (NULL for hidden text, which stays hidden).
  qb_node *animated = nullptr;
};

void read_tag_flags(const char *name, ElementState &st)
{
  st.flags[kBold] = name_in(name, {"b", "strong"});
  st.flags[kItalic] = name_in(name, {"i", "em", "cite", "dfn"});
  st.flags[kMonospace] = name_in(name, {"code", "tt", "kbd", "samp", "pre"});
  st.flags[kUnderline] = name_in(name, {"u", "ins"});
  st.flags[kLineThrough] = name_in(name, {"s", "del", "strike"});
}

void read_style_flags(const qb_style *s, ElementState &st)
{
  st.weight = qb_css_font_weight_number(s->values[QB_CSS_PROP_FONT_WEIGHT], -1);
  if (st.weight > 0)
    st.flags[kBold] = false;
  if (keyword_is(s, QB_CSS_PROP_FONT_STYLE, "italic") || keyword_is(s, QB_CSS_PROP_FONT_STYLE, "oblique"))
    st.flags[kItalic] = true;
  else if (keyword_is(s, QB_CSS_PROP_FONT_STYLE, "normal"))
    st.flags[kItalic] = false; // the page's style overrides the tag's own look (em, i)
  if (const char *deco = qb_style_keyword(s, QB_CSS_PROP_TEXT_DECORATION)) {
    if (strstr(deco, "none")) {
      st.flags[kUnderline] = st.flags[kLineThrough] = false;
    } else {
      if (strstr(deco, "underline"))
        st.flags[kUnderline] = true;
      if (strstr(deco, "overline"))
        st.flags[kOverline] = true;
      if (strstr(deco, "line-through"))
        st.flags[kLineThrough] = true;
    }
  }
}

guint32 color_word(const guint8 c[4])
{
  return guint32(c[0]) | (guint32(c[1]) << 8) | (guint32(c[2]) << 16) | (guint32(c[3]) << 24);
}

// Drops the runs that would repeat what the text has around the element, and
// makes the element's values what its children inherit.
void skip_inherited_runs(ElementState &st, InheritedText &around)
{
  if (st.font_size > 0) {
    if (around.font_size == st.font_size)
      st.font_size = 0;
    else
      around.font_size = st.font_size;
  }
  if (st.has_color) {
    guint32 word = color_word(st.color);
    if (around.has_color && around.color == word && !st.animated)
      st.has_color = false;
    around.has_color = true;
    around.color = word;
  }
  if (st.family) {
    if (around.family && !strcmp(around.family, st.family))
      st.family = nullptr;
    else
      around.family = st.family;
  }
  if (st.weight > 0) {
    st.weight_run = around.weight != st.weight;
    around.weight = st.weight;
  }
}

// Font size, colour (hidden text: transparent) and family of a style.
void read_text_values(const qb_style *s, ElementState &st)
{
  const qb_css_value *fs = s->values[QB_CSS_PROP_FONT_SIZE];
  if (fs && fs->kind == QB_CSS_VALUE_LENGTH && fs->length.unit == QB_CSS_UNIT_PX) {
    st.font_size = fs->length.number;
    st.sized = true;
  }
  const qb_css_value *c = s->values[QB_CSS_PROP_COLOR];
  if (c && c->kind == QB_CSS_VALUE_COLOR) {
    st.has_color = true;
    st.color[0] = c->color.r, st.color[1] = c->color.g, st.color[2] = c->color.b, st.color[3] = c->color.a;
  }
  if (keyword_is(s, QB_CSS_PROP_VISIBILITY, "hidden") || keyword_is(s, QB_CSS_PROP_VISIBILITY, "collapse")) {
    st.has_color = true;
    st.color[3] = 0;
  }
  st.family = qb_style_keyword(s, QB_CSS_PROP_FONT_FAMILY);
}

bool has_list(const qb_style *s, int prop)
{
  const qb_css_value *v = s->values[prop];
  return v && v->kind == QB_CSS_VALUE_TRANSITION_LIST && v->transitions.count > 0;
}

bool may_animate(const qb_style *s)
{
  return has_list(s, QB_CSS_PROP_TRANSITION) || has_list(s, QB_CSS_PROP_ANIMATION);
}

// The ::before or ::after text of an inline element with the runs of the
// pseudo-element's own colour and font. They come before the element's own
// runs, which close after its children: runs added earlier are inner ones and
// win where both cover the text.
void append_pseudo_text(qb_inline_builder &b, const qb_style *s, const qb_node *e, int slot)
{
  guint64 start = b.text->len;
  qb::layout::append_generated_text(b.text, s, e, slot);
  if (b.text->len > start)
    qb::layout::add_pseudo_runs(b.runs, s->pseudo[slot], start, b.text->len - start);
}

void open_style_values(qb_node *e, const qb_style *s, qb_inline_builder &b, ElementState &st)
{
  if (keyword_is(s, QB_CSS_PROP_UNICODE_BIDI, "bidi-override") ||
      keyword_is(s, QB_CSS_PROP_UNICODE_BIDI, "isolate-override")) {
    const char *dir = qb_element_get_attr(e, "dir");
    if (!dir || !*dir)
      dir = qb_style_keyword(s, QB_CSS_PROP_DIRECTION);
    g_string_append(b.text, dir && !g_ascii_strcasecmp(dir, "rtl") ? "\xE2\x80\xAE" : "\xE2\x80\xAD");
    st.override = true;
  }
  st.tsup = st.tfs = b.text->len;
  st.small_caps = keyword_is(s, QB_CSS_PROP_FONT_VARIANT, "small-caps");
  read_text_values(s, st);
  if (may_animate(s) && st.has_color && st.color[3] != 0)
    st.animated = e;
  st.tbg = b.text->len;
  const qb_css_value *bg = s->values[QB_CSS_PROP_BACKGROUND_COLOR];
  if (e == b.own_block) {
    // its box paints the background
  } else if (bg && bg->kind == QB_CSS_VALUE_COLOR && bg->color.a != 0) {
    st.has_background = true;
    st.background[0] = bg->color.r, st.background[1] = bg->color.g, st.background[2] = bg->color.b;
    st.background[3] = bg->color.a;
  } else if (st.animated && (!bg || bg->kind == QB_CSS_VALUE_COLOR)) {
    st.has_background = true; // transparent until the runtime animates it
  }
  const char *tt = qb_style_keyword(s, QB_CSS_PROP_TEXT_TRANSFORM);
  if (tt && !strcmp(tt, "none"))
    b.text_transform = nullptr;
  else if (tt && (!strcmp(tt, "uppercase") || !strcmp(tt, "lowercase") || !strcmp(tt, "capitalize")))
    b.text_transform = tt;
  append_pseudo_text(b, s, e, QB_STYLE_SLOT_BEFORE);
}

qb_box_style_run &last_run(qb_inline_builder &b)
{
  return g_array_index(b.runs, qb_box_style_run, b.runs->len - 1);
}

void close_runs(const char *name, qb_inline_builder &b, ElementState &st, bool with_style)
{
  guint64 end = b.text->len;
  guint before = b.runs->len;
  if (st.font_size > 0) {
    qb_box_add_run(b.runs, QB_RUN_FONT_SIZE, st.tfs, end);
    if (b.runs->len > before)
      last_run(b).value = st.font_size;
  }
  if (st.has_color) {
    before = b.runs->len;
    qb_box_add_color_run(b.runs, st.tfs, end, st.color[0], st.color[1], st.color[2], st.color[3]);
    if (b.runs->len > before)
      last_run(b).element = st.animated;
  }
  if (st.has_background) {
    before = b.runs->len;
    qb_box_add_color_run(b.runs, st.tbg, end, st.background[0], st.background[1], st.background[2], st.background[3]);
    if (b.runs->len > before) {
      last_run(b).kind = QB_RUN_BACKGROUND;
      last_run(b).element = st.animated;
      last_run(b).style = const_cast<qb_style *>(st.style);
    }
  }
  if (st.family) {
    before = b.runs->len;
    qb_box_add_run(b.runs, QB_RUN_FONT_FAMILY, st.tbg, end);
    if (b.runs->len > before)
      last_run(b).family = st.family;
  }
  if (st.weight > 0 && st.weight_run) {
    before = b.runs->len;
    qb_box_add_run(b.runs, QB_RUN_FONT_WEIGHT, st.t0, end);
    if (b.runs->len > before)
      last_run(b).weight = st.weight;
  }
  for (int f = 0; f < kStyleFlagCount; f++)
    if (st.flags[f] && --b.style_depth[f] == 0)
      qb_box_add_run(b.runs, f, b.style_start[f], end);
  bool sup = !strcmp(name, "sup");
  if (sup || !strcmp(name, "sub")) {
    before = b.runs->len;
    qb_box_add_run(b.runs, sup ? QB_RUN_SUPERSCRIPT : QB_RUN_SUBSCRIPT, st.tsup, end);
    // Smaller text only where no style sized it: the style's size already is the smaller one.
    if (b.runs->len > before && !st.sized)
      last_run(b).value = kScriptScale;
  }
  if (with_style && st.small_caps)
    qb_box_add_run(b.runs, QB_RUN_SMALL_CAPS, st.tfs, end);
}

// An inline element has no box: its text range stands for it. A positioned one's
// range is the containing block of the absolutely positioned elements inside it;
// an absolutely positioned element leaves an empty range where it stands.
void add_element_run(qb_node *e, const qb_style *s, guint64 start, qb_inline_builder &b, int kind)
{
  if (kind == QB_RUN_ELEMENT && start == b.text->len)
    return; // an empty element stands nowhere
  qb_box_style_run run = {};
  run.kind = kind;
  run.start = start;
  run.length = b.text->len - start;
  run.element = e;
  run.style = const_cast<qb_style *>(s); // its outline is drawn around its text
  g_array_append_val(b.runs, run);
}

bool append_special_element(qb_node *e, qb_inline_builder &b);

// Past the cap the element's descendants add their content one after another in
// document order; the general inline elements among them add nothing of their own.
void append_flat(qb_node *element, qb_inline_builder &b)
{
  walk_subtree(element, kUnlimitedDepth, [&](qb_node *n, int depth) {
    if (depth == 0)
      return true;
    if (n->kind == QB_NODE_TEXT && n->text) {
      append_text_node(n, b);
      return false;
    }
    return is_element(n) && !append_special_element(n, b);
  });
}

void append_general_element(qb_node *e, const qb_style *s, qb_inline_builder &b, int depth)
{
  const char *saved_href = b.link_href, *saved_target = b.link_target;
  qb_node *saved_anchor = b.link_anchor;
  const char *saved_transform = b.text_transform;
  if (!strcmp(e->name, "a")) {
    const char *href = qb_element_get_attr(e, "href");
    if (href && *href) {
      b.link_href = href;
      b.link_target = qb_element_get_attr(e, "target");
      b.link_anchor = e;
    }
  }
  // An element with a block box of its own (a flex or grid item) has its padding,
  // background and border drawn by that box.
  bool own_block = e == b.own_block;
  double ml = 0, mr = 0, pl = 0, pr = 0;
  if (s && !own_block) {
    ml = qb_css_length_or(s->values[QB_CSS_PROP_MARGIN_LEFT], 0);
    mr = qb_css_length_or(s->values[QB_CSS_PROP_MARGIN_RIGHT], 0);
    pl = qb_css_length_or(s->values[QB_CSS_PROP_PADDING_LEFT], 0);
    pr = qb_css_length_or(s->values[QB_CSS_PROP_PADDING_RIGHT], 0);
  }
  if (ml >= 3 || pl >= 3)
    g_string_append_c(b.text, ' ');
  ElementState st;
  read_tag_flags(e->name, st);
  if (s)
    read_style_flags(s, st);
  for (int f = 0; f < kStyleFlagCount; f++)
    if (st.flags[f] && b.style_depth[f]++ == 0)
      b.style_start[f] = b.text->len;
  st.t0 = b.text->len;
  st.style = s;
  bool quote = !strcmp(e->name, "q");
  if (quote)
    g_string_append(b.text, b.quote_depth++ % 2 == 0 ? "\xE2\x80\x9C" : "\xE2\x80\x98");
  InheritedText around = b.inherited;
  if (s) {
    open_style_values(e, s, b, st);
    skip_inherited_runs(st, b.inherited);
  } else {
    st.tsup = st.tfs = st.tbg = b.text->len;
  }
  if (depth + 1 < kMaxTreeDepth)
    for (qb_node *c = e->first_child; c; c = c->next_sibling)
      qb_layout_inline_append_element(c, b, depth + 1);
  else
    append_flat(e, b);
  b.inherited = around;
  if (s)
    append_pseudo_text(b, s, e, QB_STYLE_SLOT_AFTER);
  b.text_transform = saved_transform;
  close_runs(e->name, b, st, s != nullptr);
  add_element_run(e, own_block ? nullptr : s, st.t0, b, is_positioned(s) ? QB_RUN_POSITIONED : QB_RUN_ELEMENT);
  if (st.override)
    g_string_append(b.text, "\xE2\x80\xAC");
  if (quote)
    g_string_append(b.text, --b.quote_depth % 2 == 0 ? "\xE2\x80\x9D" : "\xE2\x80\x99");
  if (mr >= 3 || pr >= 3)
    g_string_append_c(b.text, ' ');
  b.link_href = saved_href, b.link_target = saved_target, b.link_anchor = saved_anchor;
}

// An element that is hidden or adds content of its own kind (an atomic inline, a line
// break, a form control); false for a general inline element, which adds nothing yet.
bool append_special_element(qb_node *e, qb_inline_builder &b)
{
  if (is_content_less_tag(e->name) || qb_layout_class_hides(e))
    return true;
  const qb_style *s = style_of(b.styles, e);
  if (keyword_is(s, QB_CSS_PROP_DISPLAY, "none"))
    return true;
  // NB: listed for the out-of-flow phase rather than dropped, so a positioned
  // element inside an inline element is still laid out and drawn. A positioned
  // input that phase is building comes here with its own content and is drawn.
  // An empty run keeps its place in the line: its static position.
  if (set_aside_out_of_flow(e, s)) {
    add_element_run(e, nullptr, b.text->len, b, QB_RUN_POSITIONED);
    return true;
  }
  if (e != b.own_control && qb_layout_is_atomic_inline(e, b.styles)) {
    append_atomic(e, b);
    return true;
  }
  if (!strcmp(e->name, "br")) {
    g_string_append(b.text, kLineSep);
    return true;
  }
  if (!strcmp(e->name, "wbr")) {
    g_string_append(b.text, kZeroWidthSpace);
    return true;
  }
  return qb_layout_append_form_control(e, b);
}

void append_element(qb_node *e, qb_inline_builder &b, int depth)
{
  if (!append_special_element(e, b))
    append_general_element(e, style_of(b.styles, e), b, depth);
}

} // namespace

void qb_layout_inline_append_element(qb_node *node, qb_inline_builder &b, int depth)
{
  if (depth >= kMaxTreeDepth || !node)
    return;
  if (node->kind == QB_NODE_TEXT && node->text)
    append_text_node(node, b);
  else if (is_element(node))
    append_element(node, b, depth);
}

void qb_layout_inherit_text(const qb_style *style, InheritedText &out)
{
  ElementState st;
  read_text_values(style, st);
  out = {};
  out.font_size = st.font_size;
  out.family = st.family;
  // NB: hidden text of the container is not drawn in its colour.
  out.has_color = st.has_color && st.color[3] != 0;
  out.color = color_word(st.color);
  out.weight = qb_css_font_weight_number(style->values[QB_CSS_PROP_FONT_WEIGHT], -1);
}

char *qb_layout_text_transform(const char *text, const char *keyword)
{
  if (!text || !keyword)
    return nullptr;
  if (!strcmp(keyword, "uppercase"))
    return g_utf8_strup(text, -1);
  if (!strcmp(keyword, "lowercase"))
    return g_utf8_strdown(text, -1);
  if (strcmp(keyword, "capitalize") != 0)
    return nullptr;
  GString *out = g_string_sized_new(strlen(text));
  bool word_start = true;
  for (const char *p = text; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (word_start && !g_unichar_isspace(c) && c != '-' && c != '/') {
      c = g_unichar_toupper(c);
      word_start = false;
    }
    if (g_unichar_isspace(c) || c == '-' || c == '/')
      word_start = true;
    g_string_append_unichar(out, c);
  }
  return g_string_free(out, FALSE);
}

} // namespace qb::layout
