// The process-wide inputs of the dynamic pseudo-classes: focus, :target's
// fragment, :scope's element and the names of defined custom elements.
#include "match_internal.h"

#include "qb_css_match.h"

namespace {

// Holds the pointer as given, with nothing here to keep the node alive.
qb_node *g_focus_node = nullptr;
char *g_target_fragment = nullptr;
qb_node *g_match_scope = nullptr;
GHashTable *g_defined_names = nullptr;

} // namespace

qb_node *qb_css_set_focus_node(qb_node *element)
{
  // The old value goes back to the caller, who can restore it after a temporary change.
  qb_node *previous = g_focus_node;
  g_focus_node = element;
  return previous;
}

void qb_css_set_target_fragment(const char *fragment)
{
  g_free(g_target_fragment);
  // Null and empty both store null, so target_fragment() has one form for "no fragment".
  g_target_fragment = fragment && *fragment ? g_strdup(fragment) : nullptr;
}

qb_node *qb_css_set_match_scope(qb_node *element)
{
  qb_node *previous = g_match_scope;
  g_match_scope = element;
  return previous;
}

qb_node *qb_css_match_scope(void)
{
  return g_match_scope;
}

void qb_css_register_defined_element(const char *name)
{
  if (!name || !*name)
    return;
  if (!g_defined_names)
    g_defined_names = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  // Names are lowered here and in is_defined_name(), which makes lookups ignore ASCII case. The
  // table owns its keys through g_free, so a duplicate's copy is freed here instead of being
  // added.
  char *lower = g_ascii_strdown(name, -1);
  if (g_hash_table_contains(g_defined_names, lower))
    g_free(lower);
  else
    g_hash_table_add(g_defined_names, lower);
}

void qb_css_clear_defined_elements(void)
{
  if (g_defined_names)
    g_hash_table_destroy(g_defined_names);
  // Without this reset the next registration would add to a destroyed table.
  g_defined_names = nullptr;
}

namespace qb::css {

qb_node *focus_node()
{
  return g_focus_node;
}

const char *target_fragment()
{
  // Points into storage owned here, valid until the next qb_css_set_target_fragment().
  return g_target_fragment;
}

bool is_defined_name(const char *name)
{
  if (!g_defined_names)
    return false;
  char *lower = g_ascii_strdown(name, -1);
  bool found = g_hash_table_contains(g_defined_names, lower);
  g_free(lower);
  return found;
}

} // namespace qb::css
