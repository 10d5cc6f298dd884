// Rule collection: the candidate rules of one element from the sheet's index,
// each examined once (per-rule stamps), checked against @container and @scope,
// turned into cascade entries with every key of the cascade order.
#include "cascade_internal.h"
#include "match_internal.h"

#include "qb_css_match.h"

#include <algorithm>
#include <cstring>

using qb::css::AncestorFilter;

namespace {

// Collects the cascade entries that a sheet contributes to one element. qb_css_collect_rules
// gathers candidates from the index buckets, drops repeats by stamp and applies the ancestor
// filter and the container condition before the costlier selector matching. rule_matches then
// settles specificity and scope proximity, and qb_css_rule_entries copies these keys onto each
// declaration. Candidates arrive in bucket order, not source order, so the final order rests on
// the keys alone. The buffers are shared by all calls on a thread.
constexpr size_t kCandidateLimit = 1073741823;

// Working memory kept between calls to avoid allocating for each element. candidates may name a
// rule several times, and stamps[r] equal to stamp means that rule r was already taken up in the
// current call. A nested collection on the same thread would clear the list that the outer one is
// walking.
struct CollectBuffers {
  std::vector<guint32> candidates;
  std::vector<guint32> stamps;
  guint32 stamp = 0;
};

CollectBuffers &buffers()
{
  static thread_local CollectBuffers b;
  return b;
}

void append_bucket(std::vector<guint32> &out, const GArray *rules)
{
  // A bucket that would pass the limit is left out as a whole, never in part.
  if (!rules || out.size() + rules->len > kCandidateLimit)
    return;
  // Reserving only the exact need would reallocate for nearly every bucket, so the capacity at
  // least doubles. With room for 100, 90 used and 20 to add, it becomes 200, not 110.
  if (out.capacity() < out.size() + rules->len)
    out.reserve(std::max<size_t>(std::max<size_t>(64, out.capacity() * 2), out.size() + rules->len));
  const auto *data = reinterpret_cast<const guint32 *>(rules->data);
  out.insert(out.end(), data, data + rules->len);
}

// A table lookup of a key that is not NUL-terminated, without allocating for short keys.
GArray *lookup_exact(GHashTable *table, const char *key, size_t length)
{
  // Unlike lookup_lower this keeps the case of the key, in line with how the index stores classes.
  char stack[128];
  char *copy = length < sizeof stack ? stack : static_cast<char *>(g_malloc(length + 1));
  memcpy(copy, key, length);
  copy[length] = '\0';
  auto *rules = static_cast<GArray *>(g_hash_table_lookup(table, copy));
  if (copy != stack)
    g_free(copy);
  return rules;
}

// A table lookup of a NUL-terminated name under its ASCII lower-case spelling;
// parsed names are lower case already and need no copy.
GArray *lookup_lower(GHashTable *table, const char *name)
{
  const char *p = name;
  while (*p && !(*p >= 'A' && *p <= 'Z'))
    p++;
  if (!*p)
    return static_cast<GArray *>(g_hash_table_lookup(table, name));
  return qb_css_rule_index_lookup(table, name, strlen(name));
}

void gather_candidates(const qb_css_rule_buckets *b, qb_node *element, std::vector<guint32> &out)
{
  // Clearing a vector keeps its capacity, so the memory from earlier elements is reused.
  out.clear();
  if (element->kind == QB_NODE_ELEMENT) {
    // The size tests save reading the id, the class tokens or the attribute list when the sheet
    // has no rule filed under such a key.
    if (g_hash_table_size(b->by_id) > 0)
      if (const char *id = qb_element_get_attr(element, "id"); id && *id)
        append_bucket(out, static_cast<GArray *>(g_hash_table_lookup(b->by_id, id)));
    if (g_hash_table_size(b->by_class) > 0) {
      const qb_class_tokens *tokens = qb::css::element_class_tokens(element);
      for (guint32 i = 0; i < tokens->count; i++)
        append_bucket(out, lookup_exact(b->by_class, tokens->tokens[i].start, tokens->tokens[i].length));
    }
    if (element->name && g_hash_table_size(b->by_tag) > 0)
      append_bucket(out, lookup_lower(b->by_tag, element->name));
    if (g_hash_table_size(b->by_attr) > 0)
      for (const qb_attr *a = element->attrs; a; a = a->next)
        append_bucket(out, lookup_lower(b->by_attr, a->name));
  }
  // Rules without a usable key have to be tried for each node, and for a node that is not an
  // element they are the only candidates.
  append_bucket(out, b->rest);
}

// Advances the stamp; returns the stamp array sized for the sheet.
guint32 next_stamp(CollectBuffers &b, guint rule_count)
{
  if (b.stamps.size() < rule_count) {
    // Doubles from at least 64 until the rules fit, so 300 rules give 512 slots. New slots hold 0,
    // which is never a current stamp, so they read as not yet examined.
    size_t size = std::max<size_t>(64, b.stamps.size());
    while (size < rule_count)
      size *= 2;
    b.stamps.resize(size, 0);
  }
  // A fresh number makes all older marks stale without clearing the array, also those left by
  // other sheets. When the counter wraps to 0, marks from long ago could equal new numbers, so the
  // array is wiped and counting restarts at 1.
  if (++b.stamp == 0) {
    std::fill(b.stamps.begin(), b.stamps.end(), 0);
    b.stamp = 1;
  }
  return b.stamp;
}

bool list_matches_keeping_scope(const GPtrArray *list, qb_node *node)
{
  return list && qb_css_selector_list_matches(list, node);
}

// An element on the path from `element` up to and including `root` matches the end list.
bool cut_by_end(const GPtrArray *end, qb_node *element, qb_node *root)
{
  if (!end)
    return false;
  // Selectors in the end list are matched relative to this root, so it is made the match scope and
  // the previous one is put back before returning.
  qb_node *saved = qb_css_set_match_scope(root);
  bool cut = false;
  // The root itself is tested too; only after that does the walk stop, instead of going on to the
  // root's parent.
  for (qb_node *n = element; n && !cut; n = n == root ? nullptr : n->parent)
    cut = qb::css::is_element(n) && qb_css_selector_list_matches(end, n);
  qb_css_set_match_scope(saved);
  return cut;
}

bool inside_every_scope(const GPtrArray *limits, qb_node *node);

// A larger proximity means a nearer scope root. It stays 0 for a rule outside @scope.
struct SelectorHit {
  bool matched = false;
  int proximity = 0;
};

// A selector of a rule inside @scope: every root above the element is tried and
// the nearest one that lets the selector match gives the proximity.
SelectorHit match_scoped(const qb_css_rule *rule, const qb_css_selector *sel, qb_node *element)
{
  SelectorHit hit;
  // Roots are sought for the last limit in the list, which must therefore not be empty;
  // rule_matches checks that before calling.
  auto *inner =
      static_cast<const qb_css_scope_limit *>(g_ptr_array_index(rule->scope_limits, rule->scope_limits->len - 1));
  int steps = 0;
  for (qb_node *root = element; qb::css::is_element(root); root = root->parent, steps++) {
    if (!list_matches_keeping_scope(inner->start, root) || cut_by_end(inner->end, element, root))
      continue;
    // Both ends have to lie within all limits: testing only the element would accept a root that
    // is itself outside an enclosing scope.
    if (!inside_every_scope(rule->scope_limits, root) || !inside_every_scope(rule->scope_limits, element))
      continue;
    qb_node *saved = qb_css_set_match_scope(root);
    bool matched = qb_css_complex_matches(sel, element);
    qb_css_set_match_scope(saved);
    if (matched) {
      hit.matched = true;
      // The element itself counts as 0 steps, so a root two levels up gives INT_MAX - 2, which
      // beats INT_MAX - 5 from one five levels up. The walk goes outwards, so later matches cannot
      // raise the value.
      hit.proximity = std::max(hit.proximity, INT_MAX - steps);
    }
  }
  return hit;
}

// One hash that the filter surely lacks proves that a needed ancestor is missing. The opposite
// proves nothing, so a selector that passes must still be matched in full.
bool hashes_allow(const AncestorFilter &filter, const qb::css::SelectorHashes &hashes)
{
  for (int i = 0; i < hashes.count; i++)
    if (!filter.may_contain(hashes.hashes[i]))
      return false;
  return true;
}

bool filter_allows(const AncestorFilter *filter, const qb_css_rule_index *index, guint32 r, guint s)
{
  if (!filter)
    return true;
  const auto &hashes = (*index->hashes)[r];
  return s >= hashes.size() || hashes_allow(*filter, hashes[s]);
}

// Whether the rule matches; fills the keys' specificity and proximity.
bool rule_matches(const qb_css_rule *rule, const qb_css_rule_index *index, guint32 r, qb_node *element, guint32 pseudo,
                  const AncestorFilter *filter, qb_css_cascade_entry &keys)
{
  bool any = false;
  for (guint s = 0; s < rule->selectors->len; s++) {
    auto *sel = static_cast<const qb_css_selector *>(g_ptr_array_index(rule->selectors, s));
    // A rule such as "p, p::before" is filed for both targets, so the selectors meant for the
    // other one have to be passed over here.
    if (!sel || sel->pseudo_element != pseudo || !filter_allows(filter, index, r, s))
      continue;
    SelectorHit hit;
    if (rule->scope_limits && rule->scope_limits->len > 0)
      hit = match_scoped(rule, sel, element);
    else
      hit.matched = qb_css_complex_matches(sel, element);
    if (!hit.matched)
      continue;
    // Compares the three parts from left to right, so 0,2,0 beats 0,1,5. The test of any lets the
    // first match in even at 0,0,0, the values that keys starts with.
    bool better = !any || sel->spec_a > keys.spec_a ||
                  (sel->spec_a == keys.spec_a &&
                   (sel->spec_b > keys.spec_b || (sel->spec_b == keys.spec_b && sel->spec_c > keys.spec_c)));
    bool same = any && sel->spec_a == keys.spec_a && sel->spec_b == keys.spec_b && sel->spec_c == keys.spec_c;
    if (better) {
      keys.spec_a = sel->spec_a;
      keys.spec_b = sel->spec_b;
      keys.spec_c = sel->spec_c;
      keys.proximity = hit.proximity;
    } else if (same) {
      // Between selectors of equal specificity the nearest scope root counts. A match of lower
      // specificity leaves the keys as they are.
      keys.proximity = std::max(keys.proximity, hit.proximity);
    }
    any = true;
  }
  return any;
}

int layer_order_of(const char *layer, GHashTable *layer_order)
{
  // Rules without a layer get the highest number, which places them above those of each listed
  // layer; a layer missing from the table is treated the same way.
  if (!layer || !layer_order)
    return INT_MAX;
  gpointer value;
  if (!g_hash_table_lookup_extended(layer_order, layer, nullptr, &value))
    return INT_MAX;
  // The table counts from 1, so a stored 3 comes back as 2.
  return GPOINTER_TO_INT(value) - 1;
}

bool inside_every_scope(const GPtrArray *limits, qb_node *node)
{
  for (guint i = 0; i < limits->len; i++) {
    auto *limit = static_cast<const qb_css_scope_limit *>(g_ptr_array_index(limits, i));
    if (!qb_css_scoped_matches(limit, node))
      return false;
  }
  return true;
}

} // namespace

int qb_css_scoped_matches(const qb_css_scope_limit *limit, qb_node *node)
{
  if (!limit || !node)
    return 0;
  // Tries each ancestor that matches the start list, beginning with the node itself. If the end
  // list cuts the node off from one root, the walk goes on, because a root further out may still
  // include it.
  for (qb_node *p = node; qb::css::is_element(p); p = p->parent) {
    if (!list_matches_keeping_scope(limit->start, p))
      continue;
    if (!limit->end || !cut_by_end(limit->end, node, p))
      return 1;
  }
  return 0;
}

void qb_css_rule_entries(const qb_css_rule *rule, const qb_css_cascade_entry &keys, const qb_css_collect_out &out)
{
  qb_css_cascade_entry e = keys;
  const GArray *decls = rule->declarations;
  guint plain = decls ? decls->len : 0;
  // e is reused in each round, so all fields that differ between declarations must be set here.
  // The rest, such as origin and specificity, stays as passed in.
  for (guint i = 0; i < plain; i++) {
    const auto &d = g_array_index(decls, qb_css_decl, i);
    e.decl_index = static_cast<int>(i);
    e.important = d.important != 0;
    e.value = d.value;
    e.prop = static_cast<int>(d.prop);
    out.entries->push_back(e);
  }
  if (out.customs && rule->extras.custom) {
    GHashTableIter it;
    gpointer name, text;
    int n = 0;
    g_hash_table_iter_init(&it, rule->extras.custom);
    while (g_hash_table_iter_next(&it, &name, &text)) {
      qb_css_custom_entry c{keys, static_cast<const char *>(name), static_cast<const char *>(text)};
      // Numbered in the order of the hash table, not of the source. Each name occurs only once in
      // a rule, so this number never has to decide between two values of the same name.
      c.keys.decl_index = n++;
      c.keys.important = rule->extras.important_custom && g_hash_table_contains(rule->extras.important_custom, name);
      c.keys.value = nullptr;
      c.keys.prop = -1;
      out.customs->push_back(c);
    }
  }
  if (out.vars && rule->extras.deferred) {
    for (guint j = 0; j < rule->extras.deferred->len; j++) {
      const auto *d = &g_array_index(rule->extras.deferred, qb_css_deferred_decl, j);
      qb_css_var_entry v{keys, d};
      // Continues after the plain declarations: with 3 of those, the first deferred one gets index
      // 3. The numbers therefore do not overlap within a rule.
      v.keys.decl_index = static_cast<int>(plain + j);
      v.keys.important = d->important != 0;
      v.keys.value = nullptr;
      v.keys.prop = -1;
      out.vars->push_back(v);
    }
  }
}

// Emits each rule without testing selectors, scopes or container conditions. All entries carry the
// keys passed in, rule_order included, so the caller must have filled them beforehand.
void qb_css_sheet_entries(const qb_css_stylesheet *sheet, const qb_css_cascade_entry &keys,
                          const qb_css_collect_out &out)
{
  if (!sheet)
    return;
  for (guint r = 0; r < sheet->rules->len; r++)
    if (auto *rule = static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, r)))
      qb_css_rule_entries(rule, keys, out);
}

void qb_css_collect_rules(qb_css_stylesheet *sheet, int origin, int sheet_index, qb_node *element,
                          guint32 pseudo_element, const qb_css_collect_out &out, GHashTable *layer_order,
                          const AncestorFilter *filter)
{
  if (!sheet)
    return;
  // Must come before rule_index is read, since the index does not exist until the first request
  // for the sheet.
  qb_css_ensure_rule_index(sheet);
  const qb_css_rule_index *index = sheet->rule_index;
  // The range test guards the array access. A null slot means that no selector in the sheet
  // targets this pseudo-element, so there is nothing to collect.
  const qb_css_rule_buckets *rules = pseudo_element < QB_CSS_PSEUDO_SLOTS ? index->buckets[pseudo_element] : nullptr;
  if (!rules)
    return;
  CollectBuffers &b = buffers();
  gather_candidates(rules, element, b.candidates);
  guint32 stamp = next_stamp(b, sheet->rules->len);
  const auto &single = *index->single;
  for (guint32 r : b.candidates) {
    // Checks that need no selector matching come first. A rule turned away by the filter gets no
    // stamp, which does no harm, as a repeat would be turned away again.
    if (r >= sheet->rules->len || (filter && !hashes_allow(*filter, single[r])) || b.stamps[r] == stamp)
      continue;
    b.stamps[r] = stamp;
    auto *rule = static_cast<const qb_css_rule *>(g_ptr_array_index(sheet->rules, r));
    if (!rule || !rule->selectors)
      continue;
    if (rule->container_condition && !qb_css_rule_container_matches(rule->container_condition))
      continue;
    // Starts from zero; specificity and proximity are filled in by rule_matches, and the layer is
    // looked up only once the rule is known to match.
    qb_css_cascade_entry keys{};
    keys.origin = origin;
    keys.sheet_index = sheet_index;
    keys.rule_order = rule->order;
    if (!rule_matches(rule, index, r, element, pseudo_element, filter, keys))
      continue;
    keys.layer_order = layer_order_of(rule->layer, layer_order);
    qb_css_rule_entries(rule, keys, out);
  }
}
