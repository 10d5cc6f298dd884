// The style sheet of one <style> element: its media attribute, then its text; inside
// a shadow root or a frame the sheet is confined to its host.
#include "qb_css_media.h"
#include "qb_css_sheet.h"
#include "qb_dom.h"

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxTextDepth = 512;

// The text of the element's descendant text nodes in document order; elements
// deeper than kMaxTextDepth below the style element add nothing.
void gather_text(const qb_node *style, std::string &out)
{
  std::vector<std::pair<const qb_node *, int>> stack;
  for (const qb_node *c = style->last_child; c; c = c->prev_sibling)
    stack.emplace_back(c, 1);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node->kind == QB_NODE_TEXT) {
      if (node->text)
        out += node->text;
    } else if (node->kind == QB_NODE_ELEMENT && depth < kMaxTextDepth) {
      for (const qb_node *c = node->last_child; c; c = c->prev_sibling)
        stack.emplace_back(c, depth + 1);
    }
  }
}

} // namespace

qb_css_stylesheet *qb_css_stylesheet_from_style_element(qb_node *element)
{
  if (!qb_node_is_element_named(element, "style"))
    return nullptr;
  const char *media = qb_element_get_attr(element, "media");
  if (media && *media && !qb_css_media_list_matches(media))
    return nullptr;
  std::string text;
  gather_text(element, text);
  if (text.empty())
    return nullptr;
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(text.c_str(), static_cast<gssize>(text.size()));
  qb_css_stylesheet_scope_to(sheet, qb_css_scope_host_of(element));
  return sheet;
}
