// Internal to rule collection, the cascade and custom properties.
#pragma once

#include "qb_css_sheet.h"
#include "qb_dom.h"
#include "qb_style.h"

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

// One matched declaration with every key of the cascade order.
struct qb_css_cascade_entry {
  int origin; // 0 built-in, 1 author
  int spec_a, spec_b, spec_c;
  int sheet_index;
  int layer_order; // INT_MAX when unlayered
  int proximity;   // 0 outside @scope
  int rule_order;
  int decl_index;
  int important;
  qb_css_value *value; // borrowed
  int prop;
};

// One custom-property declaration of a matching rule.
struct qb_css_custom_entry {
  qb_css_cascade_entry keys; // value NULL, prop -1
  const char *name;
  const char *text;
};

// One var()-dependent declaration of a matching rule.
struct qb_css_var_entry {
  qb_css_cascade_entry keys; // value NULL, prop -1, important from the declaration
  const qb_css_deferred_decl *decl;
};

namespace qb::css {

// A counting Bloom filter of the ids, classes and tags of the ancestors of the
// element being styled (as in common engines): a selector whose ancestor
// compounds need a name the filter has never seen cannot match.
class AncestorFilter {
public:
  void push_element(qb_node *element);
  void pop_element(qb_node *element);
  bool may_contain(uint32_t hash) const;

private:
  void add(uint32_t hash, int delta);
  std::array<uint8_t, 4096> counts_{};
};

// Hashes of names the filter is fed with; id, class and tag are salted apart.
uint32_t filter_hash(char kind, const char *text, size_t length);

// Up to four names an element's ancestors must carry for a selector to match.
struct SelectorHashes {
  std::array<uint32_t, 4> hashes{};
  int count = 0;
};

} // namespace qb::css

// Rules bucketed by the most selective key of a selector's subject compound.
struct qb_css_rule_buckets {
  GHashTable *by_id; // id -> GArray of guint32 rule numbers
  GHashTable *by_class;
  GHashTable *by_tag;  // ASCII lower case
  GHashTable *by_attr; // ASCII lower case
  GArray *rest;
};

// Pseudo-element ids a selector can name (0 for the element itself).
constexpr int QB_CSS_PSEUDO_SLOTS = 9;

struct qb_css_rule_index {
  // By pseudo-element id: the buckets of the rules with a selector for it (NULL
  // when the sheet has none), so a pass for ::before looks at ::before rules only.
  std::array<qb_css_rule_buckets *, QB_CSS_PSEUDO_SLOTS> buckets;
  // Per rule, per selector: the ancestor names the filter is asked about.
  std::vector<std::vector<qb::css::SelectorHashes>> *hashes;
  // Per rule, in one flat array: the names of a rule of one selector (none for a rule of
  // several), asked before anything of the rule is read, so that a long bucket of
  // rules whose ancestors are absent costs one look each.
  std::vector<qb::css::SelectorHashes> *single;
};

qb_css_rule_index *qb_css_rule_index_build(qb_css_stylesheet *sheet);
void qb_css_rule_index_free(qb_css_rule_index *index);
void qb_css_rule_index_add(GHashTable *table, const char *key, guint32 rule);
void qb_css_rule_index_add_lower(GHashTable *table, const char *key, guint32 rule);
GArray *qb_css_rule_index_lookup(GHashTable *table, const char *key, size_t length);
// Builds the sheet's index when it has none.
void qb_css_ensure_rule_index(qb_css_stylesheet *sheet);

struct qb_css_collect_out {
  std::vector<qb_css_cascade_entry> *entries;
  std::vector<qb_css_custom_entry> *customs; // may be NULL
  std::vector<qb_css_var_entry> *vars;       // may be NULL
};

// Appends the entries of every rule of the sheet matching the element (with that
// pseudo-element id, 0 for none). `filter`, when given, holds the element's ancestors.
void qb_css_collect_rules(qb_css_stylesheet *sheet, int origin, int sheet_index, qb_node *element,
                          guint32 pseudo_element, const qb_css_collect_out &out, GHashTable *layer_order,
                          const qb::css::AncestorFilter *filter);

// The cascade order (a total order; a stable sort keeps equal keys in insertion order).
bool qb_css_cascade_entry_less(const qb_css_cascade_entry &a, const qb_css_cascade_entry &b);
int qb_css_cascade_entry_cmp(const qb_css_cascade_entry *a, const qb_css_cascade_entry *b);
void qb_css_cascade_apply(std::vector<qb_css_cascade_entry> &entries, qb_style *style, const qb_style *parent,
                          double *rem_base);

// Cached parse of a declaration text as a one-rule sheet, owned by the cache.
qb_css_stylesheet *qb_css_style_attr_sheet(const char *text);
// Empties the cache when it grew past its bound (and says so); called between
// elements only, so a sheet handed out for the current element is never freed under
// the cascade.
bool qb_css_style_attr_cache_trim(void);

// Appends the presentational-hint declarations of an element (legacy attributes).
void qb_css_presentational_hints(const qb_node *element, GString *out);

// Entries of every declaration of a parsed sheet (style attribute, hints).
void qb_css_sheet_entries(const qb_css_stylesheet *sheet, const qb_css_cascade_entry &keys,
                          const qb_css_collect_out &out);
void qb_css_rule_entries(const qb_css_rule *rule, const qb_css_cascade_entry &keys, const qb_css_collect_out &out);

// Custom properties.
GHashTable *qb_css_compute_custom_properties(const qb_style *parent, std::vector<qb_css_custom_entry> &entries);
void qb_css_resolve_var_declarations(std::vector<qb_css_var_entry> &vars, GHashTable *custom,
                                     std::vector<qb_css_cascade_entry> &entries, GPtrArray *created);
// The @property registry of the running computation (NULL outside one).
void qb_css_set_property_registry(GHashTable *registry);
GHashTable *qb_css_property_registry(void);

// The built-in style sheet, parsed on first use.
qb_css_stylesheet *qb_css_ua_sheet(void);
extern const char *const qb_css_ua_sheet_text;

// Style records.
qb_style *qb_style_new(void);

// Container stack of the cascade (ancestor containers of the element, nearest last).
std::vector<qb_css_container> &qb_css_container_stack(void);
GHashTable *qb_css_installed_container_map(void);
// Whether a rule's @container condition holds for the element's ancestor containers.
bool qb_css_rule_container_matches(const char *condition);
