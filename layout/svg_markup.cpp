// The markup of an inline svg element for the SVG renderer: the element written out as
// XML with what the page's style sheets say of its painting folded into each element's
// style attribute, since the renderer sees the svg alone, without the page's rules or
// the elements around it.
#include <string.h>

#include "layout_internal.h"
#include "qb_css.h"
#include "qb_style.h"

#include <functional>
#include <string_view>

namespace qb::layout {

namespace {

// Properties of the table the renderer reads: inherited ones are written where they
// differ from the parent's, the others where they differ from their initial value.
// `color` is what `currentColor` paints with (icons drawn in the colour of their link).
constexpr int kInheritedProps[] = {QB_CSS_PROP_COLOR,     QB_CSS_PROP_VISIBILITY,  QB_CSS_PROP_FONT_FAMILY,
                                   QB_CSS_PROP_FONT_SIZE, QB_CSS_PROP_FONT_WEIGHT, QB_CSS_PROP_FONT_STYLE};

const qb_style *style_of(const qb_node *node)
{
  GHashTable *styles = context().styles;
  return styles && node ? static_cast<const qb_style *>(g_hash_table_lookup(styles, node)) : nullptr;
}

const char *custom_text(const qb_style *style, const char *name)
{
  return style && style->custom ? static_cast<const char *>(g_hash_table_lookup(style->custom, name)) : nullptr;
}

void append_declaration(GString *out, const char *name, const char *value)
{
  g_string_append_printf(out, "%s:%s;", name, value);
}

void append_table_props(GString *out, const qb_style *style, const qb_style *parent)
{
  for (int prop : kInheritedProps) {
    g_autofree char *value = qb_css_value_serialize(style->values[prop]);
    g_autofree char *inherited = parent ? qb_css_value_serialize(parent->values[prop]) : nullptr;
    if (value && *value && (!inherited || strcmp(value, inherited)))
      append_declaration(out, qb_css_prop_name(prop), value);
  }
  g_autofree char *opacity = qb_css_value_serialize(style->values[QB_CSS_PROP_OPACITY]);
  if (opacity && *opacity && strcmp(opacity, "1"))
    append_declaration(out, "opacity", opacity);
  const char *display = qb_style_keyword(style, QB_CSS_PROP_DISPLAY);
  if (display && !strcmp(display, "none"))
    append_declaration(out, "display", "none");
}

// The element's painting as its computed style has it, as declarations. The outer
// svg writes all it inherits from the page, which the renderer does not see.
void append_presentation(GString *out, const qb_node *element, bool outer)
{
  const qb_style *style = style_of(element);
  if (!style)
    return;
  const qb_style *parent = outer ? nullptr : style_of(element->parent);
  for (guint i = 0; const char *name = qb_css_svg_paint_property(i); i++) {
    const char *value = custom_text(style, name);
    const char *inherited = custom_text(parent, name);
    if (value && (!inherited || strcmp(value, inherited)))
      append_declaration(out, name, value);
  }
  append_table_props(out, style, parent);
}

// The outer svg's own style attribute sized and placed its box in the page; only the
// painting its computed style carries goes to the renderer, which would otherwise size
// the picture by it.
void append_start_tag(GString *out, const qb_node *element, bool outer)
{
  g_string_append_printf(out, "<%s", element->name);
  const char *own_style = nullptr;
  for (const qb_attr *attr = element->attrs; attr; attr = attr->next) {
    if (!strcmp(attr->name, "style")) {
      own_style = outer ? nullptr : attr->value;
      continue;
    }
    g_string_append_printf(out, " %s=\"", attr->name);
    qb_html_escape_append(out, attr->value ? attr->value : "", TRUE);
    g_string_append_c(out, '"');
  }
  GString *style = g_string_new(nullptr);
  append_presentation(style, element, outer);
  // The element's own declarations come last, so they win as they do in the page.
  if (own_style)
    g_string_append(style, own_style);
  if (style->len) {
    g_string_append(out, " style=\"");
    qb_html_escape_append(out, style->str, TRUE);
    g_string_append_c(out, '"');
  }
  g_string_free(style, TRUE);
  g_string_append_c(out, '>');
}

void append_element(GString *out, const qb_node *element, int depth)
{
  if (depth >= kMaxTreeDepth)
    return;
  append_start_tag(out, element, depth == 0);
  for (const qb_node *child = element->first_child; child; child = child->next_sibling) {
    if (child->kind == QB_NODE_TEXT)
      qb_html_escape_append(out, child->text ? child->text : "", FALSE);
    else if (child->kind == QB_NODE_ELEMENT)
      append_element(out, child, depth + 1);
  }
  g_string_append_printf(out, "</%s>", element->name);
}

void append_subtree_presentation(GString *out, const qb_node *element, int depth)
{
  if (depth >= kMaxTreeDepth)
    return;
  append_presentation(out, element, depth == 0);
  g_string_append_c(out, '|');
  for (const qb_node *child = element->first_child; child; child = child->next_sibling)
    if (child->kind == QB_NODE_ELEMENT)
      append_subtree_presentation(out, child, depth + 1);
}

} // namespace

size_t qb_layout_svg_painting_hash(const qb_node *svg)
{
  GString *painting = g_string_new(nullptr);
  append_subtree_presentation(painting, svg, 0);
  size_t hash = std::hash<std::string_view>{}(std::string_view(painting->str, painting->len));
  g_string_free(painting, TRUE);
  return hash;
}

GString *qb_layout_svg_markup(const qb_node *svg)
{
  GString *out = g_string_new(nullptr);
  if (svg && svg->kind == QB_NODE_ELEMENT && svg->name)
    append_element(out, svg, 0);
  return out;
}

} // namespace qb::layout
