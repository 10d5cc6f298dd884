// Fixed positioned boxes. The layout places them as seen from the top of the page and
// hangs them from the root box, whatever their element's place in the document; a
// window that scrolls moves them with its view.
#include "layout_internal.h"

using qb::layout::keyword_is;

namespace {

bool is_fixed(const qb_box *box)
{
  return keyword_is(box->style, QB_CSS_PROP_POSITION, "fixed");
}

} // namespace

int qb_box_has_fixed(const qb_box *root)
{
  for (const qb_box *c = root ? root->first_child : nullptr; c; c = c->next_sibling)
    if (is_fixed(c))
      return 1;
  return 0;
}

int qb_box_has_sticky(const qb_box *root)
{
  for (const qb_box *b = root; b;) {
    if (keyword_is(b->style, QB_CSS_PROP_POSITION, "sticky"))
      return 1;
    if (b->first_child) {
      b = b->first_child;
      continue;
    }
    while (b && b != root && !b->next_sibling)
      b = b->parent;
    b = b && b != root ? b->next_sibling : nullptr;
  }
  return 0;
}

void qb_box_move_fixed(qb_box *root, double dx, double dy)
{
  for (qb_box *c = root ? root->first_child : nullptr; c; c = c->next_sibling)
    if (is_fixed(c))
      qb::layout::qb_layout_translate_subtree(c, dx, dy);
}
