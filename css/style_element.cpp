// The style sheet of one <style> element: its media attribute, then its text; inside
// a shadow root or a frame the sheet is confined to its host.
#include "qb_css_media.h"
#include "qb_css_sheet.h"
#include "qb_dom.h"

#include <vector>

namespace {

// The text of the element's descendant text nodes in document order, however deep.
void gather_text(const qb_node *style, GString *out)
{
  std::vector<const qb_node *> stack;
  for (const qb_node *c = style->last_child; c; c = c->prev_sibling)
    stack.push_back(c);
  while (!stack.empty()) {
    const qb_node *node = stack.back();
    stack.pop_back();
    if (node->kind == QB_NODE_TEXT) {
      if (node->text)
        g_string_append(out, node->text);
    } else if (node->kind == QB_NODE_ELEMENT) {
      for (const qb_node *c = node->last_child; c; c = c->prev_sibling)
        stack.push_back(c);
    }
  }
}

} // namespace

gboolean qb_css_style_element_text(qb_node *element, GString *out)
{
  if (!qb_node_is_element_named(element, "style"))
    return FALSE;
  const char *media = qb_element_get_attr(element, "media");
  if (media && *media && !qb_css_media_list_matches(media))
    return FALSE;
  gsize start = out->len;
  gather_text(element, out);
  return out->len > start;
}

qb_css_stylesheet *qb_css_stylesheet_from_style_element(qb_node *element)
{
  GString *text = g_string_new(nullptr);
  if (!qb_css_style_element_text(element, text)) {
    g_string_free(text, TRUE);
    return nullptr;
  }
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(text->str, static_cast<gssize>(text->len));
  g_string_free(text, TRUE);
  qb_css_stylesheet_scope_to(sheet, qb_css_scope_host_of(element));
  return sheet;
}
