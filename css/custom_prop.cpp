// Custom properties (CSS Custom Properties 1, CSS Properties and Values API 1
// § @property): one table per element, and var() substitution into deferred
// declarations before they are parsed.
#include "values_internal.h"
#include "cascade_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Builds the custom property table of an element and expands var() references with it.
// Substitution is recursive: a referenced value or fallback is itself expanded one level deeper,
// under limits on depth, calls and size. Each deferred declaration is expanded from depth 0,
// parsed again as ordinary CSS and appended to the cascade entries. The property registry and the
// call counter are per thread, so the registry must be installed on the thread that does the work.
constexpr int kMaxVarDepth = 17;
// NB: references that fan out (--a: var(--b) var(--b), and so on down 17 levels)
// grow the text exponentially; one top-level substitution may make at most this
// many calls and this many bytes, beyond which it fails like an unresolvable one.
constexpr int kMaxVarCalls = 10000;
constexpr size_t kMaxVarBytes = 1 << 20;

// Shared by all nested calls of one substitution and reset when a call starts at depth 0.
thread_local int t_var_calls = 0;

// Borrowed: the table must outlive its use here.
thread_local GHashTable *t_registry = nullptr;

GHashTable *string_table_new()
{
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
}

bool registry_empty()
{
  return !t_registry || g_hash_table_size(t_registry) == 0;
}

bool is_wide_keyword(std::string_view v)
{
  for (const char *k : {"inherit", "initial", "unset", "revert", "revert-layer"})
    if (v.size() == strlen(k) && g_ascii_strncasecmp(v.data(), k, v.size()) == 0)
      return true;
  return false;
}

// Substitutes `text` one level down; appends to `out` and returns success.
bool substitute_into(std::string &out, std::string_view text, GHashTable *custom, int depth)
{
  // The view may end in the middle of a longer string, while the callee needs a terminated one.
  std::string copy(text);
  // Each attempt has its own flag, so a value that fails can still be replaced by its fallback
  // without failing the outer text.
  int ok = 1;
  char *result = qb_css_substitute_var(copy.c_str(), custom, depth, &ok);
  if (ok && result)
    out += result;
  g_free(result);
  return ok;
}

// One var(name[, fallback]) reference.
void substitute_reference(std::string &out, std::string_view name, const std::string_view *fallback, GHashTable *custom,
                          int depth, int *ok)
{
  const char *value = nullptr;
  if (custom && name.size() >= 2 && name.substr(0, 2) == "--") {
    std::string key(name);
    value = static_cast<const char *>(g_hash_table_lookup(custom, key.c_str()));
  }
  std::string_view found = value ? qb::css::trim_ws(value) : std::string_view();
  // An empty value or a CSS-wide keyword counts as missing and goes to the fallback.
  if (!found.empty() && !is_wide_keyword(found)) {
    if (substitute_into(out, found, custom, depth + 1))
      return;
    // With --a set to "var(--missing)", "var(--a, red)" fails on the value and then yields "red".
    if (!fallback || !substitute_into(out, *fallback, custom, depth + 1))
      *ok = 0;
    return;
  }
  if (!fallback || !substitute_into(out, *fallback, custom, depth + 1))
    *ok = 0;
}

int var_entry_cmp(const qb_css_var_entry &x, const qb_css_var_entry &y)
{
  const qb_css_cascade_entry &a = x.keys, &b = y.keys;
  auto c = [](int p, int q) { return p < q ? -1 : p > q ? 1 : 0; };
  if (int r = c(a.origin, b.origin))
    return r;
  if (int r = c(a.important, b.important))
    return r;
  // Important declarations reverse the layer order: one in layer 1 sorts after one in layer 2.
  if (int r = a.important ? c(b.layer_order, a.layer_order) : c(a.layer_order, b.layer_order))
    return r;
  for (auto [p, q] : {std::pair{a.spec_a, b.spec_a},
                      {a.spec_b, b.spec_b},
                      {a.spec_c, b.spec_c},
                      {a.proximity, b.proximity},
                      {a.sheet_index, b.sheet_index},
                      {a.rule_order, b.rule_order}})
    if (int r = c(p, q))
      return r;
  return 0;
}

// Wraps the expanded text as "name: value;}" and runs it through the declaration parser, so one
// deferred declaration may yield several entries.
void add_declarations(const qb_css_var_entry &v, const char *text, std::vector<qb_css_cascade_entry> &entries,
                      GPtrArray *created)
{
  // Stripping "!important" edits the text in place, hence the copy.
  char *copy = g_strdup(text);
  int important = 0;
  qb_css_strip_important(copy, &important);
  char *decl_text = g_strdup_printf("%s: %s;}", v.decl->name, copy);
  GArray *decls = qb_css_decl_array_new();
  const char *cursor = decl_text;
  qb_css_parse_declarations(&cursor, decl_text + strlen(decl_text), decls, nullptr);
  for (guint k = 0; k < decls->len; k++) {
    qb_css_decl &d = g_array_index(decls, qb_css_decl, k);
    if (!d.value)
      continue;
    qb_css_cascade_entry e = v.keys;
    // Offsetting by k keeps the parsed declarations in their order within the original position.
    e.decl_index = v.keys.decl_index + static_cast<int>(k);
    e.important = v.decl->important || d.important;
    e.value = d.value;
    e.prop = static_cast<int>(d.prop);
    // The entry holds a plain pointer; this reference keeps the value alive once `decls` is
    // released, so `created` must last as long as the entries are used.
    g_ptr_array_add(created, qb_css_value_ref(d.value));
    entries.push_back(e);
  }
  g_array_unref(decls);
  g_free(decl_text);
  g_free(copy);
}

} // namespace

void qb_css_set_property_registry(GHashTable *registry)
{
  t_registry = registry;
}

GHashTable *qb_css_property_registry(void)
{
  return t_registry;
}

// Returns a new string that the caller frees, or null for null text. `ok` is only ever cleared
// here, so the caller sets it to 1 beforehand.
char *qb_css_substitute_var(const char *text, GHashTable *custom, int depth, int *ok)
{
  if (!text)
    return nullptr;
  if (depth == 0)
    t_var_calls = 0;
  if (++t_var_calls > kMaxVarCalls) {
    *ok = 0;
    return g_strdup("");
  }
  // Stops cycles such as --a: var(--a); at this depth the text is copied with its references
  // unexpanded.
  if (depth >= kMaxVarDepth)
    return g_strdup(text);
  const char *end = text + strlen(text);
  std::string out;
  const char *p = text;
  while (const char *var = qb_css_find_var(p, end)) {
    out.append(p, static_cast<size_t>(var - p));
    // Skips the four characters of "var(".
    const char *args = var + 4;
    char stop;
    const char *close = qb_css_scan_until(args, end, ")", &stop);
    if (close >= end)
      return g_strdup(out.c_str());
    // Only the first comma separates; later ones belong to the fallback, so "var(--f, a, b)" falls
    // back to "a, b".
    const char *comma = qb_css_scan_until(args, close, ",", &stop);
    std::string_view name = qb::css::trim_ws(std::string_view(args, static_cast<size_t>(comma - args)));
    std::string_view fallback;
    // Kept apart from the text because "var(--x,)" has a valid, empty fallback that expands to
    // nothing.
    bool has_fallback = comma < close;
    if (has_fallback)
      fallback = qb::css::trim_ws(std::string_view(comma + 1, static_cast<size_t>(close - comma - 1)));
    substitute_reference(out, name, has_fallback ? &fallback : nullptr, custom, depth, ok);
    if (out.size() > kMaxVarBytes) {
      *ok = 0;
      return g_strdup("");
    }
    p = close + 1;
  }
  out.append(p, static_cast<size_t>(end - p));
  return g_strdup(out.c_str());
}

// Fills the table from the weakest source to the strongest: inherited values, registered initial
// values, then the element's own declarations. Returns null when there is nothing to draw on;
// otherwise the caller owns the table. `entries` is sorted in place.
GHashTable *qb_css_compute_custom_properties(const qb_style *parent, std::vector<qb_css_custom_entry> &entries)
{
  GHashTable *table = nullptr;
  bool parent_has = parent && parent->custom && g_hash_table_size(parent->custom) > 0;
  if (!parent_has && registry_empty() && entries.empty())
    return nullptr;
  table = string_table_new();
  if (parent_has) {
    GHashTableIter it;
    gpointer name, value;
    g_hash_table_iter_init(&it, parent->custom);
    while (g_hash_table_iter_next(&it, &name, &value)) {
      auto *reg = t_registry ? static_cast<qb_css_property_reg *>(g_hash_table_lookup(t_registry, name)) : nullptr;
      // Unregistered properties always inherit; registered ones only when they say so. Strings are
      // copied because each table frees its own.
      if (!reg || reg->inherits)
        g_hash_table_insert(table, g_strdup(static_cast<char *>(name)), g_strdup(static_cast<char *>(value)));
    }
  }
  if (t_registry) {
    GHashTableIter it;
    gpointer name, value;
    g_hash_table_iter_init(&it, t_registry);
    while (g_hash_table_iter_next(&it, &name, &value)) {
      auto *reg = static_cast<qb_css_property_reg *>(value);
      // An inherited value takes precedence over the initial one.
      if (reg->has_initial_value && reg->initial_value && !g_hash_table_contains(table, name))
        g_hash_table_insert(table, g_strdup(static_cast<char *>(name)), g_strdup(reg->initial_value));
    }
  }
  // Ascending order lets the later, stronger declaration replace the earlier one below; the stable
  // sort keeps ties in source order.
  std::stable_sort(entries.begin(), entries.end(), [](const qb_css_custom_entry &a, const qb_css_custom_entry &b) {
    return qb_css_cascade_entry_less(a.keys, b.keys);
  });
  for (const qb_css_custom_entry &e : entries)
    if (e.name && e.text)
      g_hash_table_replace(table, g_strdup(e.name), g_strdup(e.text));
  return table;
}

void qb_css_resolve_var_declarations(std::vector<qb_css_var_entry> &vars, GHashTable *custom,
                                     std::vector<qb_css_cascade_entry> &entries, GPtrArray *created)
{
  // Sorting first means that the new entries are appended in cascade order.
  std::stable_sort(vars.begin(), vars.end(),
                   [](const qb_css_var_entry &a, const qb_css_var_entry &b) { return var_entry_cmp(a, b) < 0; });
  for (const qb_css_var_entry &v : vars) {
    if (!v.decl || !v.decl->name || !v.decl->value)
      continue;
    int ok = 1;
    char *text = qb_css_substitute_var(v.decl->value, custom, 0, &ok);
    // A declaration whose substitution failed is dropped and adds no entry.
    if (ok && text)
      add_declarations(v, text, entries, created);
    g_free(text);
  }
}
