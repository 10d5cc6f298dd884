// getComputedStyle: the resolved value of a property, as a page's scripts read it. The
// layout is made current first; box sizes and margins, paddings and border widths come
// from the element's box (used values), everything else from the element's computed
// style, and a property without a computed value reads as its initial value.
#include "style_objects.h"

#include "dom/geometry/geometry.h"
#include "dom/nodes/natives.h"
#include "dom/nodes/node_wrap.h"

#include "qb_css_values.h"
#include "qb_layout.h"
#include "qb_style.h"

#include <cmath>
#include <cstring>

namespace qb::js {

namespace {

std::string px(double value)
{
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  double rounded = std::round(value * 1000.0) / 1000.0;
  g_ascii_formatd(text, sizeof text, "%g", rounded == 0 ? 0.0 : rounded);
  return std::string(text) + "px";
}

std::string serialized(const qb_css_value *value)
{
  char *text = qb_css_value_serialize(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// A zero length of a box edge reads with its unit, as the used value of a rendered
// element does.
bool is_edge_length(int prop)
{
  std::string_view name = qb_css_prop_name(prop);
  return name.starts_with("margin-") || name.starts_with("padding-") ||
         (name.starts_with("border-") && name.ends_with("-width"));
}

std::string value_text(int prop, const qb_css_value *value)
{
  if (prop == QB_CSS_PROP_FONT_WEIGHT)
    return std::to_string(qb_css_font_weight_number(value, 400));
  std::string text = serialized(value);
  return text == "0" && is_edge_length(prop) ? "0px" : text;
}

std::string initial_value(int prop)
{
  const char *initial = qb_css_prop_initial(prop);
  if (!initial)
    return "";
  qb_css_value *parsed = qb_css_parse_value(prop, initial);
  std::string out = parsed ? value_text(prop, parsed) : initial;
  qb_css_value_release(parsed);
  return out;
}

// What an element outside the document reads: the initial values that scripts commonly
// test against, the empty string for everything else.
std::string unstyled_value(const std::string &name)
{
  static const std::pair<const char *, const char *> kValues[] = {
      {"padding-top", "0px"},     {"padding-right", "0px"},     {"padding-bottom", "0px"},
      {"padding-left", "0px"},    {"margin-top", "0px"},        {"margin-right", "0px"},
      {"margin-bottom", "0px"},   {"margin-left", "0px"},       {"border-top-width", "0px"},
      {"border-right-width", "0px"}, {"border-bottom-width", "0px"}, {"border-left-width", "0px"},
      {"top", "0px"},             {"right", "0px"},             {"bottom", "0px"},
      {"left", "0px"},            {"box-sizing", "content-box"}, {"position", "static"},
      {"opacity", "1"},           {"transform", "none"},        {"filter", "none"},
      {"background-image", "none"}, {"box-shadow", "none"},    {"text-decoration-line", "none"},
      {"float", "none"},          {"clear", "none"},            {"visibility", "visible"},
      {"white-space", "normal"},  {"overflow", "visible"},      {"overflow-x", "visible"},
      {"overflow-y", "visible"},  {"cursor", "auto"},           {"z-index", "auto"},
      {"pointer-events", "auto"}, {"flex-direction", "row"},    {"font-weight", "400"},
  };
  for (const auto &[property, value] : kValues)
    if (name == property)
      return value;
  return "";
}

// Which side of which box edge a property reads, for the used values of the box.
struct BoxEdge {
  int prop;
  const double qb_box::*edge; // NULL for the content width or height
  int side;
};

std::string box_value(const qb_box *box, int prop, bool *found)
{
  static const BoxEdge kEdges[] = {
      {QB_CSS_PROP_WIDTH, nullptr, 0},
      {QB_CSS_PROP_HEIGHT, nullptr, 1},
  };
  static const int kMargins[] = {QB_CSS_PROP_MARGIN_TOP, QB_CSS_PROP_MARGIN_RIGHT, QB_CSS_PROP_MARGIN_BOTTOM,
                                 QB_CSS_PROP_MARGIN_LEFT};
  static const int kPaddings[] = {QB_CSS_PROP_PADDING_TOP, QB_CSS_PROP_PADDING_RIGHT, QB_CSS_PROP_PADDING_BOTTOM,
                                  QB_CSS_PROP_PADDING_LEFT};
  static const int kBorders[] = {QB_CSS_PROP_BORDER_TOP_WIDTH, QB_CSS_PROP_BORDER_RIGHT_WIDTH,
                                 QB_CSS_PROP_BORDER_BOTTOM_WIDTH, QB_CSS_PROP_BORDER_LEFT_WIDTH};
  *found = true;
  for (const BoxEdge &edge : kEdges)
    if (edge.prop == prop)
      return px(std::max(0.0, edge.side == 0 ? box->width : box->height));
  for (int side = 0; side < 4; side++) {
    if (kMargins[side] == prop)
      return px(box->margin[side]);
    if (kPaddings[side] == prop)
      return px(box->padding[side]);
    if (kBorders[side] == prop)
      return px(box->border[side]);
  }
  *found = false;
  return "";
}

// A custom property's value, from the element's computed style or else its style
// attribute.
std::string custom_value(const qb_style *style, const qb_node *element, std::string_view name)
{
  std::string key(name);
  const char *value = style && style->custom ? static_cast<const char *>(g_hash_table_lookup(style->custom, key.c_str()))
                                             : nullptr;
  const char *attribute = qb_element_get_attr(element, "style");
  char *declared = value ? g_strdup(value) : attribute ? qb_inline_style_get(attribute, key.c_str()) : nullptr;
  std::string out = declared ? g_strstrip(declared) : "";
  g_free(declared);
  return out;
}

} // namespace

std::string computed_property_value(qb_js *page, qb_node *element, std::string_view name)
{
  if (!page || !element || element->kind != QB_NODE_ELEMENT || name.empty())
    return "";
  std::string key(name);
  if (key == "css-float" || key == "cssFloat")
    key = "float";
  if (!node_is_connected(page, element))
    return unstyled_value(key);
  flush_layout(page);
  const qb_style *style =
      page->style_table ? static_cast<const qb_style *>(g_hash_table_lookup(page->style_table, element)) : nullptr;
  if (key.size() > 2 && key[0] == '-' && key[1] == '-')
    return custom_value(style, element, key);
  int prop = qb_css_prop_id(key.c_str());
  if (prop < 0)
    return "";
  // NB: an element that is not rendered (display: none, or outside the tree) has no
  // box: its computed values stand in for the used ones.
  if (const qb_box *box = box_of_node(page, element)) {
    bool found = false;
    std::string used = box_value(box, prop, &found);
    if (found)
      return used;
  }
  if (style && style->values[prop])
    return value_text(prop, style->values[prop]);
  return initial_value(prop);
}

int computed_property_count()
{
  return QB_CSS_PROP_COUNT;
}

const char *computed_property_name(int index)
{
  return qb_css_prop_name(index);
}

} // namespace qb::js
