// Small services the painter's parts share: class tokens, the
// paint order of children, the font-availability answer and box searches.
#include <pango/pangocairo.h>
#include <string.h>

#include <string>
#include <unordered_set>

#include "paint_internal.h"

// Gives the painter's parts a shared answer to several small lookups. The font lookup is the one
// that keeps state: a set of lowercase family names in function statics, refilled when Pango's
// font map changes and handed to the CSS code as a callback. The box searches pass a test to a
// pre-order walk and return the box it yields.
int qb_paint_element_has_class(const qb_node *element, const char *name)
{
  const char *cls = element ? qb_element_get_attr(element, "class") : nullptr;
  if (!cls || !*cls || !name || !*name)
    return 0;
  size_t n = strlen(name);
  for (const char *p = cls; *p;) {
    while (*p && g_ascii_isspace(*p))
      p++;
    const char *start = p;
    while (*p && !g_ascii_isspace(*p))
      p++;
    // Length and bytes must both match, so "btn" is not found in the token "btn-primary" (3 bytes
    // against 11).
    if (size_t(p - start) == n && !memcmp(start, name, n))
      return 1;
  }
  return 0;
}

int qb_paint_zorder_compare(const void *a, const void *b)
{
  return qb_box_zorder_cmp(a, b);
}

int qb_paint_font_available(const char *family)
{
  if (!family || !*family)
    return 1;
  static std::unordered_set<std::string> families;
  static guint built_serial = 0;
  static bool built = false;
  PangoFontMap *map = pango_cairo_font_map_get_default();
  guint serial = map ? pango_font_map_get_serial(map) : 0;
  // built forces the first fill, since a null map's serial of 0 equals the starting built_serial.
  if (!built || serial != built_serial) {
    families.clear();
    if (map) {
      PangoFontFamily **list = nullptr;
      int count = 0;
      pango_font_map_list_families(map, &list, &count);
      for (int i = 0; i < count; i++) {
        char *lower = g_ascii_strdown(pango_font_family_get_name(list[i]), -1);
        families.insert(lower);
        g_free(lower);
      }
      // Pango owns the family objects, so just the array is freed.
      g_free(list);
    }
    built = true;
    built_serial = serial;
  }
  char *lower = g_ascii_strdown(family, -1);
  bool found = families.count(lower) > 0;
  g_free(lower);
  return found;
}

void qb_paint_register_font_oracle(void)
{
  qb_css_set_font_available_cb(qb_paint_font_available);
}

qb_box *qb_paint_find_box_for_node(qb_box *box, const qb_node *node)
{
  // A null node would otherwise match a box that has no node.
  if (!node)
    return nullptr;
  return qb::paint::walk_pre_order(box, [node](qb_box *b) { return b->node == node; });
}

qb_box *qb_paint_find_box_by_tag(qb_box *box, const char *tag)
{
  return qb::paint::walk_pre_order(box, [tag](qb_box *b) {
    return b->node && b->node->kind == QB_NODE_ELEMENT && b->node->name && !strcmp(b->node->name, tag);
  });
}
