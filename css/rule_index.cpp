// The per-sheet rule index: rules bucketed by pseudo-element and by the most
// selective key of each selector's subject compound (id, class, tag, attribute
// name), plus the ancestor names each selector needs for the ancestor filter.
#include "cascade_internal.h"

#include <cstring>

using qb::css::filter_hash;
using qb::css::SelectorHashes;

namespace {

// Builds an index that narrows the rules of a sheet to those that could match an element. Each
// selector is filed under one key of its subject, the last compound, in the buckets of its
// pseudo-element, and the stored numbers are positions in sheet->rules. Alongside, the build
// records for each selector the hashes that its ancestors must supply, so that a collector can
// reject it without matching. qb_css_ensure_rule_index builds all this on first need and hangs it
// on the sheet together with the function that frees it.
GHashTable *bucket_table_new()
{
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_array_unref));
}

GArray *rule_array_new()
{
  return g_array_new(FALSE, FALSE, sizeof(guint32));
}

// Hashes beyond the fixed capacity are dropped. That is harmless because each hash is a further
// requirement: with fewer of them the filter lets more selectors through but never rejects one
// that matches.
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
  // Starts at the compound left of the subject and runs down to 0, so the nearest ancestors get
  // the limited room first. With a single compound the body never runs; an empty list would wrap
  // around, so callers check the length.
  for (guint i = count - 1; i-- > 0;) {
    int combinator = g_array_index(sel->combinators, int, i + 1);
    // Only the sibling itself is skipped, not what stands left of it. In "nav h2 + p" the h2 is no
    // ancestor of p, but nav is kept, because siblings share their ancestors.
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

qb_css_rule_buckets *buckets_new()
{
  auto *b = g_new0(qb_css_rule_buckets, 1);
  b->by_id = bucket_table_new();
  b->by_class = bucket_table_new();
  b->by_tag = bucket_table_new();
  b->by_attr = bucket_table_new();
  b->rest = rule_array_new();
  return b;
}

void buckets_free(qb_css_rule_buckets *b)
{
  if (!b)
    return;
  for (GHashTable *t : {b->by_id, b->by_class, b->by_tag, b->by_attr})
    g_hash_table_destroy(t);
  g_array_unref(b->rest);
  g_free(b);
}

// The buckets of the selector's pseudo-element, made on first use; NULL for a
// selector no pass ever asks about.
qb_css_rule_buckets *buckets_for(qb_css_rule_index *index, const qb_css_selector *sel)
{
  if (sel->pseudo_element >= QB_CSS_PSEUDO_SLOTS)
    return nullptr;
  // A reference to the slot, so the assignment below stores the new buckets in the index itself.
  qb_css_rule_buckets *&slot = index->buckets[sel->pseudo_element];
  if (!slot)
    slot = buckets_new();
  return slot;
}

void add_rest(qb_css_rule_buckets *b, guint32 r)
{
  // Rules are filed in ascending order, so a repeated rule can only be the last entry. A rule "*,
  // :hover" reaches this point twice but is stored once.
  guint len = b->rest->len;
  if (!(len > 0 && g_array_index(b->rest, guint32, len - 1) == r))
    g_array_append_val(b->rest, r);
}

// Files one selector in the buckets of its pseudo-element.
void index_selector(qb_css_rule_index *index, qb_css_stylesheet *sheet, const qb_css_selector *sel, guint32 r)
{
  if (!sel || !sel->compounds || sel->compounds->len == 0)
    return;
  // Sets one bit per pseudo-element, so number 3 adds 8 to the mask. This happens before the
  // never_matches test, so a set bit does not promise that a rule can match.
  if (sel->pseudo_element >= 1 && sel->pseudo_element <= 8)
    sheet->pseudo_element_mask |= 1u << sel->pseudo_element;
  qb_css_rule_buckets *b = buckets_for(index, sel);
  auto *subject = static_cast<const qb_css_compound *>(g_ptr_array_index(sel->compounds, sel->compounds->len - 1));
  if (!b || !subject || subject->never_matches)
    return;
  // One key is enough, because a matching element must have it: "div.note#x" is filed under the id
  // x alone. Ids and classes keep their case, while tags and attribute names are lowered and must
  // be looked up in lower case.
  if (subject->id) {
    qb_css_rule_index_add(b->by_id, subject->id, r);
  } else if (subject->classes->len > 0 && *static_cast<const char *>(g_ptr_array_index(subject->classes, 0))) {
    qb_css_rule_index_add(b->by_class, static_cast<const char *>(g_ptr_array_index(subject->classes, 0)), r);
  } else if (subject->tag && strcmp(subject->tag, "*") != 0) {
    qb_css_rule_index_add_lower(b->by_tag, subject->tag, r);
  } else if (subject->attrs->len > 0 && g_array_index(subject->attrs, qb_css_attr_test, 0).name &&
             *g_array_index(subject->attrs, qb_css_attr_test, 0).name) {
    qb_css_rule_index_add_lower(b->by_attr, g_array_index(subject->attrs, qb_css_attr_test, 0).name, r);
  } else {
    add_rest(b, r);
  }
}

void free_index(gpointer p)
{
  qb_css_rule_index_free(static_cast<qb_css_rule_index *>(p));
}

} // namespace

// The table frees its keys, so it gets its own copy. Repeats are not removed here: "h1 .a, h2 .a"
// files its rule twice under a, and the collector has to skip the second.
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
    // On insertion the table takes over the lowered key; in the other branch it already owns an
    // equal one, so this copy must be freed.
    g_hash_table_insert(table, lower, rules);
  } else {
    g_free(lower);
    if (rules->len > 0 && g_array_index(rules, guint32, rules->len - 1) == rule)
      return;
  }
  g_array_append_val(rules, rule);
}

// Looks up a key given by length under its lower-case form, so it suits tables filled by
// qb_css_rule_index_add_lower. The returned array still belongs to the table; null means that no
// rule has the key.
GArray *qb_css_rule_index_lookup(GHashTable *table, const char *key, size_t length)
{
  bool has_upper = false;
  for (size_t i = 0; i < length && !has_upper; i++)
    has_upper = key[i] >= 'A' && key[i] <= 'Z';
  char stack[64];
  // The comparison is strict to leave room for the NUL: 63 characters still fit on the stack, 64
  // go to the heap.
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
  index->buckets[0] = buckets_new();
  index->hashes = new std::vector<std::vector<SelectorHashes>>(sheet->rules->len);
  index->single = new std::vector<SelectorHashes>(sheet->rules->len);
  for (guint32 r = 0; r < sheet->rules->len; r++) {
    auto *rule = static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, r));
    if (!rule || !rule->selectors)
      continue;
    auto &per_selector = (*index->hashes)[r];
    for (guint s = 0; s < rule->selectors->len; s++) {
      auto *sel = static_cast<const qb_css_selector *>(g_ptr_array_index(rule->selectors, s));
      index_selector(index, sheet, sel, r);
      // An unusable selector still gets an empty entry, so that position s here stays the position
      // of the selector in the rule.
      per_selector.push_back(sel && sel->compounds && sel->compounds->len ? selector_hashes(sel) : SelectorHashes{});
    }
    // A copy for rules with exactly one selector, which lets the collector reject the rule early.
    // Other rules keep an empty set, which rejects nothing.
    if (per_selector.size() == 1)
      (*index->single)[r] = per_selector[0];
  }
  return index;
}

void qb_css_rule_index_free(qb_css_rule_index *index)
{
  if (!index)
    return;
  for (qb_css_rule_buckets *b : index->buckets)
    buckets_free(b);
  // The two vectors come from new and the index from g_new0, so each needs its matching release.
  delete index->hashes;
  delete index->single;
  g_free(index);
}

void qb_css_ensure_rule_index(qb_css_stylesheet *sheet)
{
  if (!sheet || sheet->rule_index)
    return;
  // The build only adds bits to the mask, so it has to be cleared first. An existing index is kept
  // as it stands, so code that changes the rules must drop it before calling.
  sheet->pseudo_element_mask = 0;
  sheet->rule_index = qb_css_rule_index_build(sheet);
  sheet->rule_index_free = free_index;
}
