// Presentational hints (HTML § rendering: legacy attributes that act as style),
// written as one declaration text per element.
#include "cascade_internal.h"

#include "qb_css_values.h"

#include <cstring>

namespace {

bool named(const qb_node *e, const char *name)
{
  return qb_node_is_element_named(e, name);
}

bool named_any(const qb_node *e, std::initializer_list<const char *> names)
{
  for (const char *n : names)
    if (named(e, n))
      return true;
  return false;
}

const char *non_empty(const qb_node *e, const char *attr)
{
  const char *v = qb_element_get_attr(e, attr);
  return v && *v ? v : nullptr;
}

void append_color(GString *out, const char *property, const char *text)
{
  guint8 r, g, b, a;
  if (!text || !qb_css_parse_legacy_color(text, &r, &g, &b, &a))
    return;
  char alpha[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(alpha, sizeof alpha, "%g", a / 255.0);
  g_string_append_printf(out, "%s: rgba(%u,%u,%u,%s);", property, r, g, b, alpha);
}

// "width: 50%;" / "width: 100px;" from a leading decimal number.
void append_dimension(GString *out, const char *property, const char *text)
{
  if (!text)
    return;
  char *end = nullptr;
  double n = g_ascii_strtod(text, &end);
  if (end == text || (!g_ascii_isdigit(*text) && *text != '.'))
    return;
  char number[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(number, sizeof number, "%g", n);
  g_string_append_printf(out, "%s: %s%s;", property, number, *end == '%' ? "%" : "px");
}

char *lower(const char *text)
{
  return text ? g_ascii_strdown(text, -1) : nullptr;
}

bool one_of(const char *text, std::initializer_list<const char *> words)
{
  for (const char *w : words)
    if (text && strcmp(text, w) == 0)
      return true;
  return false;
}

bool is_generic_family(const char *face)
{
  static const char *const kGeneric[] = {"serif",     "sans-serif", "monospace",     "cursive",      "fantasy",
                                         "system-ui", "ui-serif",   "ui-sans-serif", "ui-monospace", "ui-rounded",
                                         "math",      "emoji",      "fangsong"};
  for (const char *g : kGeneric)
    if (g_ascii_strcasecmp(face, g) == 0)
      return true;
  return false;
}

void append_font_face(GString *out, const char *face)
{
  if (is_generic_family(face)) {
    g_string_append_printf(out, "font-family: %s;", face);
    return;
  }
  g_string_append(out, "font-family: \"");
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(face); *p; p++) {
    if (*p < 0x20 || *p == 0x7f)
      g_string_append_printf(out, "\\%X ", *p);
    else if (*p == '"' || *p == '\\')
      g_string_append_printf(out, "\\%c", *p);
    else
      g_string_append_c(out, static_cast<char>(*p));
  }
  g_string_append(out, "\";");
}

void list_hints(const qb_node *e, GString *out)
{
  const char *type = qb_element_get_attr(e, "type");
  if (named_any(e, {"ol", "li"}) && type) {
    static const char *const kNames[][2] = {
        {"1", "decimal"}, {"a", "lower-alpha"}, {"A", "upper-alpha"}, {"i", "lower-roman"}, {"I", "upper-roman"}};
    for (const auto &n : kNames)
      if (strcmp(type, n[0]) == 0)
        g_string_append_printf(out, "list-style-type: %s;", n[1]);
  }
  if (named_any(e, {"ul", "li"}) && type)
    for (const char *k : {"disc", "circle", "square"})
      if (g_ascii_strcasecmp(type, k) == 0)
        g_string_append_printf(out, "list-style-type: %s;", k);
}

void font_hints(const qb_node *e, GString *out)
{
  append_color(out, "color", non_empty(e, "color"));
  if (const char *face = non_empty(e, "face"))
    append_font_face(out, face);
  if (const char *size = non_empty(e, "size")) {
    static const char *const kSizes[] = {"0.63", "0.82", "1.00", "1.13", "1.50", "2.00", "3.00"};
    int n = qb_parse_int(size, 0, 0, 100);
    if (n >= 1 && n <= 7)
      g_string_append_printf(out, "font-size: %sem;", kSizes[n - 1]);
  }
}

const qb_node *enclosing_table(const qb_node *cell)
{
  for (const qb_node *p = cell->parent; p; p = p->parent)
    if (p->kind == QB_NODE_ELEMENT && p->name && g_ascii_strcasecmp(p->name, "table") == 0)
      return p;
  return nullptr;
}

// align="center" centres the blocks inside as well as the lines, as the center
// element does.
void append_text_align(GString *out, const char *align)
{
  if (one_of(align, {"center"}))
    g_string_append(out, "text-align: -webkit-center;");
  else if (one_of(align, {"left", "right", "justify"}))
    g_string_append_printf(out, "text-align: %s;", align);
}

void cell_hints(const qb_node *e, GString *out)
{
  if (const qb_node *table = enclosing_table(e)) {
    if (const char *pad = non_empty(table, "cellpadding"))
      g_string_append_printf(out, "padding: %dpx;", qb_parse_int(pad, 0, 0, 1000));
    const char *border = qb_element_get_attr(table, "border");
    if (border && qb_parse_int(border, 0, 0, 100) >= 1)
      g_string_append(out, "border: 1px solid #a0a0a0;");
  }
  if (qb_element_get_attr(e, "nowrap"))
    g_string_append(out, "white-space: nowrap;");
  g_autofree char *align = lower(qb_element_get_attr(e, "align"));
  append_text_align(out, align);
  g_autofree char *valign = lower(qb_element_get_attr(e, "valign"));
  if (one_of(valign, {"top", "middle", "bottom", "baseline"}))
    g_string_append_printf(out, "vertical-align: %s;", valign);
}

void table_hints(const qb_node *e, GString *out)
{
  const char *border = non_empty(e, "border");
  if (int n = border ? qb_parse_int(border, 0, 0, 100) : 0; n > 0)
    g_string_append_printf(out, "border: %dpx solid #888;", n);
  if (const char *spacing = qb_element_get_attr(e, "cellspacing"))
    g_string_append_printf(out, "border-spacing: %dpx;", qb_parse_int(spacing, 0, 0, 1000));
}

void align_hints(const qb_node *e, GString *out)
{
  g_autofree char *align = lower(qb_element_get_attr(e, "align"));
  if (!align)
    return;
  if (named_any(e, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6"}))
    append_text_align(out, align);
  if (named(e, "table")) {
    if (one_of(align, {"left", "right"}))
      g_string_append_printf(out, "float: %s;", align);
    else if (one_of(align, {"center"}))
      g_string_append(out, "margin-left: auto; margin-right: auto;");
    else if (one_of(align, {"justify"}))
      g_string_append_printf(out, "text-align: %s;", align);
  }
  if (named(e, "img") && one_of(align, {"left", "right"}))
    g_string_append_printf(out, "float: %s;", align);
}

void img_hints(const qb_node *e, GString *out)
{
  if (const char *h = non_empty(e, "hspace")) {
    int n = qb_parse_int(h, 0, 0, 1000);
    g_string_append_printf(out, "margin-left: %dpx; margin-right: %dpx;", n, n);
  }
  if (const char *v = non_empty(e, "vspace")) {
    int n = qb_parse_int(v, 0, 0, 1000);
    g_string_append_printf(out, "margin-top: %dpx; margin-bottom: %dpx;", n, n);
  }
  const char *border = non_empty(e, "border");
  if (int n = border ? qb_parse_int(border, 0, 0, 100) : 0; n > 0)
    g_string_append_printf(out, "border: %dpx solid;", n);
}

void hr_hints(const qb_node *e, GString *out)
{
  g_autofree char *align = lower(qb_element_get_attr(e, "align"));
  if (one_of(align, {"center"}))
    g_string_append(out, "margin-left: auto; margin-right: auto;");
  else if (one_of(align, {"left"}))
    g_string_append(out, "margin-left: 0; margin-right: auto;");
  else if (one_of(align, {"right"}))
    g_string_append(out, "margin-left: auto; margin-right: 0;");
  append_color(out, "color", non_empty(e, "color"));
  const char *size = non_empty(e, "size");
  if (int n = size ? qb_parse_int(size, 0, 0, 1000) : 0; n > 0)
    g_string_append_printf(out, "height: %dpx;", n);
}

// Whether the element carries an attribute that some hint above reads (compared
// ignoring case, so that no spelling qb_element_get_attr finds is missed).
bool has_hint_attribute(const qb_node *e)
{
  static const char *const kNames[] = {"align",       "bgcolor", "border", "cellspacing", "color", "face",
                                       "frameborder", "height",  "hspace", "nowrap",      "size",  "text",
                                       "type",        "valign",  "vspace", "width"};
  for (const qb_attr *a = e->attrs; a; a = a->next) {
    char first = g_ascii_tolower(a->name[0]);
    for (const char *n : kNames)
      if (n[0] == first && g_ascii_strcasecmp(a->name, n) == 0)
        return true;
  }
  return false;
}

} // namespace

void qb_css_presentational_hints(const qb_node *e, GString *out)
{
  if (!e || e->kind != QB_NODE_ELEMENT || !e->name)
    return;
  // Cells also take hints from their table's attributes.
  if (!has_hint_attribute(e) && !named_any(e, {"td", "th"}))
    return;
  list_hints(e, out);
  append_color(out, "background-color", non_empty(e, "bgcolor"));
  if (named(e, "body"))
    append_color(out, "color", non_empty(e, "text"));
  if (named(e, "font"))
    font_hints(e, out);
  if (named_any(e, {"table", "td", "th", "img", "hr", "col", "colgroup", "iframe", "video", "object", "embed", "pre"}))
    append_dimension(out, "width", non_empty(e, "width"));
  if (named_any(e, {"table", "td", "th", "tr", "img", "iframe", "video", "object", "embed"}))
    append_dimension(out, "height", non_empty(e, "height"));
  if (named(e, "table"))
    table_hints(e, out);
  if (named_any(e, {"td", "th"}))
    cell_hints(e, out);
  align_hints(e, out);
  if (named(e, "img"))
    img_hints(e, out);
  if (named(e, "hr"))
    hr_hints(e, out);
  g_autofree char *frameborder = lower(qb_element_get_attr(e, "frameborder"));
  if (named(e, "iframe") && one_of(frameborder, {"0", "no"}))
    g_string_append(out, "border-width: 0;");
}
