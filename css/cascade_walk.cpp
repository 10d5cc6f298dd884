// The style computation: an iterative walk over the whole tree, however deep,
// that runs the cascade for every element and its pseudo-elements. Consecutive
// sibling elements to which the same declarations apply share one record: a page
// of a million alike elements keeps a handful of records and runs few cascades.
#include "cascade_internal.h"
#include "match_internal.h"

#include "qb_css_match.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

using qb::css::AncestorFilter;

namespace {

// How many ancestors a descendant combinator looks at: all of them in a parsed page,
// which nests no deeper; a deeper tree that script built costs no more per element.
constexpr guint32 kAncestorReach = 512;

struct Scratch {
  std::vector<qb_css_cascade_entry> entries;
  std::vector<qb_css_custom_entry> customs;
  std::vector<qb_css_var_entry> vars;
  GPtrArray *created = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_value_release));

  void clear()
  {
    clear_entries();
    g_ptr_array_set_size(created, 0);
  }
  void clear_entries()
  {
    entries.clear();
    customs.clear();
    vars.clear();
  }
  qb_css_collect_out out() { return {&entries, &customs, &vars}; }
};

bool same_keys(const qb_css_cascade_entry &a, const qb_css_cascade_entry &b)
{
  return a.origin == b.origin && a.spec_a == b.spec_a && a.spec_b == b.spec_b && a.spec_c == b.spec_c &&
         a.sheet_index == b.sheet_index && a.layer_order == b.layer_order && a.proximity == b.proximity &&
         a.rule_order == b.rule_order && a.decl_index == b.decl_index && a.important == b.important &&
         a.value == b.value && a.prop == b.prop;
}
bool same_custom(const qb_css_custom_entry &a, const qb_css_custom_entry &b)
{
  return same_keys(a.keys, b.keys) && a.name == b.name && a.text == b.text;
}
bool same_var(const qb_css_var_entry &a, const qb_css_var_entry &b)
{
  return same_keys(a.keys, b.keys) && a.decl == b.decl;
}
template <class T, class Same> bool same_list(const std::vector<T> &a, const std::vector<T> &b, Same same)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!same(a[i], b[i]))
      return false;
  return true;
}

// The declarations that apply to one element and to each of its pseudo-elements:
// with the parent style (and the rem base) they decide its whole style.
struct Collected {
  struct Part {
    guint32 pseudo; // 0 for the element itself
    size_t entries, customs, vars; // where the part ends in the lists
  };
  std::vector<qb_css_cascade_entry> entries;
  std::vector<qb_css_custom_entry> customs;
  std::vector<qb_css_var_entry> vars;
  std::vector<Part> parts;

  void clear()
  {
    entries.clear();
    customs.clear();
    vars.clear();
    parts.clear();
  }
  void add_part(guint32 pseudo, const Scratch &s)
  {
    entries.insert(entries.end(), s.entries.begin(), s.entries.end());
    customs.insert(customs.end(), s.customs.begin(), s.customs.end());
    vars.insert(vars.end(), s.vars.begin(), s.vars.end());
    parts.push_back({pseudo, entries.size(), customs.size(), vars.size()});
  }
  // Puts part `k` into the scratch lists for a cascade.
  void load_part(size_t k, Scratch &s) const
  {
    Part from = k > 0 ? parts[k - 1] : Part{0, 0, 0, 0};
    s.clear_entries();
    s.entries.assign(entries.begin() + long(from.entries), entries.begin() + long(parts[k].entries));
    s.customs.assign(customs.begin() + long(from.customs), customs.begin() + long(parts[k].customs));
    s.vars.assign(vars.begin() + long(from.vars), vars.begin() + long(parts[k].vars));
  }
  bool operator==(const Collected &o) const
  {
    if (parts.size() != o.parts.size())
      return false;
    for (size_t k = 0; k < parts.size(); k++)
      if (parts[k].pseudo != o.parts[k].pseudo || parts[k].entries != o.parts[k].entries ||
          parts[k].customs != o.parts[k].customs || parts[k].vars != o.parts[k].vars)
        return false;
    return same_list(entries, o.entries, same_keys) && same_list(customs, o.customs, same_custom) &&
           same_list(vars, o.vars, same_var);
  }
};

// The last element styled among the children of one node, for its next sibling.
struct SiblingStyle {
  qb_style *style = nullptr; // nullptr: nothing to share
  const qb_style *parent = nullptr;
  double rem_base = 0;
  Collected collected;
};

struct Computation {
  qb_css_stylesheet **sheets;
  int count;
  GHashTable *layer_order;
  GHashTable *result;
  AncestorFilter filter;
  Scratch scratch;
  GString *hints = g_string_new(nullptr);
  double rem_base = 0;
  Collected collected;                // of the element being styled
  std::vector<SiblingStyle> siblings; // by tree level, reused from one parent to the next
};

qb_css_cascade_entry author_keys(int spec_a, int rule_order)
{
  qb_css_cascade_entry keys{};
  keys.origin = 1;
  keys.spec_a = spec_a;
  keys.layer_order = INT_MAX;
  keys.rule_order = rule_order;
  keys.prop = -1;
  return keys;
}

// A sheet without rules for a pseudo-element is not asked about it.
bool has_rules_for(const qb_css_stylesheet *sheet, guint32 pseudo)
{
  return sheet && (pseudo == 0 || (sheet->pseudo_element_mask & (1u << pseudo)));
}

void collect_all(Computation &c, qb_node *element, guint32 pseudo)
{
  qb_css_collect_out out = c.scratch.out();
  if (has_rules_for(qb_css_ua_sheet(), pseudo))
    qb_css_collect_rules(qb_css_ua_sheet(), 0, 0, element, pseudo, out, c.layer_order, &c.filter);
  for (int k = 0; k < c.count; k++)
    if (has_rules_for(c.sheets[k], pseudo))
      qb_css_collect_rules(c.sheets[k], 1, k + 1, element, pseudo, out, c.layer_order, &c.filter);
}

void add_element_own_entries(Computation &c, qb_node *element)
{
  if (qb_css_element_has_hidden_class(element)) {
    qb_css_value *none = qb_css_value_new_keyword("none");
    g_ptr_array_add(c.scratch.created, none);
    qb_css_cascade_entry e = author_keys(0, INT_MIN);
    e.spec_b = 1;
    e.value = none;
    e.prop = QB_CSS_PROP_DISPLAY;
    c.scratch.entries.push_back(e);
  }
  g_string_truncate(c.hints, 0);
  qb_css_presentational_hints(element, c.hints);
  if (c.hints->len > 0)
    qb_css_sheet_entries(qb_css_style_attr_sheet(c.hints->str), author_keys(0, INT_MIN), c.scratch.out());
  const char *style_attr = qb_element_get_attr(element, "style");
  if (style_attr && *style_attr)
    qb_css_sheet_entries(qb_css_style_attr_sheet(style_attr), author_keys(1000, INT_MAX), c.scratch.out());
}

// Runs one cascade over the scratch entries into a new record.
qb_style *cascade_into_new(Computation &c, const qb_style *parent, double *rem)
{
  qb_style *style = qb_style_new();
  style->custom = qb_css_compute_custom_properties(parent, c.scratch.customs);
  if (!c.scratch.vars.empty())
    qb_css_resolve_var_declarations(c.scratch.vars, style->custom, c.scratch.entries, c.scratch.created);
  qb_css_cascade_apply(c.scratch.entries, style, parent, rem);
  return style;
}

guint32 pseudo_mask(const Computation &c)
{
  guint32 mask = qb_css_ua_sheet()->pseudo_element_mask;
  for (int k = 0; k < c.count; k++)
    if (c.sheets[k])
      mask |= c.sheets[k]->pseudo_element_mask;
  return mask;
}

// Collects the declarations of the element and of each pseudo-element into c.collected.
void collect_element(Computation &c, qb_node *element)
{
  c.collected.clear();
  c.scratch.clear();
  collect_all(c, element, 0);
  add_element_own_entries(c, element);
  c.collected.add_part(0, c.scratch);
  guint32 mask = pseudo_mask(c);
  for (guint32 id = 1; id <= 8; id++) {
    if (!(mask & (1u << id)))
      continue;
    c.scratch.clear_entries();
    collect_all(c, element, id);
    if (!c.scratch.entries.empty() || !c.scratch.vars.empty())
      c.collected.add_part(id, c.scratch);
  }
}

void compute_pseudo_styles(Computation &c, qb_style *style)
{
  for (size_t k = 1; k < c.collected.parts.size(); k++) {
    guint32 id = c.collected.parts[k].pseudo;
    c.collected.load_part(k, c.scratch);
    double rem = c.rem_base;
    qb_style *pseudo = cascade_into_new(c, style, &rem);
    bool generated = id == QB_PSEUDO_BEFORE || id == QB_PSEUDO_AFTER;
    if (generated && !pseudo->values[QB_CSS_PROP_CONTENT]) {
      qb_style_release(pseudo);
      continue;
    }
    int slot = qb_style_pseudo_slot(id);
    qb_style_release(style->pseudo[slot]);
    style->pseudo[slot] = pseudo;
  }
}

qb_style *compute_element(Computation &c, qb_node *element, const qb_style *parent, SiblingStyle &previous)
{
  if (qb_css_style_attr_cache_trim())
    for (SiblingStyle &s : c.siblings)
      s.style = nullptr; // the declarations its lists point at are gone
  collect_element(c, element);
  if (previous.style && previous.parent == parent && previous.rem_base == c.rem_base &&
      previous.collected == c.collected) {
    c.scratch.clear();
    previous.style->shares++;
    g_hash_table_insert(c.result, element, previous.style);
    return previous.style;
  }
  c.collected.load_part(0, c.scratch);
  double rem = c.rem_base;
  qb_style *style = cascade_into_new(c, parent, &rem);
  compute_pseudo_styles(c, style);
  c.scratch.clear();
  g_hash_table_insert(c.result, element, style);
  const qb_css_value *fs = style->values[QB_CSS_PROP_FONT_SIZE];
  if (c.rem_base <= 0 && fs && fs->kind == QB_CSS_VALUE_LENGTH && fs->length.unit == QB_CSS_UNIT_PX)
    c.rem_base = fs->length.number;
  previous.style = style;
  previous.parent = parent;
  previous.rem_base = c.rem_base;
  std::swap(previous.collected, c.collected);
  return style;
}

struct Frame {
  qb_node *node;
  const qb_style *child_parent; // the style the children inherit from
  qb_node *next_child;
  bool pushed_container;
  bool pushed_filter;
};

// Enters `node` at tree level `level` (0 for the root of the walk).
Frame enter(Computation &c, qb_node *node, const qb_style *parent, size_t level)
{
  Frame f{node, parent, node->first_child, false, false};
  if (c.siblings.size() < level + 2)
    c.siblings.resize(level + 2);
  c.siblings[level + 1].style = nullptr; // its children start afresh
  if (node->kind == QB_NODE_ELEMENT) {
    f.child_parent = compute_element(c, node, parent, c.siblings[level]);
    c.filter.push_element(node);
    f.pushed_filter = true;
  }
  GHashTable *map = qb_css_installed_container_map();
  if (map) {
    if (auto *container = static_cast<qb_css_container *>(g_hash_table_lookup(map, node))) {
      qb_css_container_stack().push_back(*container);
      f.pushed_container = true;
    }
  }
  return f;
}

void leave(Computation &c, const Frame &f)
{
  if (f.pushed_container)
    qb_css_container_stack().pop_back();
  if (f.pushed_filter)
    c.filter.pop_element(f.node);
}

// Styles the subtree of `root`, whose parent style is `parent` and which stands `depth`
// levels below the document (0 for the document itself).
void walk(Computation &c, qb_node *root, const qb_style *parent, size_t depth)
{
  // The filter also holds the ancestors above the computed subtree.
  c.filter = AncestorFilter{};
  for (qb_node *a = root->parent; a; a = a->parent)
    if (a->kind == QB_NODE_ELEMENT)
      c.filter.push_element(a);
  std::vector<Frame> stack;
  c.siblings.clear();
  stack.push_back(enter(c, root, parent, depth));
  while (!stack.empty()) {
    Frame &top = stack.back();
    if (qb_node *child = top.next_child) {
      top.next_child = child->next_sibling;
      stack.push_back(enter(c, child, top.child_parent, depth + stack.size()));
      continue;
    }
    leave(c, top);
    stack.pop_back();
  }
}

GHashTable *build_layer_order(qb_css_stylesheet **sheets, int count)
{
  GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
  auto add_names = [table](const qb_css_stylesheet *sheet) {
    if (!sheet || !sheet->layer_names)
      return;
    for (guint i = 0; i < sheet->layer_names->len; i++) {
      auto *name = static_cast<char *>(g_ptr_array_index(sheet->layer_names, i));
      if (!g_hash_table_contains(table, name))
        g_hash_table_insert(table, name, GINT_TO_POINTER(g_hash_table_size(table) + 1));
    }
  };
  add_names(qb_css_ua_sheet());
  for (int k = 0; k < count; k++)
    add_names(sheets[k]);
  return table;
}

GHashTable *build_registry(qb_css_stylesheet **sheets, int count)
{
  GHashTable *registry = g_hash_table_new(g_str_hash, g_str_equal);
  auto add_regs = [registry](const qb_css_stylesheet *sheet) {
    if (!sheet || !sheet->property_regs)
      return;
    for (guint i = 0; i < sheet->property_regs->len; i++) {
      auto *reg = &g_array_index(sheet->property_regs, qb_css_property_reg, i);
      if (reg->name)
        g_hash_table_insert(registry, reg->name, reg);
    }
  };
  add_regs(qb_css_ua_sheet());
  for (int k = 0; k < count; k++)
    add_regs(sheets[k]);
  return registry;
}

void release_style(gpointer p)
{
  qb_style_release(static_cast<qb_style *>(p));
}

} // namespace

namespace {

void ensure_rule_indexes(qb_css_stylesheet **sheets, int count)
{
  qb_css_ensure_rule_index(qb_css_ua_sheet());
  for (int k = 0; k < count; k++)
    qb_css_ensure_rule_index(sheets ? sheets[k] : nullptr);
}

// One styling pass over the sheets: the rule indexes, the layer order and the property
// registry are ready while `style` runs.
template <typename Style> void run_pass(qb_css_stylesheet **sheets, int count, GHashTable *result, Style &&style)
{
  bool profile = g_getenv("QB_PROFILE") != nullptr;
  gint64 t0 = profile ? g_get_monotonic_time() : 0;
  ensure_rule_indexes(sheets, count);
  gint64 t1 = profile ? g_get_monotonic_time() : 0;
  static Computation *c_storage = nullptr; // the scratch arrays are reused between computations
  if (!c_storage)
    c_storage = new Computation{};
  Computation &c = *c_storage;
  c.sheets = sheets;
  c.count = sheets ? count : 0;
  c.layer_order = build_layer_order(sheets, c.count);
  c.result = result;
  c.rem_base = 0;
  GHashTable *registry = build_registry(sheets, c.count);
  qb_css_set_property_registry(registry);
  qb_css_container_stack().clear();
  {
    qb::css::MatchPass pass;
    qb::css::AncestorReach reach(kAncestorReach);
    style(c);
  }
  qb_css_set_property_registry(nullptr);
  g_hash_table_destroy(registry);
  g_hash_table_destroy(c.layer_order);
  c.layer_order = nullptr;
  c.scratch.clear();
  if (profile) {
    gint64 t2 = g_get_monotonic_time();
    fprintf(stderr, "[profile]   css.idx=%.1fms css.cascade=%.1fms\n", (t1 - t0) / 1000.0, (t2 - t1) / 1000.0);
  }
}

qb_node *document_element(qb_node *root)
{
  if (root->kind == QB_NODE_ELEMENT)
    return root;
  for (qb_node *child = root->first_child; child; child = child->next_sibling)
    if (child->kind == QB_NODE_ELEMENT)
      return child;
  return nullptr;
}

// The elements to style again for attribute changes at `changed`: each of them, and
// each later sibling when sheets reach siblings; none inside another. Empty (with
// `possible` false) when a change needs the whole document styled again.
std::vector<qb_node *> restyle_roots(qb_node *root, GHashTable *previous, qb_node *const *changed, guint n,
                                     bool siblings, bool &possible)
{
  std::unordered_set<const qb_node *> chosen;
  std::vector<qb_node *> roots;
  auto add = [&](qb_node *element) {
    if (element->kind == QB_NODE_ELEMENT && chosen.insert(element).second)
      roots.push_back(element);
  };
  qb_node *top = document_element(root);
  possible = top != nullptr;
  for (guint i = 0; possible && i < n; i++) {
    qb_node *element = changed[i];
    // Only elements the last pass styled: others lie outside the tree or too deep.
    if (!element || !g_hash_table_contains(previous, element))
      continue;
    possible = element != top && element != root;
    add(element);
    for (qb_node *next = element->next_sibling; siblings && next; next = next->next_sibling)
      add(next);
  }
  if (!possible)
    return {};
  std::vector<qb_node *> outermost;
  for (qb_node *r : roots) {
    bool inside = false;
    for (const qb_node *a = r->parent; a && !inside; a = a->parent)
      inside = chosen.count(a) > 0;
    if (!inside)
      outermost.push_back(r);
  }
  return outermost;
}

// The style a node's children inherit in `styles`: its nearest element ancestor's.
const qb_style *inherited_style(GHashTable *styles, const qb_node *node, size_t *depth)
{
  const qb_style *parent = nullptr;
  bool found = false;
  *depth = 0;
  for (const qb_node *a = node->parent; a; a = a->parent) {
    ++*depth;
    if (!found && a->kind == QB_NODE_ELEMENT) {
      parent = static_cast<const qb_style *>(g_hash_table_lookup(styles, a));
      found = true;
    }
  }
  return parent;
}

double rem_base_of(GHashTable *styles, qb_node *root)
{
  qb_node *top = document_element(root);
  auto *style = top ? static_cast<const qb_style *>(g_hash_table_lookup(styles, top)) : nullptr;
  const qb_css_value *fs = style ? style->values[QB_CSS_PROP_FONT_SIZE] : nullptr;
  return fs && fs->kind == QB_CSS_VALUE_LENGTH && fs->length.unit == QB_CSS_UNIT_PX ? fs->length.number : 0;
}

} // namespace

GHashTable *qb_css_compute(qb_node *root, qb_css_stylesheet **sheets, int count)
{
  GHashTable *result = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, release_style);
  if (!root) {
    ensure_rule_indexes(sheets, count);
    return result;
  }
  run_pass(sheets, count, result, [&](Computation &c) { walk(c, root, nullptr, 0); });
  return result;
}

GHashTable *qb_css_compute_partial(qb_node *root, qb_css_stylesheet **sheets, int count, GHashTable *previous,
                                   qb_node *const *changed, guint n_changed)
{
  if (!root || !previous)
    return nullptr;
  guint32 reach = qb_css_stylesheet_reach(qb_css_ua_sheet());
  for (int k = 0; k < count; k++)
    reach |= qb_css_stylesheet_reach(sheets ? sheets[k] : nullptr);
  if (reach & QB_CSS_REACH_ANYWHERE)
    return nullptr;
  bool possible = false;
  std::vector<qb_node *> roots =
      restyle_roots(root, previous, changed, n_changed, (reach & QB_CSS_REACH_SIBLINGS) != 0, possible);
  double rem_base = rem_base_of(previous, root);
  if (!possible || !(rem_base > 0))
    return nullptr;
  GHashTable *result = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, release_style);
  GHashTableIter it;
  gpointer element, style;
  g_hash_table_iter_init(&it, previous);
  while (g_hash_table_iter_next(&it, &element, &style)) {
    static_cast<qb_style *>(style)->shares++;
    g_hash_table_insert(result, element, style);
  }
  run_pass(sheets, count, result, [&](Computation &c) {
    for (qb_node *r : roots) {
      size_t depth = 0;
      const qb_style *parent = inherited_style(result, r, &depth);
      c.rem_base = rem_base;
      walk(c, r, parent, depth);
    }
  });
  return result;
}
