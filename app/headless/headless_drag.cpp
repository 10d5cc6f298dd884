// A played drag from one point to another: the draggable element under the start
// (an element with draggable="true", a link or an image unless draggable="false")
// and the element under the end hear the drag's events.
#include "headless.h"

#include <cstdio>

namespace {

bool draggable(const qb_node *node)
{
  if (node->kind != QB_NODE_ELEMENT || !node->name)
    return false;
  const char *flag = qb_element_get_attr(node, "draggable");
  if (flag && g_ascii_strcasecmp(flag, "true") == 0)
    return true;
  if (flag && g_ascii_strcasecmp(flag, "false") == 0)
    return false;
  const char *href = qb_node_is_element_named(node, "a") ? qb_element_get_attr(node, "href") : nullptr;
  const char *src = qb_node_is_element_named(node, "img") ? qb_element_get_attr(node, "src") : nullptr;
  return (href && *href) || (src && *src);
}

} // namespace

void headless_drag(qb_headless_page *page, double x1, double y1, double x2, double y2)
{
  fprintf(stderr, "[headless] drag %g,%g -> %g,%g\n", x1, y1, x2, y2);
  if (!page->box_root || !page->js)
    return;
  qb_node *source = qb_box_hit_element(page->box_root, x1, y1);
  while (source && !draggable(source))
    source = source->parent;
  if (!source)
    return;
  fprintf(stderr, "[headless] drag hit <%s>\n", source->name);
  headless_dispatch_drag(page, source, x1, y1, x2, y2);
}
