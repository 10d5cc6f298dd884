// Inline box construction: one run of inline-level siblings becomes one inline
// box holding the run's text after white-space processing, with its link
// ranges, style runs and atomic inline items moved onto the processed text.
#include <string.h>

#include <vector>

#include "form_controls.h"
#include "inline_builder.h"
#include "qb_inline_text.h"

namespace qb::layout {

namespace {

enum class Space { Collapse, PreserveBreaks, Preserve };

// The white-space handling an element sets itself, if it sets one.
bool own_white_space(const qb_node *element, GHashTable *styles, Space &mode)
{
  const char *ws = qb_style_keyword(style_of(styles, element), QB_CSS_PROP_WHITE_SPACE);
  if (ws) {
    if (!strcmp(ws, "pre-line"))
      return mode = Space::PreserveBreaks, true;
    if (!strcmp(ws, "pre") || !strcmp(ws, "pre-wrap") || !strcmp(ws, "break-spaces"))
      return mode = Space::Preserve, true;
    if (!strcmp(ws, "normal") || !strcmp(ws, "nowrap"))
      return mode = Space::Collapse, true;
  }
  if (!strcmp(element->name, "pre") || !strcmp(element->name, "textarea"))
    return mode = Space::Preserve, true;
  return false;
}

// The handling the nearest element that sets one gives. The answers of a layout are
// remembered: the text past the depth cap of a deep chain asks at every level.
Space white_space_mode(const qb_node *first, GHashTable *styles)
{
  GHashTable *known = context().white_space;
  const qb_node *asked = nullptr; // the first element of the way up
  Space mode = Space::Collapse;
  for (const qb_node *n = first; n; n = n->parent) {
    if (!is_element(n))
      continue;
    if (gpointer hit = known ? g_hash_table_lookup(known, n) : nullptr) {
      mode = static_cast<Space>(GPOINTER_TO_INT(hit) - 1);
      break;
    }
    if (!asked)
      asked = n;
    if (own_white_space(n, styles, mode))
      break;
  }
  if (known && asked)
    g_hash_table_insert(known, const_cast<qb_node *>(asked), GINT_TO_POINTER(static_cast<int>(mode) + 1));
  return mode;
}

bool is_space_byte(char c)
{
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Combining marks kept after one character: more than a character can show,
// and shaping a longer run of them takes quadratic time.
constexpr int kMaxMarksInARow = 30;

// Counts combining marks in a row; true for a byte of a mark past the limit.
class MarkLimit {
public:
  bool drops(const GString *in, gsize i)
  {
    auto byte = static_cast<unsigned char>(in->str[i]);
    if (byte < 0x80) {
      marks_ = 0;
      return false;
    }
    if ((byte & 0xC0) == 0x80) // inside the character met last
      return dropping_;
    gunichar c = g_utf8_get_char_validated(in->str + i, gssize(in->len - i));
    bool mark = c < 0xFFFFFFFE && g_unichar_ismark(c);
    marks_ = mark ? marks_ + 1 : 0;
    dropping_ = marks_ > kMaxMarksInARow;
    return dropping_;
  }

private:
  int marks_ = 0;
  bool dropping_ = false;
};

// Tabs kept in one line of preserved text; later ones become spaces. Each tab
// is measured from the start of its line, so a line of tens of thousands of
// them takes quadratic time, and it is far wider than any page.
constexpr int kMaxTabsInALine = 1000;

bool ends_line(const GString *in, gsize i)
{
  return in->str[i] == '\n' || (i + 2 < in->len && !memcmp(in->str + i, "\xE2\x80\xA8", 3));
}

// Collapses white space in one pass, drops combining marks past the limit and
// turns tabs past the limit into spaces; map[i] is the output length when
// input byte i is examined, map[len] the final length.
GString *collapse(const GString *in, Space mode, std::vector<guint64> &map)
{
  map.resize(in->len + 1);
  GString *out = g_string_sized_new(in->len);
  bool after_space = true;
  MarkLimit marks;
  int tabs = 0;
  for (gsize i = 0; i < in->len; i++) {
    map[i] = out->len;
    char c = in->str[i];
    if (marks.drops(in, i))
      continue;
    if (ends_line(in, i))
      tabs = 0;
    else if (c == '\t' && ++tabs > kMaxTabsInALine)
      c = ' ';
    if (c == '\n' && mode != Space::Collapse) {
      // NB: a kept line feed ends a line, not a paragraph: Pango lays out each
      // paragraph of a layout at a cost that grows with the text before it, so
      // thousands of preformatted lines would take quadratic time.
      g_string_append(out, kLineSep);
      after_space = true;
    } else if (mode == Space::Preserve) {
      g_string_append_c(out, c);
    } else if (is_space_byte(c)) {
      if (!after_space)
        g_string_append_c(out, ' ');
      after_space = true;
    } else {
      g_string_append_c(out, c);
      after_space = false;
    }
  }
  map[in->len] = out->len;
  return out;
}

struct Remap {
  const std::vector<guint64> &map;
  guint64 input_len, output_len;
  // Mapped [start, end) of an input range, end clamped to the output.
  std::pair<guint64, guint64> range(guint64 start, guint64 length) const
  {
    guint64 s = start < input_len ? start : input_len;
    guint64 e = start + length < input_len ? start + length : input_len;
    guint64 ms = map[s], me = map[e];
    return {ms, me < output_len ? me : output_len};
  }
};

void move_links(const qb_inline_builder &b, const Remap &remap, qb_box *box)
{
  for (guint i = 0; i < b.links->len; i++) {
    const auto &link = g_array_index(b.links, qb_box_link, i);
    auto [s, e] = remap.range(link.start, link.length);
    if (s >= e)
      continue;
    if (!box->links) {
      box->links = g_array_new(FALSE, TRUE, sizeof(qb_box_link));
      g_array_set_clear_func(box->links, qb_box_link_clear);
    }
    qb_box_link moved{s, e - s, g_strdup(link.href), g_strdup(link.target), link.anchor};
    g_array_append_val(box->links, moved);
  }
}

void move_runs(const qb_inline_builder &b, const Remap &remap, qb_box *box)
{
  for (guint i = 0; i < b.runs->len; i++) {
    qb_box_style_run run = g_array_index(b.runs, qb_box_style_run, i);
    auto [s, e] = remap.range(run.start, run.length);
    if (s > e || (s == e && run.kind != QB_RUN_POSITIONED))
      continue;
    run.start = s;
    run.length = e - s;
    g_array_append_val(box->runs, run);
    if (run.background_url) {
      if (!box->media)
        box->media = g_new0(qb_box_media, 1);
      if (!box->media->background_url) {
        box->media->background_url = g_strdup(run.background_url);
        box->media->background_entry = run.background_entry;
      }
    }
  }
}

void move_items(const qb_inline_builder &b, const Remap &remap, qb_box *box)
{
  for (guint i = 0; i < b.items->len; i++) {
    qb_box_inline_item item = g_array_index(b.items, qb_box_inline_item, i);
    guint64 o = remap.map[item.offset < remap.input_len ? item.offset : remap.input_len];
    item.offset = o < remap.output_len ? o : remap.output_len;
    if (!box->items)
      box->items = g_array_new(FALSE, TRUE, sizeof(qb_box_inline_item));
    g_array_append_val(box->items, item);
  }
}

void add_block_decoration(const qb_node *first, GHashTable *styles, qb_box *box, guint64 len)
{
  const char *deco = qb_style_keyword(style_of(styles, first->parent), QB_CSS_PROP_TEXT_DECORATION);
  if (!deco || strstr(deco, "none"))
    return;
  if (strstr(deco, "underline"))
    qb_box_add_run(box->runs, QB_RUN_UNDERLINE, 0, len);
  if (strstr(deco, "line-through"))
    qb_box_add_run(box->runs, QB_RUN_LINE_THROUGH, 0, len);
}

void add_first_letter(const qb_node *first, GHashTable *styles, qb_box *box)
{
  const qb_style *ps = style_of(styles, first->parent);
  const qb_style *fl = ps ? ps->pseudo[QB_STYLE_SLOT_FIRST_LETTER] : nullptr;
  if (!fl || first->parent->first_child != first)
    return;
  const char *text = box->text;
  const char *p = text;
  while (*p == '\t' || *p == '\n' || *p == ' ')
    p++;
  while (*p && !g_unichar_isalnum(g_utf8_get_char(p)))
    p = g_utf8_next_char(p);
  if (!*p)
    return;
  guint64 start = guint64(p - text);
  guint64 end = guint64(g_utf8_next_char(p) - text);
  guint64 len = strlen(text);
  if (end > len)
    end = len;
  const qb_css_value *fs = fl->values[QB_CSS_PROP_FONT_SIZE];
  if (fs && fs->kind == QB_CSS_VALUE_LENGTH && fs->length.unit == QB_CSS_UNIT_PX) {
    qb_box_add_run(box->runs, QB_RUN_FONT_SIZE, start, end);
    g_array_index(box->runs, qb_box_style_run, box->runs->len - 1).value = fs->length.number;
  }
  const qb_css_value *color = fl->values[QB_CSS_PROP_COLOR];
  if (color && color->kind == QB_CSS_VALUE_COLOR)
    qb_box_add_color_run(box->runs, start, end, color->color.r, color->color.g, color->color.b, color->color.a);
  const qb_css_value *bg = fl->values[QB_CSS_PROP_BACKGROUND_COLOR];
  if (bg && bg->kind == QB_CSS_VALUE_COLOR) {
    qb_box_add_color_run(box->runs, start, end, bg->color.r, bg->color.g, bg->color.b, bg->color.a);
    g_array_index(box->runs, qb_box_style_run, box->runs->len - 1).kind = QB_RUN_BACKGROUND;
  }
  int weight = qb_css_font_weight_number(fl->values[QB_CSS_PROP_FONT_WEIGHT], -1);
  if (weight > 0) {
    qb_box_add_run(box->runs, QB_RUN_FONT_WEIGHT, start, end);
    g_array_index(box->runs, qb_box_style_run, box->runs->len - 1).weight = weight;
  }
  if (keyword_is(fl, QB_CSS_PROP_FONT_STYLE, "italic") || keyword_is(fl, QB_CSS_PROP_FONT_STYLE, "oblique"))
    qb_box_add_run(box->runs, QB_RUN_ITALIC, start, end);
  if (const char *family = qb_style_keyword(fl, QB_CSS_PROP_FONT_FAMILY)) {
    qb_box_add_run(box->runs, QB_RUN_FONT_FAMILY, start, end);
    g_array_index(box->runs, qb_box_style_run, box->runs->len - 1).family = family;
  }
}

void append_markers(qb_node *first, GHashTable *styles, qb_inline_builder &b)
{
  qb_node *parent = first->parent;
  if (tag_is(parent, "summary") && tag_is(parent->parent, "details") && parent->first_child == first)
    g_string_append(b.text, qb_element_get_attr(parent->parent, "open") ? "\xE2\x96\xBE " : "\xE2\x96\xB8 ");
  if (tag_is(parent, "li") && parent->first_child == first) {
    const qb_style *li_style = style_of(styles, parent);
    char marker[64];
    if (qb_paint_li_is_inside(li_style) && qb_paint_li_shows_marker(li_style) &&
        qb_paint_li_marker_text(parent, li_style, marker, sizeof marker))
      g_string_append(b.text, marker);
  }
}

} // namespace

qb_box *qb_layout_build_inline_box(qb_node *first, qb_node *stop, GHashTable *styles, const qb_style *base,
                                   const qb_node *own_control, const qb_node *own_block)
{
  qb_inline_builder b;
  b.styles = styles;
  b.own_control = own_control;
  b.own_block = own_block;
  if (base)
    qb_layout_inherit_text(base, b.inherited);
  b.text = g_string_new(nullptr);
  b.links = g_array_new(FALSE, TRUE, sizeof(qb_box_link));
  g_array_set_clear_func(b.links, qb_box_link_clear);
  b.runs = g_array_new(FALSE, TRUE, sizeof(qb_box_style_run));
  b.items = g_array_new(FALSE, TRUE, sizeof(qb_box_inline_item));
  if (first && first->parent) {
    const char *tt = qb_style_keyword(style_of(styles, first->parent), QB_CSS_PROP_TEXT_TRANSFORM);
    if (tt && strcmp(tt, "none") != 0)
      b.text_transform = tt;
    append_markers(first, styles, b);
  }
  for (qb_node *n = first; n && n != stop; n = n->next_sibling)
    qb_layout_inline_append_element(n, b, 0);
  qb_layout_fill_control_heights(b.runs, own_block);

  std::vector<guint64> map;
  Space mode = white_space_mode(first, styles);
  GString *out = collapse(b.text, mode, map);
  qb_box *box = qb_box_alloc(QB_BOX_INLINE);
  box->source = g_new(qb_inline_source, 1);
  *box->source = {first, stop, base, own_control, own_block};
  box->runs = g_array_new(FALSE, TRUE, sizeof(qb_box_style_run));
  if (mode != Space::Preserve && out->len > 0 && out->str[out->len - 1] == ' ')
    g_string_truncate(out, out->len - 1);
  Remap remap{map, b.text->len, out->len};
  move_links(b, remap, box);
  move_runs(b, remap, box);
  guint64 out_len = out->len;
  box->text = g_string_free(out, FALSE);
  if (first && first->parent && out_len > 0) {
    add_block_decoration(first, styles, box, out_len);
    add_first_letter(first, styles, box);
  }
  move_items(b, remap, box);
  g_array_free(b.links, TRUE);
  g_array_free(b.runs, TRUE);
  g_array_free(b.items, TRUE);
  g_string_free(b.text, TRUE);
  return box;
}

} // namespace qb::layout
