// Parsed style attributes and presentational-hint texts, cached by text.
#include "cascade_internal.h"

namespace {

constexpr guint kCacheBound = 8191;

GHashTable *cache()
{
  static GHashTable *table =
      g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(qb_css_stylesheet_free));
  return table;
}

} // namespace

qb_css_stylesheet *qb_css_style_attr_sheet(const char *text)
{
  if (!text || !*text)
    return nullptr;
  GHashTable *table = cache();
  if (auto *sheet = static_cast<qb_css_stylesheet *>(g_hash_table_lookup(table, text)))
    return sheet;
  char *wrapped = g_strdup_printf("* { %s }", text);
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(wrapped, -1);
  g_free(wrapped);
  g_hash_table_insert(table, g_strdup(text), sheet);
  return sheet;
}

// NB: emptied only between elements (never on a miss), so the sheets handed out
// for one element stay alive while its cascade reads their values.
bool qb_css_style_attr_cache_trim(void)
{
  if (g_hash_table_size(cache()) <= kCacheBound)
    return false;
  g_hash_table_remove_all(cache());
  return true;
}
