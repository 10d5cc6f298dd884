// Declaration blocks: the body of a style rule (or a style attribute) read into
// longhand declarations, with custom properties and var()-dependent
// declarations set aside for the cascade.
#include <cstring>
#include <string_view>

#include "declaration_internal.h"
#include "qb_css_values.h"

namespace {

using css_decl::decl_sink;

bool is_custom_property(const char *name)
{
  return name[0] == '-' && name[1] == '-' && name[2] != '\0';
}

void ascii_lower_in_place(char *text)
{
  for (char *c = text; *c; c++)
    *c = g_ascii_tolower(*c);
}

void store_custom_property(qb_css_decl_extras *extras, const char *name, const char *start, const char *end)
{
  char *value = css_decl::trimmed_copy(start, end);
  int important = 0;
  qb_css_strip_important(value, &important);
  if (!extras->custom)
    extras->custom = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_replace(extras->custom, g_strdup(name), value);
  if (important) {
    if (!extras->important_custom)
      extras->important_custom = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    g_hash_table_add(extras->important_custom, g_strdup(name));
  } else if (extras->important_custom) {
    g_hash_table_remove(extras->important_custom, name);
  }
}

void store_deferred(qb_css_decl_extras *extras, const char *name, const char *start, const char *end)
{
  qb_css_deferred_decl deferred{g_strdup(name), g_strndup(start, end - start), 0};
  qb_css_strip_important(deferred.value, &deferred.important);
  if (!extras->deferred) {
    extras->deferred = g_array_new(FALSE, TRUE, sizeof(qb_css_deferred_decl));
    g_array_set_clear_func(extras->deferred, qb_css_deferred_decl_clear);
  }
  g_array_append_val(extras->deferred, deferred);
}

bool contains_var(const char *start, const char *end)
{
  return std::string_view(start, end - start).find("var(") != std::string_view::npos;
}

// One declaration `name: [start, end)`; `name` is lower case unless custom.
void read_declaration(GArray *decls, qb_css_decl_extras *extras, const char *name, const char *start, const char *end)
{
  if (extras && (is_custom_property(name) || qb_css_is_svg_paint_property(name))) {
    store_custom_property(extras, name, start, end);
    return;
  }
  if (extras && contains_var(start, end)) {
    store_deferred(extras, name, start, end);
    return;
  }
  g_autofree char *value = std::string_view(start, end - start).find("/*") == std::string_view::npos
                               ? g_strndup(start, end - start)
                               : qb_css_copy_without_comments(start, end);
  if (qb_css_find_var(value, value + strlen(value))) {
    char *resolved = qb_css_resolve_var_fallbacks(value);
    g_free(value);
    value = resolved;
  }
  if (char *decoded = strchr(value, '\\') ? qb_css_decode_word_escapes(value, value + strlen(value)) : nullptr) {
    g_free(value);
    value = decoded;
  }
  int important = 0;
  qb_css_strip_important(value, &important);
  const decl_sink out{decls, important ? 1u : 0u};
  if (css_decl::expand_shorthand(out, name, value))
    return;
  const int prop = qb_css_prop_lookup(name);
  if (prop >= 0)
    out.parse(prop, value);
}

} // namespace

namespace css_decl {

namespace {

// CSS Syntax 3 § 5.4.5: an at-rule runs to its ";" or through its block; other
// text that does not start a name is dropped up to the next ";" at depth 0,
// blocks inside it skipped whole. A "}" at depth 0 still ends the block.
// NB: skipping only the one offending byte would read "*display: inline" (an
// old hack that browsers ignore) and the insides of nested blocks as
// declarations of this block.
const char *skip_invalid(const char *p, const char *end, block_visitor &visitor)
{
  char found;
  if (*p == '@' && end - p >= 2 && (qb_css_is_name_char(static_cast<unsigned char>(p[1])) || p[1] == '\\')) {
    p = qb_css_scan_until(p, end, "{;}", &found);
    visitor.at_rule();
    if (found == '{')
      return qb_css_skip_block(p, end);
    return found == ';' ? p + 1 : p;
  }
  p = qb_css_scan_until(p, end, ";}", &found);
  visitor.malformed();
  return found == ';' ? p + 1 : p;
}

} // namespace

// CSS Syntax 3 § 5.4.5 (consume a list of declarations), over the raw bytes.
void read_declaration_block(const char **cursor, const char *end, block_visitor &visitor)
{
  const char *p = *cursor;
  for (;;) {
    if (p < end && *p == '}') {
      p++;
      break;
    }
    p = qb_css_skip_ws(p, end);
    while (p < end && *p == ';')
      p = qb_css_skip_ws(p + 1, end);
    if (p >= end)
      break;
    if (*p == '}') {
      p++;
      break;
    }
    g_autofree char *name = qb_css_read_ident(&p, end);
    if (!*name) {
      p = skip_invalid(p, end, visitor);
      continue;
    }
    // NB: custom-property names are case-sensitive; only other names fold.
    if (!is_custom_property(name))
      ascii_lower_in_place(name);
    p = qb_css_skip_ws(p, end);
    char found;
    if (p >= end || *p != ':') {
      p = qb_css_scan_until(p, end, "{;}", &found);
      if (found == ';')
        p++;
      visitor.malformed();
      continue;
    }
    const char *value_start = p + 1;
    p = qb_css_scan_until(value_start, end, ";}", &found);
    visitor.declaration(name, value_start, p);
    if (p < end && *p == ';')
      p++;
  }
  *cursor = p;
}

} // namespace css_decl

extern "C" void qb_css_parse_declarations(const char **cursor, const char *end, GArray *decls,
                                          qb_css_decl_extras *extras)
{
  struct to_declarations final : css_decl::block_visitor {
    GArray *decls;
    qb_css_decl_extras *extras;
    to_declarations(GArray *d, qb_css_decl_extras *e) : decls(d), extras(e) {}
    void declaration(const char *name, const char *start, const char *value_end) override
    {
      read_declaration(decls, extras, name, start, value_end);
    }
  } visitor(decls, extras);
  css_decl::read_declaration_block(cursor, end, visitor);
}

extern "C" void qb_css_decl_clear(gpointer decl)
{
  qb_css_decl *d = static_cast<qb_css_decl *>(decl);
  qb_css_value_release(d->value);
  d->value = nullptr;
}

extern "C" GArray *qb_css_decl_array_new(void)
{
  GArray *decls = g_array_new(FALSE, TRUE, sizeof(qb_css_decl));
  g_array_set_clear_func(decls, qb_css_decl_clear);
  return decls;
}

extern "C" void qb_css_deferred_decl_clear(gpointer record)
{
  qb_css_deferred_decl *d = static_cast<qb_css_deferred_decl *>(record);
  g_free(d->name);
  g_free(d->value);
  d->name = d->value = nullptr;
}

extern "C" void qb_css_decl_extras_clear(qb_css_decl_extras *extras)
{
  g_clear_pointer(&extras->custom, g_hash_table_destroy);
  g_clear_pointer(&extras->important_custom, g_hash_table_destroy);
  g_clear_pointer(&extras->deferred, g_array_unref);
}
