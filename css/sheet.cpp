// The style-sheet record: parsing entry point, layers, and whole-sheet edits.
#include "sheet_internal.h"

#include "qb_css.h"
#include "qb_url.h"

#include <cstring>

namespace {

// Creates, edits and releases the style-sheet record. Parsing flattens nested rules into one text
// and lets the rule parser fill the sheet; the arrays for imports, font faces, keyframes and
// registered properties come into being when first requested. Layer names sit in an array in order
// of registration, with a hash table over the same strings for lookup. Forcing a layer and
// resolving URLs rewrite a parsed sheet in place. The sheet is reference-counted, and dropping the
// last reference frees everything it owns.
void import_clear(gpointer p)
{
  auto *i = static_cast<qb_css_import *>(p);
  g_free(i->url);
  g_free(i->layer);
  g_free(i->media);
}

// Run by GArray on an element it is discarding: the strings are freed here, while the struct
// itself lies in the array's own storage.
void font_face_clear(gpointer p)
{
  auto *f = static_cast<qb_css_font_face *>(p);
  g_free(f->family);
  g_free(f->src_url);
}

void keyframes_clear(gpointer p)
{
  auto *k = static_cast<qb_css_keyframes *>(p);
  g_free(k->name);
  g_free(k->stops);
}

void property_reg_clear(gpointer p)
{
  auto *r = static_cast<qb_css_property_reg *>(p);
  g_free(r->name);
  g_free(r->initial_value);
}

// Unlike the clear functions above, this frees the struct as well, because a pointer array holds
// separate allocations. start must be set; end may be null.
void scope_limit_free(gpointer p)
{
  auto *limit = static_cast<qb_css_scope_limit *>(p);
  g_ptr_array_unref(limit->start);
  if (limit->end)
    g_ptr_array_unref(limit->end);
  g_free(limit);
}

// The table's keys are the strings owned by names, so the table goes first. Either may be null.
void free_layers(GPtrArray *names, GHashTable *table)
{
  if (table)
    g_hash_table_unref(table);
  if (names)
    g_ptr_array_unref(names);
}

// A new layer name under L: L joined with the old name, or L itself.
char *prefixed_layer(const char *layer, const char *old)
{
  // Under "ui", the old name "base" becomes "ui.base" and a null name becomes "ui". The caller
  // owns the result.
  return old ? g_strdup(sheet_join_layer(layer, old).c_str()) : g_strdup(layer);
}

bool url_needs_resolving(const char *text)
{
  // Fragments, data: and blob: URLs mean the same under any base, so they are left as they are.
  return text && *text && *text != '#' && g_ascii_strncasecmp(text, "data:", 5) != 0 &&
         g_ascii_strncasecmp(text, "blob:", 5) != 0;
}

void resolve_in_place(char **text, const char *base)
{
  if (!url_needs_resolving(*text))
    return;
  // The old text is input to the resolver and so is freed afterwards; a null result leaves it in
  // place.
  if (char *resolved = qb_url_resolve(base, *text)) {
    g_free(*text);
    *text = resolved;
  }
}

} // namespace

// Text made up of whitespace gives an empty string, which qb_css_layer_block_name takes as an
// unnamed layer.
std::string sheet_trim(const char *start, const char *end)
{
  while (start < end && qb_css_is_ws(*start))
    start++;
  while (end > start && qb_css_is_ws(end[-1]))
    end--;
  return std::string(start, end);
}

std::string sheet_join_layer(const char *parent, std::string_view name)
{
  if (!parent)
    return std::string(name);
  return std::string(parent) + "." + std::string(name);
}

// Combines the sheet's address with the number of names registered so far. The name has to be
// registered before the next one is made, otherwise the count stays the same and two unnamed
// layers would share a name.
std::string sheet_anon_layer_name(const qb_css_stylesheet *sheet)
{
  guint registered = sheet->layer_names ? sheet->layer_names->len : 0;
  char *name = g_strdup_printf("@anon:%p:%u", static_cast<const void *>(sheet), registered);
  std::string result(name);
  g_free(name);
  return result;
}

void sheet_register_layer(qb_css_stylesheet *sheet, const char *name)
{
  if (!sheet->layer_names) {
    sheet->layer_names = g_ptr_array_new_with_free_func(g_free);
    sheet->layer_table = g_hash_table_new(g_str_hash, g_str_equal);
  }
  // A repeated name keeps the place of its first registration.
  if (g_hash_table_contains(sheet->layer_table, name))
    return;
  char *copy = g_strdup(name);
  g_ptr_array_add(sheet->layer_names, copy);
  // The table borrows the array's copy as its key. The stored value is the length after adding, so
  // positions start at 1 and a null lookup result means absent.
  g_hash_table_insert(sheet->layer_table, copy, GINT_TO_POINTER(sheet->layer_names->len));
}

// Registers the name and returns a separate copy that the caller must free.
char *qb_css_layer_block_name(qb_css_stylesheet *sheet, const char *parent, const char *start, const char *end)
{
  std::string text = sheet_trim(start, end);
  std::string name = text.empty() ? sheet_anon_layer_name(sheet) : sheet_join_layer(parent, text);
  sheet_register_layer(sheet, name.c_str());
  return g_strdup(name.c_str());
}

qb_css_stylesheet *qb_css_stylesheet_parse(const char *text, gssize length)
{
  auto *sheet = g_new0(qb_css_stylesheet, 1);
  sheet->ref_count = 1;
  sheet->rules = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_rule_free));
  // A null text still yields a valid empty sheet with one reference.
  if (!text)
    return sheet;
  // A negative length means that the text is null-terminated.
  size_t size = length < 0 ? strlen(text) : static_cast<size_t>(length);
  GString *flat = g_string_sized_new(size);
  qb_css_flatten_nesting(flat, text, text + size, 0);
  int order = 0;
  GPtrArray *scopes = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_scope_prelude_free));
  // The cursor points into flat, so the buffer must stay alive until the rules have been parsed.
  const char *cursor = flat->str;
  qb_css_parse_rules(&cursor, flat->str + flat->len, sheet, &order, QB_CSS_RULES_TOP_LEVEL, nullptr, scopes);
  g_ptr_array_unref(scopes);
  g_string_free(flat, TRUE);
  return sheet;
}

// Null is accepted for the rule and for its selectors, declarations and scope limits, so a partly
// filled rule can be released.
void qb_css_rule_free(qb_css_rule *rule)
{
  if (!rule)
    return;
  if (rule->selectors)
    g_ptr_array_unref(rule->selectors);
  if (rule->declarations)
    g_array_unref(rule->declarations);
  qb_css_decl_extras_clear(&rule->extras);
  g_free(rule->layer);
  g_free(rule->container_condition);
  if (rule->scope_limits)
    g_ptr_array_unref(rule->scope_limits);
  g_free(rule);
}

// Returns its argument, so a reference can be taken within an assignment; null passes through.
qb_css_stylesheet *qb_css_stylesheet_ref(qb_css_stylesheet *sheet)
{
  if (sheet)
    g_atomic_int_inc(&sheet->ref_count);
  return sheet;
}

void qb_css_stylesheet_free(qb_css_stylesheet *sheet)
{
  // NB: a sheet built by hand has no reference counted (0) and goes at once.
  if (!sheet || (g_atomic_int_add(&sheet->ref_count, -1) > 1))
    return;
  // g_atomic_int_add returns the count before the decrement: 2 has left the function above, while
  // 1 was the last reference and arrives here.
  g_ptr_array_unref(sheet->rules);
  for (GArray *array : {sheet->imports, sheet->font_faces, sheet->keyframes, sheet->property_regs})
    if (array)
      g_array_unref(array);
  free_layers(sheet->layer_names, sheet->layer_table);
  // The index is opaque to this code, so it is released through the function stored beside it.
  if (sheet->rule_index && sheet->rule_index_free)
    sheet->rule_index_free(sheet->rule_index);
  g_free(sheet);
}

int qb_css_stylesheet_has_container_rules(const qb_css_stylesheet *sheet)
{
  return sheet ? sheet->has_container_rules : 0;
}

// Moves everything in the sheet below the given layer. Forcing "ui" on a sheet with "base" and
// "theme" registers "ui", "ui.base" and "ui.theme", so the old relative order is kept. A null or
// empty layer changes nothing.
void qb_css_stylesheet_force_layer(qb_css_stylesheet *sheet, const char *layer)
{
  if (!sheet || !layer || !*layer)
    return;
  // The old lists are set aside so that registration starts from nothing and the new layer comes
  // first.
  GPtrArray *old_names = sheet->layer_names;
  GHashTable *old_table = sheet->layer_table;
  sheet->layer_names = nullptr;
  sheet->layer_table = nullptr;
  sheet_register_layer(sheet, layer);
  for (guint i = 0; old_names && i < old_names->len; i++)
    sheet_register_layer(sheet, sheet_join_layer(layer, static_cast<char *>(g_ptr_array_index(old_names, i))).c_str());
  // Rules without a layer land in the forced layer itself.
  for (guint i = 0; i < sheet->rules->len; i++) {
    auto *rule = static_cast<qb_css_rule *>(g_ptr_array_index(sheet->rules, i));
    char *fresh = prefixed_layer(layer, rule->layer);
    g_free(rule->layer);
    rule->layer = fresh;
  }
  for (guint i = 0; sheet->imports && i < sheet->imports->len; i++) {
    auto &import = g_array_index(sheet->imports, qb_css_import, i);
    char *fresh = prefixed_layer(layer, import.layer);
    g_free(import.layer);
    import.layer = fresh;
    // Covers import layers that the old list didn't hold; names already present are skipped.
    sheet_register_layer(sheet, fresh);
  }
  // The old names were read while the new ones were built, so they are released last.
  free_layers(old_names, old_table);
}

void qb_css_stylesheet_resolve_urls(qb_css_stylesheet *sheet, const char *base_url)
{
  if (!sheet || !base_url)
    return;
  for (guint i = 0; i < sheet->rules->len; i++) {
    auto *rule = static_cast<qb_css_rule *>(g_ptr_array_index(sheet->rules, i));
    for (guint d = 0; d < rule->declarations->len; d++) {
      qb_css_decl &decl = g_array_index(rule->declarations, qb_css_decl, d);
      // Just values that are a URL as a whole are rewritten; other kinds stay untouched.
      if (decl.value && decl.value->kind == QB_CSS_VALUE_URL)
        resolve_in_place(&decl.value->text, base_url);
    }
  }
  for (guint i = 0; sheet->font_faces && i < sheet->font_faces->len; i++)
    resolve_in_place(&g_array_index(sheet->font_faces, qb_css_font_face, i).src_url, base_url);
}

GArray *sheet_array_new(size_t element_size, GDestroyNotify clear)
{
  // TRUE makes GLib zero new elements when the array grows, so pointers not yet set are null and
  // the clear function can free them.
  GArray *array = g_array_new(FALSE, TRUE, static_cast<guint>(element_size));
  g_array_set_clear_func(array, clear);
  return array;
}

// Creates the array on first use, so a null field means that the sheet has no imports. The sheet
// owns the result; callers must not release it.
GArray *sheet_imports(qb_css_stylesheet *sheet)
{
  if (!sheet->imports)
    sheet->imports = sheet_array_new(sizeof(qb_css_import), import_clear);
  return sheet->imports;
}

GArray *sheet_font_faces(qb_css_stylesheet *sheet)
{
  if (!sheet->font_faces)
    sheet->font_faces = sheet_array_new(sizeof(qb_css_font_face), font_face_clear);
  return sheet->font_faces;
}

GArray *sheet_keyframes(qb_css_stylesheet *sheet)
{
  if (!sheet->keyframes)
    sheet->keyframes = sheet_array_new(sizeof(qb_css_keyframes), keyframes_clear);
  return sheet->keyframes;
}

GArray *sheet_property_regs(qb_css_stylesheet *sheet)
{
  if (!sheet->property_regs)
    sheet->property_regs = sheet_array_new(sizeof(qb_css_property_reg), property_reg_clear);
  return sheet->property_regs;
}

GPtrArray *sheet_scope_limits_new(void)
{
  // Dropping the last reference to this array frees each limit together with its selector lists.
  return g_ptr_array_new_with_free_func(scope_limit_free);
}
