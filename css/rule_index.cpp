// The per-sheet rule index: rules bucketed by the most selective key of each
// selector's subject compound (id, class, tag, attribute name), plus the ancestor
// names each selector needs for the ancestor filter.
#include "cascade_internal.h"

#include <cstring>

using qb::css::filter_hash;
using qb::css::SelectorHashes;

namespace {

GHashTable *bucket_table_new()
{
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_array_unref));
}

GArray *rule_array_new()
{
  return g_array_new(FALSE, FALSE, sizeof(guint32));
}

void add_hash(SelectorHashes &out, uint32_t hash)
{
  if (out.count < static_cast<int>(out.hashes.size()))
    out.hashes[out.count++] = hash;
}

// Compound i is an ancestor of the subject when the combinator right of it is a
// child or descendant one: its id, classes and tag must then be in the filter.
SelectorHashes selector_hashes(const qb_css_selector *sel)
{
  SelectorHashes out;
  guint count = sel->compounds->len;
  for (guint i = count - 1; i-- > 0;) {
    int combinator = g_array_index(sel->combinators, int, i + 1);
    if (combinator != QB_CSS_COMBINATOR_CHILD && combinator != QB_CSS_COMBINATOR_DESCENDANT)
      continue;
    auto *c = static_cast<const qb_css_compound *>(g_ptr_array_index(sel->compounds, i));
    if (c->id)
      add_hash(out, filter_hash('#', c->id, strlen(c->id)));
    for (guint k = 0; k < c->classes->len; k++) {
      auto *cls = static_cast<const char *>(g_ptr_array_index(c->classes, k));
      add_hash(out, filter_hash('.', cls, strlen(cls)));
    }
    if (c->tag && strcmp(c->tag, "*") != 0)
      add_hash(out, filter_hash('t', c->tag, strlen(c->tag)));
  }
  return out;
}

// Files one selector; returns false when the rule must go to `rest`.
bool index_selector(qb_css_rule_index *index, qb_css_stylesheet *sheet, const qb_css_selector *sel, guint32 r)
{
  if (!sel || !sel->compounds || sel->compounds->len == 0)
    return false;
  if (sel->pseudo_element >= 1 && sel->pseudo_element <= 8)
    sheet->pseudo_element_mask |= 1u << sel->pseudo_element;
  auto *subject = static_cast<const qb_css_compound *>(g_ptr_array_index(sel->compounds, sel->compounds->len - 1));
  if (!subject || subject->never_matches)
    return true;
  if (subject->id) {
    qb_css_rule_index_add(index->by_id, subject->id, r);
  } else if (subject->classes->len > 0 && *static_cast<const char *>(g_ptr_array_index(subject->classes, 0))) {
    qb_css_rule_index_add(index->by_class, static_cast<const char *>(g_ptr_array_index(subject->classes, 0)), r);
  } else if (subject->tag && strcmp(subject->tag, "*") != 0) {
    qb_css_rule_index_add_lower(index->by_tag, subject->tag, r);
  } else if (subject->attrs->len > 0 && g_array_index(subject->attrs, qb_css_attr_test, 0).name &&
             *g_array_index(subject->attrs, qb_css_attr_test, 0).name) {
    qb_css_rule_index_add_lower(index->by_attr, g_array_index(subject->attrs, qb_css_attr_test, 0).name, r);
  } else {
    return false;
  }
  return true;
}

void free_index(gpointer p)
{
  qb_css_rule_index_free(static_cast<qb_css_rule_index *>(p));
}

} // namespace

void qb_css_rule_index_add(GHashTable *table, const char *key, guint32 rule)
{
  auto *rules = static_cast<GArray *>(g_hash_table_lookup(table, key));
  if (!rules) {
    rules = rule_array_new();
    g_hash_table_insert(table, g_strdup(key), rules);
  }
  g_array_append_val(rules, rule);
}

void qb_css_rule_index_add_lower(GHashTable *table, const char *key, guint32 rule)
{
  char *lower = g_ascii_strdown(key, -1);
  auto *rules = static_cast<GArray *>(g_hash_table_lookup(table, lower));
  if (!rules) {
    rules = rule_array_new();
    g_hash_table_insert(table, lower, rules);
  } else {
    g_free(lower);
    if (rules->len > 0 && g_array_index(rules, guint32, rules->len - 1) == rule)
      return;
  }
  g_array_append_val(rules, rule);
}

GArray *qb_css_rule_index_lookup(GHashTable *table, const char *key, size_t length)
{
  bool has_upper = false;
  for (size_t i = 0; i < length && !has_upper; i++)
    has_upper = key[i] >= 'A' && key[i] <= 'Z';
  char stack[64];
  char *copy = length < sizeof stack ? stack : static_cast<char *>(g_malloc(length + 1));
  for (size_t i = 0; i < length; i++)
    copy[i] = has_upper ? g_ascii_tolower(key[i]) : key[i];
  copy[length] = '\0';
  auto *rules = static_cast<GArray *>(g_hash_table_lookup(table, copy));
  if (copy != stack)
    g_free(copy);
  return rules;
}

qb_css_rule_index *qb_css_rule_index_build(qb_css_stylesheet *sheet)
{
  auto *index = g_new0(qb_css_rule_index, 1);
  index->by_id = bucket_table_new();
  index->by_class = bucket_table_new();
  index->by_tag = bucket_table_new();
  index->by_attr = bucket_table_new();
  index->rest = rule_array_new();
  index->hashes = new std::vector<std::vector<SelectorHashes>>(sheet->rules->len);
  for (guint32 r = 0; r < sheet->rules->len; r++) {
    auto *rule = static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, r));
    if (!rule || !rule->selectors)
      continue;
    bool to_rest = false;
    auto &per_selector = (*index->hashes)[r];
    for (guint s = 0; s < rule->selectors->len; s++) {
      auto *sel = static_cast<const qb_css_selector *>(g_ptr_array_index(rule->selectors, s));
      if (!index_selector(index, sheet, sel, r))
        to_rest = true;
      per_selector.push_back(sel && sel->compounds && sel->compounds->len ? selector_hashes(sel) : SelectorHashes{});
    }
    guint rest_len = index->rest->len;
    if (to_rest && !(rest_len > 0 && g_array_index(index->rest, guint32, rest_len - 1) == r))
      g_array_append_val(index->rest, r);
  }
  return index;
}

void qb_css_rule_index_free(qb_css_rule_index *index)
{
  if (!index)
    return;
  for (GHashTable *t : {index->by_id, index->by_class, index->by_tag, index->by_attr})
    g_hash_table_destroy(t);
  g_array_unref(index->rest);
  delete index->hashes;
  g_free(index);
}

void qb_css_ensure_rule_index(qb_css_stylesheet *sheet)
{
  if (!sheet || sheet->rule_index)
    return;
  sheet->pseudo_element_mask = 0;
  sheet->rule_index = qb_css_rule_index_build(sheet);
  sheet->rule_index_free = free_index;
}
